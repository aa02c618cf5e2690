/*
 * Creates polygons under shared ownership through the constructor inherited from MapMultiPoint.
 */
#include "platform/device/Polygon.h"

namespace platform {

std::shared_ptr<Polygon> Polygon::make(const std::vector<LocationCoordinate2D>& coordinates) {
    return std::make_shared<Polygon>(coordinates);
}

} // namespace platform
