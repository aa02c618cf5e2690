/*
 * Creates polylines under shared ownership through the constructor inherited from MapMultiPoint.
 */
#include "platform/device/Polyline.h"

namespace platform {

std::shared_ptr<Polyline> Polyline::make(const std::vector<LocationCoordinate2D>& coordinates) {
    return std::make_shared<Polyline>(coordinates);
}

} // namespace platform
