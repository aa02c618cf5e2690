#pragma once
// One appear/disappear listener of a scroller: the listening component, held weakly, and whether it is
// currently counted as visible (no when registered), so that each crossing fires one event.

#include <memory>

class VLComponent;

class VLScrollToTarget {
public:
    explicit VLScrollToTarget(const std::shared_ptr<VLComponent>& target) : target_(target) {}

    std::shared_ptr<VLComponent> target() const { return target_.lock(); }
    // Whether the record names this component (a released target names none).
    bool isTarget(const std::shared_ptr<VLComponent>& component) const {
        return component && target_.lock() == component;
    }
    bool hasAppear() const { return hasAppear_; }
    void setHasAppear(bool value) { hasAppear_ = value; }

private:
    std::weak_ptr<VLComponent> target_;
    bool hasAppear_ = false;
};
