#pragma once
// The rounded-rectangle path of component borders, backgrounds, shadows, masks and images: clockwise on
// screen from the end of the top-left corner, each corner a cubic quarter-circle approximation of its own
// radius, not closed (it ends where it starts). Callers pass the reduced radii of a VLRoundedRect.

#include "platform/graphics/Path.h"
#include "platform/graphics/Rect.h"

// An empty path when a radius, the origin or the size is NaN, or the first point is not valid.
platform::Path vl_bezierPathWithRoundedRect(const platform::Rect& rect, double topLeft, double topRight,
                                            double bottomLeft, double bottomRight);
