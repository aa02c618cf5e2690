#include "platform/ui/Animation.h"

#include <cmath>
#include <limits>

namespace platform {

void Animation::setDuration(double duration) {
    duration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
}

void Animation::setSpeed(double speed) {
    speed_ = std::isfinite(speed) && speed > 0 ? speed : 0;
}

void Animation::setRepeatCount(double count) {
    repeatCount_ = count > 0 ? count : 0;
}

double Animation::activeDuration() const {
    if (speed_ <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double passes = repeatCount_ > 0 ? repeatCount_ : 1;
    return duration_ * passes * (autoreverses_ ? 2 : 1) / speed_;
}

std::optional<double> Animation::progressAt(double time, double begin) const {
    const bool backwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
    const bool forwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
    const double passes = repeatCount_ > 0 ? repeatCount_ : 1;
    double fraction;
    if (time < begin) {
        if (!backwards) {
            return std::nullopt;
        }
        fraction = 0;
    } else if (duration_ <= 0) {
        if (!forwards) {
            return std::nullopt;
        }
        fraction = autoreverses_ ? 0 : 1;
    } else if (time - begin >= activeDuration()) {
        if (!forwards) {
            return std::nullopt;
        }
        // The end of the last pass: a whole number of passes ends at 1 (at 0 when each pass reverses),
        // a fractional one part of the way through.
        double whole;
        const double part = std::modf(passes, &whole);
        if (part > 0) {
            // Half of an autoreversing pass is its forward run.
            fraction = !autoreverses_ ? part : (part <= 0.5 ? part * 2 : 2 - part * 2);
        } else {
            fraction = autoreverses_ ? 0 : 1;
        }
    } else {
        const double local = (time - begin) * speed_;
        const double cycle = duration_ * (autoreverses_ ? 2 : 1);
        double within = std::fmod(local, cycle);
        if (autoreverses_ && within > duration_) {
            within = cycle - within;
        }
        fraction = within / duration_;
    }
    const MediaTimingFunction& timing = timingFunction_ ? *timingFunction_ : MediaTimingFunction();
    // Precise to a thousandth of a millisecond over the pass, as a frame needs.
    return timing.evaluate(fraction, 1.0 / (1000.0 * 1000.0 * (duration_ > 0 ? duration_ : 1)));
}

} // namespace platform
