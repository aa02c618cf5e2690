#pragma once
// A drawing path of subpaths made of lines and Bézier curves. Rectangles, ovals, rounded rectangles and
// arcs are stored as the lines and cubic curves that draw them (an arc as at most quarter-turn curves), so
// the element list is what any consumer replays. Coordinates are y-down points.

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

#include <array>
#include <optional>
#include <vector>

namespace platform {

struct PathElement {
    enum class Type {
        MoveTo,       // points[0]: the new current point
        LineTo,       // points[0]: the end
        QuadCurveTo,  // points[0]: control point, points[1]: end
        CurveTo,      // points[0], points[1]: control points, points[2]: end
        CloseSubpath, // no points: a line back to the subpath's start
    };
    Type type = Type::MoveTo;
    std::array<Point, 3> points{};

    bool operator==(const PathElement&) const = default;
};

class Path {
public:
    Path() = default;

    static Path rect(const Rect& rect);
    static Path oval(const Rect& rect);
    static Path roundedRect(const Rect& rect, double radius);
    static Path roundedRect(const Rect& rect, double topLeft, double topRight, double bottomLeft, double bottomRight);

    void moveTo(Point point);
    // Lines and curves without a current point start a subpath at their first point, as the platform does.
    void lineTo(Point point);
    void quadCurveTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    void close();

    // A closed rectangle: move to the origin, three lines, close.
    void addRect(const Rect& rect);
    // A closed ellipse inscribed in the rectangle: four quarter curves from the right end, growing angle.
    void addOval(const Rect& rect);
    // A closed rectangle with the same radius at every corner (clamped to half the shorter side).
    void addRoundedRect(const Rect& rect, double radius);
    // A closed rectangle with four radii, clockwise on screen from (x + topLeft, y); zero radii give
    // plain corners. The radii are used as given: callers fit them to the rectangle first.
    void addRoundedRect(const Rect& rect, double topLeft, double topRight, double bottomLeft, double bottomRight);
    // An arc of the circle around `center`, from angle `start` to `end` (radians, 0 pointing right).
    // `clockwise` is the platform's y-down sense: clockwise on screen, towards growing angles. A line
    // joins the current point, if any, to the arc's start. A sweep of a full turn or more draws the
    // whole circle.
    void addArc(Point center, double radius, double start, double end, bool clockwise);
    // Appends the other path's elements.
    void append(const Path& other);
    void apply(const AffineTransform& transform);
    Path transformed(const AffineTransform& transform) const;

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<PathElement>& elements() const { return elements_; }
    std::optional<Point> currentPoint() const;
    // The smallest rectangle holding every point drawn (curves by their extremes, not their control
    // points); null for an empty path.
    Rect bounds() const;
    // Whether the point is inside the filled path under the non-zero or the even-odd rule.
    bool contains(Point point, bool evenOdd = false) const;

private:
    void ensureStarted(Point point);
    // Flattened subpaths, closed, for containment.
    std::vector<std::vector<Point>> polygons() const;

    std::vector<PathElement> elements_;
    Point start_;
    std::optional<Point> current_;
};

} // namespace platform
