/*
 * Makes a circle under shared ownership, keeping centre and radius as given.
 */
#include "platform/device/Circle.h"

namespace platform {

std::shared_ptr<Circle> Circle::make(LocationCoordinate2D center, double radius) {
    return std::make_shared<Circle>(center, radius);
}

} // namespace platform
