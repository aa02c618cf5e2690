/*
 * Drives the main run loop and the platform threads under a clock that moves only when told to.
 * settle() runs what is due now until both sides are quiet, and the other methods build on it:
 * they settle, ask nextDueTime() for the earliest timer or thread deadline, move the clock there
 * and settle again. pumpUntil() differs in leaving the clock alone and waiting in real time. The
 * virtual clock is installed as the current one for the lifetime of the object.
 */
#include "platform/testing/VirtualTime.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/ThreadActivity.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace platform {

// The current clock is saved in the initialiser list, before the body replaces it, so that the
// destructor can put it back.
VirtualTime::VirtualTime() : clock_(std::make_shared<VirtualClock>()), previous_(Clock::current()) {
    EXPECT_TRUE(Thread::isMainThread()) << "virtual time drives the main loop: use it on the main thread";
    Clock::setCurrent(clock_);
}

VirtualTime::VirtualTime(int64_t wallStartMicros, double mediaStart)
    : clock_(std::make_shared<VirtualClock>(wallStartMicros, mediaStart)), previous_(Clock::current()) {
    EXPECT_TRUE(Thread::isMainThread()) << "virtual time drives the main loop: use it on the main thread";
    Clock::setCurrent(clock_);
}

VirtualTime::~VirtualTime() {
    // Work already due finishes under the virtual clock before the old clock returns.
    settle();
    Clock::setCurrent(previous_);
}

bool VirtualTime::mainLoopReady() {
    return RunLoop::main()->nextEventDate(RunLoop::kDefaultMode) <= now();
}

void VirtualTime::settle() {
    auto& activity = ThreadActivity::shared();
    auto main = RunLoop::main();
    for (;;) {
        // The limit is the present moment, so this handles what is ready without waiting for later
        // timers.
        while (main->runMode(RunLoop::kDefaultMode, now()) == RunLoop::RunResult::HandledSource) {
        }
        // The wait also ends when a thread posts work to the main loop. Otherwise a thread waiting
        // for the main thread would stay busy while the main thread waited for it.
        if (!activity.waitIdle([this] { return mainLoopReady(); })) {
            ADD_FAILURE() << "virtual time: platform threads stayed busy (" << activity.busyCount()
                          << ") without an end; a thread is blocked on something that never comes";
            return;
        }
        // Both have to hold at once: a thread may have posted work just before going idle, and
        // then another round is needed.
        if (!mainLoopReady() && activity.busyCount() == 0) {
            return;
        }
    }
}

double VirtualTime::nextDueTime() {
    double next =
        std::min(ThreadActivity::shared().earliestDeadline(), RunLoop::main()->nextEventDate(RunLoop::kDefaultMode));
    // Anything at or past the distant future counts as nothing due, so callers can compare one
    // value with their limit.
    return next >= Clock::kDistantFuture ? Clock::kNoDeadline : next;
}

void VirtualTime::advanceBy(double seconds) {
    const double target = now() + seconds;
    // Each step runs at least one due item; a bound turns a thread that re-arms at the same moment
    // forever into a failure instead of a hang.
    for (int step = 0; step < 1000000; ++step) {
        settle();
        double next = nextDueTime();
        // Work due exactly at the target still runs. From 10 s, advanceBy(1) with a timer at 10.4
        // s moves the clock to 10.4, runs the timer and, with nothing else due, goes on to 11.
        if (next > target) {
            clock_->advanceTo(target);
            settle();
            return;
        }
        clock_->advanceTo(next);
    }
    ADD_FAILURE() << "virtual time: work kept coming due without time passing";
}

bool VirtualTime::advanceToNextDue(double maxSeconds) {
    settle();
    double next = nextDueTime();
    // On false the clock has not moved, though work that was already due has run.
    if (next > now() + maxSeconds) {
        return false;
    }
    clock_->advanceTo(next);
    settle();
    return true;
}

bool VirtualTime::runUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double limit = now() + maxSeconds;
    settle();
    // The condition is asked only once everything due has run. When the next item lies past the
    // limit, the clock stays at the last due time instead of moving on to the limit.
    while (!condition()) {
        double next = nextDueTime();
        if (next > limit) {
            return false;
        }
        clock_->advanceTo(next);
        settle();
    }
    return true;
}

} // namespace platform

namespace platform {

bool VirtualTime::pumpUntil(const std::function<bool()>& condition, double guardSeconds) {
    auto& activity = ThreadActivity::shared();
    // The guard counts real seconds, since virtual time stands still here and could never run out.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    for (;;) {
        // Taken before settling, so a change that comes while the condition is asked is not missed.
        uint64_t seen = activity.changeCount();
        settle();
        if (condition()) {
            return true;
        }
        double left = std::chrono::duration<double>(giveUp - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // Asked a last time, as the condition may have come true since the check above.
            return condition();
        }
        // Sleeps until the change count differs from the one seen or the guard time is used up,
        // instead of spinning.
        activity.waitForChange(seen, left);
    }
}

} // namespace platform
