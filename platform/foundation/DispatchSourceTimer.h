#pragma once
// A dispatch timer source: a handler that runs on a dispatch queue at a start time and then once every
// interval, on the platform clock. Like the platform's, a new source is suspended: it starts at its first
// resume. Suspensions nest (each suspend needs a resume); firings missed while suspended are merged into
// one firing at the resume. Cancelling stops it for good and releases the handler.

#include "platform/foundation/DispatchQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class DispatchSourceTimer : public std::enable_shared_from_this<DispatchSourceTimer> {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<DispatchSourceTimer> create(std::shared_ptr<DispatchQueue> queue);

    // First firing `start` seconds from now, then every `interval` seconds (0: once). The leeway is
    // accepted for the platform's form; ours always fires on time.
    void setTimer(double start, double interval, double leeway = 0);
    void setEventHandler(Block handler);

    void resume();
    void suspend();
    void cancel();
    bool isCancelled() const;
    bool isSuspended() const;

    struct Key {
        explicit Key() = default;
    };
    DispatchSourceTimer(Key, std::shared_ptr<DispatchQueue> queue);

private:
    // Queues the next firing when the source runs; the lock is held by the caller.
    void scheduleLocked();
    void fire(uint64_t generation);

    const std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<Block> handler_;
    double due_ = 0;
    double interval_ = 0;
    bool armed_ = false;
    int suspendCount_ = 1;
    bool cancelled_ = false;
    // Every (re)scheduling starts a new generation, so that a firing queued before it does nothing.
    uint64_t generation_ = 0;
};

} // namespace platform
