/*
 * Counts the fingers down and, once the required number is reached, measures their travel from the
 * place and time of that moment. Moves and the final lift go through the same test, which ends or
 * fails the gesture or leaves it possible. The count only grows while touches arrive; reset clears
 * it for the next gesture.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"

#include <cmath>

namespace platform {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    down_ += touches.size();
    if (down_ > touchesRequired_) {
        setState(State::Failed);
        return;
    }
    if (down_ == touchesRequired_) {
        start_ = locationInView(nullptr);
        startTime_ = event.timestamp();
    }
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)touches;
    if (state() != State::Possible || down_ != touchesRequired_) {
        return;
    }
    if (event.timestamp() - startTime_ > kMaximumDuration) {
        setState(State::Failed);
        return;
    }
    Point p = locationInView(nullptr);
    double dx = p.x - start_.x;
    double dy = p.y - start_.y;
    double along = std::max(std::fabs(dx), std::fabs(dy));
    // An exact diagonal has no dominant axis, so it waits for a later move: 60 by 60 decides
    // nothing, 61 by 60 is horizontal.
    if (along < kMinimumDistance || std::fabs(dx) == std::fabs(dy)) {
        return;
    }
    unsigned moved = std::fabs(dx) > std::fabs(dy) ? (dx > 0 ? Right : Left) : (dy > 0 ? Down : Up);
    setState((moved & direction_) ? State::Ended : State::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // The lift may itself complete the stroke, so its location is tested before giving up.
    touchesMoved(touches, event);
    if (state() == State::Possible) {
        setState(State::Failed);
    }
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    setState(State::Failed);
}

void SwipeGestureRecognizer::reset() {
    down_ = 0;
}

} // namespace platform
