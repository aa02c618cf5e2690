#pragma once
// The map kit's flat map: coordinates projected on Web Mercator to map points, a world of 2^28 map points
// a side (256 view points at zoom 0, so that one map point is one view point at zoom 20), distances
// between map points in metres along the WGS-84 geodesic (GeographicLib), and the even-odd point-in-polygon
// test. Latitudes beyond ±85.05112878° (the projection's edge) are drawn at the edge. Any thread.

#include "platform/device/Location.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"

#include <span>

namespace platform {

struct MapPoint {
    double x = 0;
    double y = 0;

    bool operator==(const MapPoint&) const = default;
};

// Map points a side of the world.
inline constexpr double kMapPointWorldSize = 268435456.0;
// The zoom level at which a map point is one view point.
inline constexpr double kMapPointZoomLevel = 20;

MapPoint mapPointForCoordinate(LocationCoordinate2D coordinate);
LocationCoordinate2D coordinateForMapPoint(MapPoint point);
// Metres between the places of two map points along the WGS-84 geodesic.
double mapPointsDistance(MapPoint a, MapPoint b);
// Metres on the ground per map point at a latitude.
double metersPerMapPointAtLatitude(double latitude);
// Whether the point lies inside the polygon by the even-odd rule (so a point in a notch of a concave
// polygon, or in a hole drawn by a crossing outline, is outside). Fewer than three points hold nothing.
bool polygonContainsPoint(MapPoint point, std::span<const MapPoint> polygon);

// What a map view shows: the map point at its centre, its zoom level and its size in view points.
// Converts between map points and view points (y growing downwards, as map points do).
struct MapViewport {
    MapPoint center;
    double zoomLevel = 0;
    Size size;

    double pointsPerMapPoint() const;
    Point pointForMapPoint(MapPoint point) const;
    MapPoint mapPointForPoint(Point point) const;
};

} // namespace platform
