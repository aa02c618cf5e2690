/*
 * Blends and adds the values that animations move: numbers, points, sizes, rectangles, colours and
 * transforms. Both operations first compare the kinds of their two values, then work component by
 * component. Transforms cannot be blended entry by entry without distorting turns, so they are
 * split into scale, rotation, translation and the last matrix column, blended part by part and put
 * together again. Everything here works on its arguments alone and keeps no state.
 */
#include "platform/ui/AnimationValue.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// `t` is not clamped, so a timing curve that overshoots carries the value past its end: from 10 to
// 20 at 1.2 gives 22.
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

Color interpolateColor(const Color& from, const Color& to, double t) {
    // A pattern has no single set of components to mix, so the colour switches at the halfway
    // point.
    if (from.space() == Color::Space::Pattern || to.space() == Color::Space::Pattern) {
        return t < 0.5 ? from : to;
    }
    // Both colours are read as RGBA, so the blend is a device RGB colour even between two greys.
    const auto a = from.rgba();
    const auto b = to.rgba();
    return Color::deviceRGB(lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t), lerp(a[3], b[3], t));
}

// A matrix does not record how many turns led to it, so blending from the identity to a full turn
// shows no rotation. Intermediate angles have to come from animating a number instead.
Transform3D interpolateTransform(const Transform3D& from, const Transform3D& to, double t) {
    const TransformParts a = TransformParts::decompose(from);
    const TransformParts b = TransformParts::decompose(to);
    TransformParts r;
    r.scaleX = lerp(a.scaleX, b.scaleX, t);
    r.scaleY = lerp(a.scaleY, b.scaleY, t);
    r.scaleZ = lerp(a.scaleZ, b.scaleZ, t);
    r.rotationX = lerp(a.rotationX, b.rotationX, t);
    r.rotationY = lerp(a.rotationY, b.rotationY, t);
    r.rotationZ = lerp(a.rotationZ, b.rotationZ, t);
    r.translationX = lerp(a.translationX, b.translationX, t);
    r.translationY = lerp(a.translationY, b.translationY, t);
    r.translationZ = lerp(a.translationZ, b.translationZ, t);
    r.m14 = lerp(a.m14, b.m14, t);
    r.m24 = lerp(a.m24, b.m24, t);
    r.m34 = lerp(a.m34, b.m34, t);
    r.m44 = lerp(a.m44, b.m44, t);
    return r.recompose();
}

} // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
    // Values of different kinds switch at the halfway point, with `to` showing from 0.5 on. Past
    // this check each std::get on `to` is sure to match the kind found in `from`.
    if (from.index() != to.index()) {
        return t < 0.5 ? from : to;
    }
    if (auto a = std::get_if<double>(&from)) {
        return lerp(*a, std::get<double>(to), t);
    }
    if (auto a = std::get_if<Point>(&from)) {
        const Point& b = std::get<Point>(to);
        return Point(lerp(a->x, b.x, t), lerp(a->y, b.y, t));
    }
    if (auto a = std::get_if<Size>(&from)) {
        const Size& b = std::get<Size>(to);
        return Size(lerp(a->width, b.width, t), lerp(a->height, b.height, t));
    }
    if (auto a = std::get_if<Rect>(&from)) {
        const Rect& b = std::get<Rect>(to);
        return Rect(lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t),
                    lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t));
    }
    if (auto a = std::get_if<Color>(&from)) {
        return interpolateColor(*a, std::get<Color>(to), t);
    }
    // Transforms are the kind left over. A kind added to AnimationValue needs its own branch
    // above, or std::get throws here.
    return interpolateTransform(std::get<Transform3D>(from), std::get<Transform3D>(to), t);
}

