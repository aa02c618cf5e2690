/*
 * Builds the outline as one run of edges and corner curves, each starting where the last ended, so
 * the order of the steps fixes the shape. Radii are used as given: nothing here reduces ones that
 * overlap.
 */
#include "engine/runtime/geometry/VLBezierPath.h"

#include "engine/runtime/utility/VLUtility.h"

#include <cmath>

namespace {

// The control points of each corner lie on the rectangle's edges at k × radius from the corner.
constexpr double kControlPointRatio = 0.44771501421928406;

} // namespace

platform::Path vl_bezierPathWithRoundedRect(const platform::Rect& rect, double topLeft, double topRight,
                                            double bottomLeft, double bottomRight) {
    platform::Path path;
    const double x = rect.origin.x;
    const double y = rect.origin.y;
    const double width = rect.size.width;
    const double height = rect.size.height;
    if (std::isnan(topLeft) || std::isnan(topRight) || std::isnan(bottomLeft) || std::isnan(bottomRight) ||
        !VLUtility::isValidPoint(rect.origin) || !VLUtility::isValidPoint(platform::Point(width, height))) {
        return path;
    }
    const double maxX = x + width;
    const double maxY = y + height;
    const double k = kControlPointRatio;

    const platform::Point start(x + topLeft, y);
    if (!VLUtility::isValidPoint(start)) {
        return path;
    }
    path.moveTo(start);
    // Failing here returns a path that already holds the move to the start, so it is not empty.
    const platform::Point topEnd(maxX - topRight, y);
    if (!VLUtility::isValidPoint(topEnd)) {
        return path;
    }
    path.lineTo(topEnd);
    if (topRight > 0) {
        // For a radius of 10 and a top-right corner at (100, 0), the curve leaves (90, 0), has
        // control points near (95.52, 0) and (100, 4.48), and ends at (100, 10).
        path.curveTo({maxX - topRight * k, y}, {maxX, y + topRight * k}, {maxX, y + topRight});
    }
    path.lineTo({maxX, maxY - bottomRight});
    if (bottomRight > 0) {
        path.curveTo({maxX, maxY - bottomRight * k}, {maxX - bottomRight * k, maxY}, {maxX - bottomRight, maxY});
    }
    path.lineTo({x + bottomLeft, maxY});
    if (bottomLeft > 0) {
        path.curveTo({x + bottomLeft * k, maxY}, {x, maxY - bottomLeft * k}, {x, maxY - bottomLeft});
    }
    // With a zero top-left radius this line already ends at the start point; otherwise the last
    // curve leads back to it.
    path.lineTo({x, y + topLeft});
    if (topLeft > 0) {
        path.curveTo({x, y + topLeft * k}, {x + topLeft * k, y}, {x + topLeft, y});
    }
    return path;
}
