// The dispatch timer source over the queue's delayed blocks: one delayed block per firing, tagged with
// the schedule it belongs to.
#include "platform/foundation/DispatchSourceTimer.h"

#include "platform/foundation/Clock.h"

#include <algorithm>

namespace platform {

std::shared_ptr<DispatchSourceTimer> DispatchSourceTimer::create(std::shared_ptr<DispatchQueue> queue) {
    // A null queue means the global queue of default quality of service.
    return std::make_shared<DispatchSourceTimer>(Key(), queue ? std::move(queue) : DispatchQueue::global());
}

DispatchSourceTimer::DispatchSourceTimer(Key, std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

void DispatchSourceTimer::setTimer(double start, double interval, double leeway) {
    (void)leeway;
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    // The due time is kept as an absolute clock time, so suspending does not push it back; a timer
    // resumed after it fires without further delay.
    due_ = Clock::current()->mediaTime() + std::max(start, 0.0);
    interval_ = std::max(interval, 0.0);
    armed_ = true;
    scheduleLocked();
}

void DispatchSourceTimer::setEventHandler(Block handler) {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
        // Held by shared pointer so that fire() can keep the handler alive while it runs, even if
        // it is replaced or cancelled meanwhile.
        handler_ = handler ? std::make_shared<Block>(std::move(handler)) : nullptr;
    }
}

void DispatchSourceTimer::resume() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || suspendCount_ == 0) {
        return;
    }
    // Suspensions nest: only the resume that brings the count to zero schedules a firing.
    if (--suspendCount_ == 0) {
        scheduleLocked();
    }
}

void DispatchSourceTimer::suspend() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    ++suspendCount_;
    // A delayed block cannot be taken back from the queue, so moving the generation on makes the
    // pending one do nothing when it arrives.
    ++generation_;
}

void DispatchSourceTimer::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    ++generation_;
    handler_.reset();
}

bool DispatchSourceTimer::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool DispatchSourceTimer::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspendCount_ > 0;
}

// Needs the mutex held. The new generation retires any block queued earlier, so at most one
// pending block can still fire.
void DispatchSourceTimer::scheduleLocked() {
    ++generation_;
    if (!armed_ || suspendCount_ > 0 || cancelled_) {
        return;
    }
    double delay = std::max(due_ - Clock::current()->mediaTime(), 0.0);
    // The queued block holds the timer weakly, so a pending firing does not keep a dropped timer
    // alive.
    std::weak_ptr<DispatchSourceTimer> weak = weak_from_this();
    uint64_t generation = generation_;
    queue_->after(delay, [weak, generation] {
        if (std::shared_ptr<DispatchSourceTimer> self = weak.lock()) {
            self->fire(generation);
        }
    });
}

void DispatchSourceTimer::fire(uint64_t generation) {
    std::shared_ptr<Block> handler;
    {
        std::lock_guard lock(mutex_);
        // Turns away blocks from a schedule that has since been replaced, suspended or cancelled.
        if (generation != generation_ || cancelled_ || suspendCount_ > 0) {
            return;
        }
        handler = handler_;
        if (interval_ > 0) {
            // Firings that were missed are merged: the next one is the first due time still ahead.
            double now = Clock::current()->mediaTime();
            // With a due time of 10, an interval of 2 and a clock at 15, this steps through 12 and
            // 14 to 16, staying on the original grid.
            do {
                due_ += interval_;
            } while (due_ <= now);
            scheduleLocked();
        } else {
            // A one-shot timer is disarmed, so a later suspend and resume does not fire it again
            // until setTimer is called.
            armed_ = false;
            ++generation_;
        }
    }
    // The handler runs outside the lock: it may suspend or cancel its own source.
    if (handler) {
        (*handler)();
    }
}

} // namespace platform
