#pragma once
// The key paths by which animations name a layer's properties: "position" (".x", ".y"), "bounds",
// "bounds.size" (".width", ".height"), "opacity", "backgroundColor", "borderColor", "borderWidth",
// "cornerRadius", "shadowColor", "shadowOffset", "shadowRadius", "shadowOpacity", "zPosition",
// "anchorPoint", "transform" and its parts "transform.rotation" (the same as ".z"), "transform.rotation.x"
// / ".y" / ".z", "transform.scale" (x, y and z), "transform.scale.x" / ".y", "transform.translation"
// (a size) and "transform.translation.x" / ".y"; a shape layer's "strokeStart" and "strokeEnd"; and a
// layer's keyed properties that hold an animatable value (a number, point, size, rectangle, colour or
// transform). A transform part is read from the decomposed transform (AnimationValue.h) and written by
// replacing that part and composing the parts again.

#include "platform/ui/AnimationValue.h"

#include <optional>
#include <string>

namespace platform {

class Layer;

class LayerKeyPath {
public:
    // The value under the key path, or none when the layer has no such animatable property.
    static std::optional<AnimationValue> read(const Layer& layer, const std::string& keyPath);
    // Sets the property under the key path; false (nothing changed) when there is none or the value is
    // of another kind.
    static bool write(Layer& layer, const std::string& keyPath, const AnimationValue& value);
    // Whether a change of the property named `key` is animated by default (the layer's own properties
    // that the key paths name, not keyed ones).
    static bool isImplicitlyAnimatable(const Layer& layer, const std::string& key);
};

} // namespace platform
