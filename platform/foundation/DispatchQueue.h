#pragma once
// Dispatch queues: the main queue (drained by the main thread's run loop), the global concurrent queues,
// and serial and concurrent queues of our own. async never runs a block inline; blocks start in the order
// they were queued; after() waits on the Clock.
//
// sync onto the queue the caller is already running on deadlocks on the platform; ours sees it and runs
// the block inline instead. A real wait between two threads (A syncs to B while B syncs to A) still
// deadlocks, as it does on the platform.

#include "platform/foundation/Thread.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;
    enum class Kind { Main, Serial, Concurrent };

    static std::shared_ptr<DispatchQueue> main();
    // The process-wide concurrent queue of a class. It starts a new worker whenever every worker is busy,
    // so a block that never returns (an event loop) does not starve the others.
    static std::shared_ptr<DispatchQueue> global(Thread::QualityOfService qos = Thread::QualityOfService::Default);
    static std::shared_ptr<DispatchQueue> serial(std::string label,
                                                 Thread::QualityOfService qos = Thread::QualityOfService::Default);
    // At most `width` blocks of this queue run at once.
    static std::shared_ptr<DispatchQueue>
    concurrent(std::string label, Thread::QualityOfService qos = Thread::QualityOfService::Default, int width = 64);
    // The queue whose block the calling thread is running, or null.
    static std::shared_ptr<DispatchQueue> current();

    ~DispatchQueue();

    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }
    Thread::QualityOfService qualityOfService() const { return qos_; }

    // Queues the block and returns; the block runs later on a worker (or the main thread).
    void async(Block block);
    // Runs the block on the queue and waits for it. Inline when the caller already runs on this queue.
    void sync(Block block);
    // Queues the block after `delay` seconds of the Clock.
    void after(double delay, Block block);
    // Whether the calling thread is running a block of this queue (or, for the main queue, is the main
    // thread).
    bool isCurrent() const;

    struct State;
    struct Key {
        explicit Key() = default;
    };
    DispatchQueue(Key, Kind kind, std::string label, Thread::QualityOfService qos, int width);

private:
    const Kind kind_;
    const std::string label_;
    const Thread::QualityOfService qos_;
    std::shared_ptr<State> state_;
};

} // namespace platform
