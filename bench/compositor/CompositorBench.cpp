// The compositor figure: the scene of CompositorScene.h as a layer tree drawn by the compositor at
// 375×812 points @3x, against hand-written Cairo drawing of the same scene with the same shadow blur;
// medians of alternated rounds. Prints `compositor_vs_cairo: <Cairo time / compositor time>`, then the
// hit-test figure when HitTestBench.cpp is built in (see CMakeLists.txt).
#include "bench/compositor/CompositorScene.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ShadowBlur.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Layer.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#ifdef ZEV_HIT_TEST_BENCH
// Declared by hand, so the signature has to match the definition in HitTestBench.cpp. That
// function returns -1 when a test finds no view.
double hitTestMicroseconds();
#endif

namespace {

using namespace platform;
using zevbench::SceneNode;

// Returns seconds. Taking the callable as a template parameter avoids a type-erased call around
// the timed work.
template <typename F> double timeOnce(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the two middle
// values: 1, 2, 4, 9 gives 3. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::shared_ptr<const Image> makePicture() {
    auto context = BitmapContext::create({30, 30}, zevbench::kSceneScale);
    context->setFillColor(Color::deviceRGB(0.9, 0.8, 0.1, 1));
    context->fillRect({0, 0, 30, 30});
    context->setFillColor(Color::deviceRGB(0.1, 0.3, 0.9, 1));
    context->fill(Path::oval({5, 5, 20, 20}));
    return context->image();
}

// Builds the layer for a node and, by recursion, for its whole subtree. Frames go in unchanged
// because they are already relative to the parent, whereas drawNode has to add up origins itself.
// One picture object serves every layer that shows it.
std::shared_ptr<Layer> makeLayer(const SceneNode& node, const std::shared_ptr<const Image>& picture) {
    auto layer = Layer::create();
    layer->setFrame(node.frame);
    layer->setBackgroundColor(Color::deviceRGB(node.background[0], node.background[1], node.background[2], 1));
    if (node.rounded) {
        layer->setCornerRadius(zevbench::kCornerRadius);
        layer->setBorderWidth(zevbench::kBorderWidth);
        layer->setBorderColor(Color::deviceRGB(0.1, 0.1, 0.1, 1));
    }
    if (node.shadow) {
        layer->setShadowOpacity(zevbench::kShadowAlpha);
        layer->setShadowRadius(zevbench::kShadowBlur);
        layer->setShadowOffset({0, zevbench::kShadowDy});
    }
    if (node.picture) {
        layer->setContents(picture);
    }
    for (const SceneNode& child : node.children) {
        layer->addSublayer(makeLayer(child, picture));
    }
    return layer;
}

// Only adds the outline to the current path; the caller decides between fill and stroke.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Keeps opposite corners from overlapping: a radius of 6 on a 10-point-high shape becomes 5.
    r = std::min(r, std::min(w, h) / 2);
    // Without a new sub-path, Cairo would draw a line from any earlier current point to the first
    // arc. The arcs then run clockwise from the top right, and Cairo joins each to the one before
    // with a straight edge.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The same scene drawn straight into Cairo, as a hand-written renderer would: per node, the shadow (the
// rounded shape's coverage blurred in an A8 mask), the background, the picture, the children, the border.
void drawNode(cairo_t* cr, const SceneNode& node, cairo_surface_t* picture, double originX, double originY) {
    using namespace zevbench;
    // The origin passed in is the parent's absolute position. A column at y = 2 in the second
    // band, which starts at 81.2, is drawn at 83.2.
    const double x = originX + node.frame.origin.x, y = originY + node.frame.origin.y;
    const double w = node.frame.size.width, h = node.frame.size.height;
    const double radius = node.rounded ? kCornerRadius : 0;
    if (node.shadow) {
        // The mask is built in device pixels, so the blur is scaled as well: 6 points at scale 3
        // are 18 pixels.
        const double blurPixels = kShadowBlur * kSceneScale;
        const int margin = platform::shadowBlurMargin(blurPixels);
        // Rounding down puts the mask's corner at or before the shape's, with the margin outside
        // it for the blur to spread into.
        const int x0 = static_cast<int>(std::floor(x * kSceneScale)) - margin;
        const int y0 = static_cast<int>(std::floor(y * kSceneScale)) - margin;
        // The 2 spare pixels make up for the fraction lost by rounding the origin down. A shape
        // from 112.5 to 225 pixels starts at 112 and is 113 wide when rounded up, so the mask
        // reaches 227 plus the margin.
        const int mw = static_cast<int>(std::ceil(w * kSceneScale)) + 2 * margin + 2;
        const int mh = static_cast<int>(std::ceil(h * kSceneScale)) + 2 * margin + 2;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
        cairo_t* mcr = cairo_create(mask);
        // Translating before scaling makes the shift count in pixels: a point x lands at 3x - x0
        // in the mask.
        cairo_translate(mcr, -x0, -y0);
        cairo_scale(mcr, kSceneScale, kSceneScale);
        roundedRect(mcr, x, y, w, h, radius);
        cairo_fill(mcr);
        cairo_destroy(mcr);
        // Cairo needs the flush before its pixels are touched directly, and the mark_dirty after
        // the blur before it uses the surface again.
        cairo_surface_flush(mask);
        platform::blurAlphaMask(cairo_image_surface_get_data(mask), mw, mh,
                                static_cast<size_t>(cairo_image_surface_get_stride(mask)), blurPixels);
        cairo_surface_mark_dirty(mask);
        cairo_save(cr);
        // The mask is already in device pixels; under the current matrix it would be enlarged
        // three times more. For the same reason the offset below is scaled by hand, 2 points to 6
        // pixels.
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, kShadowAlpha);
        cairo_mask_surface(cr, mask, x0, y0 + kShadowDy * kSceneScale);
        cairo_restore(cr);
        cairo_surface_destroy(mask);
    }
    cairo_set_source_rgb(cr, node.background[0], node.background[1], node.background[2]);
    roundedRect(cr, x, y, w, h, radius);
    cairo_fill(cr);
    if (node.picture) {
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        // cairo_paint covers everything inside the clip, and the PAD mode set below extends the
        // picture's edge pixels without limit, so the clip alone confines it to the node. PAD
        // keeps the resized edges from blending with transparent pixels.
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / cairo_image_surface_get_width(picture), h / cairo_image_surface_get_height(picture));
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    for (const SceneNode& child : node.children) {
        drawNode(cr, child, picture, x, y);
    }
    // Drawn after the children so that the border lies over them.
    if (node.rounded) {
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_set_line_width(cr, kBorderWidth);
        // A stroke is centred on its path, so the path is inset by half the width. With a 1.5
        // border it runs 0.75 inside the frame at radius 5.25, and the stroke's outer edge meets
        // the frame.
        roundedRect(cr, x + kBorderWidth / 2, y + kBorderWidth / 2, w - kBorderWidth, h - kBorderWidth,
                    radius - kBorderWidth / 2);
        cairo_stroke(cr);
    }
}

