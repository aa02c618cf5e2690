#pragma once
// A swipe: a quick straight stroke in one of the allowed directions. The rules: the fingers (the number
// required) must travel at least 50 points from where they came down, more along the direction than
// across it, within 0.5 s of the platform clock; the swipe is then recognised (a discrete gesture, so it
// ends at once, before the fingers lift). It fails when the fingers lift, or the time runs out, first, or
// when the dominant movement reaches 50 points in a direction that is not allowed.

#include "platform/ui/GestureRecognizer.h"

#include <vector>

namespace platform {

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    // Directions combine as bits.
    enum Direction : unsigned {
        Right = 1 << 0,
        Left = 1 << 1,
        Up = 1 << 2,
        Down = 1 << 3,
    };
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

    // Right by default.
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    size_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(size_t touches) { touchesRequired_ = touches; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    unsigned direction_ = Right;
    size_t touchesRequired_ = 1;
    Point start_;
    double startTime_ = 0;
    size_t down_ = 0;
};

} // namespace platform
