/*
 * Creates contexts and works out on demand whether one has ended. No timer runs: Cancel sets a
 * flag, and Err reads that flag and compares the deadline with the runtime clock at the moment it
 * is called.
 */
#include "worker/retry/Context.h"

#include "worker/runtime/Runtime.h"

namespace worker::retry {

std::shared_ptr<Context> Context::Background() {
    static const std::shared_ptr<Context> background = std::make_shared<Context>();
    return background;
}

std::shared_ptr<Context> Context::WithCancel() {
    return std::make_shared<Context>();
}

std::shared_ptr<Context> Context::WithDeadline(Clock::TimePoint deadline) {
    auto ctx = std::make_shared<Context>();
    ctx->deadline_ = deadline;
    return ctx;
}

void Context::Cancel() {
    cancelled_ = true;
}

const Error& Context::Canceled() {
    static const Error err = Error::New("context canceled");
    return err;
}

const Error& Context::DeadlineExceeded() {
    static const Error err = Error::New("context deadline exceeded");
    return err;
}

Error Context::Err() const {
    // Cancellation is checked first, so a context cancelled after its deadline reports "context
    // canceled".
    if (cancelled_) {
        return Canceled();
    }
    if (deadline_ && Now() >= *deadline_) {
        return DeadlineExceeded();
    }
    return {};
}

} // namespace worker::retry
