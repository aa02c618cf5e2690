#include "platform/ui/ScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/UILog.h"
#include "platform/ui/ViewAnimation.h"

#include <algorithm>
#include <cmath>

namespace platform {

// The scroll view's own pan: it tells the view when a finger comes down on it (which stops a motion) and
// when the gesture is over (which ends tracking when no drag began).
class ScrollViewPanGestureRecognizer final : public PanGestureRecognizer {
public:
    explicit ScrollViewPanGestureRecognizer(std::weak_ptr<ScrollView> view) : scrollView_(std::move(view)) {}

    void touchesBegan(const TouchSet& touches, const Event& event) override {
        if (auto view = scrollView_.lock()) {
            view->touchDown();
        }
        PanGestureRecognizer::touchesBegan(touches, event);
    }
    void reset() override {
        PanGestureRecognizer::reset();
        if (auto view = scrollView_.lock()) {
            view->touchFinished();
        }
    }

private:
    std::weak_ptr<ScrollView> scrollView_;
};

namespace {

// The speed (points per millisecond) at which a deceleration counts as stopped.
constexpr double kStopSpeed = 0.01;
// Decelerations last between these (milliseconds); the shortest is also the bounce back from past an edge.
constexpr double kShortestDeceleration = 250;
constexpr double kLongestDeceleration = 3000;
// Paging: a release faster than this (points per millisecond) turns the page.
constexpr double kPageTurnSpeed = 0.25;

// Past an edge the content moves at half the finger's rate, or not at all without bounces. `raw` is where
// the finger alone would put the offset.
double rubberBand(double raw, double min, double max, bool bounces) {
    if (raw < min) {
        return bounces ? min + (raw - min) / 2 : min;
    }
    if (raw > max) {
        return bounces ? max + (raw - max) / 2 : max;
    }
    return raw;
}

// The inverse, for a drag that starts past an edge: where the finger alone would have put the offset.
double unstretched(double offset, double min, double max) {
    if (offset < min) {
        return min + (offset - min) * 2;
    }
    if (offset > max) {
        return max + (offset - max) * 2;
    }
    return offset;
}

double clampAxis(double value, double min, double max) {
    return std::max(min, std::min(value, max));
}

} // namespace

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) {
    auto view = std::make_shared<ScrollView>();
    view->setFrame(frame);
    view->panGestureRecognizer();
    return view;
}

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
    if (link_) {
        link_->invalidate();
    }
}

// The offset.

void ScrollView::setContentOffset(Point offset) {
    assertMainThread();
    Rect b = bounds();
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) {
        UILog::write("ScrollView: a content offset that is not a finite number was ignored");
        return;
    }
    if (b.origin == offset) {
        return;
    }
    b.origin = offset;
    setBounds(b);
    setNeedsLayout();
    if (auto d = delegate()) {
        d->scrollViewDidScroll(*this);
    }
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    assertMainThread();
    stopMotion();
    if (!animated || ViewAnimation::isAnimating()) {
        setContentOffset(offset);
        return;
    }
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) {
        UILog::write("ScrollView: a content offset that is not a finite number was ignored");
        return;
    }
    if (offset == contentOffset()) {
        return;
    }
    startMotion(Motion{false, contentOffset(), offset, Clock::current()->mediaTime(), kAnimationDuration, 0});
}

void ScrollView::setContentSize(Size size) {
    assertMainThread();
    contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    assertMainThread();
    contentInset_ = inset;
}

Point ScrollView::minimumContentOffset() const {
    // 0 − inset rather than −inset: without insets the edge is +0, never −0.
    return Point(0.0 - contentInset_.left, 0.0 - contentInset_.top);
}

Point ScrollView::maximumContentOffset() const {
    Size size = bounds().size;
    Point min = minimumContentOffset();
    return Point(std::max(min.x, contentSize_.width + contentInset_.right - size.width),
                 std::max(min.y, contentSize_.height + contentInset_.bottom - size.height));
}

bool ScrollView::canScrollHorizontally() const {
    return scrollEnabled_ && (alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x);
}

bool ScrollView::canScrollVertically() const {
    return scrollEnabled_ && (alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y);
}

// Flags.

void ScrollView::setScrollEnabled(bool enabled) {
    assertMainThread();
    scrollEnabled_ = enabled;
    if (pan_) {
        pan_->setEnabled(enabled);
    }
}

