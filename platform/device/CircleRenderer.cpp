/*
 * Draws a circle overlay by converting its centre and ground radius to view points and painting an
 * oval.
 */
#include "platform/device/CircleRenderer.h"

namespace platform {

std::shared_ptr<CircleRenderer> CircleRenderer::make(std::shared_ptr<Circle> circle) {
    return std::make_shared<CircleRenderer>(std::move(circle));
}

CircleRenderer::CircleRenderer(std::shared_ptr<Circle> circle) : OverlayRenderer(circle), circle_(std::move(circle)) {}

void CircleRenderer::draw(BitmapContext& context, const MapViewport& viewport) const {
    // Written as a negated comparison so that a NaN radius is skipped too.
    if (!circle_ || !(circle_->radius() > 0)) {
        return;
    }
    const LocationCoordinate2D center = circle_->coordinate();
    const Point at = viewport.pointForMapPoint(mapPointForCoordinate(center));
    // Metres become map points, then view points: 100 m at 0.5 m per map point and 0.1 points per
    // map point gives 20.
    const double radius =
        circle_->radius() / metersPerMapPointAtLatitude(center.latitude) * viewport.pointsPerMapPoint();
    paint(context, Path::oval(Rect(at.x - radius, at.y - radius, 2 * radius, 2 * radius)), true);
}

} // namespace platform
