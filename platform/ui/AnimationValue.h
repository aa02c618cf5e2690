#pragma once
// The values an animation moves: numbers, points, sizes, rectangles, colours and 3-D transforms, with
// the arithmetic animations need: interpolation (colours per RGBA component, transforms through their
// decomposed parts) and the sum that a "by" value gives.

#include "platform/graphics/Color.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/graphics/Transform3D.h"

#include <optional>
#include <variant>

namespace platform {

using AnimationValue = std::variant<double, Point, Size, Rect, Color, Transform3D>;

// The value a fraction `t` of the way from `from` to `to` (t may leave 0…1 for curves that overshoot).
// Values of two different kinds do not mix: the result is `from` below one half and `to` from there.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);
// `value` moved by `by` (transforms: `by` applied after `value`); none when the kinds differ.
std::optional<AnimationValue> addValues(const AnimationValue& value, const AnimationValue& by);

// A transform taken apart into the parts animations move, and put together again in one order: a point
// is scaled, turned about x, then y, then z, and translated; the perspective column (m14, m24, m34,
// m44) is kept as it stands.
struct TransformParts {
    double scaleX = 1, scaleY = 1, scaleZ = 1;
    double rotationX = 0, rotationY = 0, rotationZ = 0;
    double translationX = 0, translationY = 0, translationZ = 0;
    double m14 = 0, m24 = 0, m34 = 0, m44 = 1;

    static TransformParts decompose(const Transform3D& transform);
    Transform3D recompose() const;
};

} // namespace platform