void ScrollView::setDecelerationRate(double rate) {
    if (!(rate > 0 && rate < 1)) {
        UILog::write("ScrollView: a deceleration rate outside 0 to 1 was ignored");
        return;
    }
    decelerationRate_ = rate;
}

// The pan.

const std::shared_ptr<PanGestureRecognizer>& ScrollView::panGestureRecognizer() {
    if (!pan_) {
        auto self = std::static_pointer_cast<ScrollView>(weak_from_this().lock());
        if (!self) {
            // Not owned yet (still being made): nothing can be attached to it.
            static const std::shared_ptr<PanGestureRecognizer> none;
            return none;
        }
        auto pan = std::make_shared<ScrollViewPanGestureRecognizer>(self);
        pan->setRole(GestureRecognizer::Role::ScrollViewPan);
        pan->setEnabled(scrollEnabled_);
        pan->setDelegate(
            std::shared_ptr<GestureRecognizerDelegate>(self, static_cast<GestureRecognizerDelegate*>(this)));
        std::weak_ptr<ScrollView> weak = self;
        pan->addTarget(std::weak_ptr<void>(self), [weak](GestureRecognizer& recognizer) {
            auto view = weak.lock();
            if (!view) {
                return;
            }
            auto& panRecognizer = static_cast<PanGestureRecognizer&>(recognizer);
            switch (recognizer.state()) {
            case GestureRecognizer::State::Began:
                view->dragBegan(panRecognizer.translationInView(view.get()));
                break;
            case GestureRecognizer::State::Changed:
                view->dragMoved(panRecognizer.translationInView(view.get()));
                break;
            case GestureRecognizer::State::Ended:
                view->dragEnded(panRecognizer.velocityInView(view.get()));
                break;
            case GestureRecognizer::State::Cancelled:
                view->dragEnded(Point());
                break;
            default:
                break;
            }
        });
        pan_ = pan;
        addGestureRecognizer(pan_);
    }
    return pan_;
}

bool ScrollView::shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
    return true;
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer != pan_.get()) {
        return true;
    }
    Point t = pan_->translationInView(this);
    return std::fabs(t.x) > std::fabs(t.y) ? canScrollHorizontally() : canScrollVertically();
}

std::shared_ptr<View> ScrollView::hitTest(Point point, const Event* event) {
    panGestureRecognizer();
    return View::hitTest(point, event);
}

// Drags.

void ScrollView::touchDown() {
    // A finger on moving content stops it where it is; the motion's end is never told.
    stopMotion();
    tracking_ = true;
}

void ScrollView::touchFinished() {
    if (!dragging_) {
        tracking_ = false;
    }
}

void ScrollView::dragBegan(Point translation) {
    stopMotion();
    tracking_ = true;
    dragging_ = true;
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point offset = contentOffset();
    dragOrigin_ = Point(unstretched(offset.x, min.x, max.x), unstretched(offset.y, min.y, max.y));
    dragBaseTranslation_ = translation;
    Size page = bounds().size;
    dragStartPage_ = Point(page.width > 0 ? std::round(offset.x / page.width) : 0,
                           page.height > 0 ? std::round(offset.y / page.height) : 0);
    if (auto d = delegate()) {
        d->scrollViewWillBeginDragging(*this);
    }
}

void ScrollView::dragMoved(Point translation) {
    if (!dragging_) {
        return;
    }
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point offset = contentOffset();
    // The content follows the finger: a finger moving down (positive translation) shows what lies above.
    if (canScrollHorizontally()) {
        double raw = dragOrigin_.x - (translation.x - dragBaseTranslation_.x);
        offset.x = rubberBand(raw, min.x, max.x, bounces_);
    }
    if (canScrollVertically()) {
        double raw = dragOrigin_.y - (translation.y - dragBaseTranslation_.y);
        offset.y = rubberBand(raw, min.y, max.y, bounces_);
    }
    setContentOffset(offset);
}

