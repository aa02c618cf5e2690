#pragma once
// Drags for tests without touches: feeds a scroll view's own drag steps (touch-down, the pan's began, its
// moves, the release with a velocity) one 60 Hz frame of virtual time apart, so that a test chooses the
// exact translation and release velocity that a real pan would only approximate. Touches that come through
// TouchInjector drive the view's real pan recogniser instead.

#include "platform/graphics/Point.h"

#include <memory>

namespace platform {

class ScrollView;
class VirtualTime;

class ScrollDriver {
public:
    static constexpr double kFrame = 1.0 / 60;

    explicit ScrollDriver(VirtualTime& time);

    // A whole drag: begin, then the finger moves by `translation` in equal steps, one per frame, over
    // `seconds` (at least one step), then the release with `releaseVelocity` in points per second of the
    // finger, as a pan measures it (a finger moving up has a negative y). Deceleration is left to the
    // test's clock.
    void drag(const std::shared_ptr<ScrollView>& view, Point translation, double seconds, Point releaseVelocity);

    // Step by step: a finger comes down on the view and the drag begins; each move lets one frame pass
    // and moves the finger by `delta`; the release lifts it.
    void begin(const std::shared_ptr<ScrollView>& view);
    void moveBy(Point delta);
    void release(Point velocity);

private:
    VirtualTime& time_;
    std::shared_ptr<ScrollView> view_;
    Point translation_;
};

} // namespace platform
