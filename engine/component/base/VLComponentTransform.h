#pragma once
// What the component base asks of a component's parsed transform: applying it to a view and changing its
// origin. The transforms of the engine implement it; the base only holds one and hands it the view.

#include "platform/foundation/Value.h"

#include <memory>

namespace platform {
class View;
}

class VLComponentTransform {
public:
    virtual ~VLComponentTransform() = default;

    // Sets the view's layer transform (and anchor) from the parsed value (main thread).
    virtual void applyTransformForView(const std::shared_ptr<platform::View>& view) = 0;
    // Replaces the origin text; the next apply uses it.
    virtual void setTransformOrigin(const platform::Value& origin) = 0;
};
