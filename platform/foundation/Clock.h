#pragma once
// The time source that every timer, delayed call and timed wait of the platform reads. The system clock
// is the default; tests install a VirtualClock and step it (platform/testing).

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace platform {

class Clock {
public:
    // No deadline: a wait with this deadline ends only when it is woken.
    static constexpr double kNoDeadline = std::numeric_limits<double>::infinity();
    // The platform's "distant future" on the media clock: far enough never to come, finite so that a timer
    // paused there still counts as scheduled.
    static constexpr double kDistantFuture = 63113904000.0;

    virtual ~Clock() = default;

    // Wall-clock time in microseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t wallMicros() const = 0;
    // Monotonic media time in seconds from an arbitrary origin; timers and delays are scheduled on it.
    virtual double mediaTime() const = 0;
    // Wall-clock time in seconds since 1970, with microsecond resolution.
    double now() const { return static_cast<double>(wallMicros()) / 1e6; }
    // Wall-clock milliseconds since 1970.
    int64_t nowMillis() const { return wallMicros() / 1000; }

    // Waits on `cv` (whose mutex `lock` holds) until it is notified or the media time reaches `deadline`.
    // May return early; callers re-check their condition.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline) const = 0;

    // The clock in use. Never null.
    static std::shared_ptr<Clock> current();
    // Installs a clock (null restores the system clock) and wakes every sleeping platform thread so that
    // its wait is measured on the new clock.
    static void setCurrent(std::shared_ptr<Clock> clock);
    // The real clock of the machine.
    static std::shared_ptr<Clock> system();
};

} // namespace platform
