/*
 * Reads the wall and monotonic clocks, each through a replaceable source that is asked first, with
 * the system clock as the fallback. wallMillis is derived from wallMicros, so a source installed
 * for the wall clock steps both.
 */
#include "engine/core/base/CoreClock.h"

#include <chrono>

namespace VellCore {

namespace {

// A local static is built at first use, so the clock can also be read while other files' statics
// are being initialised.
std::function<int64_t()>& wallSource() {
    static std::function<int64_t()> source;
    return source;
}

std::function<int64_t()>& monotonicSource() {
    static std::function<int64_t()> source;
    return source;
}

} // namespace

int64_t CoreClock::wallMicros() {
    if (wallSource()) {
        return wallSource()();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t CoreClock::monotonicNanos() {
    if (monotonicSource()) {
        return monotonicSource()();
    }
    // steady_clock cannot fail to read, which settles what happens when the clock is unavailable.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CoreClock::wallMillis() {
    const int64_t micros = wallMicros();
    // For 1234567 microseconds: 1 * 1000 + 234567 / 1000 = 1234; the rest below a millisecond is
    // dropped.
    return (micros / 1000000) * 1000 + (micros % 1000000) / 1000;
}

void CoreClock::setWallSource(std::function<int64_t()> microsSinceEpoch) {
    wallSource() = std::move(microsSinceEpoch);
}

void CoreClock::setMonotonicSource(std::function<int64_t()> nanos) {
    monotonicSource() = std::move(nanos);
}

} // namespace VellCore
