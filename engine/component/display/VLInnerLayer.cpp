/*
 * Draws an inset shadow by filling a large area around the rounded box while drawing is clipped to
 * the box, so that what shows inside is the shadow cast by that fill. The four shadow settings are
 * held as keyed values of the layer and not in fields of this class, and the accessors read and
 * write them by key. The same keys decide that a change needs a redraw and that it gets an
 * animation, and drawInContext takes the settings back through the accessors.
 */
#include "engine/component/display/VLInnerLayer.h"

#include "platform/graphics/Path.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/LayerKeyPath.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

namespace {

bool isShadowKey(const std::string& key) {
    return key == VLInnerLayer::kBoxShadowRadius || key == VLInnerLayer::kBoxShadowColor ||
           key == VLInnerLayer::kBoxShadowOffset || key == VLInnerLayer::kBoxShadowOpacity;
}

} // namespace

double VLInnerLayer::boxShadowRadius() const {
    return valueAs<double>(kBoxShadowRadius).value_or(0);
}

void VLInnerLayer::setBoxShadowRadius(double radius) {
    setValue(kBoxShadowRadius, radius);
}

std::optional<platform::Color> VLInnerLayer::boxShadowColor() const {
    return valueAs<platform::Color>(kBoxShadowColor);
}

// No colour is written as an empty std::any and not as a clear colour; drawInContext paints
// nothing when there is no colour.
void VLInnerLayer::setBoxShadowColor(const std::optional<platform::Color>& color) {
    setValue(kBoxShadowColor, color ? std::any(*color) : std::any());
}

platform::Size VLInnerLayer::boxShadowOffset() const {
    return valueAs<platform::Size>(kBoxShadowOffset).value_or(platform::Size{0, 0});
}

void VLInnerLayer::setBoxShadowOffset(platform::Size offset) {
    setValue(kBoxShadowOffset, offset);
}

// An opacity that was never set reads as 0, and drawInContext multiplies the alpha by it, so a
// colour alone shows no shadow.
double VLInnerLayer::boxShadowOpacity() const {
    return valueAs<double>(kBoxShadowOpacity).value_or(0);
}

void VLInnerLayer::setBoxShadowOpacity(double opacity) {
    setValue(kBoxShadowOpacity, opacity);
}

bool VLInnerLayer::needsDisplayForKey(const std::string& key) const {
    return isShadowKey(key) || platform::GradientLayer::needsDisplayForKey(key);
}

std::shared_ptr<platform::Animation> VLInnerLayer::actionForKey(const std::string& key) {
    if (!isShadowKey(key)) {
        return platform::GradientLayer::actionForKey(key);
    }
    // The change animates from what is on screen, so a colour change in the middle of another one
    // continues from the colour shown.
    std::optional<platform::AnimationValue> from = platform::LayerKeyPath::read(*presentation(), key);
    if (!from) {
        return nullptr;
    }
    auto animation = platform::BasicAnimation::create(key);
    animation->setFromValue(std::move(from));
    animation->setDuration(platform::Transaction::animationDuration());
    animation->setTimingFunction(platform::Transaction::animationTimingFunction());
    return animation;
}

void VLInnerLayer::drawInContext(platform::BitmapContext& context) {
    double radius = cornerRadius();
    platform::Rect rect = bounds();
    // The shadow starts at the inner edge of the border. A 100 by 60 box with border 2 and corner
    // radius 8 gives a 96 by 56 rectangle with radius 6; a radius of 1 would stop at 0 and not go
    // negative.
    if (const double border = borderWidth(); border != 0) {
        rect = rect.insetBy(border, border);
        radius = std::max(radius - border, 0.0);
    }
    const std::optional<platform::Color> color = boxShadowColor();
    if (!color) {
        return;
    }
    // Three colour channels and alpha, or grey and alpha widened to three channels; other kinds (a
    // pattern) are read through their red, green, blue and alpha as the colour gives them.
    const std::array<double, 4> rgba = color->rgba();
    // The opacity scales the colour's own alpha: alpha 0.5 with opacity 0.4 draws at 0.2.
    const platform::Color fill = platform::Color::deviceRGB(rgba[0], rgba[1], rgba[2], rgba[3] * boxShadowOpacity());

    context.setShouldAntialias(true);
    context.setInterpolationQuality(platform::InterpolationQuality::High);
    const platform::Path rounded = platform::Path::roundedRect(rect, radius);
    // The clip must come before the fill: it hides the band itself, which lies outside the box,
    // and leaves only what falls inside.
    context.clipToPath(rounded);

    platform::Path band;
    // Three times the box in each direction, centred on it. For a 96 by 56 box at (2, 2) the outer
    // rectangle starts at (-94, -54) and measures 288 by 168.
    band.addRect(platform::Rect{{rect.origin.x - rect.size.width, rect.origin.y - rect.size.height},
                                {rect.size.width * 3, rect.size.height * 3}});
    band.append(rounded);
    band.close();

    context.setFillColor(fill);
    context.setShadow(boxShadowOffset(), boxShadowRadius(), fill);
    context.fill(band, true);
}

std::shared_ptr<platform::Layer> VLInnerLayer::makeEmptyCopy() const {
    return std::make_shared<VLInnerLayer>();
}
