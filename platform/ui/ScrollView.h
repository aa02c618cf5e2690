#pragma once
// A scroll view: a view whose bounds origin is its content offset, so that its subviews (the content)
// move under it. Its own pan drags the content; at release the content decelerates towards a projected
// target (or the next page), or bounces back from past an edge, and a delegate hears every step in the
// platform's order. Programmatic offsets apply at once or animate over 0.3 s. Nothing moves the offset by
// itself: the content size, the frame and the insets may change and the offset stays where it is.
//
// Main thread only. Motions (decelerations, animated offsets) run on a display link of the main run loop
// in the common modes, which exists only while one runs, and take their times from the platform clock.

#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>

namespace platform {

class DisplayLink;
class PanGestureRecognizer;
class ScrollView;

// What a scroll view tells about its scrolling; every call is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The offset changed, by whatever means.
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    // At release: the velocity in points per millisecond (positive towards growing offsets) and the offset
    // the content will settle at, which the delegate may replace (the view keeps it inside the range).
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point* targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    // An animated setContentOffset reached its point.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

// How the system would adjust the content insets (the platform's numbers). Stored only: this scroll view
// never adjusts them, whatever the behaviour says.
enum class ContentInsetAdjustmentBehavior {
    Automatic = 0,
    ScrollableAxes = 1,
    Never = 2,
    Always = 3,
};

// When dragging dismisses the keyboard (the platform's numbers). Stored only.
enum class KeyboardDismissMode {
    None = 0,
    OnDrag = 1,
    Interactive = 2,
};

class ScrollView : public View, public GestureRecognizerDelegate {
public:
    // Deceleration rates: the factor the speed keeps per millisecond.
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    // The length of an animated setContentOffset, in seconds.
    static constexpr double kAnimationDuration = 0.3;

    static std::shared_ptr<ScrollView> create(const Rect& frame = Rect());
    ScrollView();
    ~ScrollView() override;

    // The offset is the bounds origin. Every change goes through setContentOffset(Point) (drags,
    // deceleration and animation frames, programmatic sets), so a subclass that overrides it (and calls
    // this one) sees them all; a change marks the view for layout and tells the delegate. A subclass that
    // overrides one of the pair brings the other in with a using-declaration.
    Point contentOffset() const { return bounds().origin; }
    virtual void setContentOffset(Point offset);
    // Stops a running motion (without its end call), then moves: at once, or over 0.3 s on the ease-in-out
    // curve followed by scrollViewDidEndScrollingAnimation. Animated to the current offset nothing happens;
    // inside a view animation block the change applies at once and the block animates the layer's bounds.
    virtual void setContentOffset(Point offset, bool animated);

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return insetAdjustment_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) { insetAdjustment_ = behavior; }

    // The offsets a drag can settle at, per axis: from −(leading inset) to the larger of that and
    // content + trailing inset − bounds.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // A disabled view takes no drags (its pan is disabled).
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // Past an edge a drag moves the content at half the finger's rate and the content bounces back; without
    // bounces it is held at the edge.
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    // An axis with always-bounce scrolls even when its content fits.
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    // Paging: a drag settles on a page (the bounds size) next to the one it started on.
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
    // A factor between 0 and 1 (exclusive); other values are refused and the rate stays.
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);
    // Stored only: there are no indicators to show, no status bar to tap, no keyboard to dismiss.
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }
    KeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { keyboardDismissMode_ = mode; }

    // Tracking: a finger is on the content (from touch-down); dragging: the content follows it (from
    // will-begin-dragging). Both end after did-end-dragging. Decelerating: from will-begin-decelerating
    // until did-end-decelerating (or a touch that stops the motion).
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Weak: the delegate's owner keeps it alive.
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The view's own pan (role ScrollViewPan), with this view as its delegate. It is attached to the view
    // on first use, at the latest when a touch comes down on the view.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer();

    // GestureRecognizerDelegate. Every touch is taken; subclasses that arbitrate touches override this.
    bool shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) override;
    // The pan fails when its first ten points run mostly along an axis this view cannot scroll, so that an
    // enclosing scroll view that can takes the drag.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

    // Attaches the pan before the ordinary hit test; subclasses that override it call this one.
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;

private:
    friend class ScrollDriver;
    friend class ScrollViewPanGestureRecognizer;

    struct Motion {
        bool decelerating; // else an animated offset
        Point from;
        Point to;
        double start;    // media time, seconds
        double duration; // seconds
        double rate;     // a deceleration's rate, fixed at its start
    };

    // The steps of a drag, from the pan (or a ScrollDriver): a finger comes down (stopping any motion),
    // the drag begins with the pan's translation then, the translation changes, the finger lifts with the
    // pan's velocity (points per second), or the gesture ends without having dragged.
    void touchDown();
    void dragBegan(Point translation);
    void dragMoved(Point translation);
    void dragEnded(Point panVelocity);
    void touchFinished();

    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // The target a release with this velocity (points per millisecond) proposes.
    Point proposedTarget(Point velocity) const;
    // Keeps the scrollable axes inside the range; the others stay at the current offset.
    Point settledTarget(Point target) const;
    void startMotion(const Motion& motion);
    void stopMotion();
    void step();

    Size contentSize_;
    EdgeInsets contentInset_;
    ContentInsetAdjustmentBehavior insetAdjustment_ = ContentInsetAdjustmentBehavior::Automatic;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool pagingEnabled_ = false;
    double decelerationRate_ = kDecelerationRateNormal;
    bool showsVerticalIndicator_ = true;
    bool showsHorizontalIndicator_ = true;
    bool scrollsToTop_ = true;
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::None;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;

    // The drag under way: the offset it started from with the rubber band taken out, the translation it
    // is measured from, and the page it started on.
    Point dragOrigin_;
    Point dragBaseTranslation_;
    Point dragStartPage_;

    std::optional<Motion> motion_;
    std::shared_ptr<DisplayLink> link_;
};

} // namespace platform
