/*
 * Puts threads to sleep on a list of stack-held records and wakes them by deadline, singly or all
 * together. A waker takes the record off the list, marks it woken and counts its thread busy; a
 * thread that wakes by itself does all but the marking for itself. The gate's mutex guards the
 * list and the flags.
 */
#include "platform/foundation/WaitGate.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadActivity.h"

#include <algorithm>

namespace platform {

WaitGate::WaitGate() {
    ThreadActivity::shared().addGate(this);
}

WaitGate::~WaitGate() {
    ThreadActivity::shared().removeGate(this);
}

void WaitGate::sleep(std::unique_lock<std::mutex>& lock, double deadline) {
    Sleeper me{deadline, ThreadActivity::isCurrentThreadCounted(), false, {}};
    // The list points into this stack frame, so the record must be off it before sleep returns.
    sleepers_.push_back(&me);
    if (me.counted) {
        ThreadActivity::shared().end();
    }
    Clock::current()->waitUntil(me.cv, lock, deadline);
    // The lock is held again here, so the flag reliably tells whether a waker has already done the
    // bookkeeping; doing it twice would count the thread busy twice.
    if (!me.woken) {
        // Woke by itself (deadline, spurious wake): nobody counted it busy yet.
        sleepers_.remove(&me);
        if (me.counted) {
            ThreadActivity::shared().begin();
        }
    }
}

void WaitGate::wakeLocked(Sleeper* sleeper) {
    sleeper->woken = true;
    if (sleeper->counted) {
        // Counted before the notify, so the thread does not look idle between being woken and
        // actually running.
        ThreadActivity::shared().begin();
    }
    sleeper->cv.notify_one();
}

bool WaitGate::wakeAllLocked() {
    if (sleepers_.empty()) {
        return false;
    }
    for (Sleeper* sleeper : sleepers_) {
        wakeLocked(sleeper);
    }
    sleepers_.clear();
    return true;
}

bool WaitGate::wakeOneLocked() {
    if (sleepers_.empty()) {
        return false;
    }
    Sleeper* last = sleepers_.back();
    sleepers_.pop_back();
    wakeLocked(last);
    return true;
}

double WaitGate::earliestDeadline() {
    std::lock_guard<std::mutex> guard(mutex_);
    // An empty gate, or one whose sleepers have no deadline, answers kNoDeadline.
    double earliest = Clock::kNoDeadline;
    for (Sleeper* sleeper : sleepers_) {
        earliest = std::min(earliest, sleeper->deadline);
    }
    return earliest;
}

void WaitGate::wakeDue(double mediaTime) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if ((*it)->deadline <= mediaTime) {
            wakeLocked(*it);
            it = sleepers_.erase(it);
        } else {
            ++it;
        }
    }
}

void WaitGate::wakeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    wakeAllLocked();
}

} // namespace platform
