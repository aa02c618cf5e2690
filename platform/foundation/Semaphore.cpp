/*
 * A counting semaphore: signal() adds one under the gate's mutex and wakes the sleepers, and each
 * wait takes one or keeps sleeping.
 */
#include "platform/foundation/Semaphore.h"

#include "platform/foundation/Clock.h"

#include <algorithm>

namespace platform {

void Semaphore::signal() {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    ++value_;
    gate_.wakeAllLocked();
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(gate_.mutex());
    // A signal wakes every sleeper but adds one count, so each must check again.
    while (value_ <= 0) {
        gate_.sleep(lock, Clock::kNoDeadline);
    }
    --value_;
}

bool Semaphore::wait(double timeout) {
    std::unique_lock<std::mutex> lock(gate_.mutex());
    // Negative timeouts count as 0, which takes an available count or fails at once.
    const double deadline = Clock::current()->mediaTime() + std::max(timeout, 0.0);
    while (value_ <= 0) {
        if (Clock::current()->mediaTime() >= deadline) {
            return false;
        }
        gate_.sleep(lock, deadline);
    }
    --value_;
    return true;
}

} // namespace platform
