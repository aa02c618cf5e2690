/*
 * Keeps a path and its fill and stroke settings in one struct guarded by the layer's property
 * mutex, and paints them into a bitmap context. Accessors go through the read and write templates,
 * so a value is copied or swapped under the lock while the change calls around a write run outside
 * it. Drawing and the presentation copy each take the whole struct in one locked step and then
 * work on that snapshot, so later setter calls cannot alter a pass under way. A partial stroke is
 * cut by flattening the path to polylines, measuring them and walking them a second time.
 */
#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// NaN and the infinities give the fallback, because a NaN would pass through std::clamp unchanged
// and spoil every later comparison.
double clampUnit(double value, double fallback) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : fallback;
}

// Curves are measured and cut as polylines of this many segments each: fine enough that the cut point
// lies within a fraction of a pixel of the curve for the sizes layers have.
constexpr int kCurveSegments = 32;

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

Point cubicAt(Point p0, Point c1, Point c2, Point p3, double t) {
    const double u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
}

Point quadAt(Point p0, Point c, Point p2, double t) {
    const double u = 1 - t;
    return {u * u * p0.x + 2 * u * t * c.x + t * t * p2.x, u * u * p0.y + 2 * u * t * c.y + t * t * p2.y};
}

// A path as polylines: each subpath's points, with a close adding the way back to its start.
std::vector<std::vector<Point>> polylines(const Path& path) {
    std::vector<std::vector<Point>> lines;
    Point current, start;
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
            lines.push_back({e.points[0]});
            current = start = e.points[0];
            break;
        case PathElement::Type::LineTo:
            if (lines.empty()) {
                lines.push_back({current});
            }
            lines.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case PathElement::Type::QuadCurveTo:
            if (lines.empty()) {
                lines.push_back({current});
            }
            // Starts at 1 because the point at t = 0 is already the last one in the list. The cast
            // keeps the division from truncating to 0, and the last step gives t = 1, the curve's
            // exact end point.
            for (int i = 1; i <= kCurveSegments; ++i) {
                lines.back().push_back(quadAt(current, e.points[0], e.points[1], double(i) / kCurveSegments));
            }
            current = e.points[1];
            break;
        case PathElement::Type::CurveTo:
            if (lines.empty()) {
                lines.push_back({current});
            }
            for (int i = 1; i <= kCurveSegments; ++i) {
                lines.back().push_back(
                    cubicAt(current, e.points[0], e.points[1], e.points[2], double(i) / kCurveSegments));
            }
            current = e.points[2];
            break;
        case PathElement::Type::CloseSubpath:
            if (!lines.empty()) {
                // The closing edge has to be a real segment so that its length counts towards the
                // total and it can be cut like the others.
                lines.back().push_back(start);
            }
            // A drawing after a close starts again from the subpath's start.
            lines.push_back({start});
            current = start;
            break;
        }
    }
    return lines;
}

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

} // namespace

std::shared_ptr<ShapeLayer> ShapeLayer::create() {
    return std::make_shared<ShapeLayer>();
}

std::optional<Path> ShapeLayer::path() const {
    return read(&Shape::path);
}
// The string is the key announced before and after the swap. The previous path ends up in the
// parameter of write, so it is destroyed only after the lock is released.
void ShapeLayer::setPath(std::optional<Path> path) {
    write(&Shape::path, std::move(path), "path");
}
std::optional<Color> ShapeLayer::fillColor() const {
    return read(&Shape::fillColor);
}
void ShapeLayer::setFillColor(std::optional<Color> color) {
    write(&Shape::fillColor, std::move(color), "fillColor");
}
FillRule ShapeLayer::fillRule() const {
    return read(&Shape::fillRule);
}
void ShapeLayer::setFillRule(FillRule rule) {
    write(&Shape::fillRule, rule, "fillRule");
}
std::optional<Color> ShapeLayer::strokeColor() const {
    return read(&Shape::strokeColor);
}
void ShapeLayer::setStrokeColor(std::optional<Color> color) {
    write(&Shape::strokeColor, std::move(color), "strokeColor");
}
double ShapeLayer::lineWidth() const {
    return read(&Shape::lineWidth);
}
// Negative widths become 0, which drawOwnContent treats as no stroke; a non-finite width falls
// back to the default of 1.
void ShapeLayer::setLineWidth(double width) {
    write(&Shape::lineWidth, std::isfinite(width) ? std::max(0.0, width) : 1.0, "lineWidth");
}
LineCap ShapeLayer::lineCap() const {
    return read(&Shape::lineCap);
}
void ShapeLayer::setLineCap(LineCap cap) {
    write(&Shape::lineCap, cap, "lineCap");
}
LineJoin ShapeLayer::lineJoin() const {
    return read(&Shape::lineJoin);
}
void ShapeLayer::setLineJoin(LineJoin join) {
    write(&Shape::lineJoin, join, "lineJoin");
}
double ShapeLayer::miterLimit() const {
    return read(&Shape::miterLimit);
}
void ShapeLayer::setMiterLimit(double limit) {
    write(&Shape::miterLimit, std::isfinite(limit) ? std::max(0.0, limit) : 10.0, "miterLimit");
}
double ShapeLayer::lineDashPhase() const {
    return read(&Shape::lineDashPhase);
}
void ShapeLayer::setLineDashPhase(double phase) {
    write(&Shape::lineDashPhase, std::isfinite(phase) ? phase : 0.0, "lineDashPhase");
}
std::vector<double> ShapeLayer::lineDashPattern() const {
    return read(&Shape::lineDashPattern);
}
void ShapeLayer::setLineDashPattern(std::vector<double> pattern) {
    write(&Shape::lineDashPattern, std::move(pattern), "lineDashPattern");
}
double ShapeLayer::strokeStart() const {
    return read(&Shape::strokeStart);
}
// The fallbacks of this setter and setStrokeEnd are the two ends of the path, so a non-finite
// value leaves that end uncut.
void ShapeLayer::setStrokeStart(double start) {
    write(&Shape::strokeStart, clampUnit(start, 0), "strokeStart");
}
double ShapeLayer::strokeEnd() const {
    return read(&Shape::strokeEnd);
}
void ShapeLayer::setStrokeEnd(double end) {
    write(&Shape::strokeEnd, clampUnit(end, 1), "strokeEnd");
}

