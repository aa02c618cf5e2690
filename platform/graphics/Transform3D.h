#pragma once
// A 4×4 layer transform in the platform's row-vector form (a point is a row vector times the matrix, so
// m41…m43 translate and m34 gives perspective). translated/scaled/rotated put the new step before this
// transform; concat(a, b) applies a first, then b.

#include "platform/graphics/AffineTransform.h"

namespace platform {

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static constexpr Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz);
    static Transform3D scale(double sx, double sy, double sz);
    // A turn by `angle` radians about the axis (x, y, z); a zero axis gives the identity.
    static Transform3D rotation(double angle, double x, double y, double z);
    static Transform3D concat(const Transform3D& first, const Transform3D& then);
    // The affine transform as a 3-D one in the z = 0 plane.
    static Transform3D fromAffine(const AffineTransform& transform);

    Transform3D translated(double tx, double ty, double tz) const;
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double angle, double x, double y, double z) const;

    bool isIdentity() const { return *this == identity(); }
    // True when the transform maps the z = 0 plane as an affine transform does (no z, no perspective).
    bool isAffine() const;
    // The 2-D part (m11, m12, m21, m22, m41, m42).
    AffineTransform toAffine() const;
    // A point of the z = 0 plane mapped and divided by w (perspective applied).
    Point apply(Point point) const;

    constexpr bool operator==(const Transform3D&) const = default;
};

} // namespace platform
