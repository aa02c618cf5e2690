/*
 * Holds a timer's schedule and block under mutex_, and runs the block with that mutex released so
 * that it may call the timer's own methods. When the loop fires a repeating timer, the next date
 * is set before the block runs; a one-shot timer is invalidated after its block. The loop is held
 * weakly, and attach() ties a valid timer to one living loop at a time.
 */
#include "platform/foundation/Timer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// A repeating timer with no interval would fire without end; the platform takes a tenth of a millisecond.
constexpr double kMinimumRepeat = 0.0001;
} // namespace

Timer::Timer(Key, double interval, bool repeats, Block block)
    : interval_(std::max(interval, 0.0)), repeats_(repeats),
      fireDate_(Clock::current()->mediaTime() + std::max(interval, 0.0)),
      block_(std::make_shared<Block>(std::move(block))) {}

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Block block) {
    return std::make_shared<Timer>(Key(), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
    auto timer = create(interval, repeats, std::move(block));
    RunLoop::current()->addTimer(timer, RunLoop::kDefaultMode);
    return timer;
}

double Timer::fireDate() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return fireDate_;
}

void Timer::setFireDate(double mediaTime) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!valid_) {
            return;
        }
        fireDate_ = mediaTime;
        loop = loop_.lock();
    }
    // The loop is called without mutex_, so it may lock the timer in turn, as fireDate() does.
    if (loop) {
        loop->wake();
    }
}

void Timer::pause() {
    setFireDate(Clock::kDistantFuture);
}

void Timer::resumeNow() {
    setFireDate(Clock::current()->mediaTime());
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return valid_;
}

void Timer::fire() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!valid_) {
            return;
        }
        // This second reference keeps the block alive while it runs, even if it invalidates its
        // own timer.
        block = block_;
    }
    (*block)(*this);
    if (!repeats_) {
        invalidate();
    }
}

void Timer::fireFromLoop(double dueDate) {
    std::shared_ptr<Block> block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Moved or stopped since the loop found it due: the new schedule wins.
        if (!valid_ || fireDate_ != dueDate) {
            return;
        }
        block = block_;
        if (repeats_) {
            double step = std::max(interval_, kMinimumRepeat);
            double now = Clock::current()->mediaTime();
            double next = dueDate + step;
            // Firings missed while the loop was busy are skipped, not made up.
            if (next <= now) {
                // Due at 10 with step 2 and now 15, next starts at 12, ceil(3 / 2) is 2, and the
                // timer fires at 16. With now 16 the same sum gives 16, and the extra step makes
                // it 18.
                next += std::ceil((now - next) / step) * step;
                if (next <= now) {
                    next += step;
                }
            }
            // Set before the block runs, so a pause() or setFireDate() made inside the block is
            // not overwritten.
            fireDate_ = next;
        }
    }
    (*block)(*this);
    if (!repeats_) {
        invalidate();
    }
}

void Timer::invalidate() {
    // Declared outside the locked scope so that the block's captures are destroyed without mutex_,
    // after the loop has let the timer go.
    std::shared_ptr<Block> released;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!valid_) {
            return;
        }
        valid_ = false;
        released = std::move(block_);
        loop = loop_.lock();
    }
    if (loop) {
        loop->removeTimer(this);
    }
}

bool Timer::attach(const std::shared_ptr<RunLoop>& loop) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto existing = loop_.lock();
    // Attaching again to the same loop succeeds, and a timer whose loop is gone may join another.
    if (!valid_ || (existing && existing != loop)) {
        return false;
    }
    loop_ = loop;
    return true;
}

} // namespace platform
