#pragma once
// An animation of one key path between two values: from `fromValue` to `toValue`, or by `byValue`.
// Values left out come from the layer: only `to` runs from the value beneath to it; only `from` runs from
// it to the value beneath (the model value: how the implicit animations of a transaction run); only
// `by` runs from the value beneath to that value plus `by`; `from` and `by` run to their sum.

#include "platform/ui/Animation.h"

namespace platform {

class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> create(std::string keyPath);
    explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

    std::shared_ptr<Animation> copy() const override;
    std::string keyPath() const override { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }

    const std::optional<AnimationValue>& fromValue() const { return from_; }
    void setFromValue(std::optional<AnimationValue> value) { from_ = std::move(value); }
    const std::optional<AnimationValue>& toValue() const { return to_; }
    void setToValue(std::optional<AnimationValue> value) { to_ = std::move(value); }
    const std::optional<AnimationValue>& byValue() const { return by_; }
    void setByValue(std::optional<AnimationValue> value) { by_ = std::move(value); }

    std::optional<AnimationValue> valueAt(double progress, const AnimationValue& base) const override;

private:
    std::string keyPath_;
    std::optional<AnimationValue> from_, to_, by_;
};

} // namespace platform