Point ScrollView::proposedTarget(Point velocity) const {
    Point offset = contentOffset();
    Point target = offset;
    const double r = decelerationRate_;
    const Size page = bounds().size;
    auto axis = [&](double o, double v, double pageSize, double startPage) {
        if (pagingEnabled_ && pageSize > 0) {
            double p = v > kPageTurnSpeed    ? startPage + 1
                       : v < -kPageTurnSpeed ? startPage - 1
                                             : std::round(o / pageSize);
            p = std::clamp(p, startPage - 1, startPage + 1);
            return p * pageSize;
        }
        // Where the content would stop if its speed fell by the rate every millisecond.
        return o + v * r / (1 - r);
    };
    if (canScrollHorizontally()) {
        target.x = axis(offset.x, velocity.x, page.width, dragStartPage_.x);
    }
    if (canScrollVertically()) {
        target.y = axis(offset.y, velocity.y, page.height, dragStartPage_.y);
    }
    return settledTarget(target);
}

Point ScrollView::settledTarget(Point target) const {
    Point offset = contentOffset();
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point settled = offset;
    if (canScrollHorizontally() && std::isfinite(target.x)) {
        settled.x = clampAxis(target.x, min.x, max.x);
    }
    if (canScrollVertically() && std::isfinite(target.y)) {
        settled.y = clampAxis(target.y, min.y, max.y);
    }
    return settled;
}

void ScrollView::dragEnded(Point panVelocity) {
    if (!dragging_) {
        return;
    }
    std::shared_ptr<View> keep = shared_from_this();
    // Points per millisecond, positive towards growing offsets (the finger moves the other way).
    Point velocity(canScrollHorizontally() ? -panVelocity.x / 1000 : 0,
                   canScrollVertically() ? -panVelocity.y / 1000 : 0);
    Point target = proposedTarget(velocity);
    if (auto d = delegate()) {
        d->scrollViewWillEndDragging(*this, velocity, &target);
        target = settledTarget(target);
    }
    const bool willDecelerate = target != contentOffset();
    if (auto d = delegate()) {
        d->scrollViewDidEndDragging(*this, willDecelerate);
    }
    tracking_ = false;
    dragging_ = false;
    // A delegate that moved the content itself (an animated offset, say) has taken over.
    if (!willDecelerate || motion_ || target == contentOffset()) {
        return;
    }
    const double r = decelerationRate_;
    const double speed = std::hypot(velocity.x, velocity.y);
    double duration = kShortestDeceleration;
    if (speed > kStopSpeed) {
        duration = std::log(kStopSpeed / speed) / std::log(r);
    }
    duration = std::clamp(duration, kShortestDeceleration, kLongestDeceleration);
    decelerating_ = true;
    if (auto d = delegate()) {
        d->scrollViewWillBeginDecelerating(*this);
    }
    if (!decelerating_ || motion_) {
        return; // the delegate stopped it or started a motion of its own
    }
    startMotion(Motion{true, contentOffset(), target, Clock::current()->mediaTime(), duration / 1000, r});
}

// Motions.

void ScrollView::startMotion(const Motion& motion) {
    motion_ = motion;
    if (!link_) {
        std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        link_ = DisplayLink::create([weak](DisplayLink&) {
            if (auto view = weak.lock()) {
                view->step();
            }
        });
        link_->addToRunLoop(RunLoop::main(), RunLoop::kCommonModes);
    }
}

void ScrollView::stopMotion() {
    motion_.reset();
    decelerating_ = false;
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
}

void ScrollView::step() {
    if (!motion_) {
        stopMotion();
        return;
    }
    std::shared_ptr<View> keep = shared_from_this();
    const Motion motion = *motion_;
    const double elapsed = Clock::current()->mediaTime() - motion.start;
    if (elapsed >= motion.duration) {
        // The last frame lands exactly on the point.
        stopMotion();
        setContentOffset(motion.to);
        if (auto d = delegate()) {
            if (motion.decelerating) {
                d->scrollViewDidEndDecelerating(*this);
            } else {
                d->scrollViewDidEndScrollingAnimation(*this);
            }
        }
        return;
    }
    double progress;
    if (motion.decelerating) {
        // The speed falls by the rate every millisecond; the curve is scaled to end at the target.
        const double r = motion.rate;
        const double t = elapsed * 1000, total = motion.duration * 1000;
        progress = (1 - std::pow(r, t)) / (1 - std::pow(r, total));
    } else {
        static const MediaTimingFunction curve = MediaTimingFunction::easeInEaseOut();
        progress = curve.evaluate(elapsed / motion.duration);
    }
    Point offset(motion.from.x + (motion.to.x - motion.from.x) * progress,
                 motion.from.y + (motion.to.y - motion.from.y) * progress);
    setContentOffset(offset);
}

} // namespace platform
