#pragma once
// A timing function: the cubic Bézier curve from (0, 0) to (1, 1) with two control points that maps an
// animation's elapsed fraction to its progress. The platform's named curves use the control points that
// CSS gives its keywords; any other curve is made from its four numbers.

#include "platform/graphics/Point.h"

#include <cstddef>
#include <string>

namespace platform {

class MediaTimingFunction {
public:
    // The platform's names of the named curves, as name() answers them.
    static const std::string kLinear;        // "linear": (0, 0), (1, 1)
    static const std::string kEaseIn;        // "easeIn": (0.42, 0), (1, 1)
    static const std::string kEaseOut;       // "easeOut": (0, 0), (0.58, 1)
    static const std::string kEaseInEaseOut; // "easeInEaseOut": (0.42, 0), (0.58, 1)
    static const std::string kDefault;       // "default": (0.25, 0.1), (0.25, 1)

    // The linear curve.
    MediaTimingFunction();
    // One of the names above; an unknown name gives the linear curve.
    static MediaTimingFunction named(const std::string& name);
    static MediaTimingFunction linear() { return named(kLinear); }
    static MediaTimingFunction easeIn() { return named(kEaseIn); }
    static MediaTimingFunction easeOut() { return named(kEaseOut); }
    static MediaTimingFunction easeInEaseOut() { return named(kEaseInEaseOut); }
    static MediaTimingFunction defaultCurve() { return named(kDefault); }
    // The curve with control points (x1, y1) and (x2, y2). The x values are clamped to 0…1 so that the
    // curve stays a function of time; numbers that are not finite count as 0.
    static MediaTimingFunction withControlPoints(double x1, double y1, double x2, double y2);

    // The curve's points: 0 is (0, 0), 1 and 2 the control points, 3 is (1, 1). Another index gives (0, 0).
    Point controlPoint(size_t index) const;
    // The name of a named curve; empty for a curve made from control points.
    const std::string& name() const { return name_; }
    // Whether the curve maps every fraction to itself (the linear name or control points on the diagonal).
    bool isLinear() const { return linear_; }

    // The progress at elapsed fraction `t` (clamped to 0…1): the y of the curve where its x is t, found by
    // Newton steps and then by bisection to within `epsilon` in x.
    double evaluate(double t, double epsilon = 1e-6) const;

    bool operator==(const MediaTimingFunction& other) const;

private:
    MediaTimingFunction(std::string name, double x1, double y1, double x2, double y2);
    double sampleX(double s) const { return ((ax_ * s + bx_) * s + cx_) * s; }
    double sampleY(double s) const { return ((ay_ * s + by_) * s + cy_) * s; }
    double sampleDerivativeX(double s) const { return (3 * ax_ * s + 2 * bx_) * s + cx_; }
    double solveX(double x, double epsilon) const;

    std::string name_;
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
    double ax_ = 0, bx_ = 0, cx_ = 0, ay_ = 0, by_ = 0, cy_ = 0;
    bool linear_ = true;
};

} // namespace platform
