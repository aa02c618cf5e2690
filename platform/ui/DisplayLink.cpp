#include "platform/ui/DisplayLink.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/foundation/Timer.h"

#include <cmath>

namespace platform {

namespace {

// The index of the latest frame at or before `time`. The small allowance keeps a time that is a frame's
// own time, computed as index / 60, from rounding down to the frame before.
long long frameAtOrBefore(double time) {
    return static_cast<long long>(std::floor(time * DisplayLink::kFramesPerSecond + 1e-6));
}

double frameTime(long long index) {
    return static_cast<double>(index) / DisplayLink::kFramesPerSecond;
}

} // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Target target) {
    return std::make_shared<DisplayLink>(Key(), std::move(target));
}

DisplayLink::DisplayLink(Key, Target target) : target_(std::make_shared<Target>(std::move(target))) {}

DisplayLink::~DisplayLink() {
    if (idle_ || skipping_) {
        ThreadActivity::shared().takeBeat(this, 0);
    }
    if (timer_) {
        timer_->invalidate();
    }
}

void DisplayLink::scheduleLocked(double now) {
    auto loop = loop_.lock();
    if (!loop || modes_.empty()) {
        return;
    }
    leaveIdleLocked(now);
    dropSkipLocked();
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (paused_) {
        return;
    }
    const double next = frameTime(frameAtOrBefore(now) + 1);
    startTimerLocked(*loop, next, next);
}

void DisplayLink::startTimerLocked(RunLoop& loop, double fireDate, double targetTimestamp) {
    // The timer's own repeating keeps the ticks on the frame grid and skips frames a late loop missed.
    // Its block holds the link: the run loop keeps a scheduled link alive until it is invalidated.
    const double interval = static_cast<double>(frameInterval_) / kFramesPerSecond;
    std::shared_ptr<DisplayLink> self = weak_from_this().lock();
    timer_ = Timer::create(interval, true, [self](Timer& timer) { self->tick(timer.fireDate()); });
    timer_->setFireDate(fireDate);
    targetTimestamp_ = targetTimestamp;
    for (const RunLoop::Mode& mode : modes_) {
        loop.addTimer(timer_, mode);
    }
}

void DisplayLink::addToRunLoop(const std::shared_ptr<RunLoop>& loop, const RunLoop::Mode& mode) {
    if (!loop) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) {
        return;
    }
    auto existing = loop_.lock();
    if (existing && existing != loop) {
        return;
    }
    for (const RunLoop::Mode& added : modes_) {
        if (added == mode) {
            return;
        }
    }
    loop_ = loop;
    modes_.push_back(mode);
    if (timer_) {
        loop->addTimer(timer_, mode);
    } else {
        scheduleLocked(Clock::current()->mediaTime());
    }
}

void DisplayLink::tick(double nextDueDate) {
    std::shared_ptr<Target> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || paused_) {
            return;
        }
        // The tick belongs to the latest frame that has come; the timer has already moved on to the next
        // one this link ticks at.
        const double now = Clock::current()->mediaTime();
        // A skip its target did not take up: the frames are dropped, as a late loop's are.
        dropSkipLocked();
        timestamp_ = frameTime(frameAtOrBefore(now));
        targetTimestamp_ = frameTime(frameAtOrBefore(nextDueDate));
        target = target_;
    }
    // The target is kept by this copy while it runs, so that it may invalidate the link.
    if (target) {
        (*target)(*this);
    }
}

double DisplayLink::leaveIdleLocked(double now) {
    if (!idle_) {
        return 0;
    }
    idle_ = false;
    return ThreadActivity::shared().takeBeat(this, now);
}

int DisplayLink::endSkipLocked(double now) {
    if (!skipping_) {
        return 0;
    }
    dropSkipLocked();
    // The frames are counted as the timer's repeating makes them, one interval on at a time, so that the
    // next one is the very date the timer would have fired at.
    const double interval = static_cast<double>(frameInterval_) / kFramesPerSecond;
    int come = 0;
    double next = skipFirst_;
    while (come < skipCount_ && next <= now) {
        ++come;
        next += interval;
    }
    if (timer_ && timer_->fireDate() != next) {
        timer_->setFireDate(next);
    }
    return come;
}

void DisplayLink::dropSkipLocked() {
    if (skipping_) {
        skipping_ = false;
        ThreadActivity::shared().takeBeat(this, 0);
    }
}

