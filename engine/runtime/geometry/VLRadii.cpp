/*
 * Tests and scales the four radii in place. A radius of 0.001 or less counts as square, yet
 * equality has no tolerance, so 5 and 5.0001 differ.
 */
#include "engine/runtime/geometry/VLRadii.h"

namespace {

constexpr double kRadiusThreshold = 0.001;

} // namespace

bool VLRadii::hasBorderRadius() const {
    return topLeft > kRadiusThreshold || topRight > kRadiusThreshold || bottomLeft > kRadiusThreshold ||
           bottomRight > kRadiusThreshold;
}

bool VLRadii::radiusesAreEqual() const {
    return topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight;
}

void VLRadii::scale(float factor) {
    if (factor == 1.0f) {
        return;
    }
    topLeft *= factor;
    topRight *= factor;
    bottomLeft *= factor;
    bottomRight *= factor;
}
