#pragma once
// A rectangle with four corner radii already reduced to fit it, by the corner-overlap rule of CSS
// backgrounds and borders: all radii shrink by one factor, so their proportions stay.

#include "engine/runtime/geometry/VLRadii.h"
#include "platform/graphics/Rect.h"

class VLRoundedRect {
public:
    VLRoundedRect(const platform::Rect& rect, double topLeft, double topRight, double bottomLeft, double bottomRight);

    const platform::Rect& rect() const { return rect_; }
    const VLRadii& radii() const { return radii_; }

    // The factor the radii were reduced by: the smallest of side / (sum of its two radii) over the sides
    // the radii overrun, taken top, bottom, left, right; 1 when they fit. Held in single precision.
    float radiiConstraintScaleFactor() const;

private:
    platform::Rect rect_;
    VLRadii radii_;
};
