/*
 * Converts the coordinates to map points once, at construction, keeping their order and any
 * duplicates.
 */
#include "platform/device/MapMultiPoint.h"

namespace platform {

MapMultiPoint::MapMultiPoint(const std::vector<LocationCoordinate2D>& coordinates) {
    points_.reserve(coordinates.size());
    for (const LocationCoordinate2D& coordinate : coordinates) {
        points_.push_back(mapPointForCoordinate(coordinate));
    }
}

} // namespace platform
