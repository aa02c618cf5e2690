/*
 * Builds, combines, inverts and applies 2-D affine transforms. The translated, scaled and rotated
 * steps all go through concat with the new step first, so the existing transform acts on their
 * result.
 */
#include "platform/graphics/AffineTransform.h"

#include <cmath>

namespace platform {

AffineTransform AffineTransform::rotation(double angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t1, const AffineTransform& t2) {
    // The first translation passes through the second linear part: translating by (3, 0) before a
    // scale of 2 gives tx = 6, and x = 1 maps to 8.
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const {
    return concat(translation(x, y), *this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
    return concat(scale(sx, sy), *this);
}

AffineTransform AffineTransform::rotated(double angle) const {
    return concat(rotation(angle), *this);
}

bool AffineTransform::isInvertible() const {
    const double det = a * d - b * c;
    // The finite test also rejects NaN and overflowed determinants.
    return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const {
    if (!isInvertible()) {
        return *this;
    }
    const double det = a * d - b * c;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse translation is the negated original carried through the inverse linear part,
    // because the inverse must undo the shift before the rest.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

Size AffineTransform::apply(Size s) const {
    return {a * s.width + c * s.height, b * s.width + d * s.height};
}

} // namespace platform