// Two passes over the same polylines: the first sums the length, the second emits the stretch
// between the two distances. A full range returns the path untouched, with its curves and closes;
// a cut result holds only moves and lines. An empty range or a path without length gives an empty
// path.
Path ShapeLayer::trimmed(const Path& path, double start, double end) {
    start = clampUnit(start, 0);
    end = clampUnit(end, 1);
    if (start <= 0 && end >= 1) {
        return path;
    }
    Path cut;
    if (start >= end) {
        return cut;
    }
    const std::vector<std::vector<Point>> lines = polylines(path);
    double total = 0;
    for (const auto& line : lines) {
        for (size_t i = 1; i < line.size(); ++i) {
            total += distance(line[i - 1], line[i]);
        }
    }
    if (total <= 0) {
        return cut;
    }
    // For lines (0,0) to (100,0) to (100,100) with 0.25 and 0.75, the total is 200 and the cut
    // runs from 50 to 150. The first segment gives t0 = 0.5 and t1 = 1, the second t0 = 0 and t1 =
    // 0.5, so the result is (50,0), (100,0), (100,50).
    const double from = start * total, to = end * total;
    double walked = 0;
    for (const auto& line : lines) {
        // Reset for each subpath, so that its first visible piece begins with a move and no line
        // bridges the gap from the previous subpath.
        bool drawing = false;
        for (size_t i = 1; i < line.size(); ++i) {
            const Point a = line[i - 1], b = line[i];
            const double length = distance(a, b);
            const double segStart = walked, segEnd = walked + length;
            walked = segEnd;
            // Skipping zero lengths also protects the divisions below. The walked distance is
            // advanced before this test, so skipped segments still count.
            if (length <= 0 || segEnd <= from || segStart >= to) {
                continue;
            }
            const double t0 = std::max(0.0, (from - segStart) / length);
            const double t1 = std::min(1.0, (to - segStart) / length);
            if (!drawing) {
                cut.moveTo(lerp(a, b, t0));
                drawing = true;
            }
            cut.lineTo(lerp(a, b, t1));
        }
    }
    return cut;
}

// Reads the fields directly under one lock; calling the accessors here would lock the same
// non-recursive mutex again. Only the presence of a colour counts, so a fill with zero alpha still
// answers true.
bool ShapeLayer::hasOwnContent() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return shape_.path && !shape_.path->isEmpty() && (shape_.fillColor || shape_.strokeColor);
}

void ShapeLayer::drawOwnContent(BitmapContext& context) const {
    // The lock is held only for the copy, so setters on other threads do not wait for the
    // rasterising.
    const Shape shape = [this] {
        std::lock_guard<std::mutex> lock(propertyMutex());
        return shape_;
    }();
    if (!shape.path || shape.path->isEmpty()) {
        return;
    }
    context.saveState();
    // A pattern colour is filled whatever its alpha value says. The fill comes first, so the
    // stroke lies over it.
    if (shape.fillColor && (shape.fillColor->alpha() > 0 || shape.fillColor->space() == Color::Space::Pattern)) {
        context.setFillColor(*shape.fillColor);
        context.fill(*shape.path, shape.fillRule == FillRule::EvenOdd);
    }
    if (shape.strokeColor && shape.lineWidth > 0) {
        const Path stroked = trimmed(*shape.path, shape.strokeStart, shape.strokeEnd);
        if (!stroked.isEmpty()) {
            context.setStrokeColor(*shape.strokeColor);
            context.setLineWidth(shape.lineWidth);
            context.setLineCap(shape.lineCap);
            context.setLineJoin(shape.lineJoin);
            context.setMiterLimit(shape.miterLimit);
            context.setLineDash(shape.lineDashPhase, shape.lineDashPattern);
            context.stroke(stroked);
        }
    }
    context.restoreState();
}

std::shared_ptr<Layer> ShapeLayer::makeEmptyCopy() const {
    return std::make_shared<ShapeLayer>();
}

// The cast relies on the copy being a ShapeLayer, as makeEmptyCopy creates. The two mutexes are
// locked one after the other, never together, so no lock order between the layers arises.
// Assigning the struct directly bypasses write and so announces no property changes on the copy.
void ShapeLayer::copyForPresentation(Layer& copy) const {
    Layer::copyForPresentation(copy);
    auto& target = static_cast<ShapeLayer&>(copy);
    Shape shape = [this] {
        std::lock_guard<std::mutex> lock(propertyMutex());
        return shape_;
    }();
    std::lock_guard<std::mutex> lock(target.propertyMutex());
    target.shape_ = std::move(shape);
}

} // namespace platform
