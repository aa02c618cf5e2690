/*
 * Keeps a virtual time, a mode and a count of sleepers under one mutex. Sleep fixes its deadline
 * from the time it finds and blocks until Advance moves the time that far, so a test calls
 * WaitForSleepers before Advance: a thread that starts sleeping afterwards would count from the
 * later time.
 */
#include "tests/support/worker/VirtualClock.h"

#include <algorithm>
#include <thread>

namespace zevtest {

VirtualClock::VirtualClock() : VirtualClock(TimePoint(std::chrono::seconds(1714564800))) {}

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

worker::Clock::TimePoint VirtualClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::Sleep(std::chrono::nanoseconds d) {
    std::unique_lock lock(mutex_);
    if (auto_) {
        now_ += std::chrono::duration_cast<TimePoint::duration>(d);
        cv_.notify_all();
        const std::chrono::nanoseconds real = std::min(d, pace_);
        // Released before the real wait, so other threads can read or move the clock meanwhile.
        lock.unlock();
        if (real > std::chrono::nanoseconds::zero()) {
            std::this_thread::sleep_for(real);
        } else {
            std::this_thread::yield();
        }
        return;
    }
    TimePoint deadline = now_ + std::chrono::duration_cast<TimePoint::duration>(d);
    ++sleepers_;
    cv_.notify_all();
    // Switching auto-advance on also ends this wait, even with the deadline still ahead.
    cv_.wait(lock, [&] { return auto_ || now_ >= deadline; });
    --sleepers_;
}

void VirtualClock::Advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    cv_.notify_all();
}

void VirtualClock::SetAutoAdvance(bool on) {
    std::lock_guard lock(mutex_);
    auto_ = on;
    cv_.notify_all();
}

void VirtualClock::SetAutoPace(std::chrono::nanoseconds pace) {
    std::lock_guard lock(mutex_);
    pace_ = pace;
}

size_t VirtualClock::Sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool VirtualClock::WaitForSleepers(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return sleepers_ >= n; });
}

} // namespace zevtest
