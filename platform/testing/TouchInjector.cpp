/*
 * Turns finger actions into touch events and sends them to a window, with virtual time supplying
 * the timestamps. down(), move(), up() and cancel() each change one touch and then call send(),
 * which delivers all fingers still held, tidies their phases and settles the main loop. The whole
 * gestures are built from these calls with waits between them. A finger's window is chosen when it
 * comes down and kept until it ends.
 */
#include "platform/testing/TouchInjector.h"

#include "platform/testing/VirtualTime.h"
#include "platform/ui/Event.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <vector>

namespace platform {

namespace {

constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;

} // namespace

TouchInjector::TouchInjector(std::shared_ptr<Window> window, VirtualTime& time)
    : window_(std::move(window)), time_(time) {}

void TouchInjector::send() {
    // One event per window, each with the fingers that belong to it.
    TouchSet touches;
    // Touches are grouped by the window that took the finger, and the given window gets no event
    // when all fingers are on the keyboard.
    std::map<std::shared_ptr<Window>, TouchSet> keyboardTouches;
    for (const auto& [finger, touch] : touches_) {
        auto keyboard = keyboardFingers_.find(finger);
        if (keyboard != keyboardFingers_.end()) {
            keyboardTouches[keyboard->second].push_back(touch);
        } else {
            touches.push_back(touch);
        }
    }
    if (!touches.empty()) {
        window_->sendEvent(Event(touches, time_.now()));
    }
    for (const auto& [window, own] : keyboardTouches) {
        window->sendEvent(Event(own, time_.now()));
    }
    // Done after delivery, so the windows still see the final phase. Ended fingers are forgotten,
    // which frees their numbers for a new down(); the others become stationary, so that the next
    // event does not report them as moving again because of another finger.
    for (auto it = touches_.begin(); it != touches_.end();) {
        Touch::Phase phase = it->second->phase();
        if (phase == Touch::Phase::Ended || phase == Touch::Phase::Cancelled) {
            // Erased first, because the key is read through the iterator that the next line
            // invalidates.
            keyboardFingers_.erase(it->first);
            it = touches_.erase(it);
        } else {
            it->second->setPhase(Touch::Phase::Stationary);
            ++it;
        }
    }
    time_.settle();
}

std::shared_ptr<Touch> TouchInjector::down(int finger, Point location) {
    // A finger already down keeps its touch, and no event is sent.
    if (touches_.count(finger)) {
        return touches_[finger];
    }
    auto touch = std::make_shared<Touch>();
    double now = time_.now();
    // Measured from the last lift to this touch: a lift at 1.05 s and a touch at 1.30 s, 12 points
    // across and 16 down from it, are 0.25 s and 20 points apart, so the count goes up. The
    // initial time of -1 means no lift yet.
    bool follows = lastTapTime_ >= 0 && now - lastTapTime_ <= kMultiTapInterval &&
                   std::hypot(location.x - lastTapLocation_.x, location.y - lastTapLocation_.y) <= kMultiTapDistance;
    touch->setTapCount(follows ? lastTapCount_ + 1 : 1);
    touch->setWindowLocation(location);
    touch->setWindowLocation(location);
    touch->setTimestamp(now);
    touch->setPhase(Touch::Phase::Began);
    touches_[finger] = touch;
    KeyboardService& keyboard = KeyboardService::shared();
    // Asked only on the way down, so a finger that started elsewhere does not switch windows by
    // sliding onto the keyboard.
    if (keyboard.isShown()) {
        std::shared_ptr<Window> window = keyboard.window();
        // Both windows cover the screen from its origin: window points are screen points.
        if (window->hitTest(location, nullptr)) {
            keyboardFingers_[finger] = window;
        }
    }
    send();
    return touch;
}

void TouchInjector::move(int finger, Point location) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) {
        return;
    }
    it->second->setWindowLocation(location);
    it->second->setTimestamp(time_.now());
    it->second->setPhase(Touch::Phase::Moved);
    send();
}

void TouchInjector::up(int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) {
        return;
    }
    std::shared_ptr<Touch> touch = it->second;
    touch->setWindowLocation(touch->windowLocation());
    touch->setTimestamp(time_.now());
    touch->setPhase(Touch::Phase::Ended);
    // Noted before send(), so a down() made while the event is handled already compares with this
    // lift. cancel() leaves these values alone.
    lastTapTime_ = time_.now();
    lastTapLocation_ = touch->windowLocation();
    lastTapCount_ = touch->tapCount();
    send();
}

void TouchInjector::cancel(int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) {
        return;
    }
    it->second->setTimestamp(time_.now());
    it->second->setPhase(Touch::Phase::Cancelled);
    send();
}

void TouchInjector::wait(double seconds) {
    time_.advanceBy(seconds);
}

void TouchInjector::tap(Point location) {
    down(0, location);
    wait(0.05);
    up(0);
}

void TouchInjector::longPress(Point location, double duration) {
    down(0, location);
    // Time passes while the finger is down, so a recogniser's timer can fire before the lift.
    wait(duration);
    up(0);
}

void TouchInjector::swipe(Point from, Point to, double duration, int steps) {
    pan(from, to, duration, steps);
}

void TouchInjector::pan(Point from, Point to, double duration, int steps) {
    // Keeps the division below valid for zero or negative step counts.
    steps = std::max(1, steps);
    down(0, from);
    double dt = duration / steps;
    for (int i = 1; i <= steps; ++i) {
        wait(dt);
        // Each point is worked out from the start, so errors do not add up. From x = 0 to 100 in
        // 10 steps over 0.5 s, the moves come 0.05 s apart at 10, 20 and so on to 100; the lift
        // follows the last one without a pause.
        double f = static_cast<double>(i) / steps;
        move(0, Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
    }
    up(0);
}

} // namespace platform
