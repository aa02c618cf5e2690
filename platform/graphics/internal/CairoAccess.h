#pragma once
// For the graphics library's own files only (text layout drawing, codecs): the Cairo objects behind a
// bitmap context and its pictures. Nothing outside platform/graphics includes this header; Cairo types
// stay out of every public header.

#include "platform/graphics/BitmapContext.h"

#include <cairo.h>

#include <memory>
#include <vector>

namespace platform {

struct BitmapContext::Impl {
    struct State {
        Color fill = Color::deviceGrey(0, 1);
        Color stroke = Color::deviceGrey(0, 1);
        double alpha = 1;
        bool hasShadow = false;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor;
        InterpolationQuality interpolation = InterpolationQuality::Default;
    };

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // The pixels an ARGB32 surface draws into, so that takeImage can hand them over without a copy
    // (the destructor lets the surface go before them).
    Bitmap pixels;
    State state;
    std::vector<State> saved;

    ~Impl();
};

namespace internal {

// The context's Cairo context: user space in points under the context's transform, clip and path. What
// is drawn through it directly casts no shadow; use setCairoSource for the context's colours and alpha.
inline cairo_t* cairoContext(BitmapContext& context) {
    return context.impl().cr;
}

// Sets the Cairo source to the colour (pattern colours included) with the context's alpha applied.
void setCairoSource(BitmapContext& context, const Color& color);

// A Cairo image surface showing a bitmap's pixels. ARGB32, RGB24 and A8 pixels are shared with the
// bitmap (which must outlive the surface); Grey8 pixels are copied into an RGB24 surface.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
SurfacePtr surfaceFor(const Bitmap& bitmap);

// The surface's pixels as a bitmap of the format given (Grey8 from an RGB24 surface keeps Rec. 709 luma).
Bitmap bitmapFromSurface(cairo_surface_t* surface, PixelFormat format);

cairo_filter_t cairoFilter(InterpolationQuality quality);

} // namespace internal
} // namespace platform
