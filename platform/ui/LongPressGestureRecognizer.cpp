/*
 * Recognises a press by racing a timer against the touches. Each finger's starting point is
 * recorded as it lands, and the timer starts when the required number is down. Movement, a lift or
 * a cancellation before it fires fails the gesture; once it has fired, the same events report
 * changes, the end or a cancellation. reset() drops the timer and the recorded starts, which must
 * happen before the next press, because fingers are counted by the starts collected so far.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/Touch.h"

#include <cmath>

namespace platform {

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    stopTimer();
}

void LongPressGestureRecognizer::stopTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    (void)event;
    // Starts are recorded in any state, so the count below includes fingers from earlier calls.
    // Window coordinates keep a moving view from counting as finger movement.
    for (const auto& touch : touches) {
        starts_.push_back({touch.get(), touch->windowLocation()});
    }
    if (state() != State::Possible) {
        return;
    }
    if (starts_.size() > touchesRequired_) {
        setState(State::Failed);
        return;
    }
    if (starts_.size() == touchesRequired_ && !timer_) {
        // A weak reference keeps a pending timer from prolonging the recogniser's life.
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timer_ = RunLoop::main()->performAfter(duration_,
                                               [weak] {
                                                   auto self = std::static_pointer_cast<LongPressGestureRecognizer>(
                                                       weak.lock());
                                                   if (!self) {
                                                       return;
                                                   }
                                                   self->timer_.reset();
                                                   // The gesture may have failed while the timer was
                                                   // pending, and only a possible one may begin.
                                                   if (self->state() == State::Possible) {
                                                       self->setState(State::Began);
                                                       GestureArena::settle();
                                                   }
                                               },
                                               {RunLoop::kCommonModes});
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)event;
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
        return;
    }
    for (const auto& touch : touches) {
        for (const auto& [t, start] : starts_) {
            if (t == touch.get()) {
                Point p = touch->windowLocation();
                // The distance is measured from the start, not from the last move. Going from
                // (100, 100) to (106, 108) is exactly 10 and passes the default limit; (107, 108)
                // is about 10.6 and fails.
                if (std::hypot(p.x - start.x, p.y - start.y) > movement_) {
                    stopTimer();
                    setState(State::Failed);
                    return;
                }
            }
        }
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    // One lifted finger is enough to finish, even when several are required.
    stopTimer();
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Ended);
    } else if (state() == State::Possible) {
        setState(State::Failed);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    stopTimer();
    if (state() == State::Began || state() == State::Changed) {
        setState(State::Cancelled);
    } else {
        setState(State::Failed);
    }
}

void LongPressGestureRecognizer::reset() {
    stopTimer();
    starts_.clear();
}

} // namespace platform
