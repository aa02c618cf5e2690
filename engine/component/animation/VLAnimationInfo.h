#pragma once
// One layer animation the animation module starts: the component it moves, the layer key path, the values
// it runs between, its timing, and the anchor point the layer had before a bounds animation moved it to
// the top left corner.

#include "platform/graphics/Point.h"
#include "platform/ui/AnimationValue.h"
#include "platform/ui/MediaTimingFunction.h"

#include <memory>
#include <optional>
#include <string>

class VLComponent;

class VLAnimationInfo {
public:
    // A copy of every field but the remembered anchor point, which belongs to the layer the record moved.
    std::shared_ptr<VLAnimationInfo> copyWithZone() const;

    std::shared_ptr<VLComponent> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<VLComponent>& target) { target_ = target; }
    const std::string& propertyName() const { return propertyName_; }
    void setPropertyName(std::string name) { propertyName_ = std::move(name); }
    // None: the animation takes the value beneath (the layer's own).
    const std::optional<platform::AnimationValue>& fromValue() const { return fromValue_; }
    void setFromValue(std::optional<platform::AnimationValue> value) { fromValue_ = std::move(value); }
    const std::optional<platform::AnimationValue>& toValue() const { return toValue_; }
    void setToValue(std::optional<platform::AnimationValue> value) { toValue_ = std::move(value); }
    // Seconds.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double delay() const { return delay_; }
    void setDelay(double seconds) { delay_ = seconds; }
    // None: linear.
    const std::optional<platform::MediaTimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<platform::MediaTimingFunction> function) {
        timingFunction_ = std::move(function);
    }
    platform::Point originAnchorPoint() const { return originAnchorPoint_; }
    void setOriginAnchorPoint(platform::Point point) { originAnchorPoint_ = point; }

private:
    std::weak_ptr<VLComponent> target_;
    std::string propertyName_;
    std::optional<platform::AnimationValue> fromValue_;
    std::optional<platform::AnimationValue> toValue_;
    double duration_ = 0;
    double delay_ = 0;
    std::optional<platform::MediaTimingFunction> timingFunction_;
    platform::Point originAnchorPoint_;
};
