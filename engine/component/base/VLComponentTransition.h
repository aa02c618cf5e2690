#pragma once
// What the component base asks of a component's CSS transition: its option bits (one per animated
// property, as VLComponent::TransitionOption numbers them), whether a style map holds an animated
// property, and taking over a style update that it animates. The transitions of the engine implement it.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VLComponent;

class VLComponentTransition {
public:
    virtual ~VLComponentTransition() = default;

    virtual uint64_t options() const = 0;
    virtual bool hasTransitionOptionInStyles(const platform::Value& styles) const = 0;
    // Component thread: the transition drives the layout values of the update itself.
    virtual void _handleTransitionWithStyles(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                             const std::shared_ptr<VLComponent>& target) = 0;
    // Ends the transition's frames for good (the component is torn down or released); any thread.
    virtual void _stopTransitionDisplayLink() {}
};
