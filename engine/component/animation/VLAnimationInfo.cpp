/*
 * Copies a record field by field, so that one prepared with the common target and timing can serve
 * as a template.
 */
#include "engine/component/animation/VLAnimationInfo.h"

std::shared_ptr<VLAnimationInfo> VLAnimationInfo::copyWithZone() const {
    auto copy = std::make_shared<VLAnimationInfo>();
    copy->target_ = target_;
    copy->propertyName_ = propertyName_;
    copy->fromValue_ = fromValue_;
    copy->toValue_ = toValue_;
    copy->duration_ = duration_;
    copy->delay_ = delay_;
    copy->timingFunction_ = timingFunction_;
    return copy;
}
