/*
 * Projects a polyline's points through the viewport into one open path and has the base class's
 * paint() stroke it, with a texture if one is set.
 */
#include "platform/device/PolylineRenderer.h"

namespace platform {

std::shared_ptr<PolylineRenderer> PolylineRenderer::make(std::shared_ptr<Polyline> polyline) {
    return std::make_shared<PolylineRenderer>(std::move(polyline));
}

PolylineRenderer::PolylineRenderer(std::shared_ptr<Polyline> polyline)
    : OverlayRenderer(polyline), polyline_(std::move(polyline)) {}

void PolylineRenderer::draw(BitmapContext& context, const MapViewport& viewport) const {
    // A single point makes no segment, so at least two are needed.
    if (!polyline_ || polyline_->pointCount() < 2) {
        return;
    }
    Path path;
    bool first = true;
    for (const MapPoint& point : polyline_->points()) {
        const Point at = viewport.pointForMapPoint(point);
        first ? path.moveTo(at) : path.lineTo(at);
        first = false;
    }
    std::optional<Color> texture;
    if (strokeImage_) {
        texture = Color::pattern(strokeImage_);
    }
    // Passing false for closed means a fill colour set on this renderer has no effect.
    paint(context, path, false, texture);
}

} // namespace platform
