/*
 * Answers the latest fix's coordinate, or a default-constructed one without a fix.
 */
#include "platform/device/MapUserLocation.h"

namespace platform {

LocationCoordinate2D MapUserLocation::coordinate() const {
    return location_ ? location_->coordinate : LocationCoordinate2D();
}

} // namespace platform