void DisplayLink::skipFrames(int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_ || paused_ || idle_ || skipping_ || !timer_ || frames < 1) {
        return;
    }
    const double interval = static_cast<double>(frameInterval_) / kFramesPerSecond;
    skipping_ = true;
    skipFirst_ = timer_->fireDate();
    skipCount_ = frames;
    double after = skipFirst_;
    for (int i = 0; i < frames; ++i) {
        after += interval;
    }
    // The skipped frames stay due on the clock; the timer waits for the frame after them.
    ThreadActivity::shared().setBeat(this, skipFirst_, interval);
    timer_->setFireDate(after);
}

int DisplayLink::takeSkippedFrames(const std::function<void()>& each) {
    int come = 0;
    double frame = 0;
    double next = 0;
    double interval = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!skipping_) {
            return 0;
        }
        frame = skipFirst_;
        interval = static_cast<double>(frameInterval_) / kFramesPerSecond;
        come = endSkipLocked(Clock::current()->mediaTime());
        next = timer_ ? timer_->fireDate() : frame;
    }
    // Each frame's tick sees its own frame's times, the frames stepped as the timer steps them.
    for (int i = 0; i < come; ++i) {
        const double following = i + 1 < come ? frame + interval : next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timestamp_ = frameTime(frameAtOrBefore(frame));
            targetTimestamp_ = frameTime(frameAtOrBefore(following));
        }
        if (each) {
            each();
        }
        frame = following;
    }
    return come;
}

bool DisplayLink::isSkippingForTesting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipping_;
}

bool DisplayLink::isIdle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_;
}

void DisplayLink::setIdle(bool idle) {
    std::shared_ptr<Timer> stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || paused_ || idle_ == idle) {
            return;
        }
        if (idle) {
            // The frames not taken are dropped; the beat starts where the timer would fire next.
            endSkipLocked(Clock::current()->mediaTime());
            if (!timer_) {
                return;
            }
            // The frames go on as the timer's own repeating would have made them.
            idle_ = true;
            ThreadActivity::shared().setBeat(this, timer_->fireDate(),
                                             static_cast<double>(frameInterval_) / kFramesPerSecond);
            stopped = std::move(timer_);
        } else {
            auto loop = loop_.lock();
            const double next = leaveIdleLocked(Clock::current()->mediaTime());
            if (loop && !modes_.empty()) {
                startTimerLocked(*loop, next, frameTime(frameAtOrBefore(next)));
            }
        }
    }
    if (stopped) {
        stopped->invalidate();
    }
}

bool DisplayLink::isPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

void DisplayLink::setPaused(bool paused) {
    std::shared_ptr<Timer> stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || paused_ == paused) {
            return;
        }
        paused_ = paused;
        if (paused) {
            leaveIdleLocked(Clock::current()->mediaTime());
            dropSkipLocked();
            stopped = std::move(timer_);
        } else {
            scheduleLocked(Clock::current()->mediaTime());
        }
    }
    if (stopped) {
        stopped->invalidate();
    }
}

int DisplayLink::frameInterval() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameInterval_;
}

void DisplayLink::setFrameInterval(int frameInterval) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int interval = frameInterval < 1 ? 1 : frameInterval;
    preferredFramesPerSecond_ = kFramesPerSecond / interval;
    if (!valid_ || interval == frameInterval_) {
        return;
    }
    frameInterval_ = interval;
    if (timer_ || idle_) {
        scheduleLocked(Clock::current()->mediaTime());
    }
}

int DisplayLink::preferredFramesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preferredFramesPerSecond_;
}

void DisplayLink::setPreferredFramesPerSecond(int framesPerSecond) {
    int interval = 1;
    if (framesPerSecond > 0 && framesPerSecond < kFramesPerSecond) {
        interval = static_cast<int>(std::lround(static_cast<double>(kFramesPerSecond) / framesPerSecond));
    }
    setFrameInterval(interval);
    std::lock_guard<std::mutex> lock(mutex_);
    preferredFramesPerSecond_ = framesPerSecond < 0 ? 0 : framesPerSecond;
}

double DisplayLink::timestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamp_;
}

double DisplayLink::targetTimestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targetTimestamp_;
}

void DisplayLink::invalidate() {
    std::shared_ptr<Timer> timer;
    std::shared_ptr<Target> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) {
            return;
        }
        valid_ = false;
        leaveIdleLocked(0);
        dropSkipLocked();
        timer = std::move(timer_);
        target = std::move(target_);
    }
    // Released outside the lock: the target's owner may be released with it.
    if (timer) {
        timer->invalidate();
    }
}

bool DisplayLink::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_;
}

} // namespace platform
