// The worker's time source: wall-clock time and sleeping, behind one interface so that every poll,
// interval and token age reads a clock that tests can replace with a virtual one.
#pragma once

#include <chrono>
#include <cstdint>

namespace worker {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // The current wall-clock time.
    virtual TimePoint Now() = 0;
    // Blocks the calling thread for d of this clock's time.
    virtual void Sleep(std::chrono::nanoseconds d) = 0;

    // Whole seconds of Unix time.
    std::int64_t UnixSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
    }
};

// The real clock: the system's wall clock and a real sleep.
class SystemClock : public Clock {
public:
    TimePoint Now() override;
    void Sleep(std::chrono::nanoseconds d) override;
};

} // namespace worker
