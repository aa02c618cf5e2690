#pragma once
// Private to the graphics library: drawing one Pango glyph run with the attributes of its text (colours,
// slant, underline, strikethrough) into a bitmap context's Cairo context.

#include "platform/graphics/Color.h"

#include <optional>

#include <pango/pango.h>

namespace platform {
class BitmapContext;
}

namespace platform::internal {

struct TextRunStyle {
    Color foreground;
    std::optional<Color> background;
    // Horizontal skew: the font's matrix and the obliqueness together.
    double slant = 0;
    int underlineStyle = 0;
    std::optional<Color> underlineColor;
    int strikethroughStyle = 0;
    std::optional<Color> strikethroughColor;
    // Attachment boxes draw nothing: their content is the caller's.
    bool isAttachment = false;
};

// Draws the run with its left edge at x on the baseline, in the context's alpha; the line's ascent and
// descent bound the background.
void drawGlyphRun(BitmapContext& context, const char* text, PangoGlyphItem* run, double x, double baseline,
                  double width, double ascent, double descent, const TextRunStyle& style);

} // namespace platform::internal
