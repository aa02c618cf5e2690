#pragma once
// A 2-D affine transform in the platform's row-vector form: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
// translated/scaled/rotated put the new step before this transform, as the platform's operations do;
// concat(t1, t2) applies t1 first, then t2. Positive angles turn clockwise on the y-down screen.

#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"

namespace platform {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a, double b, double c, double d, double tx, double ty)
        : a(a), b(b), c(c), d(d), tx(tx), ty(ty) {}

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double angle);
    static AffineTransform concat(const AffineTransform& first, const AffineTransform& then);

    AffineTransform translated(double tx, double ty) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double angle) const;
    // The inverse; a transform that cannot be inverted is answered unchanged, as the platform does.
    AffineTransform inverted() const;
    bool isInvertible() const;
    bool isIdentity() const { return *this == identity(); }

    Point apply(Point point) const;
    // Sizes ignore the translation.
    Size apply(Size size) const;

    constexpr bool operator==(const AffineTransform&) const = default;
};

} // namespace platform
