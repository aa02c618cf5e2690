/*
 * Draws shapes, images and gradients through Cairo onto an image surface, scaled so that callers
 * work in points. Cairo holds the path, matrix, clip, line style and operator; colours, alpha,
 * shadow and interpolation live in a separate state that is saved and restored alongside. Fills
 * and strokes meet in one painter, which casts the shadow first and then sets the colour as
 * Cairo's source. Calls that bring their own shape put the caller's path aside meanwhile. Results
 * leave as a copied bitmap or, for ARGB32 contexts, by handing over the pixels, after which the
 * context draws nowhere.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/foundation/Screen.h"
#include "platform/graphics/ShadowBlur.h"
#include "platform/graphics/internal/CairoAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace platform {

namespace {

// Each thread has its own stack, so a context pushed on one thread is not current on another. The
// shared pointers keep a pushed context alive until it is popped.
thread_local std::vector<std::shared_ptr<BitmapContext>> contextStack;

// Grey8 is drawn in colour as RGB24 and reduced to luma when bitmapFromSurface reads it back.
cairo_format_t cairoFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::ARGB32:
        return CAIRO_FORMAT_ARGB32;
    case PixelFormat::RGB24:
    case PixelFormat::Grey8:
        return CAIRO_FORMAT_RGB24;
    case PixelFormat::A8:
        break;
    }
    return CAIRO_FORMAT_A8;
}

// ⌈points × scale⌉, at least one pixel; a rounding error below a millionth of a pixel does not add one.
int pixelSide(double points, double scale) {
    // A product of 30.0000001 becomes 29.9999991 and gives 30 pixels, while 30.3 gives 31. A side
    // of 0 points still gives 1 pixel.
    const double pixels = std::ceil(points * scale - 1e-6);
    return static_cast<int>(std::max(1.0, pixels));
}

// A half-open box in device pixels: x1 and y1 lie just past the last pixel. Boxes that do not meet
// intersect to an inverted box, which empty() also reports as empty.
struct IntRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The device-space box of a user-space box under the context's matrix.
IntRect deviceBox(cairo_t* cr, double ux0, double uy0, double ux1, double uy1) {
    // All four corners are mapped, since under a rotation any of them can be the outermost. The
    // unit square turned by 45 degrees spans x from -0.71 to 0.71 and y from 0 to 1.41, which
    // rounds outwards to -1..1 and 0..2.
    double xs[4] = {ux0, ux1, ux0, ux1};
    double ys[4] = {uy0, uy0, uy1, uy1};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    // Converting a double beyond int's range is undefined, so huge coordinates are cut first. The
    // limit of 1e8 also leaves room for the margins and offsets added to the box later.
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    return {clampInt(std::floor(minX)), clampInt(std::floor(minY)), clampInt(std::ceil(maxX)),
            clampInt(std::ceil(maxY))};
}

IntRect intersect(IntRect a, IntRect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

IntRect grow(IntRect r, int by) {
    return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

void replayPath(cairo_t* cr, const Path& path) {
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
            cairo_move_to(cr, e.points[0].x, e.points[0].y);
            break;
        case PathElement::Type::LineTo:
            cairo_line_to(cr, e.points[0].x, e.points[0].y);
            break;
        case PathElement::Type::QuadCurveTo: {
            // With no current point the curve starts at its control point, and cairo_curve_to
            // begins a subpath there by itself because the first cubic control point is then that
            // same point.
            double x0 = e.points[0].x, y0 = e.points[0].y;
            if (cairo_has_current_point(cr)) {
                cairo_get_current_point(cr, &x0, &y0);
            }
            const Point c = e.points[0], end = e.points[1];
            cairo_curve_to(cr, x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0),
                           end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y), end.x, end.y);
            break;
        }
        case PathElement::Type::CurveTo:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case PathElement::Type::CloseSubpath:
            cairo_close_path(cr);
            break;
        }
    }
}

// Copies the line attributes, fill rule and antialiasing of one Cairo context to another.
void copyAttributes(cairo_t* from, cairo_t* to) {
    // The line width is measured in user space when the stroke is made, so the copy strokes alike
    // if both contexts have the same matrix apart from a shift.
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    const int dashes = cairo_get_dash_count(from);
    // A new Cairo context draws solid lines, so without dashes there is nothing to copy.
    if (dashes > 0) {
        std::vector<double> lengths(static_cast<size_t>(dashes));
        double offset = 0;
        cairo_get_dash(from, lengths.data(), &offset);
        cairo_set_dash(to, lengths.data(), dashes, offset);
    }
}

} // namespace

BitmapContext::Impl::~Impl() {
    // Either pointer can still be null when create gives up halfway. This body runs before the
    // members are destroyed, so a surface drawing into the pixels member is released while those
    // bytes still exist.
    if (cr) {
        cairo_destroy(cr);
    }
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

namespace internal {

cairo_filter_t cairoFilter(InterpolationQuality quality) {
    switch (quality) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    case InterpolationQuality::Default:
    case InterpolationQuality::Medium:
        break;
    }
    return CAIRO_FILTER_GOOD;
}

// Gives a Cairo surface to read the bitmap from, or null for an empty bitmap, a row length Cairo
// does not share, or a Cairo failure. Except for Grey8, which is expanded into a surface of its
// own, the surface borrows the bitmap's bytes, so the bitmap must outlive it and must not be
// resized meanwhile.
SurfacePtr surfaceFor(const Bitmap& bitmap) {
    if (bitmap.isEmpty()) {
        return nullptr;
    }
    if (bitmap.format() == PixelFormat::Grey8) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width(), bitmap.height());
        // Cairo reports failure through an error surface rather than a null pointer, so the status
        // is what has to be checked.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < bitmap.height(); ++y) {
            const uint8_t* src = bitmap.row(y);
            uint32_t* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < bitmap.width(); ++x) {
                const uint32_t v = src[x];
                // The luma goes into red, green and blue alike: 0x80 becomes 0xff808080.
                dst[x] = 0xff000000u | (v << 16) | (v << 8) | v;
            }
        }
        // The pixels were written behind Cairo's back; this tells it to drop anything it holds
        // about the old contents.
        cairo_surface_mark_dirty(surface);
        return SurfacePtr(surface);
    }
    const cairo_format_t format = cairoFormat(bitmap.format());
    // Cairo takes foreign pixels at a row length that suits its own alignment. Both sides round to
    // 4 bytes, so five A8 pixels take 8 bytes in each; a mismatch is refused rather than read
    // askew.
    if (static_cast<size_t>(cairo_format_stride_for_width(format, bitmap.width())) != bitmap.bytesPerRow()) {
        return nullptr;
    }
    // Cairo only reads a source surface; the bitmap stays unchanged.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(bitmap.bytes()), format, bitmap.width(),
                                            bitmap.height(), static_cast<int>(bitmap.bytesPerRow()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return SurfacePtr(surface);
}

// Copies a surface's pixels into a new bitmap row by row, as the row lengths of the two may
// differ. The format must be the one the surface was made for through cairoFormat: Grey8 expects
// 32-bit colour words, the other formats are copied as bytes.
Bitmap bitmapFromSurface(cairo_surface_t* surface, PixelFormat format) {
    // Finishes any drawing Cairo still has pending, so that the bytes read below are up to date.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr) {
        return Bitmap(width, height, format);
    }
    // Every byte is written below, padding at the rows' ends included.
    Bitmap bitmap = Bitmap::forOverwrite(width, height, format);
    const size_t rowBytes = bitmap.bytesPerRow();
    for (int y = 0; y < bitmap.height(); ++y) {
        const unsigned char* src = data + static_cast<size_t>(y) * stride;
        uint8_t* dst = bitmap.row(y);
        if (format == PixelFormat::Grey8) {
            // The bitmap came uncleared, so the padding behind the luma bytes is zeroed here: a
            // row 5 pixels wide takes 8 bytes, and the last 3 are cleared.
            std::memset(dst + width, 0, rowBytes - static_cast<size_t>(width));
            const uint32_t* words = reinterpret_cast<const uint32_t*>(src);
            for (int x = 0; x < width; ++x) {
                const uint32_t w = words[x];
                // The weights add up to 1, so a grey pixel keeps its value: 0xff808080 gives 128
                // again. Pure green, 0xff00ff00, gives 0.7152 * 255 = 182.4 and is stored as 182.
                const double luma = 0.2126 * ((w >> 16) & 0xff) + 0.7152 * ((w >> 8) & 0xff) + 0.0722 * (w & 0xff);
                dst[x] = static_cast<uint8_t>(std::lround(std::min(255.0, luma)));
            }
        } else {
            // Copies no more than the shorter of the two rows holds; whatever remains of the
            // bitmap's row is zeroed.
            const size_t copied = std::min(rowBytes, static_cast<size_t>(stride));
            std::memcpy(dst, src, copied);
            std::memset(dst + copied, 0, rowBytes - copied);
            if (format == PixelFormat::RGB24) {
                // The unused byte reads as opaque.
                uint32_t* words = reinterpret_cast<uint32_t*>(dst);
                for (int x = 0; x < width; ++x) {
                    words[x] |= 0xff000000u;
                }
            }
        }
    }
    return bitmap;
}

// Makes the colour Cairo's current source. A plain colour is multiplied by the context's alpha
// here, but an image pattern is not, so a caller that wants it faded must do that itself, as
// paintShape does with a group. The pattern may read the image's own bytes, so the colour has to
// stay alive until the painting is done.
void setCairoSource(BitmapContext& context, const Color& color) {
    cairo_t* cr = context.impl().cr;
    const double alpha = context.impl().state.alpha;
    if (color.space() == Color::Space::Pattern && color.patternImage()) {
        const Image& image = *color.patternImage();
        SurfacePtr surface = surfaceFor(image.bitmap());
        if (surface) {
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.get());
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            // Tiles are the image's size in points, anchored at the user-space origin.
            cairo_matrix_t m;
            // A pattern matrix leads from user space to the pattern's pixels, hence the
            // multiplication: at image scale 2 one point covers two pixels, and a tile 20 pixels
            // wide repeats every 10 points.
            cairo_matrix_init_scale(&m, image.scale(), image.scale());
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(cr, pattern);
            // The Cairo context holds its own reference to the pattern, so this gives up just the
            // one from its creation.
            cairo_pattern_destroy(pattern);
            return;
        }
    }
    // Also reached by a pattern colour whose image is absent or gives no surface; it is then
    // painted as its plain rgba value.
    const auto c = color.rgba();
    cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3] * alpha);
}

} // namespace internal

BitmapContext::BitmapContext(Size size, double scale, PixelFormat format, std::unique_ptr<Impl> impl)
    : size_(size), scale_(scale), format_(format), impl_(std::move(impl)) {}

BitmapContext::~BitmapContext() = default;

std::shared_ptr<BitmapContext> BitmapContext::create(Size size, double scale, PixelFormat format) {
    // A scale of 0 asks for the main screen's scale.
    if (scale == 0) {
        scale = Screen::main().scale();
    }
    // Written as !(scale > 0) so that a NaN scale is refused along with negative ones.
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
        return nullptr;
    }
    const double w = std::max(0.0, size.width), h = std::max(0.0, size.height);
    // The sides are checked before pixelSide converts them to int, and the pixel count is
    // multiplied as a double, so a large product cannot overflow an int.
    if (w * scale > kMaxPixelSide || h * scale > kMaxPixelSide ||
        static_cast<double>(pixelSide(w, scale)) * pixelSide(h, scale) > static_cast<double>(Image::kMaxPixels)) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    const int pw = pixelSide(w, scale), ph = pixelSide(h, scale);
    // The bitmap's bytes can serve as the surface just when both sides agree on the row length. In
    // the other branch Cairo allocates the pixels and the pixels member stays empty, which is how
    // takeImage later tells the two cases apart.
    if (format == PixelFormat::ARGB32 && pw > 0 && ph > 0 &&
        Bitmap::bytesPerRowFor(pw, format) ==
            static_cast<size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pw))) {
        // Drawn straight into a bitmap of the same layout, which takeImage hands over as it is.
        impl->pixels = Bitmap(pw, ph, format);
        impl->surface = cairo_image_surface_create_for_data(impl->pixels.bytes(), CAIRO_FORMAT_ARGB32, pw, ph,
                                                            static_cast<int>(impl->pixels.bytesPerRow()));
    } else {
        impl->surface = cairo_image_surface_create(cairoFormat(format), pw, ph);
    }
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    impl->cr = cairo_create(impl->surface);
    if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    // The base scale that turns points into pixels. It lies under every transform made later, and
    // transform() divides it out again.
    cairo_scale(impl->cr, scale, scale);
    return std::shared_ptr<BitmapContext>(new BitmapContext(Size(w, h), scale, format, std::move(impl)));
}

std::shared_ptr<BitmapContext> BitmapContext::create(const Bitmap& bitmap, double scale) {
    if (bitmap.isEmpty() || !(scale > 0) || !std::isfinite(scale)) {
        return nullptr;
    }
    // Going from pixels to points and back must land on the same pixel size. At scale 3, 100
    // pixels become 33.33 points and 100 pixels again; pixelSide absorbs the rounding error, and
    // the check below refuses a size that still differs.
    auto context = create(Size(bitmap.width() / scale, bitmap.height() / scale), scale, bitmap.format());
    if (!context || context->pixelWidth() != bitmap.width() || context->pixelHeight() != bitmap.height()) {
        return nullptr;
    }
    internal::SurfacePtr source = internal::surfaceFor(bitmap);
    if (!source) {
        return nullptr;
    }
    // A second Cairo context copies the pixels one to one, free of the base scale, and leaves the
    // state of the context's own one untouched. The SOURCE operator replaces the pixels, alpha
    // included, instead of blending them.
    cairo_t* cr = cairo_create(context->impl_->surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source.get(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return context;
}

void BitmapContext::push(std::shared_ptr<BitmapContext> context) {
    contextStack.push_back(std::move(context));
}

void BitmapContext::pop() {
    if (!contextStack.empty()) {
        contextStack.pop_back();
    }
}

std::shared_ptr<BitmapContext> BitmapContext::current() {
    return contextStack.empty() ? nullptr : contextStack.back();
}

// Read from the surface rather than worked out from the size in points, so it is 0 once takeImage
// has put an empty surface in place.
int BitmapContext::pixelWidth() const {
    return cairo_image_surface_get_width(impl_->surface);
}
int BitmapContext::pixelHeight() const {
    return cairo_image_surface_get_height(impl_->surface);
}

void BitmapContext::saveState() {
    // The two halves of the state must be saved and restored together: Cairo's has the matrix,
    // clip, line style and operator, ours the colours, alpha, shadow and interpolation. The
    // current path belongs to neither and carries on through both calls.
    cairo_save(impl_->cr);
    impl_->saved.push_back(impl_->state);
}

void BitmapContext::restoreState() {
    // A cairo_restore without a matching save would put the Cairo context into a lasting error
    // state, so an extra call is ignored.
    if (impl_->saved.empty()) {
        return;
    }
    cairo_restore(impl_->cr);
    impl_->state = impl_->saved.back();
    impl_->saved.pop_back();
}

void BitmapContext::translate(double tx, double ty) {
    cairo_translate(impl_->cr, tx, ty);
}
void BitmapContext::scaleBy(double sx, double sy) {
    cairo_scale(impl_->cr, sx, sy);
}
void BitmapContext::rotate(double angle) {
    cairo_rotate(impl_->cr, angle);
}

// The new transform applies to points first and the existing matrix after it, so later calls work
// inside the coordinate system set up by earlier ones.
void BitmapContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

AffineTransform BitmapContext::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    // Cairo's matrix still contains the base scale, which the next line takes out. Right after
    // create the matrix is nothing but that scale, and the result is the identity.
    const AffineTransform device(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return AffineTransform::concat(device, AffineTransform::scale(1 / scale_, 1 / scale_));
}

// Narrows the clip to its overlap with the current path and uses the path up. The clip can grow
// again only through restoreState. The fill rule is part of Cairo's state, so it is put back
// afterwards.
void BitmapContext::clip(bool evenOdd) {
    cairo_t* cr = impl_->cr;
    cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, rule);
}

Rect BitmapContext::clipBoundingBox() const {
    // The extents come back in user space; under a rotation they are the box around the clip, not
    // its exact shape.
    double x0, y0, x1, y1;
    cairo_clip_extents(impl_->cr, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Replaces the earlier alpha rather than multiplying with it. It takes effect when something is
// painted, so it also applies to colours set before this call.
void BitmapContext::setAlpha(double alpha) {
    impl_->state.alpha = std::clamp(alpha, 0.0, 1.0);
}

void BitmapContext::setBlendMode(BlendMode mode) {
    // A mode other than Copy and Clear paints as ordinary source-over.
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    if (mode == BlendMode::Copy) {
        op = CAIRO_OPERATOR_SOURCE;
    } else if (mode == BlendMode::Clear) {
        op = CAIRO_OPERATOR_CLEAR;
    }
    cairo_set_operator(impl_->cr, op);
}

void BitmapContext::setFillColor(const Color& color) {
    // Kept until painting, because fill and stroke share Cairo's single source; paintShape picks
    // one of them and sets it.
    impl_->state.fill = color;
}
void BitmapContext::setStrokeColor(const Color& color) {
    impl_->state.stroke = color;
}
void BitmapContext::setLineWidth(double width) {
    cairo_set_line_width(impl_->cr, std::max(0.0, width));
}

void BitmapContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(impl_->cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                  : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
}

void BitmapContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(impl_->cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                   : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
}

void BitmapContext::setMiterLimit(double limit) {
    cairo_set_miter_limit(impl_->cr, limit);
}

void BitmapContext::setLineDash(double phase, const std::vector<double>& lengths) {
    // Negative lengths or an all-zero pattern would put Cairo into an error state: solid lines instead.
    bool usable = !lengths.empty();
    // Lengths of 4 and 2 are used as given; 0 and 0, or 4 and -1, or a list with a NaN in it, give
    // a solid line.
    double total = 0;
    for (double l : lengths) {
        if (!(l >= 0) || !std::isfinite(l)) {
            usable = false;
        }
        total += l;
    }
    if (!usable || total <= 0) {
        cairo_set_dash(impl_->cr, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(impl_->cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}

// Offset and blur are kept in points. castShadow multiplies them by the context's scale alone, so
// rotating or scaling the user space neither turns nor stretches them. A negative or non-finite
// blur counts as 0, and a fully transparent plain colour turns the shadow off.
void BitmapContext::setShadow(Size offset, double blur, const Color& color) {
    impl_->state.hasShadow = color.alpha() > 0 || color.space() == Color::Space::Pattern;
    impl_->state.shadowOffset = offset;
    impl_->state.shadowBlur = std::max(0.0, std::isfinite(blur) ? blur : 0.0);
    impl_->state.shadowColor = color;
}

void BitmapContext::clearShadow() {
    impl_->state.hasShadow = false;
}

void BitmapContext::setInterpolationQuality(InterpolationQuality quality) {
    impl_->state.interpolation = quality;
}

void BitmapContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(impl_->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void BitmapContext::beginPath() {
    cairo_new_path(impl_->cr);
}
void BitmapContext::moveTo(double x, double y) {
    cairo_move_to(impl_->cr, x, y);
}
void BitmapContext::lineTo(double x, double y) {
    cairo_line_to(impl_->cr, x, y);
}

void BitmapContext::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    cairo_curve_to(impl_->cr, c1x, c1y, c2x, c2y, x, y);
}

void BitmapContext::quadCurveTo(double cx, double cy, double x, double y) {
    // Cairo has cubic curves only, so the quadratic is raised to one: each cubic control point
    // lies two thirds of the way from an end to the control point. From (0,0) over (3,3) to (6,0)
    // they are (2,2) and (4,2). Without a current point the curve starts at its control point.
    double x0 = cx, y0 = cy;
    if (cairo_has_current_point(impl_->cr)) {
        cairo_get_current_point(impl_->cr, &x0, &y0);
    } else {
        cairo_move_to(impl_->cr, cx, cy);
    }
    cairo_curve_to(impl_->cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                   y + 2.0 / 3.0 * (cy - y), x, y);
}

void BitmapContext::closePath() {
    cairo_close_path(impl_->cr);
}

void BitmapContext::addRect(const Rect& rect) {
    // A rectangle with a negative width or height is turned into the same area with positive sides
    // first.
    const Rect r = rect.standardized();
    cairo_rectangle(impl_->cr, r.minX(), r.minY(), r.width(), r.height());
}

void BitmapContext::addPath(const Path& path) {
    replayPath(impl_->cr, path);
}

void BitmapContext::addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise) {
    // A negative radius (a zero corner radius less half a line width) draws as a point at the centre.
    radius = std::max(0.0, radius);
    // Clockwise runs through falling angles, otherwise through rising ones, and Cairo shifts the
    // end angle by full turns to suit. If there is a current point, a line joins it to the start
    // of the arc.
    if (clockwise) {
        cairo_arc_negative(impl_->cr, x, y, radius, startAngle, endAngle);
    } else {
        cairo_arc(impl_->cr, x, y, radius, startAngle, endAngle);
    }
}

bool BitmapContext::isPathEmpty() const {
    cairo_path_t* path = cairo_copy_path(impl_->cr);
    const bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

std::optional<Point> BitmapContext::currentPoint() const {
    // Cairo answers (0,0) when there is no current point, which could not be told from a real
    // point at the origin.
    if (!cairo_has_current_point(impl_->cr)) {
        return std::nullopt;
    }
    double x, y;
    cairo_get_current_point(impl_->cr, &x, &y);
    return Point(x, y);
}

namespace {

enum class ShapeOp { Fill, Stroke };

} // namespace

// Paints the shadow of the shape in the current path (which stays in place): its coverage drawn into an
// A8 mask over the part that can reach the clip, blurred, and painted through the mask in the shadow
// colour at the offset.
static void castShadow(BitmapContext& context, const std::function<void(cairo_t*)>& drawCoverage,
                       const IntRect& shapeBox) {
    BitmapContext::Impl& impl = context.impl();
    const BitmapContext::Impl::State& st = impl.state;
    const double scale = context.scale();
    // From here on everything is in device pixels: a blur of 4 points at scale 2 is 8 pixels.
    const double blur = st.shadowBlur * scale;
    const int margin = shadowBlurMargin(blur);
    const double dx = st.shadowOffset.width * scale, dy = st.shadowOffset.height * scale;
    // The whole-pixel offsets serve just to find the area needed; the mask is painted at the exact
    // offset further down, and the extra pixel on each side of the reach covers the fraction.
    const int idx = static_cast<int>(std::floor(dx)), idy = static_cast<int>(std::floor(dy));

    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(impl.cr, &cx0, &cy0, &cx1, &cy1);
    IntRect clipBox = deviceBox(impl.cr, cx0, cy0, cx1, cy1);
    clipBox = intersect(clipBox, {0, 0, context.pixelWidth(), context.pixelHeight()});
    // The mask pixels whose blur, moved by the offset, can land inside the clip.
    IntRect reach =
        grow({clipBox.x0 - idx - 1, clipBox.y0 - idy - 1, clipBox.x1 - idx + 1, clipBox.y1 - idy + 1}, margin);
    // The shape's box is widened so that the blur has room to spread, then cut to what can show.
    // With a clip from 0 to 100 and an offset of 10, the reach runs from -11 to 91 before the
    // margin is added.
    IntRect box = intersect(grow(shapeBox, margin), reach);
    if (box.empty()) {
        return;
    }
    // The constructor clears the bytes, so the mask starts fully transparent.
    Bitmap mask(box.x1 - box.x0, box.y1 - box.y0, PixelFormat::A8);
    {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            mask.bytes(), CAIRO_FORMAT_A8, mask.width(), mask.height(), static_cast<int>(mask.bytesPerRow()));
        cairo_t* mcr = cairo_create(surface);
        cairo_matrix_t m;
        cairo_get_matrix(impl.cr, &m);
        cairo_matrix_t shift;
        cairo_matrix_init_translate(&shift, -box.x0, -box.y0);
        cairo_matrix_t combined;
        // Applies the drawing matrix first and the shift second, so the box's corner falls on the
        // mask's first pixel: with box.x0 at 40, device column 45 is mask column 5.
        cairo_matrix_multiply(&combined, &m, &shift);
        cairo_set_matrix(mcr, &combined);
        copyAttributes(impl.cr, mcr);
        // Only alpha is kept in an A8 mask, so the coverage is drawn opaque; the shadow's colour
        // comes in when the mask is painted.
        cairo_set_source_rgba(mcr, 0, 0, 0, 1);
        drawCoverage(mcr);
        cairo_destroy(mcr);
        // Cairo must be done with the bytes before the blur rewrites them. A finished surface
        // cannot be used again, hence the new one made below.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    blurAlphaMask(mask, blur);

    cairo_t* cr = impl.cr;
    cairo_surface_t* maskSurface = cairo_image_surface_create_for_data(
        mask.bytes(), CAIRO_FORMAT_A8, mask.width(), mask.height(), static_cast<int>(mask.bytesPerRow()));
    cairo_save(cr);
    // The box is in device pixels, so user transforms must not apply. The clip stays in force, and
    // the restore brings back the matrix and the source.
    cairo_identity_matrix(cr);
    internal::setCairoSource(context, st.shadowColor);
    cairo_mask_surface(cr, maskSurface, box.x0 + dx, box.y0 + dy);
    cairo_restore(cr);
    cairo_surface_destroy(maskSurface);
}

// Paints the current path and uses it up, as Cairo's fill and stroke do. The fill rule is set
// before the shadow is cast, because both the extents and the mask drawing take it from the
// context. The shadow comes first so that the shape covers it.
static void paintShape(BitmapContext& context, ShapeOp op, bool evenOdd) {
    BitmapContext::Impl& impl = context.impl();
    cairo_t* cr = impl.cr;
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (impl.state.hasShadow) {
        double x0, y0, x1, y1;
        if (op == ShapeOp::Fill) {
            cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        } else {
            cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        }
        if (x1 > x0 && y1 > y0) {
            // The copy is in user space, and the mask's context has the same matrix plus a shift,
            // so the path lands on the matching mask pixels.
            cairo_path_t* path = cairo_copy_path(cr);
            castShadow(
                context,
                [&](cairo_t* mcr) {
                    cairo_append_path(mcr, path);
                    if (op == ShapeOp::Fill) {
                        cairo_fill(mcr);
                    } else {
                        cairo_stroke(mcr);
                    }
                },
                grow(deviceBox(cr, x0, y0, x1, y1), 1));
            cairo_path_destroy(path);
        }
    }
    const Color& color = op == ShapeOp::Fill ? impl.state.fill : impl.state.stroke;
    // A pattern takes the context's alpha through a group painted with it.
    const bool group = color.space() == Color::Space::Pattern && impl.state.alpha < 1;
    if (group) {
        cairo_push_group(cr);
    }
    internal::setCairoSource(context, color);
    if (op == ShapeOp::Fill) {
        cairo_fill(cr);
    } else {
        cairo_stroke(cr);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, impl.state.alpha);
    }
    cairo_set_fill_rule(cr, rule);
}

void BitmapContext::fillPath() {
    paintShape(*this, ShapeOp::Fill, false);
}
void BitmapContext::eoFillPath() {
    paintShape(*this, ShapeOp::Fill, true);
}
void BitmapContext::strokePath() {
    paintShape(*this, ShapeOp::Stroke, false);
}

// Runs a drawing of its own path with the context's current path kept aside.
static void withOwnPath(cairo_t* cr, const std::function<void()>& draw) {
    // The copy is in user coordinates, so the drawing has to leave the matrix as it found it for
    // the path to return to its place. The context is not saved here, since a clip set by the
    // drawing must last beyond it.
    cairo_path_t* saved = cairo_copy_path(cr);
    cairo_new_path(cr);
    draw();
    cairo_new_path(cr);
    cairo_append_path(cr, saved);
    cairo_path_destroy(saved);
}

void BitmapContext::clipToRect(const Rect& rect) {
    const Rect r = rect.standardized();
    withOwnPath(impl_->cr, [&] {
        cairo_rectangle(impl_->cr, r.minX(), r.minY(), r.width(), r.height());
        cairo_clip(impl_->cr);
    });
}

void BitmapContext::clipToPath(const Path& path, bool evenOdd) {
    withOwnPath(impl_->cr, [&] {
        replayPath(impl_->cr, path);
        clip(evenOdd);
    });
}

void BitmapContext::fillRect(const Rect& rect) {
    withOwnPath(impl_->cr, [&] {
        addRect(rect);
        fillPath();
    });
}

void BitmapContext::strokeRect(const Rect& rect) {
    withOwnPath(impl_->cr, [&] {
        addRect(rect);
        strokePath();
    });
}

// Makes the pixels transparent without going through paintShape, so shadow, alpha and fill colour
// play no part, while the clip still holds. In RGB24 and Grey8 contexts, which keep no alpha, the
// area becomes black.
void BitmapContext::clearRect(const Rect& rect) {
    cairo_t* cr = impl_->cr;
    withOwnPath(cr, [&] {
        cairo_save(cr);
        addRect(rect);
        // Blending a transparent colour over the pixels would change nothing; SOURCE writes it in
        // their place.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_fill(cr);
        cairo_restore(cr);
    });
}

void BitmapContext::fill(const Path& path, bool evenOdd) {
    withOwnPath(impl_->cr, [&] {
        addPath(path);
        // Calls the painter directly, as fillPath has the winding rule built in.
        paintShape(*this, ShapeOp::Fill, evenOdd);
    });
}

void BitmapContext::stroke(const Path& path) {
    withOwnPath(impl_->cr, [&] {
        addPath(path);
        strokePath();
    });
}

void BitmapContext::drawImage(const Image& image, const Rect& rect) {
    const Rect r = rect.standardized();
    internal::SurfacePtr surface = internal::surfaceFor(image.bitmap());
    if (!surface || r.width() <= 0 || r.height() <= 0) {
        return;
    }
    cairo_t* cr = impl_->cr;
    // Points per picture pixel: a 100 pixel wide image in a 50 point rectangle gives 0.5. An empty
    // image has no surface and has returned above, so neither divisor is 0.
    const double sx = r.width() / image.pixelWidth(), sy = r.height() / image.pixelHeight();
    const cairo_filter_t filter = internal::cairoFilter(impl_->state.interpolation);
    // Paints the picture's pixels into the rectangle on a context with the same transform.
    auto paintInto = [&](cairo_t* target, double alpha) {
        cairo_save(target);
        cairo_new_path(target);
        cairo_rectangle(target, r.minX(), r.minY(), r.width(), r.height());
        // The paint below covers the whole clip and the edge pixels extend without end, so this
        // clip is what keeps the picture inside its rectangle. It ends with the restore.
        cairo_clip(target);
        cairo_translate(target, r.minX(), r.minY());
        cairo_scale(target, sx, sy);
        cairo_set_source_surface(target, surface.get(), 0, 0);
        // The pattern is made by setting the surface as the source and belongs to the context, so
        // its filter and extend mode are set after that and it is not destroyed here.
        cairo_pattern_t* pattern = cairo_get_source(target);
        cairo_pattern_set_filter(pattern, filter);
        // Edge pixels extend, so that a scaled picture does not fade at its border.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(target, alpha);
        cairo_restore(target);
    };
    withOwnPath(cr, [&] {
        if (impl_->state.hasShadow) {
            // The picture's own alpha serves as the coverage, so the shadow follows its
            // transparent parts. It is drawn at alpha 1 because the context's alpha is already
            // applied with the shadow colour.
            castShadow(
                *this, [&](cairo_t* mcr) { paintInto(mcr, 1); },
                grow(deviceBox(cr, r.minX(), r.minY(), r.maxX(), r.maxY()), 1));
        }
        paintInto(cr, impl_->state.alpha);
    });
}

void BitmapContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) {
    if (gradient.colors().empty()) {
        return;
    }
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < gradient.colors().size(); ++i) {
        const auto c = gradient.colors()[i].rgba();
        // Reads a location for each colour, so the gradient must hold at least as many locations
        // as colours.
        cairo_pattern_add_color_stop_rgba(pattern, gradient.locations()[i], c[0], c[1], c[2], c[3]);
    }
    const bool before = options & kDrawsBeforeStart, after = options & kDrawsAfterEnd;
    // PAD carries the end colours on without limit at both ends; NONE leaves everything outside
    // the strip between start and end unpainted.
    cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    withOwnPath(cr, [&] {
        cairo_save(cr);
        if (before != after) {
            // Only one end extends: clip away the half plane beyond the other end.
            const double ddx = end.x - start.x, ddy = end.y - start.y;
            const double length = std::hypot(ddx, ddy);
            if (length > 0) {
                const double ux = ddx / length, uy = ddy / length;
                const double big = 1e6;
                // From (0,0) to (10,0) with just the far end extended, the edge goes through the
                // start and the sign is 1, so the square keeps x from 0 to 1e6. With just the near
                // end extended, it goes through (10,0) and keeps the side below 10.
                const Point edge = before ? end : start;
                const double sign = before ? -1 : 1;
                // A large square on the kept side of the line through `edge` perpendicular to the axis.
                const double px = -uy, py = ux;
                cairo_move_to(cr, edge.x + px * big, edge.y + py * big);
                cairo_line_to(cr, edge.x - px * big, edge.y - py * big);
                cairo_line_to(cr, edge.x - px * big + sign * ux * big, edge.y - py * big + sign * uy * big);
                cairo_line_to(cr, edge.x + px * big + sign * ux * big, edge.y + py * big + sign * uy * big);
                cairo_close_path(cr);
                cairo_clip(cr);
            }
        }
        cairo_set_source(cr, pattern);
        // Fills the whole clip, not a shape; a caller limits the gradient by clipping first. The
        // colour stops carry no context alpha, so it is added here.
        cairo_paint_with_alpha(cr, impl_->state.alpha);
        cairo_restore(cr);
    });
    cairo_pattern_destroy(pattern);
}

std::shared_ptr<const Image> BitmapContext::image() const {
    // Works on a copy of the pixels, so drawing can go on without changing the image.
    return Image::fromBitmap(bitmap(), scale_);
}

std::shared_ptr<const Image> BitmapContext::takeImage() {
    // Empty when Cairo allocated the pixels itself, or when they have been handed over already.
    if (impl_->pixels.isEmpty()) {
        return image();
    }
    cairo_surface_flush(impl_->surface);
    // The Cairo context and the surface both refer to the pixel bytes, so both are released before
    // the bytes change owner.
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
    std::shared_ptr<const Image> picture = Image::fromBitmap(std::move(impl_->pixels), scale_);
    // A moved-from Bitmap keeps its width and height, so isEmpty would still say false. The reset
    // makes a second call take the copying path above.
    impl_->pixels = Bitmap();
    // What is drawn from now on goes nowhere: the pixels belong to the picture.
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    impl_->cr = cairo_create(impl_->surface);
    return picture;
}

Bitmap BitmapContext::bitmap() const {
    return internal::bitmapFromSurface(impl_->surface, format_);
}

} // namespace platform
