/*
 * Creates point annotations under shared ownership, with their fields at their defaults.
 */
#include "platform/device/PointAnnotation.h"

namespace platform {

std::shared_ptr<PointAnnotation> PointAnnotation::make() {
    return std::make_shared<PointAnnotation>();
}

} // namespace platform
