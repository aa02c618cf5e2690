#pragma once
// Draws a circle: its fill, then its outline. The radius in metres is measured on the map at the centre's
// latitude.

#include "platform/device/Circle.h"
#include "platform/device/OverlayRenderer.h"

#include <memory>

namespace platform {

class CircleRenderer : public OverlayRenderer {
public:
    static std::shared_ptr<CircleRenderer> make(std::shared_ptr<Circle> circle);
    explicit CircleRenderer(std::shared_ptr<Circle> circle);

    const std::shared_ptr<Circle>& circle() const { return circle_; }

    void draw(BitmapContext& context, const MapViewport& viewport) const override;

private:
    std::shared_ptr<Circle> circle_;
};

} // namespace platform
