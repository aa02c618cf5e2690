// How the neighbour slider's offset moves: the 60 Hz tick with its scripted, eased scrolls, fling run-outs
// and drift; jumps to an item; drags, flings and taps; the touch rules that share touches with the pages
// and with an enclosing scroll view; and the assistive reader's swipes. Every offset change ends in
// didScroll. Times are the platform's media clock.
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLSliderNeighborView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace {

// Offsets and times closer than this are the same.
constexpr double kEpsilon = 1e-6;
// A pan whose translation is this many times more vertical than horizontal is left to an enclosing
// vertical scroll view as well.
constexpr double kVerticalPanRatio = 16;
// A fling runs out only above this speed (items per second) and this distance (items).
constexpr double kMinimumFlingSpeed = 2;
constexpr double kMinimumFlingDistance = 0.1;

} // namespace

double VLSliderNeighborView::now() const {
    return platform::Clock::current()->mediaTime();
}

// ---- The tick -----------------------------------------------------------------------------------------

void VLSliderNeighborView::startAnimation() {
    if (timer_) {
        return;
    }
    std::weak_ptr<VLSliderNeighborView> weak = self();
    timer_ = platform::Timer::create(kTickInterval, true, [weak](platform::Timer&) {
        if (auto view = weak.lock()) {
            view->step();
        }
    });
    // Also while a finger is down.
    auto loop = platform::RunLoop::main();
    loop->addTimer(timer_, platform::RunLoop::kDefaultMode);
    loop->addTimer(timer_, platform::RunLoop::kTrackingMode);
}

void VLSliderNeighborView::stopAnimation() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

double VLSliderNeighborView::easeInOut(double time) {
    return time < 0.5 ? 0.5 * std::pow(2 * time, 3) : 0.5 * std::pow(2 * time - 2, 3) + 1;
}

void VLSliderNeighborView::step() {
    pushAnimationState(false);
    const double time = now();
    const double delta = time - lastTime_;
    lastTime_ = time;
    if (scrolling_ && !dragging_) {
        const double progress = std::min((time - startTime_) / scrollDuration_, 1.0);
        scrollOffset_ = startOffset_ + easeInOut(progress) * (endOffset_ - startOffset_);
        didScroll();
        if (progress >= 1) {
            scrolling_ = false;
            depthSortViews();
            if (auto delegate = delegate_.lock()) {
                pushAnimationState(true);
                delegate->sliderNeighborDidEndScrollingAnimation(*this);
                popAnimationState();
            }
        }
    } else if (decelerating_) {
        const double elapsed = std::min(scrollDuration_, time - startTime_);
        // A constant deceleration from the release speed that stops exactly at the target.
        scrollOffset_ =
            startOffset_ + startVelocity_ * elapsed - 0.5 * (startVelocity_ / scrollDuration_) * elapsed * elapsed;
        didScroll();
        if (std::fabs(elapsed - scrollDuration_) < kEpsilon) {
            decelerating_ = false;
            if (auto delegate = delegate_.lock()) {
                pushAnimationState(true);
                delegate->sliderNeighborDidEndDecelerating(*this);
                popAnimationState();
            }
            if ((scrollToItemBoundary_ || std::fabs(scrollOffset_ - clampedOffset(scrollOffset_)) > kEpsilon) &&
                autoscroll_ == 0) {
                settleOnCurrentItem();
            }
        }
    } else if (autoscroll_ != 0 && !dragging_) {
        scrollOffset_ = clampedOffset(scrollOffset_ - autoscroll_ * delta);
    } else if (autoscroll_ == 0) {
        // Nothing moves: the tick ends until the next motion starts it.
        stopAnimation();
    }
    popAnimationState();
}

void VLSliderNeighborView::settleOnCurrentItem() {
    const int64_t current = currentItemIndex();
    if (std::fabs(scrollOffset_ - static_cast<double>(current)) < kEpsilon) {
        scroll2ItemViewAtIndexDuration(current, kSettleDuration);
    } else {
        scroll2ItemViewAtIndexAnimated(current, true);
    }
}

// ---- Scripted scrolls and jumps ---------------------------------------------------------------------------

void VLSliderNeighborView::scrollByOffset(double offset, double duration) {
    if (!(duration > 0)) {
        scrollOffset_ += offset; // caught up at the next layout pass or tick
        return;
    }
    decelerating_ = false;
    scrolling_ = true;
    startTime_ = now();
    startOffset_ = scrollOffset_;
    scrollDuration_ = duration;
    // A wrapping strip may go past its ends: every step's offset is wrapped.
    endOffset_ = wrapEnabled_ ? startOffset_ + offset : clampedOffset(startOffset_ + offset);
    if (auto delegate = delegate_.lock()) {
        pushAnimationState(true);
        delegate->sliderNeighborWillBeginScrollingAnimation(*this);
        popAnimationState();
    }
    startAnimation();
}

