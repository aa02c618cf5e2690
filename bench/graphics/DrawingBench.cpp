// Drawing figures: (2) a scene of 1,000 boxes with four radii, per-side borders and a blurred shadow on a
// 375×812-point bitmap at scale 3, drawn through BitmapContext against the same scene in direct Cairo
// calls with the same blur; (3) the blur of a 390×250-pixel alpha mask at blur 20.
#include "bench/graphics/GraphicsBench.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ShadowBlur.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zevbench {
namespace {

using namespace platform;

// Times two drawing jobs and registers each as a section of the benchmark. The box scene is built
// once and then drawn by two routes, the platform's context and direct Cairo calls. Both take
// their border strokes from sidePath, which passes each step to callables, so the stroke geometry
// is the same for both. The mask section times the blur alone on a plain rectangle.
constexpr double kWidth = 375, kHeight = 812, kScale = 3;
constexpr int kBoxes = 1000;
constexpr double kShadowBlur = 6, kShadowDy = 2;

struct Box {
    double x, y, w, h;
    double tl, tr, bl, br;
    // Whole numbers from 0 to 3. A 0 means the side has no border, which also makes the
    // neighbouring strokes run through the whole of the shared corner.
    double widths[4]; // top, left, bottom, right
    double colours[4][3];
    double background[3];
};

// The fixed seed gives the same scene on every run. All values come from one sequence, so adding,
// dropping or reordering a call of next changes everything drawn after it.
std::vector<Box> makeScene() {
    std::vector<Box> boxes;
    uint32_t seed = 7;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int i = 0; i < kBoxes; ++i) {
        Box b;
        b.w = next(40, 110);
        b.h = next(30, 80);
        // The size must be drawn first, because the range for the position shrinks by it to keep
        // the box inside the bitmap. A box 100 wide gets an x of at most 275.
        b.x = next(0, kWidth - b.w);
        b.y = next(0, kHeight - b.h);
        b.tl = next(0, 16);
        b.tr = next(0, 16);
        b.bl = next(0, 16);
        b.br = next(0, 16);
        for (int s = 0; s < 4; ++s) {
            b.widths[s] = std::floor(next(0, 3.99));
            for (int c = 0; c < 3; ++c) {
                b.colours[s][c] = next(0, 1);
            }
        }
        for (int c = 0; c < 3; ++c) {
            b.background[c] = next(0, 1);
        }
        boxes.push_back(b);
    }
    return boxes;
}

// The four sides' strokes of the box drawing: per side, its arcs and straight part, with the flags of the
// platform's context call (1 towards falling angles).
template <typename Arc, typename Move, typename Line>
void sidePath(int side, const Box& b, Arc arc, Move move, Line line) {
    // A stroke is centred on its path, so the path lies half the border's width inside the box.
    // With a corner radius of 10 and a width of 2, the arc has radius 9 and the straight part lies
    // at 1, so the stroke covers 0 to 2.
    const double W = b.w, H = b.h, w = b.widths[side];
    const bool top = b.widths[0] > 0, left = b.widths[1] > 0, bottom = b.widths[2] > 0, right = b.widths[3] > 0;
    switch (side) {
    case 0:
        // Angles grow clockwise on screen because y points down, so -pi/2 is the top of a corner.
        // If the right side has a border too, this arc covers only the half from -45 to -90
        // degrees and the right side's stroke covers the rest; otherwise it starts at 0 and takes
        // the whole corner.
        arc(W - b.tr, b.tr, b.tr - w / 2, right ? -M_PI / 4 : 0, -M_PI / 2, 1);
        move(W - b.tr, w / 2);
        line(b.tl, w / 2);
        arc(b.tl, b.tl, b.tl - w / 2, -M_PI / 2, left ? -3 * M_PI / 4 : -M_PI, 1);
        break;
    case 1:
        // This arc runs away from the straight part, from the left edge up into the corner, so the
        // move goes back to the arc's start, not its end.
        arc(b.tl, b.tl, b.tl - w / 2, -M_PI, top ? -3 * M_PI / 4 : -M_PI / 2, 0);
        move(w / 2, b.tl);
        line(w / 2, H - b.bl);
        arc(b.bl, H - b.bl, b.bl - w / 2, M_PI, bottom ? 3 * M_PI / 4 : M_PI / 2, 1);
        break;
    case 2:
        arc(b.bl, H - b.bl, b.bl - w / 2, left ? 3 * M_PI / 4 : M_PI, M_PI / 2, 1);
        move(b.bl, H - w / 2);
        line(W - b.br, H - w / 2);
        arc(W - b.br, H - b.br, b.br - w / 2, M_PI / 2, right ? M_PI / 4 : 0, 1);
        break;
    default:
        arc(W - b.br, H - b.br, b.br - w / 2, bottom ? M_PI / 4 : M_PI / 2, 0, 1);
        move(W - w / 2, H - b.br);
        line(W - w / 2, b.tr);
        arc(W - b.tr, b.tr, b.tr - w / 2, 0, top ? -M_PI / 4 : -M_PI / 2, 1);
        break;
    }
}

