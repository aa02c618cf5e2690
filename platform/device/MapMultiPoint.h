#pragma once
// A shape of a list of map points: the base of polylines and polygons.

#include "platform/device/Location.h"
#include "platform/device/MapGeometry.h"
#include "platform/device/MapOverlay.h"

#include <vector>

namespace platform {

class MapMultiPoint : public MapOverlay {
public:
    explicit MapMultiPoint(const std::vector<LocationCoordinate2D>& coordinates);

    const std::vector<MapPoint>& points() const { return points_; }
    size_t pointCount() const { return points_.size(); }

private:
    std::vector<MapPoint> points_;
};

} // namespace platform
