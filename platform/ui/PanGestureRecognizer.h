#pragma once
// A pan: fingers that move. Begins once the fingers' centroid has moved 10 points (the hysteresis) from
// where it was when they came down, changes with every move after that, ends when the last finger lifts
// (cancelled when the touches are cancelled). Fails when the fingers lift before moving that far. The
// translation is measured from the touch-down place (so it is already past the hysteresis at began); the
// velocity is that of the last move, in points per second of the platform clock.

#include "platform/ui/GestureRecognizer.h"

#include <limits>

namespace platform {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;

    size_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(size_t touches) { minimumTouches_ = touches; }
    size_t maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(size_t touches) { maximumTouches_ = touches; }

    // In the view's space (none: the window's).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    // Whether a gesture that starts at this window point may be a pan of this recogniser (screen-edge pans
    // answer whether it lies on their edge). True by default.
    virtual bool acceptsStart(Point windowPoint) const {
        (void)windowPoint;
        return true;
    }

private:
    // Window-space vector mapped into the view's space (rotation and scale only).
    Point vectorInView(Point vector, const View* view) const;
    void restartFromCentroid();

    size_t minimumTouches_ = 1;
    size_t maximumTouches_ = std::numeric_limits<size_t>::max();
    Point origin_; // window space, where the translation is measured from
    Point last_;   // window space, the last centroid
    double lastTime_ = 0;
    Point velocity_; // window space, points per second
    size_t count_ = 0;
};

} // namespace platform
