// The display pipeline's costs. A page of 200 boxes of 60 × 40 points at scale 2 (per-side widths and
// colours, dotted and dashed sides, unequal radii, 50 outer and 50 inset shadows of blur 8) rendered by
// the components' display blocks and drawn by the compositor, against the same page drawn by direct
// Cairo calls (the same paths and dashes, the same A8 box blur); one inset shadow of 195 × 125 points
// with blur 10 drawn by VLInnerLayer; 1,000 asynchronous renderings on the drawing queue, half of them
// overtaken. Medians of interleaved rounds.
#include "engine/component/base/VLComponent.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/component/display/VLInnerLayer.h"
#include "engine/runtime/base/VLThreadSafeCounter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ShadowBlur.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::Value;
// cairoPage's surface size of 750 × 4,000 pixels is written out for this scale (375 × 2,000
// points), so the two must change together.
constexpr double kScale = 2;
constexpr int kBoxes = 200;
constexpr double kW = 60, kH = 40, kPi = std::numbers::pi;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Five columns 75 points apart and rows 50 points apart; i / 5 is an integer division. The last
// box, 199, lies at (307, 1955) and ends at (367, 1995), just inside the 375 × 2,000 page.
platform::Rect boxFrame(int i) {
    return platform::Rect((i % 5) * 75 + 7, (i / 5) * 50 + 5, kW, kH);
}

// cairoPage repeats these widths, colours and radii as literals, for example 0.94 for #f0 and 3 ×
// width for the dashes. A change here needs the same change there, or the two pages no longer show
// the same picture.
Value boxStyles(int i) {
    return Value::dictionary({{"borderTopWidth", 1 + i % 3},
                              {"borderLeftWidth", 2},
                              {"borderBottomWidth", 3},
                              {"borderRightWidth", i % 2},
                              {"borderTopColor", "#ff0000"},
                              {"borderLeftColor", "#00aa00"},
                              {"borderBottomColor", "#0000ff"},
                              {"borderRightColor", "#333333"},
                              {"borderTopStyle", "dotted"},
                              {"borderBottomStyle", "dashed"},
                              {"borderTopLeftRadius", 10},
                              {"borderBottomRightRadius", 6},
                              {"backgroundColor", "#f0f0f0"}});
}

std::vector<std::shared_ptr<VLComponent>> makeBoxes() {
    std::vector<std::shared_ptr<VLComponent>> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        auto box = std::make_shared<VLComponent>();
        box->initWithRef(std::to_string(i), "div", boxStyles(i), Value::dictionary(), Value::array(), nullptr);
        // The frame is assigned directly, so no layout pass is needed before the box can be
        // displayed.
        box->_assignCalculatedFrame(boxFrame(i));
        boxes.push_back(box);
    }
    return boxes;
}

