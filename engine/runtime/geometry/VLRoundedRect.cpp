/*
 * Fits the requested radii to the rectangle once, at construction, so readers of the radii get the
 * reduced values.
 */
#include "engine/runtime/geometry/VLRoundedRect.h"

#include <algorithm>

VLRoundedRect::VLRoundedRect(const platform::Rect& rect, double topLeft, double topRight, double bottomLeft,
                             double bottomRight)
    : rect_(rect), radii_(topLeft, topRight, bottomLeft, bottomRight) {
    // The factor is worked out from the requested radii before any of them changes.
    radii_.scale(radiiConstraintScaleFactor());
}

float VLRoundedRect::radiiConstraintScaleFactor() const {
    const double width = rect_.size.width;
    const double height = rect_.size.height;
    const VLRadii& r = radii_;
    // Each ratio is computed in double precision and compared with the factor held so far.
    float factor = 1.0f;
    double sum = r.topLeft + r.topRight;
    if (width < sum) {
        factor = static_cast<float>(std::min(width / sum, 1.0));
    }
    sum = r.bottomLeft + r.bottomRight;
    if (width < sum && width / sum < factor) {
        factor = static_cast<float>(width / sum);
    }
    sum = r.topLeft + r.bottomLeft;
    // A later side replaces the factor only with a smaller one. In a 100 by 40 rectangle with
    // radii of 30, the top and bottom fit (60), the left gives 40 / 60, and the radii become about
    // 20.
    if (height < sum && height / sum < factor) {
        factor = static_cast<float>(height / sum);
    }
    sum = r.topRight + r.bottomRight;
    if (height < sum && height / sum < factor) {
        factor = static_cast<float>(height / sum);
    }
    return factor;
}
