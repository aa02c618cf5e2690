#pragma once
// Synthetic touches for tests: fingers go down, move and lift in a window as events the window delivers,
// with virtual time stepped between them (timers such as the long press's fire on the way). After each
// event the main loop settles, so the update cycle and transitions it asked for have run. Touches that
// come down soon (0.35 s) and near (20 points) after a tap count as its next tap. While the keyboard is
// shown, a finger that comes down on one of its views goes to the keyboard's window (and stays with it
// until it lifts); everywhere else the touch goes to the window given.

#include "platform/graphics/Point.h"

#include <map>
#include <memory>

namespace platform {

class Touch;
class VirtualTime;
class Window;

class TouchInjector {
public:
    static constexpr double kDefaultStep = 1.0 / 60;

    TouchInjector(std::shared_ptr<Window> window, VirtualTime& time);

    // Single fingers by number; a finger that is already down (or not down, for move and up) is ignored.
    std::shared_ptr<Touch> down(int finger, Point location);
    void move(int finger, Point location);
    void up(int finger);
    void cancel(int finger);
    // Lets virtual time pass with the fingers held still.
    void wait(double seconds);

    // Whole gestures with one finger (finger 0). A swipe or pan moves in `steps` equal steps over
    // `duration` seconds.
    void tap(Point location);
    void longPress(Point location, double duration = 0.6);
    void swipe(Point from, Point to, double duration = 0.15, int steps = 5);
    void pan(Point from, Point to, double duration = 0.5, int steps = 10);

private:
    void send();

    std::shared_ptr<Window> window_;
    VirtualTime& time_;
    std::map<int, std::shared_ptr<Touch>> touches_;
    // The fingers that came down on the keyboard.
    std::map<int, std::shared_ptr<Window>> keyboardFingers_;
    double lastTapTime_ = -1;
    Point lastTapLocation_;
    int lastTapCount_ = 0;
};

} // namespace platform
