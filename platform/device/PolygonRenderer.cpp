/*
 * Projects a polygon's points through the viewport into one closed path, which the base class's
 * paint() fills and strokes.
 */
#include "platform/device/PolygonRenderer.h"

namespace platform {

std::shared_ptr<PolygonRenderer> PolygonRenderer::make(std::shared_ptr<Polygon> polygon) {
    return std::make_shared<PolygonRenderer>(std::move(polygon));
}

// The base gets a copy before the member takes the pointer by move, since bases are initialised
// before members.
PolygonRenderer::PolygonRenderer(std::shared_ptr<Polygon> polygon)
    : OverlayRenderer(polygon), polygon_(std::move(polygon)) {}

void PolygonRenderer::draw(BitmapContext& context, const MapViewport& viewport) const {
    if (!polygon_ || polygon_->pointCount() < 2) {
        return;
    }
    Path path;
    bool first = true;
    for (const MapPoint& point : polygon_->points()) {
        const Point at = viewport.pointForMapPoint(point);
        first ? path.moveTo(at) : path.lineTo(at);
        first = false;
    }
    path.close();
    paint(context, path, true);
}

} // namespace platform
