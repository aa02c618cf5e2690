/*
 * Works out an animated property's value at a given progress, from whichever of the from, to and
 * by values are set and the value beneath.
 */
#include "platform/ui/BasicAnimation.h"

namespace platform {

std::shared_ptr<BasicAnimation> BasicAnimation::create(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
}

std::shared_ptr<Animation> BasicAnimation::copy() const {
    return std::make_shared<BasicAnimation>(*this);
}

// With from and to set, by is ignored, and by without from wins over to. With only by = 5 over a
// base of 10, progress 0.5 gives 12.5; with nothing set both ends are base.
std::optional<AnimationValue> BasicAnimation::valueAt(double progress, const AnimationValue& base) const {
    AnimationValue from = base;
    AnimationValue to = base;
    if (from_ && to_) {
        from = *from_;
        to = *to_;
    } else if (from_ && by_) {
        from = *from_;
        auto sum = addValues(*from_, *by_);
        if (!sum) {
            return std::nullopt;
        }
        to = *sum;
    } else if (by_) {
        auto sum = addValues(base, *by_);
        if (!sum) {
            return std::nullopt;
        }
        to = *sum;
    } else if (to_) {
        to = *to_;
    } else if (from_) {
        from = *from_;
    }
    // A value of another kind than the property's would set the property to nonsense.
    if (from.index() != base.index() || to.index() != base.index()) {
        return std::nullopt;
    }
    return interpolate(from, to, progress);
}

} // namespace platform