void VLSliderNeighborView::scroll2Offset(double offset, double duration) {
    scrollByOffset(minScrollDistanceFromOffset(scrollOffset_, offset), duration);
    // The one place the view reports a position: at once, also for the item already shown.
    auto delegate = delegate_.lock();
    if (delegate && delegate->answersDidScrollToItemAtIndex()) {
        pushAnimationState(true);
        delegate->sliderNeighborDidScrollToItemAtIndex(*this, integerIndex(offset));
        popAnimationState();
    }
}

void VLSliderNeighborView::scroll2ItemViewAtIndexAnimated(int64_t index, bool animated) {
    scroll2ItemViewAtIndexDuration(index, animated ? kScrollDuration : 0);
}

void VLSliderNeighborView::scroll2ItemViewAtIndexDuration(int64_t index, double duration) {
    scroll2Offset(static_cast<double>(index), duration);
}

void VLSliderNeighborView::setCurrentItemIndex(int64_t index) {
    if (index == currentItemIndex()) {
        return;
    }
    // The offset is there already, so the scroll has no way to go: the strip jumps at the next tick.
    scrollOffset_ = static_cast<double>(index);
    if (indicator_) {
        indicator_->setCurrentPoint(index);
    }
    scroll2ItemViewAtIndexAnimated(index, true);
}

// ---- Drags and flings ------------------------------------------------------------------------------------

double VLSliderNeighborView::decelerationDistance() const {
    const double velocity = startVelocity_;
    if (velocity == 0) {
        return 0;
    }
    return velocity * velocity / (2 * velocity * 30 * (1 - decelerationRate_));
}

bool VLSliderNeighborView::shouldDecelerate() const {
    return itemWidth_ > 0 && std::fabs(startVelocity_) > kMinimumFlingSpeed &&
           std::fabs(decelerationDistance()) > kMinimumFlingDistance;
}

void VLSliderNeighborView::startDecelerating() {
    const double distance = decelerationDistance();
    startOffset_ = scrollOffset_;
    endOffset_ = startOffset_ + distance;
    if (pagingEnabled_) {
        endOffset_ = distance > 0 ? std::ceil(startOffset_) : std::floor(startOffset_);
    } else if (stopAtItemBoundary_) {
        endOffset_ = distance > 0 ? std::ceil(endOffset_) : std::floor(endOffset_);
    }
    if (!wrapEnabled_) {
        if (bounces_) {
            endOffset_ =
                std::clamp(endOffset_, -bounceDistance_, static_cast<double>(numberOfItems_) - 1 + bounceDistance_);
        } else {
            endOffset_ = clampedOffset(endOffset_);
        }
    }
    startTime_ = now();
    // From the final, rounded distance: the run-out reaches the target with zero speed.
    scrollDuration_ = std::fabs((endOffset_ - startOffset_) / (startVelocity_ / 2));
    if (endOffset_ != startOffset_) {
        decelerating_ = true;
        startAnimation();
    }
}

void VLSliderNeighborView::didPan(platform::GestureRecognizer& recognizer) {
    // A strip without items, or whose item width is not known yet, does not move: the offset is measured
    // in item widths.
    if (!scrollEnabled_ || numberOfItems_ == 0 || !(itemWidth_ > 0)) {
        return;
    }
    auto& pan = static_cast<platform::PanGestureRecognizer&>(recognizer);
    const platform::Point translationPoint = pan.translationInView(this);
    const platform::Point velocityPoint = pan.velocityInView(this);
    const double translation = vertical_ ? translationPoint.y : translationPoint.x;
    const double velocity = vertical_ ? velocityPoint.y : velocityPoint.x;
    auto delegate = delegate_.lock();
    switch (recognizer.state()) {
    case platform::GestureRecognizer::State::Began:
        dragging_ = true;
        scrolling_ = false;
        decelerating_ = false;
        previousTranslation_ = translation;
        if (delegate) {
            pushAnimationState(true);
            delegate->sliderNeighborWillBeginDragging(*this);
            popAnimationState();
        }
        break;
    case platform::GestureRecognizer::State::Changed: {
        double factor = 1;
        if (!wrapEnabled_ && bounces_) {
            factor = 1 - std::min(std::fabs(scrollOffset_ - clampedOffset(scrollOffset_)), bounceDistance_) /
                             bounceDistance_;
        }
        // One item width of finger travel moves one item.
        startVelocity_ = -velocity * factor * scrollSpeed_ / itemWidth_;
        scrollOffset_ -= (translation - previousTranslation_) * factor * offsetMultiplier_ / itemWidth_;
        previousTranslation_ = translation;
        didScroll();
        break;
    }
    case platform::GestureRecognizer::State::Ended:
    case platform::GestureRecognizer::State::Cancelled:
    case platform::GestureRecognizer::State::Failed:
        dragging_ = false;
        didDrag_ = true;
        if (shouldDecelerate()) {
            didDrag_ = false;
            startDecelerating();
        }
        pushAnimationState(true);
        if (delegate) {
            delegate->sliderNeighborDidEndDragging(*this, decelerating_);
        }
        if (decelerating_) {
            if (delegate) {
                delegate->sliderNeighborWillBeginDecelerating(*this);
            }
        } else if (!scrollToItemBoundary_ && std::fabs(scrollOffset_ - clampedOffset(scrollOffset_)) < kEpsilon) {
            depthSortViews();
        } else if (autoscroll_ == 0) {
            settleOnCurrentItem();
        } else {
            depthSortViews();
        }
        popAnimationState();
        break;
    default:
        break;
    }
}

