/*
 * Moves a scroll view along an easing curve, one small unanimated step per display frame.
 * setContentOffset records the start, the destination and the duration and makes sure a display
 * link runs; each link callback then adds to the run time and places the view, until the duration
 * is used up. The link pointer doubles as the running flag, so a frame that comes after stop does
 * nothing. Animators must be owned by a shared pointer, because the callback and each frame take a
 * reference to the animator itself.
 */
#include "engine/components/scroller/VLScrollAnimator.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ScrollView.h"

#include <cmath>
#include <numbers>

VLScrollAnimator::VLScrollAnimator(const std::shared_ptr<platform::ScrollView>& view, uint64_t timingFunction)
    : scrollView_(view), timingFunction_(timingFunction) {}

VLScrollAnimator::~VLScrollAnimator() {
    stop();
}

void VLScrollAnimator::stop() {
    // With no link this does nothing, so the destructor may follow an arrival that has already
    // stopped it.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void VLScrollAnimator::setContentOffset(platform::Point offset, double duration) {
    auto view = scrollView_.lock();
    if (!view) {
        return;
    }
    // Microseconds become seconds. Progress is not measured from this value but from runTime_.
    startTime_ = static_cast<double>(platform::Clock::current()->wallMicros()) / 1e6;
    startOffset_ = view->contentOffset();
    destinationOffset_ = offset;
    duration_ = duration;
    runTime_ = 0;
    if (duration < 0) {
        // A running link would reach the destination on its next frame and report an arrival that the
        // jump has already made.
        stop();
        view->setContentOffset(offset, false);
        return;
    }
    // A running link is kept: the fields set above are enough for its next frame to follow the new
    // path.
    if (timer_) {
        return;
    }
    // The animator owns the link and the link owns this callback, so a strong pointer here would
    // form a cycle and the destructor would not run.
    std::weak_ptr<VLScrollAnimator> weak = weak_from_this();
    timer_ = platform::DisplayLink::create([weak](platform::DisplayLink&) {
        if (auto self = weak.lock()) {
            self->animatedScroll();
        }
    });
    timer_->addToRunLoop(platform::RunLoop::main(), platform::RunLoop::kCommonModes);
}

void VLScrollAnimator::animatedScroll() {
    if (timer_) {
        // With a duration of 1/60 s and a frame interval of 2, each callback adds 1/30 s.
        animatedScroll(timer_->duration() * timer_->frameInterval());
    }
}

void VLScrollAnimator::animatedScroll(double frameDuration) {
    if (!timer_) {
        return;
    }
    auto view = scrollView_.lock();
    if (!view) {
        // Nothing is left to move: the link would otherwise fire for ever.
        stop();
        return;
    }
    // The completion may release this animator.
    auto keep = shared_from_this();
    runTime_ += frameDuration;
    // Offsets are set without animation, which also stops a deceleration the platform started at the
    // drag's release, so that the eased scroll alone decides where the content settles.
    if (duration_ <= runTime_) {
        view->setContentOffset(destinationOffset_, false);
        // Stopping comes before the completion, so that a new scroll begun inside it creates its
        // own link instead of finding this one.
        stop();
        if (completion_) {
            // A copy is called, since the completion may set another one in its place while it
            // still runs.
            std::function<void()> completion = completion_;
            completion();
        }
        return;
    }
    const double x = computeAnimateWithTime(runTime_, startOffset_.x, destinationOffset_.x - startOffset_.x, duration_);
    const double y = computeAnimateWithTime(runTime_, startOffset_.y, destinationOffset_.y - startOffset_.y, duration_);
    view->setContentOffset(platform::Point(x, y), false);
}

double VLScrollAnimator::computeAnimateWithTime(double t, double b, double c, double d) const {
    constexpr double pi = std::numbers::pi;
    // p is the progress from 0 to 1, q the same counted from the end (-1 to 0) for the "out"
    // curves, and h the progress in half durations (0 to 2) for the "in-out" ones. At t = 0.25 of
    // d = 1 they are 0.25, -0.75 and 0.5.
    const double p = t / d;
    const double q = p - 1;
    const double h = t / (d / 2);
    switch (timingFunction_) {
    case kLinear:
        return c * t / d + b;
    case kQuadOut:
        return -c * p * (p - 2) + b;
    case kQuadInOut:
        // The two halves mirror each other. For b = 0 and c = 100, h = 0.5 gives 50 * 0.25 = 12.5
        // and h = 1.5 gives -50 * (0.5 * -1.5 - 1) = 87.5.
        return h < 1 ? c / 2 * h * h + b : -c / 2 * ((h - 1) * (h - 3) - 1) + b;
    case kQuadIn:
        return c * p * p + b;
    case kCubicIn:
        return c * p * p * p + b;
    case kCubicOut:
        return c * (q * q * q + 1) + b;
    case kCubicInOut:
        return h < 1 ? c / 2 * h * h * h + b : c / 2 * (std::pow(h - 2, 3) + 2) + b;
    case kQuartIn:
        return c * std::pow(p, 4) + b;
    case kQuartOut:
        return -c * (std::pow(q, 4) - 1) + b;
    case kQuartInOut:
        return h < 1 ? c / 2 * std::pow(h, 4) + b : -c / 2 * (std::pow(h - 2, 4) - 2) + b;
    case kSineIn:
        return -c * std::cos(p * pi / 2) + c + b;
    case kSineOut:
        return c * std::sin(p * pi / 2) + b;
    case kSineInOut:
        return -c / 2 * (std::cos(pi * t / d) - 1) + b;
    case kQuintIn:
        return c * std::pow(p, 5) + b;
    case kQuintOut:
        return c * (std::pow(q, 5) + 1) + b;
    case kQuintInOut:
        return h < 1 ? c / 2 * std::pow(h, 5) + b : c / 2 * (std::pow(h - 2, 5) + 2) + b;
    case kExpoIn:
        // The power never reaches 0: at the start it would still give c / 1024, so b is returned
        // directly. kExpoOut has the same gap at its end.
        return t == 0 ? b : c * std::pow(2, 10 * (p - 1)) + b;
    case kExpoOut:
        return t == d ? b + c : c * (1 - std::pow(2, -10 * t / d)) + b;
    case kExpoInOut:
        if (t == 0) {
            return b;
        }
        if (t == d) {
            return b + c;
        }
        // Both halves meet at h = 1, where each gives c / 2 + b.
        return h < 1 ? c / 2 * std::pow(2, 10 * (h - 1)) + b : c / 2 * (2 - std::pow(2, -10 * (h - 1))) + b;
    case kCircleIn:
        // The root needs p to be at most 1. animatedScroll keeps to this by finishing before it
        // asks for a value at or past the duration.
        return -c * (std::sqrt(1 - p * p) - 1) + b;
    case kCircleOut:
        return c * std::sqrt(1 - q * q) + b;
    case kCircleInOut:
        return h < 1 ? -c / 2 * (std::sqrt(1 - h * h) - 1) + b : c / 2 * (std::sqrt(1 - (h - 2) * (h - 2)) + 1) + b;
    default:
        return 0;
    }
}
