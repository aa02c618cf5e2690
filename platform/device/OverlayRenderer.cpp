/*
 * Turns a renderer's stroke and fill properties into drawing calls for a path its subclass has
 * already built. The fill goes down first and the stroke over it, inside one saved graphics state,
 * so no setting reaches the next overlay.
 */
#include "platform/device/OverlayRenderer.h"

namespace platform {

void OverlayRenderer::paint(BitmapContext& context, const Path& path, bool closed,
                            const std::optional<Color>& strokeOverride) const {
    context.saveState();
    if (closed && fillColor_) {
        context.setFillColor(*fillColor_);
        context.fill(path, true);
    }
    const std::optional<Color>& stroke = strokeOverride ? strokeOverride : strokeColor_;
    // A stroke override still needs a width above 0, and the width is 0 until setLineWidth() is
    // called.
    if (stroke && lineWidth_ > 0) {
        context.setStrokeColor(*stroke);
        context.setLineWidth(lineWidth_);
        context.setLineJoin(LineJoin::Round);
        switch (lineDashType_) {
        case LineDashType::None:
            context.setLineCap(lineCapType_ == LineCapType::Round    ? LineCap::Round
                               : lineCapType_ == LineCapType::Square ? LineCap::Square
                                                                     : LineCap::Butt);
            break;
        case LineDashType::Square:
            context.setLineCap(LineCap::Butt);
            // A line width of 3 gives dashes of 12 and gaps of 6.
            context.setLineDash(0, {4 * lineWidth_, 2 * lineWidth_});
            break;
        case LineDashType::Dot:
            // Dashes of no length with round caps draw as dots.
            context.setLineCap(LineCap::Round);
            context.setLineDash(0, {0, 2 * lineWidth_});
            break;
        }
        context.stroke(path);
    }
    context.restoreState();
}

} // namespace platform
