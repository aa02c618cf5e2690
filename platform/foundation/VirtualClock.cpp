/*
 * Keeps media time in one atomic and derives wall time from it, so the two move together.
 * advanceTo stores the new time before ThreadActivity wakes sleepers, so a waiter that checks late
 * returns at once.
 */
#include "platform/foundation/VirtualClock.h"

#include "platform/foundation/ThreadActivity.h"

#include <cmath>

namespace platform {

VirtualClock::VirtualClock(int64_t wallStartMicros, double mediaStart)
    : wallStart_(wallStartMicros), mediaStart_(mediaStart), media_(mediaStart) {}

int64_t VirtualClock::wallMicros() const {
    // Media time 1000.5 with a start of 1000.0 adds 500000 microseconds.
    return wallStart_ + static_cast<int64_t>(std::llround((media_.load() - mediaStart_) * 1e6));
}

double VirtualClock::mediaTime() const {
    return media_.load();
}

void VirtualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline) const {
    // Virtual time never passes by itself: a sleeper waits until advanceTo or a wake reaches it.
    if (deadline <= media_.load()) {
        return;
    }
    cv.wait(lock);
}

void VirtualClock::advanceTo(double mediaTime) {
    double current = media_.load();
    // A failed exchange reloads current, so the loop stops once another thread has moved time to
    // or past the target.
    while (mediaTime > current && !media_.compare_exchange_weak(current, mediaTime)) {
    }
    ThreadActivity::shared().wakeDue(media_.load());
}

void VirtualClock::advanceBy(double seconds) {
    advanceTo(media_.load() + seconds);
}

} // namespace platform
