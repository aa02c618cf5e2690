/*
 * Keeps the polygon under its own type beside the base's MapOverlay pointer, so that draw()
 * reaches its points without a cast. Both pointers are set together at construction.
 */
#pragma once
// Draws a polygon: its fill, then its outline.

#include "platform/device/OverlayRenderer.h"
#include "platform/device/Polygon.h"

#include <memory>

namespace platform {

class PolygonRenderer : public OverlayRenderer {
public:
    static std::shared_ptr<PolygonRenderer> make(std::shared_ptr<Polygon> polygon);
    explicit PolygonRenderer(std::shared_ptr<Polygon> polygon);

    const std::shared_ptr<Polygon>& polygon() const { return polygon_; }

    void draw(BitmapContext& context, const MapViewport& viewport) const override;

private:
    std::shared_ptr<Polygon> polygon_;
};

} // namespace platform
