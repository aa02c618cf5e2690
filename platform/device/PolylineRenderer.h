#pragma once
// Draws a polyline: its stroke, or a texture picture tiled along the line in place of the stroke colour.

#include "platform/device/OverlayRenderer.h"
#include "platform/device/Polyline.h"
#include "platform/graphics/Image.h"

#include <memory>

namespace platform {

class PolylineRenderer : public OverlayRenderer {
public:
    static std::shared_ptr<PolylineRenderer> make(std::shared_ptr<Polyline> polyline);
    explicit PolylineRenderer(std::shared_ptr<Polyline> polyline);

    const std::shared_ptr<Polyline>& polyline() const { return polyline_; }
    const std::shared_ptr<const Image>& strokeImage() const { return strokeImage_; }
    void setStrokeImage(std::shared_ptr<const Image> image) { strokeImage_ = std::move(image); }

    void draw(BitmapContext& context, const MapViewport& viewport) const override;

private:
    std::shared_ptr<Polyline> polyline_;
    std::shared_ptr<const Image> strokeImage_;
};

} // namespace platform
