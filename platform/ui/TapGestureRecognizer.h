#pragma once
// A tap: the required number of fingers down and up again without moving more than 10 points from where
// each came down. Recognised (ended) when the last finger lifts with the touch's tap count equal to the
// taps required (the touch carries its count: a second tap soon after the first at the same place counts
// 2). Fails when a finger moves too far, when more fingers come down than required, or when the lifting
// touch's tap count is not the one required. A single one-finger tap that lands on a control below the
// recogniser's view whose own action is a single tap (a switch, a button) fails at once: the control gets it.

#include "platform/ui/GestureRecognizer.h"

#include <vector>

namespace platform {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10;

    size_t numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(size_t taps) { tapsRequired_ = taps; }
    size_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(size_t touches) { touchesRequired_ = touches; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    size_t tapsRequired_ = 1;
    size_t touchesRequired_ = 1;
    std::vector<std::pair<const Touch*, Point>> starts_;
    size_t lifted_ = 0;
};

} // namespace platform
