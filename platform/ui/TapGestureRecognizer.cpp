/*
 * Tells a tap from other touches by keeping each finger's starting point in one list and counting
 * lifts against it. Moves are measured from those points, the last lift decides between Ended and
 * Failed, and reset() empties the list and the count for the next attempt.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include "platform/ui/Control.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <cmath>

namespace platform {

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    (void)event;
    for (const auto& touch : touches) {
        starts_.push_back({touch.get(), touch->windowLocation()});
    }
    if (tapsRequired_ == 1 && touchesRequired_ == 1 && starts_.size() == 1) {
        // A single tap on a control below this recogniser's view is the control's action.
        const auto touched = std::dynamic_pointer_cast<Control>(touches.front()->view());
        // A recogniser attached to the control itself is exempt and still sees the tap.
        if (touched && touched != view() && touched->isEnabled() && touched->takesSingleTaps()) {
            setState(State::Failed);
            return;
        }
    }
    if (starts_.size() > touchesRequired_) {
        setState(State::Failed);
    }
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)event;
    for (const auto& touch : touches) {
        for (const auto& [t, start] : starts_) {
            if (t == touch.get()) {
                Point p = touch->windowLocation();
                // Straight-line distance: 6 across and 8 down is exactly 10 and passes, 6 and 9
                // fails.
                if (std::hypot(p.x - start.x, p.y - start.y) > kAllowableMovement) {
                    setState(State::Failed);
                    return;
                }
            }
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // The lifting position counts as a move, so a finger that lifts too far away fails here.
    touchesMoved(touches, event);
    if (state() != State::Possible) {
        return;
    }
    lifted_ += touches.size();
    if (lifted_ < starts_.size()) {
        return;
    }
    // Too few fingers show up only now, since touchesBegan rejects only too many.
    if (starts_.size() != touchesRequired_ || static_cast<size_t>(touches.back()->tapCount()) != tapsRequired_) {
        setState(State::Failed);
        return;
    }
    setState(State::Ended);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    setState(State::Failed);
}

void TapGestureRecognizer::reset() {
    starts_.clear();
    lifted_ = 0;
}

} // namespace platform