// Each call makes and frees its own 1125×2436-pixel surface, so that cost is part of the measured
// time.
void drawWithCairo(const std::vector<SceneNode>& scene, cairo_surface_t* picture) {
    using namespace zevbench;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(kSceneWidth * kSceneScale), static_cast<int>(kSceneHeight * kSceneScale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kSceneScale, kSceneScale);
    for (const SceneNode& node : scene) {
        drawNode(cr, node, picture, 0, 0);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

int main() {
    using namespace zevbench;
    const std::vector<SceneNode> scene = makeScene();
    const std::shared_ptr<const Image> picture = makePicture();
    auto root = Layer::create();
    root->setFrame({0, 0, kSceneWidth, kSceneHeight});
    size_t layers = 0;
    for (const SceneNode& band : scene) {
        root->addSublayer(makeLayer(band, picture));
        // Each column counts as 11, itself and its ten boxes, so a band gives 1 + 10 × 11 = 111
        // and the scene 1,110. The root is not counted.
        layers += 1 + band.children.size() * 11;
    }
    // The hand-written side draws the same picture pixels from a surface of its own.
    const Bitmap& pixels = picture->bitmap();
    // The surface borrows the picture's memory without copying it, so picture must outlive it. The
    // const_cast only satisfies Cairo's signature; the surface serves as a source and is not drawn
    // into.
    cairo_surface_t* pictureSurface =
        cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels.bytes()), CAIRO_FORMAT_ARGB32, pixels.width(),
                                            pixels.height(), static_cast<int>(pixels.bytesPerRow()));

    auto drawOurs = [&] { (void)Compositor::snapshot(*root, {kSceneWidth, kSceneHeight}, kSceneScale); };
    auto drawCairo = [&] { drawWithCairo(scene, pictureSurface); };
    drawOurs(); // warm-up
    drawCairo();
    std::vector<double> ours, cairo;
    for (int round = 0; round < 9; ++round) {
        ours.push_back(timeOnce(drawOurs));
        cairo.push_back(timeOnce(drawCairo));
    }
    cairo_surface_destroy(pictureSurface);
    const double o = median(ours), c = median(cairo);
    std::printf("layers = %zu\n", layers);
    std::printf("compositor_ms = %.3f\n", o * 1000);
    std::printf("cairo_ms = %.3f\n", c * 1000);
#ifdef ZEV_HIT_TEST_BENCH
    const double hitTest = hitTestMicroseconds();
#endif
    // Above 1 the compositor is faster: 30 ms for Cairo against 20 ms gives 1.50.
    std::printf("compositor_vs_cairo: %.2f\n", c / o);
#ifdef ZEV_HIT_TEST_BENCH
    std::printf("hit_test_us: %.3f\n", hitTest);
#endif
    return 0;
}
