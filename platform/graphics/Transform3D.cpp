/*
 * Builds and combines 4×4 matrices and maps points of the z = 0 plane through them. The builders
 * start from the default identity and overwrite just the entries they need. The chaining methods
 * build a single step and pass it to concat as the first operand, so the matrix they are called on
 * stays unchanged.
 */
#include "platform/graphics/Transform3D.h"

#include <cmath>

namespace platform {

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // An infinite or NaN length would spread NaN through the matrix, so it is treated like a zero
    // axis.
    if (length == 0 || !std::isfinite(length)) {
        return identity();
    }
    // The formulas below need a unit axis. A quarter turn about z has c = 0, s = 1 and k = 1, so
    // m12 = 1, m21 = -1 and (1, 0) goes to (0, 1).
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double k = 1 - c;
    // The rotation matrix for row vectors (the transpose of the column-vector form).
    Transform3D t;
    t.m11 = c + x * x * k;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = x * y * k - z * s;
    t.m22 = c + y * y * k;
    t.m23 = y * z * k + x * s;
    t.m31 = x * z * k + y * s;
    t.m32 = y * z * k - x * s;
    t.m33 = c + z * z * k;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& p, const Transform3D& q) {
    const double a[4][4] = {{p.m11, p.m12, p.m13, p.m14},
                            {p.m21, p.m22, p.m23, p.m24},
                            {p.m31, p.m32, p.m33, p.m34},
                            {p.m41, p.m42, p.m43, p.m44}};
    const double b[4][4] = {{q.m11, q.m12, q.m13, q.m14},
                            {q.m21, q.m22, q.m23, q.m24},
                            {q.m31, q.m32, q.m33, q.m34},
                            {q.m41, q.m42, q.m43, q.m44}};
    double r[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
        }
    }
    return {r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3],
            r[2][0], r[2][1], r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]};
}

Transform3D Transform3D::fromAffine(const AffineTransform& t) {
    Transform3D r;
    r.m11 = t.a;
    r.m12 = t.b;
    r.m21 = t.c;
    r.m22 = t.d;
    r.m41 = t.tx;
    r.m42 = t.ty;
    return r;
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    // On a scale by 2, translated(10, 0, 0) gives m41 = 20: the move is itself scaled.
    return concat(translation(tx, ty, tz), *this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    return concat(scale(sx, sy, sz), *this);
}

Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
    return concat(rotation(angle, x, y, z), *this);
}

bool Transform3D::isAffine() const {
    // The comparison is exact, so even a tiny rounding residue in one of these entries gives
    // false.
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 && m43 == 0 &&
           m44 == 1;
}

AffineTransform Transform3D::toAffine() const {
    return {m11, m12, m21, m22, m41, m42};
}

Point Transform3D::apply(Point p) const {
    const double x = p.x * m11 + p.y * m21 + m41;
    const double y = p.x * m12 + p.y * m22 + m42;
    // With z = 0 the third row has no part; m34 counts once a step put before it, such as a turn
    // about y, carries it into m14, m24 or m44.
    const double w = p.x * m14 + p.y * m24 + m44;
    if (w == 0) {
        return {x, y};
    }
    return {x / w, y / w};
}

} // namespace platform