// ---- Taps -------------------------------------------------------------------------------------------------

void VLSliderNeighborView::didTap(platform::GestureRecognizer& recognizer) {
    const platform::Point point = recognizer.locationInView(contentView_.get());
    auto item = itemViewAtPoint(point);
    const int64_t current = currentItemIndex();
    if (!item) {
        scroll2ItemViewAtIndexAnimated(current, true);
        return;
    }
    const int64_t index = indexOfItemView(item);
    auto delegate = delegate_.lock();
    if (delegate && !delegate->sliderNeighborShouldSelectItemAtIndex(*this, index)) {
        if (scrollEnabled_ && scrollToItemBoundary_ && autoscroll_ != 0) {
            scroll2ItemViewAtIndexAnimated(current, true);
        }
        return;
    }
    if ((index != current && centerItemWhenSelected_) || (index == current && scrollToItemBoundary_)) {
        scroll2ItemViewAtIndexAnimated(index, true);
    }
    if (delegate) {
        pushAnimationState(true);
        delegate->sliderNeighborDidSelectItemAtIndex(*this, index);
        popAnimationState();
    }
}

// ---- Touch rules ------------------------------------------------------------------------------------------

bool VLSliderNeighborView::viewOrSuperviewHandlesTouches(const std::shared_ptr<platform::View>& view,
                                                         bool moved) const {
    for (auto current = view; current && current != contentView_; current = current->superview()) {
        if (moved ? current->handlesTouchesMoved() : current->handlesTouchesBegan()) {
            return true;
        }
    }
    return false;
}

template <typename T>
std::shared_ptr<T> VLSliderNeighborView::viewOrSuperviewOfType(const std::shared_ptr<platform::View>& view) const {
    for (auto current = view; current && current != contentView_; current = current->superview()) {
        if (auto typed = std::dynamic_pointer_cast<T>(current)) {
            return typed;
        }
    }
    return nullptr;
}

bool VLSliderNeighborView::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    if (scrollEnabled_) {
        // A new touch stops whatever moves; the tick ends by itself at its next step.
        dragging_ = false;
        scrolling_ = false;
        decelerating_ = false;
    }
    const std::shared_ptr<platform::View> touched = touch.view();
    if (&recognizer == tap_.get()) {
        int64_t index = viewOrSuperviewIndex(touched);
        if (index == kNotFound && !centerItemWhenSelected_) {
            return true;
        }
        if (index == kNotFound) {
            const auto last = touched && !touched->subviews().empty() ? touched->subviews().back() : nullptr;
            index = viewOrSuperviewIndex(last);
            if (index == kNotFound) {
                return true;
            }
        }
        // A page view that takes its own touches keeps its taps.
        return !viewOrSuperviewHandlesTouches(touched, false);
    }
    if (&recognizer == pan_.get()) {
        if (!scrollEnabled_) {
            return false;
        }
        if (viewOrSuperviewHandlesTouches(touched, true)) {
            if (auto scrollView = viewOrSuperviewOfType<platform::ScrollView>(touched)) {
                const platform::Size content = scrollView->contentSize();
                const platform::Size frame = scrollView->frame().size;
                return !scrollView->isScrollEnabled() ||
                       (vertical_ ? content.height <= frame.height : content.width <= frame.width);
            }
            return viewOrSuperviewOfType<platform::Button>(touched) != nullptr;
        }
        return true;
    }
    return true;
}

bool VLSliderNeighborView::shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                                         platform::GestureRecognizer& other) {
    if (!dynamic_cast<platform::PanGestureRecognizer*>(&recognizer) ||
        !dynamic_cast<platform::PanGestureRecognizer*>(&other)) {
        return false;
    }
    auto scrollView = std::dynamic_pointer_cast<platform::ScrollView>(other.view());
    if (!scrollView || !scrollView->isScrollEnabled()) {
        return false;
    }
    // A swipe that runs almost straight up or down may scroll an enclosing list as well.
    const platform::Point translation = pan_->translationInView(this);
    return std::fabs(translation.y) > kVerticalPanRatio * std::fabs(translation.x);
}

// ---- Accessibility ----------------------------------------------------------------------------------------

void VLSliderNeighborView::accessibilityIncrement() {
    setCurrentItemIndex(lastItemIndex());
}

void VLSliderNeighborView::accessibilityDecrement() {
    setCurrentItemIndex(nextItemIndex());
}