// The pipeline: each box's display block, its picture on a layer, shadows on the layers, the compositor.
double pipelinePage(const std::vector<std::shared_ptr<VLComponent>>& boxes) {
    const auto start = Clock::now();
    auto root = platform::Layer::create();
    root->setFrame(platform::Rect(0, 0, 375, 2000));
    for (int i = 0; i < kBoxes; ++i) {
        const platform::Rect frame = boxFrame(i);
        // Called directly on this thread with a check that never cancels, so every box is rendered
        // in full. The bounds start at zero because the picture is relative to its own layer; the
        // layer's frame places it on the page.
        auto image = boxes[i]->displayBlock()(platform::Rect({0, 0}, frame.size), [] { return false; });
        auto layer = platform::Layer::create();
        layer->setFrame(frame);
        layer->setContents(image);
        // Remainder 0 gets an outer shadow and remainder 1 an inset one, which gives 50 of each
        // among the 200 boxes. cairoPage uses the same test.
        if (i % 4 == 0) {
            layer->setShadowColor(platform::Color::rgba(0, 0, 0, 1));
            layer->setShadowOffset({2, 2});
            layer->setShadowRadius(8);
            layer->setShadowOpacity(0.5);
            layer->setShadowPath(platform::Path::roundedRect(platform::Rect({0, 0}, frame.size), 10, 0, 0, 6));
        } else if (i % 4 == 1) {
            auto inner = std::make_shared<VLInnerLayer>();
            inner->setFrame(platform::Rect({0, 0}, frame.size));
            inner->setBoxShadowColor(platform::Color::rgba(0, 0, 0, 0.5));
            inner->setBoxShadowRadius(8);
            inner->setBoxShadowOffset({0, 0});
            inner->setBoxShadowOpacity(1);
            inner->displayIfNeeded();
            // Clips the sublayer to the box, as the clip around the inset shadow does in
            // cairoPage.
            layer->setMasksToBounds(true);
            layer->addSublayer(inner);
        }
        root->addSublayer(layer);
    }
    auto snapshot = platform::Compositor::snapshot(*root, {375, 2000}, kScale);
    (void)snapshot;
    return millisSince(start);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double tl, double tr, double bl, double br) {
    // Without a new sub-path, cairo would draw a line from the current point to the start of the
    // first arc.
    cairo_new_sub_path(cr);
    // The y axis points down, so growing angles run clockwise: top right, bottom right, bottom
    // left, top left. Cairo joins the arcs with straight lines, which become the edges. A radius
    // of 0 leaves just the corner point.
    cairo_arc(cr, x + w - tr, y + tr, tr, -kPi / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, kPi / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, kPi / 2, kPi);
    cairo_arc(cr, x + tl, y + tl, tl, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Paints the blurred A8 coverage of `shape` (drawn by the callback at the mask's origin) in a colour.
template <typename Shape>
void blurredShadow(cairo_t* page, double x, double y, double w, double h, double blur, double alpha, Shape&& shape) {
    // Works in pixels, so the blur is scaled first. The mask gets this margin on every side,
    // because the blur spreads coverage beyond the shape: a 60 × 40 box needs 120 × 80 pixels plus
    // two margins each way.
    const int margin = platform::shadowBlurMargin(blur * kScale);
    const int pw = static_cast<int>(std::ceil(w * kScale)) + 2 * margin;
    const int ph = static_cast<int>(std::ceil(h * kScale)) + 2 * margin;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, pw, ph);
    cairo_t* cr = cairo_create(mask);
    // Translating before scaling keeps the margin in pixels, while the shape itself is drawn in
    // points.
    cairo_translate(cr, margin, margin);
    cairo_scale(cr, kScale, kScale);
    shape(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before its pixels are accessed directly and the mark-dirty call after
    // they are changed; otherwise it may work with stale contents.
    cairo_surface_flush(mask);
    platform::blurAlphaMask(cairo_image_surface_get_data(mask), pw, ph, cairo_image_surface_get_stride(mask),
                            blur * kScale);
    cairo_surface_mark_dirty(mask);
    cairo_save(page);
    // The mask is already in pixels, so the page's scale must not apply again. The position is
    // converted by hand instead: x = 9 lands at pixel 18, less the margin that surrounds the
    // shape. A clip set earlier stays in force, since cairo keeps it in device space.
    cairo_identity_matrix(page);
    cairo_set_source_rgba(page, 0, 0, 0, alpha);
    cairo_mask_surface(page, mask, x * kScale - margin, y * kScale - margin);
    cairo_restore(page);
    cairo_surface_destroy(mask);
}

double cairoPage() {
    const auto start = Clock::now();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 4000);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    for (int i = 0; i < kBoxes; ++i) {
        const platform::Rect f = boxFrame(i);
        const double x = f.origin.x, y = f.origin.y;
        // Drawn before the box so that the box covers the shadow's middle. The 2 points added to x
        // and y are the shadow offset that pipelinePage sets on its layer.
        if (i % 4 == 0) {
            blurredShadow(cr, x + 2, y + 2, kW, kH, 8, 0.5,
                          [](cairo_t* m) { roundedPath(m, 0, 0, kW, kH, 10, 0, 0, 6), cairo_fill(m); });
        }
        cairo_save(cr);
        cairo_translate(cr, x, y);
        roundedPath(cr, 0, 0, kW, kH, 10, 0, 0, 6);
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_fill(cr);
        // The same widths as in boxStyles. The right side is 0 for even boxes, and those draw no
        // right border below.
        const double top = 1 + i % 3, left = 2, bottom = 3, right = i % 2;
        auto side = [&](double w, double r, double g, double b, double dash) {
            cairo_set_line_width(cr, w);
            cairo_set_source_rgb(cr, r, g, b);
            if (dash > 0) {
                const double lengths[2] = {dash, dash};
                cairo_set_dash(cr, lengths, 2, 0);
            } else {
                // The dash pattern stays set on the context between strokes, so a solid side has
                // to clear it or it would inherit the pattern of the side before.
                cairo_set_dash(cr, nullptr, 0, 0);
            }
        };
        side(top, 1, 0, 0, top);
        // The top right radius is 0, so this arc is only a point; the move that follows starts a
        // separate sub-path for the edge.
        cairo_arc_negative(cr, kW, 0, 0, right > 0 ? -kPi / 4 : 0, -kPi / 2);
        cairo_move_to(cr, kW, top / 2);
        // A stroke is centred on its path, so the path runs half a width inside the edge. For a
        // width of 3 it lies at y = 1.5, and the corner arc has radius 8.5 around (10, 10), so
        // line and arc meet at y = 1.5.
        cairo_line_to(cr, 10, top / 2);
        cairo_arc_negative(cr, 10, 10, 10 - top / 2, -kPi / 2, -3 * kPi / 4);
        cairo_stroke(cr);
        side(left, 0, 0.66, 0, 0);
        // Covers the half of the top left corner from 180° to 225°. The top side's arc ends at
        // that same 225°, so each colour takes half of the corner.
        cairo_arc(cr, 10, 10, 10 - left / 2, -kPi, -3 * kPi / 4);
        cairo_move_to(cr, left / 2, 10);
        cairo_line_to(cr, left / 2, kH);
        cairo_stroke(cr);
        side(bottom, 0, 0, 1, 3 * bottom);
        cairo_move_to(cr, 0, kH - bottom / 2);
        cairo_line_to(cr, kW - 6, kH - bottom / 2);
        // With a right border the arc stops at 45° and the right side draws the rest. Without one
        // it runs on to 0°, so the bottom side takes the whole corner.
        cairo_arc_negative(cr, kW - 6, kH - 6, 6 - bottom / 2, kPi / 2, right > 0 ? kPi / 4 : 0);
        cairo_stroke(cr);
        if (right > 0) {
            side(right, 0.2, 0.2, 0.2, 0);
            // The maximum keeps the radius from going negative should the border become wider than
            // twice the corner radius of 6. For a width of 1 the radius is 5.5, which meets the
            // line at x = 59.5.
            cairo_arc_negative(cr, kW - 6, kH - 6, std::max(0.0, 6 - right / 2), kPi / 4, 0);
            cairo_move_to(cr, kW - right / 2, kH - 6);
            cairo_line_to(cr, kW - right / 2, 0);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        // Drawn after the background and borders, since an inset shadow lies on top of them. The
        // clip keeps what the blur spreads into the box and hides the ring outside it.
        if (i % 4 == 1) {
            cairo_save(cr);
            roundedPath(cr, x, y, kW, kH, 0, 0, 0, 0);
            cairo_clip(cr);
            blurredShadow(cr, x - 8, y - 8, kW + 16, kH + 16, 8, 0.5, [](cairo_t* m) {
                // Both rectangles run in the same direction, so the default winding rule would
                // fill the hole as well. Even-odd leaves a ring 8 points wide around a 60 × 40
                // opening, and starting at x - 8, y - 8 puts that opening exactly over the box.
                cairo_set_fill_rule(m, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_rectangle(m, 0, 0, kW + 16, kH + 16);
                cairo_rectangle(m, 8, 8, kW, kH);
                cairo_fill(m);
            });
            cairo_restore(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return millisSince(start);
}

double innerShadow() {
    auto inner = std::make_shared<VLInnerLayer>();
    inner->setFrame(platform::Rect(0, 0, 195, 125));
    inner->setCornerRadius(12);
    inner->setBoxShadowColor(platform::Color::rgba(0, 0, 0, 0.6));
    inner->setBoxShadowRadius(10);
    inner->setBoxShadowOffset({0, 2});
    inner->setBoxShadowOpacity(1);
    auto context = platform::BitmapContext::create({195, 125}, kScale);
    // The layer and the 390 × 250 pixel context are set up before the clock starts, so only the
    // drawing is timed.
    const auto start = Clock::now();
    inner->drawInContext(*context);
    return millisSince(start);
}

// 1,000 renderings of 500 boxes, two requests each: the first of each pair is overtaken.
double asyncRenderMicros(const std::vector<std::shared_ptr<VLComponent>>& boxes) {
    std::atomic<int> applied{0};
    const auto start = Clock::now();
    for (int i = 0; i < 500; ++i) {
        // 500 visits to 200 boxes, so a box comes up again after 200 steps, with the same counter.
        // A later visit can therefore overtake an earlier request that is still waiting, just as
        // the second request of a pair overtakes the first.
        const auto& box = boxes[i % kBoxes];
        auto counter = box->displayCounter();
        auto block = box->displayBlock();
        const platform::Rect bounds({0, 0}, box->calculatedFrame().size);
        for (int round = 0; round < 2; ++round) {
            // Taking a new number makes every earlier request for this box stale at once; nothing
            // has to be removed from the queue.
            const int32_t number = counter->increase();
            // The counter, block, bounds and number are copied because the loop has moved on by
            // the time the block runs. The total is shared by reference so that all blocks add to
            // the same one.
            VLDisplayQueue::addBlock([=, &applied] {
                const std::function<bool()> cancelled = [counter, number] { return counter->value() != number; };
                if (cancelled()) {
                    return;
                }
                // The check is made before the work, handed to the rendering itself, and made
                // again afterwards, so a picture that became stale while it was being drawn is not
                // counted.
                if (block(bounds, cancelled) && !cancelled()) {
                    applied.fetch_add(1);
                }
            });
        }
    }
    VLDisplayQueue::displayQueue()->sync([] {});
    // Waits for a first applied picture, but for at most ten seconds from the start, so a run in
    // which nothing is applied still ends.
    while (applied.load() < 1 && millisSince(start) < 10000) {
    }
    // Wait for the queue to drain: a barrier of one block per drawing slot.
    for (long slot = 0; slot < VLDisplayQueue::concurrentLimit() * 4; ++slot) {
        VLDisplayQueue::displayQueue()->sync([] {});
    }
    const double micros = millisSince(start) * 1000;
    // The whole time, including what overtaken requests cost, is spread over the pictures actually
    // applied: 50 ms for 500 pictures gives 100 µs. How many are applied depends on timing. The
    // lower bound of 1 avoids a division by zero.
    return micros / std::max(1, applied.load());
}

} // namespace

int main() {
    // Set before any box is made or drawn, so that whatever reads the screen's scale agrees with
    // the kScale passed to the compositor.
    platform::Screen::main().setScale(kScale);
    auto boxes = makeBoxes();
    std::vector<double> pipeline, cairo, inner;
    // The boxes are made once and reused, so their creation is not part of any figure. Seven
    // rounds give the median a true middle value.
    for (int round = 0; round < 7; ++round) {
        pipeline.push_back(pipelinePage(boxes));
        cairo.push_back(cairoPage());
        inner.push_back(innerShadow());
    }
    // Runs once, after the page rounds, so its background work cannot disturb them. Unlike the
    // other figures it is an average over one run, not a median.
    const double async = asyncRenderMicros(boxes);
    const double pipelineMs = median(pipeline);
    const double cairoMs = median(cairo);
    std::printf("display_page_ms: %.3f\n", pipelineMs);
    std::printf("cairo_page_ms: %.3f\n", cairoMs);
    std::printf("async_render_us: %.1f\n", async);
    std::printf("inner_shadow_ms: %.3f\n", median(inner));
    // Above 1 means that the display pipeline takes longer than the direct Cairo calls.
    std::printf("display_vs_cairo_ratio: %.2f\n", pipelineMs / cairoMs);
    return 0;
}
