// A virtual clock for worker tests: time moves only when the test advances it, and sleepers wake
// when their deadline is reached. In auto-advance mode a sleep moves the time itself, so polling
// loops run through without real waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "worker/base/Clock.h"

namespace zevtest {

class VirtualClock : public worker::Clock {
public:
    // Starts at 2024-05-01 12:00:00 UTC unless told otherwise.
    VirtualClock();
    explicit VirtualClock(TimePoint start);

    TimePoint Now() override;
    void Sleep(std::chrono::nanoseconds d) override;

    void Advance(std::chrono::nanoseconds d);
    void SetAutoAdvance(bool on);
    // In auto-advance mode each sleep also takes up to this much real time (the sleep's own length
    // when shorter). A polling wait bounded in virtual time then gives the threads it waits for
    // real time to work in, so the bound does not run out at once on a loaded machine.
    void SetAutoPace(std::chrono::nanoseconds pace);
    // Threads currently blocked in Sleep.
    size_t Sleepers() const;
    // Waits until at least n threads are blocked in Sleep; false when that did not happen within a
    // generous bound (a broken test, not a timing assertion).
    bool WaitForSleepers(size_t n);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    TimePoint now_;
    bool auto_ = false;
    std::chrono::nanoseconds pace_{0};
    size_t sleepers_ = 0;
};

} // namespace zevtest