void drawWithContext(const std::vector<Box>& boxes) {
    auto context = BitmapContext::create(Size(kWidth, kHeight), kScale);
    const Color shadow = Color::deviceRGB(0, 0, 0, 0.3);
    for (const Box& b : boxes) {
        context->saveState();
        context->translate(b.x, b.y);
        context->setShadow(Size(0, kShadowDy), kShadowBlur, shadow);
        context->setFillColor(Color::deviceRGB(b.background[0], b.background[1], b.background[2], 1));
        context->fill(Path::roundedRect(Rect(0, 0, b.w, b.h), b.tl, b.tr, b.bl, b.br));
        // Cleared before the borders, or each stroke would cast a shadow of its own.
        context->clearShadow();
        for (int side = 0; side < 4; ++side) {
            if (b.widths[side] <= 0) {
                continue;
            }
            context->setLineWidth(b.widths[side]);
            context->setStrokeColor(Color::deviceRGB(b.colours[side][0], b.colours[side][1], b.colours[side][2], 1));
            sidePath(
                side, b,
                [&](double x, double y, double r, double a0, double a1, int flag) {
                    context->addArc(x, y, r, a0, a1, flag);
                },
                [&](double x, double y) { context->moveTo(x, y); }, [&](double x, double y) { context->lineTo(x, y); });
            context->strokePath();
        }
        context->restoreState();
    }
}

void roundedRectPath(cairo_t* cr, const Box& b) {
    // Distance of a curve's control point from the corner, as a share of the radius, that brings
    // the curve close to a quarter circle. A radius of 10 puts the point about 4.48 from the
    // corner.
    const double k = 1 - 0.5522847498307936;
    const double maxX = b.w, maxY = b.h;
    cairo_move_to(cr, b.tl, 0);
    cairo_line_to(cr, maxX - b.tr, 0);
    cairo_curve_to(cr, maxX - b.tr * k, 0, maxX, b.tr * k, maxX, b.tr);
    cairo_line_to(cr, maxX, maxY - b.br);
    cairo_curve_to(cr, maxX, maxY - b.br * k, maxX - b.br * k, maxY, maxX - b.br, maxY);
    cairo_line_to(cr, b.bl, maxY);
    cairo_curve_to(cr, b.bl * k, maxY, 0, maxY - b.bl * k, 0, maxY - b.bl);
    cairo_line_to(cr, 0, b.tl);
    cairo_curve_to(cr, 0, b.tl * k, b.tl * k, 0, b.tl, 0);
    cairo_close_path(cr);
}

