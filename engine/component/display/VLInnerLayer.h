#pragma once
// The layer that paints an inset box shadow inside a component's rounded box: a gradient layer with four
// keyed, animatable properties (blur radius, colour, offset, opacity). A change of any of them redraws
// the layer and, in an animated transaction, animates from the value on screen.

#include "platform/graphics/Color.h"
#include "platform/graphics/Size.h"
#include "platform/ui/GradientLayer.h"

#include <optional>

class VLInnerLayer : public platform::GradientLayer {
public:
    static constexpr const char* kBoxShadowRadius = "boxShadowRadius";
    static constexpr const char* kBoxShadowColor = "boxShadowColor";
    static constexpr const char* kBoxShadowOffset = "boxShadowOffset";
    static constexpr const char* kBoxShadowOpacity = "boxShadowOpacity";

    double boxShadowRadius() const;
    void setBoxShadowRadius(double radius);
    std::optional<platform::Color> boxShadowColor() const;
    void setBoxShadowColor(const std::optional<platform::Color>& color);
    platform::Size boxShadowOffset() const;
    void setBoxShadowOffset(platform::Size offset);
    double boxShadowOpacity() const;
    void setBoxShadowOpacity(double opacity);

    std::shared_ptr<platform::Animation> actionForKey(const std::string& key) override;
    void drawInContext(platform::BitmapContext& context) override;
    bool needsDisplayForKey(const std::string& key) const override;

protected:
    std::shared_ptr<platform::Layer> makeEmptyCopy() const override;
};
