/*
 * Converts between coordinates, map points and view points, and measures on the result. The
 * projection first yields fractions of the world, 0 to 1 from west to east and from north to
 * south, then scales them by the world's size. The viewport adds a shift and a zoom scale on top.
 */
#include "platform/device/MapGeometry.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

// At this latitude the projected y reaches the world's edge; clamping to it also keeps the
// logarithm finite at the poles.
constexpr double kMaxLatitude = 85.05112877980659;
// The WGS-84 equatorial radius, which the projection's scale is measured on.
constexpr double kEquatorialRadius = 6378137.0;

} // namespace

// Latitude 0, longitude 0 gives x = y = 0.5, so 134217728 each. Longitude is not wrapped: 190
// lands past the right edge.
MapPoint mapPointForCoordinate(LocationCoordinate2D coordinate) {
    const double latitude = std::clamp(coordinate.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    const double x = (coordinate.longitude + 180) / 360;
    const double y = 0.5 - std::log(std::tan(std::numbers::pi / 4 + latitude / 2)) / (2 * std::numbers::pi);
    return {x * kMapPointWorldSize, y * kMapPointWorldSize};
}

LocationCoordinate2D coordinateForMapPoint(MapPoint point) {
    const double x = point.x / kMapPointWorldSize;
    const double y = point.y / kMapPointWorldSize;
    const double latitude = std::atan(std::sinh((0.5 - y) * 2 * std::numbers::pi)) * 180 / std::numbers::pi;
    return {latitude, x * 360 - 180};
}

// Goes back to coordinates because Mercator stretches lengths away from the equator, so flat
// distances would be wrong.
double mapPointsDistance(MapPoint a, MapPoint b) {
    const LocationCoordinate2D from = coordinateForMapPoint(a);
    const LocationCoordinate2D to = coordinateForMapPoint(b);
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres);
    return metres;
}

// About 0.149 m at the equator and half that at 60 degrees, where the cosine is 0.5.
double metersPerMapPointAtLatitude(double latitude) {
    const double clamped = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    return 2 * std::numbers::pi * kEquatorialRadius * std::cos(clamped) / kMapPointWorldSize;
}

bool polygonContainsPoint(MapPoint point, std::span<const MapPoint> polygon) {
    if (polygon.size() < 3) {
        return false;
    }
    bool inside = false;
    // j trails i by one and starts at the last vertex, which closes the outline.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const MapPoint& a = polygon[i];
        // A horizontal edge fails the first test, so the division never sees a zero height. For
        // the square (0,0) to (4,4) and the point (1,2), only the edge at x = 4 lies to the right:
        // one flip, inside.
        const MapPoint& b = polygon[j];
        // Each edge that the horizontal ray to the right of the point crosses flips the answer.
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

double MapViewport::pointsPerMapPoint() const {
    // Each zoom level doubles the scale: zoom 18 gives 0.25 view points per map point.
    return std::exp2(zoomLevel - kMapPointZoomLevel);
}

Point MapViewport::pointForMapPoint(MapPoint point) const {
    const double scale = pointsPerMapPoint();
    return {size.width / 2 + (point.x - center.x) * scale, size.height / 2 + (point.y - center.y) * scale};
}

MapPoint MapViewport::mapPointForPoint(Point point) const {
    const double scale = pointsPerMapPoint();
    return {center.x + (point.x - size.width / 2) / scale, center.y + (point.y - size.height / 2) / scale};
}

} // namespace platform
