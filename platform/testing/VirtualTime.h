#pragma once
// Virtual time for tests, across threads. Installs a VirtualClock for its lifetime and steps it under one
// contract: settle (run the main loop's ready work and wait until every platform thread is idle), move the
// clock to the next due time (the earliest timer, delay or timed wait of any thread, or of the main loop),
// which wakes the threads due then, settle again, and repeat. Timers so fire in due order within each
// loop, work handed between threads is finished before time moves, and no test sleeps or races.
//
// Use it on the main thread, which it drives: the main loop runs only inside these calls.

#include "platform/foundation/VirtualClock.h"

#include <functional>
#include <memory>

namespace platform {

class VirtualTime {
public:
    VirtualTime();
    // A clock that starts at the given wall and media times: a run that goes on under virtual time after
    // it began on the system clock keeps its timers' dates.
    VirtualTime(int64_t wallStartMicros, double mediaStart);
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    VirtualClock& clock() { return *clock_; }
    // Media time now.
    double now() const { return clock_->mediaTime(); }

    // Runs everything that is ready now, on every thread, without moving the clock.
    void settle();
    // Moves the clock forward by `seconds`, stopping at every due time on the way.
    void advanceBy(double seconds);
    // Settles, then moves to the next due time if it comes within `maxSeconds` and settles again.
    // Answers false when nothing is due that soon (the clock then stays).
    bool advanceToNextDue(double maxSeconds = 3600);
    // Settles and steps through due times until `condition` holds or `maxSeconds` of virtual time have
    // passed; answers the condition.
    bool runUntil(const std::function<bool()>& condition, double maxSeconds = 3600);
    // Keeps the clock still and settles again whenever a platform thread starts, wakes or sleeps, until
    // `condition` holds: for work that waits outside virtual time (a socket, another process). Gives up
    // after `guardSeconds` of real time (a stalled test, not a timing check); answers the condition.
    bool pumpUntil(const std::function<bool()>& condition, double guardSeconds = 60);

    // The earliest due time of any platform thread or the main loop (Clock::kNoDeadline for none; paused
    // timers in the distant future do not count).
    double nextDueTime();

private:
    bool mainLoopReady();

    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

} // namespace platform
