#pragma once
// One finger on the screen, from touch-down to lift-off: its phase, where it is and was (in the window),
// the taps it is part of, when it last changed (media time), its force and the force's maximum. The view
// it touched is fixed at touch-down by the hit test; the recognisers that receive it are fixed then too.

#include "platform/graphics/Point.h"
#include "platform/ui/AssociatedValues.h"

#include <memory>
#include <vector>

namespace platform {

class GestureRecognizer;
class View;
class Window;

class Touch : public AssociatedValues {
public:
    enum class Phase {
        Began,
        Moved,
        Stationary,
        Ended,
        Cancelled,
    };

    Phase phase() const { return phase_; }
    // Media time of the last change.
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    double force() const { return force_; }
    double maximumPossibleForce() const { return maximumPossibleForce_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    // The recognisers the touch is delivered to, fixed at touch-down.
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

    // Where the touch is (and was, before the last move) in the view's space; none means the window's.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point windowLocation() const { return location_; }

    // For whatever feeds touches in (the touch injector, a host's input): the touch's state as of the
    // event about to be sent.
    void setPhase(Phase phase) { phase_ = phase; }
    void setTimestamp(double timestamp) { timestamp_ = timestamp; }
    void setTapCount(int count) { tapCount_ = count; }
    void setForce(double force, double maximum) {
        force_ = force;
        maximumPossibleForce_ = maximum;
    }
    // Moves the touch (window coordinates); the old place becomes the previous location.
    void setWindowLocation(Point location);
    void setWindow(const std::shared_ptr<Window>& window) { window_ = window; }

private:
    friend class Window;
    friend class GestureRecognizer;

    Phase phase_ = Phase::Began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    double force_ = 0;
    double maximumPossibleForce_ = 0;
    Point location_;
    Point previous_;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    // Set once a recogniser that cancels touches in the view recognised: the view hears no more of it.
    bool cancelledForView_ = false;
    bool deliveredToView_ = false;
};

} // namespace platform
