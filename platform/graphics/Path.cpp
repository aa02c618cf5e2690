/*
 * Builds outlines from lines and curves and answers questions about them: their bounds, their
 * flattened polygons and whether a point lies inside. Rectangles, ovals, rounded rectangles and
 * arcs are reduced to a few drawing calls, which append to elements_ and keep two points in step:
 * current_, unset until something is drawn, and start_, where a close returns to. The queries walk
 * elements_ in order and keep a running point of their own, since a curve element does not store
 * where it begins. contains() works on the chords made by polygons(), while bounds() solves for
 * the extremes of the curves themselves.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kTwoPi = 2 * M_PI;
// Control points of a quarter circle lie this fraction of the radius away from their end points.
constexpr double kQuarterKappa = 0.5522847498307936;

// Angle 0 points along +x, and growing angles turn from +x towards +y.
Point at(Point center, double radius, double angle) {
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

void extendBounds(double& lo, double& hi, double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

// The parameters in (0, 1) where one coordinate of a cubic curve has an extreme.
void cubicExtremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // a, b and c are the derivative divided by 3, so its roots are those of a·t² + b·t + c. Roots
    // outside (0, 1) are pushed as well; bounds() leaves them out.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    // Without a square term the equation is linear, as it is for a raised quadratic curve. The
    // values 0, 1, 1, 0 give a = 0, b = -2 and c = 1, so t = 0.5. If b vanishes too there is no
    // turning point, and dividing by it must be avoided.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) {
            ts.push_back(-c / b);
        }
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) {
        return;
    }
    const double root = std::sqrt(disc);
    ts.push_back((-b + root) / (2 * a));
    ts.push_back((-b - root) / (2 * a));
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
    const double u = 1 - t;
    // The four weights sum to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

// A quadratic curve as the cubic curve that draws it.
std::array<Point, 2> quadControls(Point p0, Point control, Point end) {
    // Each control lies two thirds of the way from its end point to the quadratic control, which
    // gives exactly the same curve. For x values 0, 3 and 6 the controls are at 2 and 4.
    return {Point(p0.x + 2.0 / 3.0 * (control.x - p0.x), p0.y + 2.0 / 3.0 * (control.y - p0.y)),
            Point(end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y))};
}

} // namespace

Path Path::rect(const Rect& r) {
    Path path;
    path.addRect(r);
    return path;
}

Path Path::oval(const Rect& r) {
    Path path;
    path.addOval(r);
    return path;
}

Path Path::roundedRect(const Rect& r, double radius) {
    Path path;
    path.addRoundedRect(r, radius);
    return path;
}

Path Path::roundedRect(const Rect& r, double tl, double tr, double bl, double br) {
    Path path;
    path.addRoundedRect(r, tl, tr, bl, br);
    return path;
}

void Path::moveTo(Point p) {
    elements_.push_back({PathElement::Type::MoveTo, {p}});
    start_ = p;
    current_ = p;
}

// Makes the first drawing call on an empty path begin at its own first point. The first element is
// thereby a MoveTo in any path, and polygons() depends on that when it appends to its last list.
void Path::ensureStarted(Point p) {
    if (!current_) {
        moveTo(p);
    }
}

void Path::lineTo(Point p) {
    ensureStarted(p);
    elements_.push_back({PathElement::Type::LineTo, {p}});
    current_ = p;
}

void Path::quadCurveTo(Point control, Point end) {
    ensureStarted(control);
    elements_.push_back({PathElement::Type::QuadCurveTo, {control, end}});
    current_ = end;
}

void Path::curveTo(Point c1, Point c2, Point end) {
    ensureStarted(c1);
    elements_.push_back({PathElement::Type::CurveTo, {c1, c2, end}});
    current_ = end;
}

void Path::close() {
    if (!current_) {
        return;
    }
    // The current point goes back to the subpath's start, so drawing can go on from there without
    // a moveTo. On an empty path there is nothing to close and no element is added.
    elements_.push_back({PathElement::Type::CloseSubpath, {}});
    current_ = start_;
}

void Path::addRect(const Rect& rect) {
    const Rect r = rect.standardized();
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

// Four cubic quarters, starting at the right and turning towards +y. That is the same direction as
// the rectangles take, so overlapping shapes add up under the winding rule instead of cancelling.
void Path::addOval(const Rect& rect) {
    const Rect r = rect.standardized();
    const double rx = r.width() / 2, ry = r.height() / 2;
    const double cx = r.midX(), cy = r.midY();
    const double kx = rx * kQuarterKappa, ky = ry * kQuarterKappa;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addRoundedRect(const Rect& rect, double radius) {
    const Rect r = rect.standardized();
    // Limits the radius to half the shorter side, where two corners meet: a 100 by 40 rectangle
    // with radius 30 gets 20.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    addRoundedRect(r, radius, radius, radius, radius);
}

// The radii are used as passed, so the two corners that share a side must fit its length together.
void Path::addRoundedRect(const Rect& rect, double tl, double tr, double bl, double br) {
    const Rect r = rect.standardized();
    const double x = r.minX(), y = r.minY(), maxX = r.maxX(), maxY = r.maxY();
    // Measured from the corner instead of from the curve's end: at radius 10 a control point lies
    // about 4.48 from the corner and 5.52 from the end point.
    const double k = 1 - kQuarterKappa;
    moveTo({x + tl, y});
    lineTo({maxX - tr, y});
    if (tr > 0) {
        curveTo({maxX - tr * k, y}, {maxX, y + tr * k}, {maxX, y + tr});
    }
    lineTo({maxX, maxY - br});
    if (br > 0) {
        curveTo({maxX, maxY - br * k}, {maxX - br * k, maxY}, {maxX - br, maxY});
    }
    lineTo({x + bl, maxY});
    if (bl > 0) {
        curveTo({x + bl * k, maxY}, {x, maxY - bl * k}, {x, maxY - bl});
    }
    lineTo({x, y + tl});
    if (tl > 0) {
        curveTo({x, y + tl * k}, {x + tl * k, y}, {x + tl, y});
    }
    close();
}

// Clockwise means growing angles. The arc is joined to the current point by a line, or starts a
// subpath if there is none.
void Path::addArc(Point center, double radius, double start, double end, bool clockwise) {
    // How far to turn in the wanted direction, brought into 0 to one full turn. Clockwise from 0
    // to -π/2 starts as -π/2 and becomes 3π/2, the long way round; anything beyond a full turn is
    // cut to one.
    double sweep = clockwise ? end - start : start - end;
    if (sweep >= kTwoPi) {
        sweep = kTwoPi;
    } else if (sweep < 0) {
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0) {
            sweep += kTwoPi;
        }
    }
    if (!clockwise) {
        sweep = -sweep;
    }
    const Point first = at(center, radius, start);
    if (current_) {
        lineTo(first);
    } else {
        moveTo(first);
    }
    // One cubic for each started quarter turn. The small deduction keeps a rounding error in the
    // angle from adding a segment, so 3π/2 gives 3.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    // With nothing to turn, the arc leaves just its first point, already added above.
    if (sweep == 0) {
        return;
    }
    const double step = sweep / segments;
    // The control distance for a segment of this angle, as a fraction of the radius; a quarter
    // turn gives about 0.5523, as kQuarterKappa. It takes the sign of step, so the controls lie on
    // the correct side in both directions.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a0 = start;
    for (int i = 0; i < segments; ++i) {
        const double a1 = a0 + step;
        const Point p0 = at(center, radius, a0);
        const Point p1 = at(center, radius, a1);
        const Point c1(p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0));
        const Point c2(p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1));
        curveTo(c1, c2, p1);
        a0 = a1;
    }
}

void Path::append(const Path& other) {
    // Replays the elements through the drawing methods instead of copying them, so start_ and
    // current_ end up right for further drawing.
    for (const PathElement& e : other.elements_) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
            moveTo(e.points[0]);
            break;
        case PathElement::Type::LineTo:
            lineTo(e.points[0]);
            break;
        case PathElement::Type::QuadCurveTo:
            quadCurveTo(e.points[0], e.points[1]);
            break;
        case PathElement::Type::CurveTo:
            curveTo(e.points[0], e.points[1], e.points[2]);
            break;
        case PathElement::Type::CloseSubpath:
            close();
            break;
        }
    }
}

void Path::apply(const AffineTransform& t) {
    for (PathElement& e : elements_) {
        for (Point& p : e.points) {
            p = t.apply(p);
        }
    }
    // The two remembered points have to move with the elements, or the next line or close would
    // start from the old position.
    start_ = t.apply(start_);
    if (current_) {
        current_ = t.apply(*current_);
    }
}

Path Path::transformed(const AffineTransform& t) const {
    Path copy = *this;
    copy.apply(t);
    return copy;
}

std::optional<Point> Path::currentPoint() const {
    return current_;
}

Rect Path::bounds() const {
    if (elements_.empty()) {
        return Rect::null();
    }
    // Inverted infinities let the first point set all four sides. A lone MoveTo counts too and
    // gives a rectangle of no size.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    auto add = [&](Point p) {
        extendBounds(x0, x1, p.x);
        extendBounds(y0, y1, p.y);
    };
    Point current;
    for (const PathElement& e : elements_) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
        case PathElement::Type::LineTo:
            add(e.points[0]);
            current = e.points[0];
            break;
        case PathElement::Type::QuadCurveTo:
        case PathElement::Type::CurveTo: {
            Point c1, c2, end;
            if (e.type == PathElement::Type::QuadCurveTo) {
                const auto controls = quadControls(current, e.points[0], e.points[1]);
                c1 = controls[0];
                c2 = controls[1];
                end = e.points[1];
            } else {
                c1 = e.points[0];
                c2 = e.points[1];
                end = e.points[2];
            }
            add(end);
            std::vector<double> ts;
            cubicExtremes(current.x, c1.x, c2.x, end.x, ts);
            cubicExtremes(current.y, c1.y, c2.y, end.y, ts);
            // A curve can bulge past its end points but stays inside its control points, so the
            // turning points are added and the controls are not. Each added point lies on the
            // curve, so it cannot widen the box wrongly.
            for (double t : ts) {
                if (t > 0 && t < 1) {
                    add(cubicAt(current, c1, c2, end, t));
                }
            }
            current = end;
            break;
        }
        case PathElement::Type::CloseSubpath:
            break;
        }
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Gives one list of points per subpath, without repeating the first point at the end. Lists of a
// single point occur, for instance after a final close, so users of the result have to allow for
// them.
std::vector<std::vector<Point>> Path::polygons() const {
    std::vector<std::vector<Point>> result;
    Point current;
    for (const PathElement& e : elements_) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
            result.push_back({e.points[0]});
            current = e.points[0];
            break;
        case PathElement::Type::LineTo:
            result.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case PathElement::Type::QuadCurveTo:
        case PathElement::Type::CurveTo: {
            Point c1, c2, end;
            if (e.type == PathElement::Type::QuadCurveTo) {
                const auto controls = quadControls(current, e.points[0], e.points[1]);
                c1 = controls[0];
                c2 = controls[1];
                end = e.points[1];
            } else {
                c1 = e.points[0];
                c2 = e.points[1];
                end = e.points[2];
            }
            constexpr int kSteps = 24;
            // Starts at 1 because the curve's first point is already the last one in the list;
            // step 24 lands on the end point.
            for (int i = 1; i <= kSteps; ++i) {
                result.back().push_back(cubicAt(current, c1, c2, end, static_cast<double>(i) / kSteps));
            }
            current = end;
            break;
        }
        case PathElement::Type::CloseSubpath:
            if (!result.empty() && !result.back().empty()) {
                current = result.back().front();
                // A drawing after a close starts a new subpath at the same point.
                result.push_back({current});
            }
            break;
        }
    }
    return result;
}

// Sends a ray from p towards +x and looks at the edges it crosses. An edge running towards +y adds
// 1 to the winding and one running back takes 1 away; crossings counts both.
bool Path::contains(Point p, bool evenOdd) const {
    int winding = 0;
    int crossings = 0;
    for (const std::vector<Point>& polygon : polygons()) {
        const size_t n = polygon.size();
        if (n < 2) {
            continue;
        }
        // Every subpath counts as closed when filled.
        for (size_t i = 0; i < n; ++i) {
            const Point a = polygon[i];
            // The remainder joins the last point to the first, which adds the closing edge.
            const Point b = polygon[(i + 1) % n];
            // An edge includes its lower y and excludes its upper one, so a corner at the ray's
            // height is not counted twice and level edges drop out. The cross product tells
            // whether p lies on the -x side: for a square from 0 to 10 and p = (5, 5), just the
            // edge at x = 10 counts, giving a winding of 1.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) {
                    ++winding;
                    ++crossings;
                }
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
                ++crossings;
            }
        }
    }
    // The rules differ where shapes overlap: inside two nested rectangles drawn the same way the
    // winding is 2, which is inside, while 2 crossings are even and so outside.
    return evenOdd ? (crossings % 2) == 1 : winding != 0;
}

} // namespace platform
