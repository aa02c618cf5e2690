/*
 * Paints one shaped run in layers: background, then glyphs, then underline and strikethrough, so
 * the decorations lie over the glyphs. Positions come in as a left edge and a baseline with y
 * growing downwards, while Pango's metrics count upwards from the baseline and are therefore
 * subtracted. An outer save and restore keeps source changes from reaching the caller.
 */
#include "platform/graphics/internal/TextDrawing.h"

#include "platform/graphics/internal/CairoAccess.h"

#include <pango/pangocairo.h>

namespace platform::internal {
namespace {

// A line of the decoration's style: `top` is the top of a single line, below the baseline when positive.
void decorate(cairo_t* cr, int style, double x, double width, double top, double thickness) {
    if (style == 0 || thickness <= 0) {
        return;
    }
    // Style 9 is a double line with a gap of one thickness: top 2 and thickness 1 fill 2 to 3 and
    // 4 to 5. Style 2 is one bar of twice the thickness, and other non-zero styles give a single
    // bar.
    if (style == 9) {
        cairo_rectangle(cr, x, top, width, thickness);
        cairo_rectangle(cr, x, top + 2 * thickness, width, thickness);
    } else {
        cairo_rectangle(cr, x, top, width, style == 2 ? 2 * thickness : thickness);
    }
    cairo_fill(cr);
}

} // namespace

void drawGlyphRun(BitmapContext& context, const char* text, PangoGlyphItem* run, double x, double baseline,
                  double width, double ascent, double descent, const TextRunStyle& style) {
    cairo_t* cr = cairoContext(context);
    cairo_save(cr);
    if (style.background) {
        setCairoSource(context, *style.background);
        cairo_rectangle(cr, x, baseline - ascent, width, ascent + descent);
        cairo_fill(cr);
    }
    if (!style.isAttachment) {
        setCairoSource(context, style.foreground);
        // This inner save confines the move and the skew to the glyphs; the decorations below use
        // the unshifted coordinates.
        cairo_save(cr);
        cairo_translate(cr, x, baseline);
        if (style.slant != 0) {
            // The skew leans glyphs to the right: points above the baseline (negative y) move right.
            cairo_matrix_t skew;
            // x becomes x - slant * y: with slant 0.2, a point 10 above the baseline moves right
            // by 2, and the baseline itself stays put.
            cairo_matrix_init(&skew, 1, 0, -style.slant, 1, 0, 0);
            cairo_transform(cr, &skew);
        }
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_glyph_item(cr, text, run);
        cairo_restore(cr);
    }
    // Attachments reach this step too, so their decorations are still drawn; a run without a font
    // has no metrics to place them by.
    if ((style.underlineStyle != 0 || style.strikethroughStyle != 0) && run->item->analysis.font) {
        PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
        // A double, so that dividing the integer metrics keeps fractions of a point.
        double scale = PANGO_SCALE;
        if (style.underlineStyle != 0) {
            setCairoSource(context, style.underlineColor.value_or(style.foreground));
            double thickness = pango_font_metrics_get_underline_thickness(metrics) / scale;
            decorate(cr, style.underlineStyle, x, width,
                     baseline - pango_font_metrics_get_underline_position(metrics) / scale, thickness);
        }
        if (style.strikethroughStyle != 0) {
            setCairoSource(context, style.strikethroughColor.value_or(style.foreground));
            double thickness = pango_font_metrics_get_strikethrough_thickness(metrics) / scale;
            decorate(cr, style.strikethroughStyle, x, width,
                     baseline - pango_font_metrics_get_strikethrough_position(metrics) / scale - thickness / 2,
                     thickness);
        }
        pango_font_metrics_unref(metrics);
    }
    cairo_restore(cr);
}

} // namespace platform::internal
