/*
 * Works out the step from a start value to an end value once, at construction, so reading a
 * frame's value costs one multiplication and one addition.
 */
#include "engine/component/animation/VLTransitionInfo.h"

#include <utility>

VLTransitionInfo::VLTransitionInfo(std::string propertyName, double from, double to)
    : fromValue_{from}, toValue_{to}, perValue_{to - from}, propertyName_(std::move(propertyName)) {}

VLTransitionInfo::VLTransitionInfo(std::string propertyName, std::vector<double> from, std::vector<double> to)
    : fromValue_(std::move(from)), toValue_(std::move(to)), propertyName_(std::move(propertyName)) {
    perValue_.resize(fromValue_.size());
    for (size_t i = 0; i < fromValue_.size(); ++i) {
        // An end component that is missing counts as 0: {1, 0.5} to {0.2} gives steps {-0.8,
        // -0.5}.
        perValue_[i] = (i < toValue_.size() ? toValue_[i] : 0) - fromValue_[i];
    }
}

double VLTransitionInfo::valueAt(double progress, size_t component) const {
    if (component >= fromValue_.size()) {
        return 0;
    }
    return fromValue_[component] + progress * perValue_[component];
}
