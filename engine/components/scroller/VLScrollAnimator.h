#pragma once
// An eased scroll: moves a scroll view's content offset from where it is to a destination over a
// duration along one of 22 easing curves, one step per display frame, and calls its completion once on
// arrival. Run time is the sum of the display link's nominal frame intervals, not the clock's reading, so
// a late frame does not skip ahead. A new destination while running restarts the curve from the current
// offset on the same link and curve.
//
// Main thread. The link lives on the main run loop in the common modes and only while an animation runs;
// it is invalidated when the view has gone and when the animator goes away.

#include "platform/graphics/Point.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class DisplayLink;
class ScrollView;
} // namespace platform

class VLScrollAnimator : public std::enable_shared_from_this<VLScrollAnimator> {
public:
    // The easing curves by number (the values of "scrollAnimateFunc" map to these; 0 is none).
    enum TimingFunction : uint64_t {
        kNone = 0,
        kLinear = 1,
        kQuadOut = 2,
        kQuadInOut = 3,
        kQuadIn = 4,
        kCubicIn = 5,
        kCubicOut = 6,
        kCubicInOut = 7,
        kQuartIn = 8,
        kQuartOut = 9,
        kQuartInOut = 10,
        kSineIn = 11,
        kSineOut = 12,
        kSineInOut = 13,
        kQuintIn = 14,
        kQuintOut = 15,
        kQuintInOut = 16,
        kExpoIn = 17,
        kExpoOut = 18,
        kExpoInOut = 19,
        kCircleIn = 20,
        kCircleOut = 21,
        kCircleInOut = 22,
    };

    // `initWithScrollView:timingFunction:`; the view is held weakly.
    VLScrollAnimator(const std::shared_ptr<platform::ScrollView>& view, uint64_t timingFunction);
    ~VLScrollAnimator();
    VLScrollAnimator(const VLScrollAnimator&) = delete;
    VLScrollAnimator& operator=(const VLScrollAnimator&) = delete;

    // Starts an eased scroll to `offset` over `duration` seconds, or re-targets the running one. Without a
    // view nothing happens. A negative duration jumps there at once, stops a running animation and never
    // calls the completion.
    void setContentOffset(platform::Point offset, double duration);
    // One frame, as the display link calls it: the run time grows by the link's nominal frame interval.
    void animatedScroll();
    // One frame of the given nominal length; nothing while no animation runs.
    void animatedScroll(double frameDuration);
    // The curve's value at time t from b, changing by c over d (Penner's equations); 0 for curve 0 and
    // numbers above 22.
    double computeAnimateWithTime(double t, double b, double c, double d) const;

    std::shared_ptr<platform::ScrollView> scrollView() const { return scrollView_.lock(); }
    uint64_t timingFunction() const { return timingFunction_; }
    // Seconds since 1970 when the current animation started.
    double startTime() const { return startTime_; }
    double duration() const { return duration_; }
    double runTime() const { return runTime_; }
    platform::Point startOffset() const { return startOffset_; }
    platform::Point destinationOffset() const { return destinationOffset_; }
    bool isRunning() const { return timer_ != nullptr; }
    // Called once when an animation reaches its destination.
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

private:
    void stop();

    std::weak_ptr<platform::ScrollView> scrollView_;
    const uint64_t timingFunction_;
    double startTime_ = 0;
    double duration_ = 0;
    double runTime_ = 0;
    std::function<void()> completion_;
    std::shared_ptr<platform::DisplayLink> timer_;
    platform::Point startOffset_;
    platform::Point destinationOffset_;
};