void drawWithCairo(const std::vector<Box>& boxes) {
    const int pw = static_cast<int>(kWidth * kScale), ph = static_cast<int>(kHeight * kScale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    const double blurPixels = kShadowBlur * kScale;
    const int margin = shadowBlurMargin(blurPixels);
    for (const Box& b : boxes) {
        cairo_save(cr);
        cairo_translate(cr, b.x, b.y);
        // The shadow: the box's coverage in an A8 mask, blurred, painted at the offset.
        const int x0 = static_cast<int>(std::floor(b.x * kScale)) - margin;
        // Rounding down puts the mask on a whole pixel, and the margin leaves room for the blur to
        // spread. A box at 10.5 points starts at pixel 31.5, so its mask starts at 31 less the
        // margin, and the translation below keeps the remaining half pixel.
        const int y0 = static_cast<int>(std::floor(b.y * kScale)) - margin;
        const int mw = static_cast<int>(std::ceil(b.w * kScale)) + 2 * margin + 2;
        const int mh = static_cast<int>(std::ceil(b.h * kScale)) + 2 * margin + 2;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
        cairo_t* mcr = cairo_create(mask);
        cairo_translate(mcr, b.x * kScale - x0, b.y * kScale - y0);
        cairo_scale(mcr, kScale, kScale);
        roundedRectPath(mcr, b);
        cairo_fill(mcr);
        cairo_destroy(mcr);
        // Cairo must finish its own drawing before the pixels are changed directly, and must be
        // told of the change afterwards by marking the surface dirty.
        cairo_surface_flush(mask);
        blurAlphaMask(cairo_image_surface_get_data(mask), mw, mh,
                      static_cast<size_t>(cairo_image_surface_get_stride(mask)), blurPixels);
        cairo_surface_mark_dirty(mask);
        cairo_save(cr);
        // The mask is already in pixels, so neither the scale nor the box's translation may apply
        // to it. The shadow's offset is therefore scaled by hand, to 6 pixels.
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_mask_surface(cr, mask, x0, y0 + kShadowDy * kScale);
        cairo_restore(cr);
        cairo_surface_destroy(mask);

        roundedRectPath(cr, b);
        cairo_set_source_rgb(cr, b.background[0], b.background[1], b.background[2]);
        cairo_fill(cr);
        for (int side = 0; side < 4; ++side) {
            if (b.widths[side] <= 0) {
                continue;
            }
            cairo_set_line_width(cr, b.widths[side]);
            cairo_set_source_rgb(cr, b.colours[side][0], b.colours[side][1], b.colours[side][2]);
            sidePath(
                side, b,
                [&](double x, double y, double r, double a0, double a1, int flag) {
                    // A border wider than twice the radius would make this negative: radius 1 and
                    // width 3 give -0.5.
                    r = std::max(0.0, r);
                    if (flag) {
                        cairo_arc_negative(cr, x, y, r, a0, a1);
                    } else {
                        cairo_arc(cr, x, y, r, a0, a1);
                    }
                },
                [&](double x, double y) { cairo_move_to(cr, x, y); },
                [&](double x, double y) { cairo_line_to(cr, x, y); });
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

Figures boxScene() {
    const std::vector<Box> boxes = makeScene();
    drawWithContext(boxes); // warm-up
    drawWithCairo(boxes);
    std::vector<double> ours, cairo;
    for (int round = 0; round < 5; ++round) {
        ours.push_back(timeOnce([&] { drawWithContext(boxes); }));
        cairo.push_back(timeOnce([&] { drawWithCairo(boxes); }));
    }
    const double o = median(ours), c = median(cairo);
    // The times are in seconds, hence the factor 1000. The ratio is Cairo's time over the
    // context's: 30 ms against 20 ms gives 1.5, so above 1 the context is faster.
    return {{"boxes_context_ms", o * 1000, false}, {"boxes_cairo_ms", c * 1000, false}, {"draw_vs_cairo", c / o}};
}

Figures maskBlur() {
    Bitmap source(390, 250, PixelFormat::A8);
    for (int y = 60; y < 190; ++y) {
        std::memset(source.row(y) + 60, 255, 270);
    }
    std::vector<double> times;
    for (int run = 0; run < 61; ++run) {
        // The mask is set up from source before the timed call, so the figure covers the blur
        // alone.
        Bitmap mask = source;
        times.push_back(timeOnce([&] { blurAlphaMask(mask, 20); }));
    }
    return {{"shadow_blur_ms", median(times) * 1000}};
}

// The text sections come first (order 10); the drawing figures close the output.
const GraphicsBenchSection boxes(20, "boxes against direct Cairo", boxScene);
const GraphicsBenchSection blur(30, "shadow blur", maskBlur);

} // namespace
} // namespace zevbench
