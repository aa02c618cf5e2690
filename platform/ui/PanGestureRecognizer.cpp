/*
 * Tracks the centroid of the fingers in window space and derives translation and velocity from it.
 * The translation is never stored: it is the last centroid minus an origin, so moving the origin
 * is how setTranslation and restartFromCentroid change or preserve it. touchesBegan sets the
 * origin, touchesMoved updates the centroid and drives the state, and touchesEnded or
 * touchesCancelled closes the gesture. Readings are mapped into a view's space only when asked
 * for.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace platform {

Point PanGestureRecognizer::vectorInView(Point vector, const View* view) const {
    if (!view) {
        return vector;
    }
    std::shared_ptr<Window> window = view->window();
    if (!window) {
        return vector;
    }
    // Converting both the zero point and the vector's end, then subtracting, cancels the view's
    // position. For an unrotated, unscaled view at (100, 50), the vector (3, 4) gives (-97, -46)
    // minus (-100, -50), which is (3, 4) again.
    Point zero = view->convertPointFrom(Point(0, 0), window.get());
    Point end = view->convertPointFrom(vector, window.get());
    return Point(end.x - zero.x, end.y - zero.y);
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorInView(Point(last_.x - origin_.x, last_.y - origin_.y), view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // Move the origin so that the current centroid reads as the given translation.
    Point inWindow = translation;
    if (view) {
        if (auto window = view->window()) {
            Point zero = view->convertPointTo(Point(0, 0), window.get());
            Point end = view->convertPointTo(translation, window.get());
            inWindow = Point(end.x - zero.x, end.y - zero.y);
        }
    }
    origin_ = Point(last_.x - inWindow.x, last_.y - inWindow.y);
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    return vectorInView(velocity_, view);
}

void PanGestureRecognizer::restartFromCentroid() {
    // A finger added or lifted moves the centroid: keep the translation continuous.
    Point translation(last_.x - origin_.x, last_.y - origin_.y);
    // The translation must be taken before last_ is overwritten. With origin 0 and last 10, a
    // centroid that jumps to 30 gives origin 20, so the translation still reads 10.
    last_ = locationInView(nullptr);
    origin_ = Point(last_.x - translation.x, last_.y - translation.y);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    if (count_ == 0 && state() == State::Possible) {
        count_ = touches.size();
        last_ = origin_ = locationInView(nullptr);
        lastTime_ = event.timestamp();
        if (!acceptsStart(touches.front()->windowLocation())) {
            setState(State::Failed);
        }
        return;
    }
    count_ += touches.size();
    // The whole batch is refused, not just the excess: with a maximum of 2 and one finger down,
    // two more make 3, both are ignored and the count returns to 1.
    if (count_ > maximumTouches_) {
        for (const auto& touch : touches) {
            ignoreTouch(touch);
        }
        count_ -= touches.size();
        return;
    }
    restartFromCentroid();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)touches;
    Point p = locationInView(nullptr);
    double dt = event.timestamp() - lastTime_;
    // Two events with the same timestamp would divide by zero, so the previous velocity stands.
    if (dt > 0) {
        velocity_ = Point((p.x - last_.x) / dt, (p.y - last_.y) / dt);
    }
    last_ = p;
    lastTime_ = event.timestamp();
    if (state() == State::Possible) {
        if (count_ < minimumTouches_) {
            return;
        }
        // The straight-line distance counts, not each axis: a move of (6, 8) is exactly 10 and
        // begins the pan.
        if (std::hypot(p.x - origin_.x, p.y - origin_.y) >= kHysteresis) {
            setState(State::Began);
        }
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    size_t lifted = touches.size();
    bool moved = false;
    for (const auto& touch : touches) {
        if (touch->locationInView(nullptr) != touch->previousLocationInView(nullptr)) {
            moved = true;
        }
    }
    // A lift can carry a final movement, which is handled as a move first so that translation and
    // velocity include it. This may even begin the pan just before it ends below.
    if (moved) {
        touchesMoved(touches, event);
    }
    // The count is unsigned, so it stops at 0 instead of wrapping.
    count_ = count_ > lifted ? count_ - lifted : 0;
    if (count_ > 0) {
        return;
    }
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Ended);
    } else if (state() == State::Possible) {
        setState(State::Failed);
    }
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Cancelled);
    } else {
        setState(State::Failed);
    }
}

void PanGestureRecognizer::reset() {
    // A zero count sends the next touch down the first-finger path, which sets the origin and
    // lastTime_ afresh.
    count_ = 0;
    velocity_ = Point();
    origin_ = last_ = Point();
}

} // namespace platform
