#pragma once
// A clock that moves only when told to. Advancing it wakes every platform thread whose wait has come due;
// platform/testing builds its virtual-time contract on top of it.

#include "platform/foundation/Clock.h"

#include <atomic>

namespace platform {

class VirtualClock : public Clock {
public:
    // Starts at the given wall time (default 2026-01-01 00:00:00 UTC) and media time.
    explicit VirtualClock(int64_t wallStartMicros = 1767225600000000, double mediaStart = 1000.0);

    int64_t wallMicros() const override;
    double mediaTime() const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline) const override;

    // Moves media time (and wall time by the same amount) forward to `mediaTime`, never backwards, then
    // wakes every sleeping platform thread whose deadline has passed.
    void advanceTo(double mediaTime);
    void advanceBy(double seconds);

private:
    const int64_t wallStart_;
    const double mediaStart_;
    std::atomic<double> media_;
};

} // namespace platform
