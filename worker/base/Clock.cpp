/*
 * Reads the system's wall clock and blocks the calling thread, returning at once for a duration
 * not above zero.
 */
#include "worker/base/Clock.h"

#include <thread>

namespace worker {

Clock::TimePoint SystemClock::Now() {
    return std::chrono::system_clock::now();
}

void SystemClock::Sleep(std::chrono::nanoseconds d) {
    if (d.count() > 0) {
        std::this_thread::sleep_for(d);
    }
}

} // namespace worker