// Unlike interpolate(), this gives none for values of different kinds, since a sum has no side to
// fall back on.
std::optional<AnimationValue> addValues(const AnimationValue& value, const AnimationValue& by) {
    if (value.index() != by.index()) {
        return std::nullopt;
    }
    if (auto a = std::get_if<double>(&value)) {
        return *a + std::get<double>(by);
    }
    if (auto a = std::get_if<Point>(&value)) {
        const Point& b = std::get<Point>(by);
        return Point(a->x + b.x, a->y + b.y);
    }
    if (auto a = std::get_if<Size>(&value)) {
        const Size& b = std::get<Size>(by);
        return Size(a->width + b.width, a->height + b.height);
    }
    if (auto a = std::get_if<Rect>(&value)) {
        const Rect& b = std::get<Rect>(by);
        return Rect(a->origin.x + b.origin.x, a->origin.y + b.origin.y, a->size.width + b.size.width,
                    a->size.height + b.size.height);
    }
    if (auto a = std::get_if<Color>(&value)) {
        const auto x = a->rgba();
        const auto y = std::get<Color>(by).rgba();
        return Color::deviceRGB(x[0] + y[0], x[1] + y[1], x[2] + y[2], x[3] + y[3]);
    }
    // Transforms add by concatenation, and the order matters: `value` applies first, then `by`.
    return Transform3D::concat(std::get<Transform3D>(value), std::get<Transform3D>(by));
}

// Splits a matrix into the parts that recompose() multiplies back in the order scale, x, y, z.
// Translation and the last column are taken as they stand; scales and angles come from the upper
// 3×3.
TransformParts TransformParts::decompose(const Transform3D& m) {
    TransformParts p;
    p.translationX = m.m41;
    p.translationY = m.m42;
    p.translationZ = m.m43;
    p.m14 = m.m14;
    p.m24 = m.m24;
    p.m34 = m.m34;
    p.m44 = m.m44;
    // With row vectors the rows of the upper 3×3 are the turned axes, each stretched by its scale.
    double r[3][3] = {{m.m11, m.m12, m.m13}, {m.m21, m.m22, m.m23}, {m.m31, m.m32, m.m33}};
    double s[3];
    for (int i = 0; i < 3; ++i) {
        // The length of a row is the scale of its axis: a row (0, 2, 0) gives 2. Lengths are never
        // negative, so a mirror has to be found from the determinant.
        s[i] = std::sqrt(r[i][0] * r[i][0] + r[i][1] * r[i][1] + r[i][2] * r[i][2]);
    }
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    // A mirror is carried by the x scale.
    if (det < 0) {
        // A flip of y alone therefore comes out as an x scale of −1 with a half turn about z,
        // which is the same matrix.
        s[0] = -s[0];
    }
    for (int i = 0; i < 3; ++i) {
        // An axis scaled to zero keeps its row of zeros; dividing would fill the angles with NaN.
        if (s[i] != 0) {
            for (double& v : r[i]) {
                v /= s[i];
            }
        }
    }
    p.scaleX = s[0];
    p.scaleY = s[1];
    p.scaleZ = s[2];
    // R = Rx · Ry · Rz: r[0][2] = −sin y, r[0][1] / r[0][0] = tan z, r[1][2] / r[2][2] = tan x.
    const double sy = std::clamp(-r[0][2], -1.0, 1.0);
    // The clamp above matters here: rounding can leave the sine slightly beyond 1, for which asin
    // gives NaN. The result lies between −90° and 90°.
    p.rotationY = std::asin(sy);
    // Near ±90° about y, all four entries read below shrink towards zero with the cosine and no
    // longer give a direction.
    if (std::abs(std::cos(p.rotationY)) > 1e-9) {
        p.rotationX = std::atan2(r[1][2], r[2][2]);
        p.rotationZ = std::atan2(r[0][1], r[0][0]);
    } else {
        // Gimbal lock: the turn about z is folded into the one about x.
        p.rotationX = std::atan2(-r[2][1], r[1][1]);
        p.rotationZ = 0;
    }
    return p;
}

Transform3D TransformParts::recompose() const {
    Transform3D m = Transform3D::scale(scaleX, scaleY, scaleZ);
    m = Transform3D::concat(m, Transform3D::rotation(rotationX, 1, 0, 0));
    m = Transform3D::concat(m, Transform3D::rotation(rotationY, 0, 1, 0));
    m = Transform3D::concat(m, Transform3D::rotation(rotationZ, 0, 0, 1));
    // Written over the product instead of multiplied in, since decompose() read these entries raw:
    // a translation of 10 with a scale of 2 stays 10.
    m.m41 = translationX;
    m.m42 = translationY;
    m.m43 = translationZ;
    m.m14 = m14;
    m.m24 = m24;
    m.m34 = m34;
    m.m44 = m44;
    return m;
}

} // namespace platform
