// The context a retried request runs under: it can be cancelled, or end at a deadline of the
// runtime clock, and the retry loop stops waiting and sending once it has ended.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "worker/base/Clock.h"
#include "worker/base/Error.h"

namespace worker::retry {

class Context {
public:
    // A context that never ends.
    static std::shared_ptr<Context> Background();
    // A context that ends when Cancel is called.
    static std::shared_ptr<Context> WithCancel();
    // A context that ends at deadline (runtime clock) or on Cancel.
    static std::shared_ptr<Context> WithDeadline(Clock::TimePoint deadline);

    void Cancel();
    // Empty while running; "context canceled" or "context deadline exceeded" once ended.
    Error Err() const;
    bool Done() const { return !Err().IsNil(); }

    static const Error& Canceled();
    static const Error& DeadlineExceeded();

private:
    std::atomic<bool> cancelled_{false};
    std::optional<Clock::TimePoint> deadline_;
};

} // namespace worker::retry
