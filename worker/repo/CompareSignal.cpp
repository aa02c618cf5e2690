/*
 * Counts begun and ended comparisons; if 3 have begun and 2 have finished, a waiter sleeps until
 * the finished count reaches 3.
 */
#include "worker/repo/CompareSignal.h"

namespace worker {

void CompareSignal::begin() {
    std::lock_guard lock(mutex_);
    ++begun_;
}

void CompareSignal::finish() {
    {
        std::lock_guard lock(mutex_);
        ++finished_;
    }
    ended_.notify_all();
}

void CompareSignal::waitForBegun() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = begun_;
    ended_.wait(lock, [&] { return finished_ >= target; });
}

} // namespace worker
