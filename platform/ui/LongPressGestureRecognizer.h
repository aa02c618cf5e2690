#pragma once
// A long press: the fingers held for the minimum duration (0.5 s of the platform clock) without moving
// more than the allowable movement (10 points). Begins when the time is up, changes with every move after
// that, ends when a finger lifts. Fails when a finger moves too far, or lifts, before the time is up.

#include "platform/ui/GestureRecognizer.h"

#include <memory>
#include <vector>

namespace platform {

class Timer;

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double seconds) { duration_ = seconds; }
    double allowableMovement() const { return movement_; }
    void setAllowableMovement(double points) { movement_ = points; }
    size_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(size_t touches) { touchesRequired_ = touches; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void stopTimer();

    double duration_ = 0.5;
    double movement_ = 10;
    size_t touchesRequired_ = 1;
    std::vector<std::pair<const Touch*, Point>> starts_;
    std::shared_ptr<Timer> timer_;
};

} // namespace platform
