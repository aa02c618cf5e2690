#pragma once
// A rectangle of an origin and a size in doubles, with the platform's rules: a negative width or height
// is read as the rectangle standardised (origin moved to the minimum corner); the null rectangle (origin at
// infinity) is what an empty intersection gives and what a union ignores.

#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"

namespace platform {

struct AffineTransform;

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height) : origin(x, y), size(width, height) {}

    static constexpr Rect zero() { return {}; }
    static Rect null();

    // Edges and extents of the standardised rectangle.
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;
    double height() const;

    // The same rectangle with a non-negative width and height.
    Rect standardized() const;
    bool isNull() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    // The common part; null when the rectangles do not overlap (touching edges give a zero-size part).
    Rect intersection(const Rect& other) const;
    // The smallest rectangle holding both; a null rectangle adds nothing.
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    bool contains(Point point) const;
    bool contains(const Rect& other) const;

    Rect offsetBy(double dx, double dy) const;
    // Grows (negative) or shrinks (positive) every side; a rectangle that would turn inside out is null.
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;
    // The smallest rectangle with integral edges holding this one.
    Rect integral() const;
    // The bounding box of the transformed corners.
    Rect applying(const AffineTransform& transform) const;

    bool operator==(const Rect&) const = default;
};

} // namespace platform
