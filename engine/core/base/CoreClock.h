// The clocks the core reads: the wall clock for task and layout times, the monotonic clock for
// TimePoint. Tests install their own source and step it.
#pragma once

#include <cstdint>
#include <functional>

namespace VellCore {

class CoreClock {
public:
    // Microseconds since the epoch.
    static int64_t wallMicros();
    // Nanoseconds of the monotonic clock.
    static int64_t monotonicNanos();
    // Wall-clock milliseconds as the core counts them: seconds times 1000 plus microseconds / 1000.
    static int64_t wallMillis();

    // Replaces both clocks; an empty function restores the system clocks. Install before other threads
    // read the clock.
    static void setWallSource(std::function<int64_t()> microsSinceEpoch);
    static void setMonotonicSource(std::function<int64_t()> nanos);
};

} // namespace VellCore
