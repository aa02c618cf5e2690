#pragma once
// An open line through its points, in order.

#include "platform/device/MapMultiPoint.h"

#include <memory>
#include <vector>

namespace platform {

class Polyline : public MapMultiPoint {
public:
    static std::shared_ptr<Polyline> make(const std::vector<LocationCoordinate2D>& coordinates);
    using MapMultiPoint::MapMultiPoint;
};

} // namespace platform
