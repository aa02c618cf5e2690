/*
 * Does the geometry of rectangles whose stored size may be negative and whose null value has its
 * origin at infinity. Edges are read through minX() to maxY(), which sort the two ends, so methods
 * built on them need no case for a negative size. Those that combine or change rectangles test for
 * null first, since arithmetic on infinite edges can give NaN, and otherwise answer with a
 * non-negative size.
 */
#include "platform/graphics/Rect.h"

#include "platform/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

Rect Rect::null() {
    const double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
}

double Rect::minX() const {
    return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const {
    return std::max(origin.x, origin.x + size.width);
}
// No sorting is needed: half a negative width also leads to the middle, so x 10 with width -4
// gives 8.
double Rect::midX() const {
    return origin.x + size.width / 2;
}
double Rect::minY() const {
    return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const {
    return std::max(origin.y, origin.y + size.height);
}
double Rect::midY() const {
    return origin.y + size.height / 2;
}
double Rect::width() const {
    return std::fabs(size.width);
}
double Rect::height() const {
    return std::fabs(size.height);
}

Rect Rect::standardized() const {
    if (isNull()) {
        return *this;
    }
    return Rect(minX(), minY(), width(), height());
}

// One infinite coordinate of either sign is enough; the size is not looked at.
bool Rect::isNull() const {
    return std::isinf(origin.x) || std::isinf(origin.y);
}

bool Rect::isEmpty() const {
    return isNull() || size.width == 0 || size.height == 0;
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return null();
    }
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Strictly less, so touching edges such as 0..10 and 10..20 give width 0 at x 10, although
    // intersects() answers false for them.
    if (x1 < x0 || y1 < y0) {
        return null();
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// An empty rectangle that is not null still counts: its position can stretch the union.
Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) {
        return other.standardized();
    }
    if (other.isNull()) {
        return standardized();
    }
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return false;
    }
    return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() && other.minY() < maxY();
}

bool Rect::contains(Point point) const {
    return !isNull() && point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

// Maximum edges may coincide here, so a rectangle contains itself, unlike the half-open point
// test.
bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return false;
    }
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) {
        return *this;
    }
    const Rect r = standardized();
    return Rect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) {
        return *this;
    }
    const Rect r = standardized();
    const double w = r.size.width - 2 * dx;
    const double h = r.size.height - 2 * dy;
    // Exactly zero is kept: width 10 inset by 5 leaves an empty rectangle, while 6 gives -2 and so
    // null. Returned as it is, -2 would read as a flipped rectangle of width 2.
    if (w < 0 || h < 0) {
        return null();
    }
    return Rect(r.origin.x + dx, r.origin.y + dy, w, h);
}

Rect Rect::inset(const EdgeInsets& insets) const {
    if (isNull()) {
        return *this;
    }
    const Rect r = standardized();
    const double w = r.size.width - insets.left - insets.right;
    const double h = r.size.height - insets.top - insets.bottom;
    if (w < 0 || h < 0) {
        return null();
    }
    return Rect(r.origin.x + insets.left, r.origin.y + insets.top, w, h);
}

Rect Rect::integral() const {
    if (isNull()) {
        return *this;
    }
    // The edges are rounded, not the size: x 1.2 with width 2.5 ends at 3.7 and becomes 1 to 4,
    // width 3.
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    const double x1 = std::ceil(maxX());
    const double y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::applying(const AffineTransform& transform) const {
    if (isNull()) {
        return *this;
    }
    // A rotation can make any corner the extreme one, so all four are transformed.
    const Point corners[4] = {transform.apply(Point(minX(), minY())), transform.apply(Point(maxX(), minY())),
                              transform.apply(Point(minX(), maxY())), transform.apply(Point(maxX(), maxY()))};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace platform
