/*
 * Keeps the count of busy threads, the set of wait gates and the table of beats by which virtual
 * time knows when and how far to advance. begin(), end() and poke() change counters under
 * countMutex_, and waitIdle() and waitForChange() sleep on countChanged_ until those move. Gates
 * and beats have their own gatesMutex_: earliestDeadline() finds the next date among them, and
 * wakeDue() wakes the gates and steps the beats that a new time has reached.
 */
#include "platform/foundation/ThreadActivity.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/WaitGate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace platform {

namespace {
thread_local bool tCounted = false;
}

ThreadActivity& ThreadActivity::shared() {
    // Never destroyed: threads that outlive main() still report to it.
    static Immortal<ThreadActivity> activity;
    return activity.get();
}

// The waiters are told after the lock is let go: woken under it, each would first wait for the lock.
void ThreadActivity::begin() {
    bool tell;
    {
        std::lock_guard<std::mutex> guard(countMutex_);
        ++busy_;
        ++changes_;
        // A rising count cannot satisfy waitIdle(), so only callers of waitForChange() need
        // telling.
        tell = changeWaiters_ > 0;
    }
    if (tell) {
        countChanged_.notify_all();
    }
}

void ThreadActivity::end() {
    bool tell;
    {
        std::lock_guard<std::mutex> guard(countMutex_);
        ++changes_;
        // The decrement stands first so that it runs whatever the second test says. Reaching zero
        // is what waitIdle() waits for.
        tell = --busy_ == 0 || changeWaiters_ > 0;
    }
    if (tell) {
        countChanged_.notify_all();
    }
}

uint64_t ThreadActivity::changeCount() {
    std::lock_guard<std::mutex> guard(countMutex_);
    return changes_;
}

bool ThreadActivity::waitForChange(uint64_t seen, double guardSeconds) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(guardSeconds));
    std::unique_lock<std::mutex> lock(countMutex_);
    // Raised under the mutex that begin() and end() take, so they either see this waiter or have
    // already moved changes_ before it is compared.
    ++changeWaiters_;
    bool moved = countChanged_.wait_until(lock, giveUp, [&] { return changes_ != seen; });
    --changeWaiters_;
    return moved;
}

int ThreadActivity::busyCount() {
    std::lock_guard<std::mutex> guard(countMutex_);
    return busy_;
}

bool ThreadActivity::isCurrentThreadCounted() {
    return tCounted;
}

// The counted state is remembered here so that the destructor undoes exactly what was done; on an
// uncounted thread both do nothing.
ThreadActivity::OutsideWait::OutsideWait() : counted_(tCounted) {
    if (counted_) {
        shared().end();
    }
}

ThreadActivity::OutsideWait::~OutsideWait() {
    if (counted_) {
        shared().begin();
    }
}

void ThreadActivity::setCurrentThreadCounted(bool counted) {
    tCounted = counted;
}

void ThreadActivity::poke() {
    {
        std::lock_guard<std::mutex> guard(countMutex_);
        // Kept apart from changes_ so that waitIdle() asks its predicate again after a poke, but
        // not after each begin() or end().
        ++pokes_;
        ++changes_;
    }
    countChanged_.notify_all();
}

bool ThreadActivity::waitIdle(const std::function<bool()>& wakeEarly, double guardSeconds) {
    // Fixed once in real time, so the limit covers all rounds of the loop together.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(guardSeconds));
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(countMutex_);
            if (busy_ == 0) {
                return true;
            }
            // Read before the predicate is asked: a poke that arrives while it runs makes pokes_
            // differ, and the wait below ends at once instead of missing it.
            seen = pokes_;
        }
        // Asked without countMutex_: the predicate takes other locks, which are taken before countMutex_.
        if (wakeEarly && wakeEarly()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(countMutex_);
        // A wake only leads to another round, as busy_ may have risen again before it is read.
        if (!countChanged_.wait_until(lock, giveUp, [&] { return busy_ == 0 || pokes_ != seen; })) {
            return false;
        }
    }
}

void ThreadActivity::addGate(WaitGate* gate) {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    gates_.insert(gate);
}

// The set holds bare pointers, so a gate must be removed before it is destroyed. The lock makes
// removal wait for a pass over the gates to finish.
void ThreadActivity::removeGate(WaitGate* gate) {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    gates_.erase(gate);
}

double ThreadActivity::earliestDeadline() {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    double earliest = Clock::kNoDeadline;
    for (WaitGate* gate : gates_) {
        // The gate is asked with gatesMutex_ held, so it must not call addGate() or removeGate()
        // from there.
        earliest = std::min(earliest, gate->earliestDeadline());
    }
    for (const auto& [owner, beat] : beats_) {
        earliest = std::min(earliest, beat.nextDue);
    }
    return earliest;
}

namespace {

// The due time after `now` of a beat last due at `due`, as a repeating timer fired then computes it.
double beatAfter(double due, double interval, double now) {
    double next = due + interval;
    if (next <= now) {
        // With due 1, interval 0.5 and now 2.2, next starts at 1.5, ceil(0.7 / 0.5) is 2, and the
        // result is 2.5.
        next += std::ceil((now - next) / interval) * interval;
        if (next <= now) {
            // When now falls on a beat the step above ends exactly on it: for now 2 it gives 2.0,
            // and one more interval makes 2.5, strictly later.
            next += interval;
        }
    }
    return next;
}

} // namespace

void ThreadActivity::setBeat(const void* owner, double nextDue, double interval) {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    // beatAfter divides by the interval, so one that is not positive is replaced by a second.
    beats_[owner] = Beat{nextDue, interval > 0 ? interval : 1.0};
}

double ThreadActivity::takeBeat(const void* owner, double mediaTime) {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    auto it = beats_.find(owner);
    if (it == beats_.end()) {
        return mediaTime;
    }
    Beat beat = it->second;
    beats_.erase(it);
    // A real clock never steps the beat: it catches up here.
    return beat.nextDue > mediaTime ? beat.nextDue : beatAfter(beat.nextDue, beat.interval, mediaTime);
}

void ThreadActivity::wakeDue(double mediaTime) {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    for (WaitGate* gate : gates_) {
        gate->wakeDue(mediaTime);
    }
    for (auto& [owner, beat] : beats_) {
        // A due beat moves strictly past mediaTime, so earliestDeadline() does not offer the same
        // date again.
        if (beat.nextDue <= mediaTime) {
            beat.nextDue = beatAfter(beat.nextDue, beat.interval, mediaTime);
        }
    }
}

void ThreadActivity::wakeAll() {
    std::lock_guard<std::mutex> guard(gatesMutex_);
    for (WaitGate* gate : gates_) {
        gate->wakeAll();
    }
}

} // namespace platform
