#pragma once
// A parsed box shadow of a page style: an optional inset keyword, two offsets, a blur radius and a
// colour. An outer shadow becomes the shadow of the component view's layer; an inset one carries the
// VLInnerLayer that paints it inside the rounded box. Immutable in use: every style change parses anew.

#include "platform/graphics/Color.h"
#include "platform/graphics/Size.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLInnerLayer;

class VLBoxShadow {
public:
    VLBoxShadow() = default;

    const std::optional<platform::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<platform::Color> color) { shadowColor_ = std::move(color); }
    platform::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(platform::Size offset) { shadowOffset_ = offset; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) { shadowRadius_ = radius; }
    bool isInset() const { return isInset_; }
    void setIsInset(bool inset) { isInset_ = inset; }
    const std::shared_ptr<VLInnerLayer>& innerLayer() const { return innerLayer_; }
    void setInnerLayer(std::shared_ptr<VLInnerLayer> layer) { innerLayer_ = std::move(layer); }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; }

    // The text trimmed of white space at both ends, runs of white space made one blank, split at blanks.
    static std::vector<std::string> getBoxShadowElementsByBlank(const std::string& text);
    // None for the empty text. Lengths are page units times the scale factor ("vl" lengths are points).
    static std::shared_ptr<VLBoxShadow> getBoxShadowFromString(const std::string& text, double scaleFactor);

private:
    std::optional<platform::Color> shadowColor_;
    platform::Size shadowOffset_{0, 0};
    double shadowRadius_ = 0;
    bool isInset_ = false;
    std::shared_ptr<VLInnerLayer> innerLayer_;
    double shadowOpacity_ = 1;
};
