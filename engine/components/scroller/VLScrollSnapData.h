#pragma once
// The snap settings and state every scroller carries: whether it snaps, where the snap line lies in the
// viewport (alignment and padding), the easing curve and duration of an eased snap scroll, the drag's
// start, the last target, and the decision whether a released drag moves to the next item, the previous
// one or stays.
//
// Main thread, except that a scroller's initialiser writes the attributes on the component thread before
// its view exists.

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ScrollView;
}

// The velocity (points per millisecond) beyond which a release moves to a neighbour whatever the distance.
inline constexpr double kDefaultScrollSnapVelocity = 1.2;
// The distance (points) a drag must travel to move to the next item; twice that moves back.
inline constexpr double kDefaultScrollSnapTriggerOffset = 60.0;

class VLScrollSnapData {
public:
    // Where the snap line lies.
    enum Alignment : uint64_t {
        kAlignStart = 0,
        kAlignCenter = 1,
        kAlignEnd = 2,
        kAlignOther = 3, // any other keyword; placed as start
    };
    // Answers of shouldTriggerSnap.
    enum Decision : int64_t {
        kSnapNext = 0,
        kSnapPrevious = 1,
        kSnapStay = 2,
    };

    // Binds the data to the view (weakly) and sets the view up for snapping: its own paging off, the fast
    // deceleration rate.
    void bindingScrollView(const std::shared_ptr<platform::ScrollView>& view);
    // A released drag that moved `distance` points since it began, at `velocity` points per millisecond,
    // along the snap axis.
    Decision shouldTriggerSnap(platform::Point distance, platform::Point velocity) const;
    // The snap line's distance from the viewport's leading edge in content units; 0 without a bound view.
    double calcScrollSnapPositionOffset() const;
    // A multi-line text of the settings and the last target, for logs.
    std::string description() const;

    bool useSnap() const { return useSnap_; }
    void setUseSnap(bool value) { useSnap_ = value; }
    bool snapping() const { return snapping_; }
    void setSnapping(bool value) { snapping_ = value; }
    uint64_t axis() const { return axis_; }
    void setAxis(uint64_t value) { axis_ = value; }
    uint64_t alignment() const { return alignment_; }
    void setAlignment(uint64_t value) { alignment_ = value; }
    const std::optional<platform::IndexPath>& targetIndexPath() const { return targetIndexPath_; }
    void setTargetIndexPath(std::optional<platform::IndexPath> value) { targetIndexPath_ = std::move(value); }
    std::shared_ptr<platform::ScrollView> scrollView() const { return scrollView_.lock(); }
    uint64_t timingFunction() const { return timingFunction_; }
    void setTimingFunction(uint64_t value) { timingFunction_ = value; }
    double scrollAnimateDuration() const { return scrollAnimateDuration_; }
    void setScrollAnimateDuration(double value) { scrollAnimateDuration_ = value; }
    platform::Point startPosition() const { return startPosition_; }
    void setStartPosition(platform::Point value) { startPosition_ = value; }
    platform::Point targetPosition() const { return targetPosition_; }
    void setTargetPosition(platform::Point value) { targetPosition_ = value; }
    platform::Point triggerOffset() const { return triggerOffset_; }
    void setTriggerOffset(platform::Point value) { triggerOffset_ = value; }
    const platform::EdgeInsets& padding() const { return padding_; }
    void setPadding(const platform::EdgeInsets& value) { padding_ = value; }

private:
    bool useSnap_ = false;
    bool snapping_ = false;
    uint64_t axis_ = 0;
    uint64_t alignment_ = kAlignStart;
    std::optional<platform::IndexPath> targetIndexPath_;
    std::weak_ptr<platform::ScrollView> scrollView_;
    uint64_t timingFunction_ = 0;
    double scrollAnimateDuration_ = 0.25;
    platform::Point startPosition_;
    platform::Point targetPosition_;
    platform::Point triggerOffset_{kDefaultScrollSnapTriggerOffset, kDefaultScrollSnapTriggerOffset};
    platform::EdgeInsets padding_;
};
