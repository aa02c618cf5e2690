#pragma once
// A closed area whose outline runs through its points, in order (filled by the even-odd rule).

#include "platform/device/MapMultiPoint.h"

#include <memory>
#include <vector>

namespace platform {

class Polygon : public MapMultiPoint {
public:
    static std::shared_ptr<Polygon> make(const std::vector<LocationCoordinate2D>& coordinates);
    using MapMultiPoint::MapMultiPoint;
};

} // namespace platform
