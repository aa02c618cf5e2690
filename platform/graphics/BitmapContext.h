#pragma once
// A drawing context on a bitmap of w×h points at a scale s: ⌈w·s⌉×⌈h·s⌉ pixels (at least one each), the
// origin at the top left, y growing downwards, user space in points. It keeps the platform's drawing
// state (transform, clip, alpha, colours, line attributes, shadow, interpolation, antialiasing), saved and
// restored as a whole, and a current path in which coordinates are fixed by the transform in force when
// they are added. One thread at a time may use a context; each thread has its own stack of current
// contexts.
//
// Shadows: a shape drawn while a shadow is set first casts its shadow: its coverage as an alpha mask,
// blurred by three box-blur passes per direction approximating a Gaussian of σ = blur / 2 (as CSS reads a
// blur radius), moved by the offset and painted in the shadow colour. Offset and blur are in points of
// the bitmap, unaffected by the transform; a positive height moves the shadow down.

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode {
    Normal, // source over
    Copy,   // the source replaces what is there
    Clear,  // what is drawn becomes transparent
};

class BitmapContext {
public:
    // Options of drawLinearGradient: whether the end colours extend before the start and after the end.
    static constexpr unsigned kDrawsBeforeStart = 1;
    static constexpr unsigned kDrawsAfterEnd = 2;
    // The largest pixel side a context takes; its pixel count is bounded as pictures' are
    // (Image::kMaxPixels).
    static constexpr int kMaxPixelSide = 32767;

    // A cleared (transparent, or black when opaque) context of `size` points; `scale` 0 means the main
    // screen's scale. Grey8 draws in opaque RGB and keeps luma bytes. None when the pixel size exceeds
    // the bounds or the size is not finite.
    static std::shared_ptr<BitmapContext> create(Size size, double scale = 0, PixelFormat format = PixelFormat::ARGB32);
    // The context over a copy of an existing bitmap (scale pixels per point).
    static std::shared_ptr<BitmapContext> create(const Bitmap& bitmap, double scale);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    // The current context stack of the calling thread.
    static void push(std::shared_ptr<BitmapContext> context);
    static void pop();
    static std::shared_ptr<BitmapContext> current();

    Size size() const { return size_; }
    double scale() const { return scale_; }
    PixelFormat format() const { return format_; }
    int pixelWidth() const;
    int pixelHeight() const;

    void saveState();
    // A restore without a matching save does nothing.
    void restoreState();

    // Transform (CTM) of user space onto the bitmap's points.
    void translate(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& transform);
    AffineTransform transform() const;

    // Clipping narrows the clip; it is undone only by restoring a saved state. clip() uses and clears the
    // current path; clipToRect and clipToPath leave it alone.
    void clipToRect(const Rect& rect);
    void clip(bool evenOdd = false);
    void clipToPath(const Path& path, bool evenOdd = false);
    // The clip's bounding box in user space.
    Rect clipBoundingBox() const;

    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // An empty list draws solid lines.
    void setLineDash(double phase, const std::vector<double>& lengths);
    // A zero colour alpha or a clear colour removes the shadow.
    void setShadow(Size offset, double blur, const Color& color);
    void clearShadow();
    void setInterpolationQuality(InterpolationQuality quality);
    void setShouldAntialias(bool antialias);

    // The current path.
    void beginPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void quadCurveTo(double cx, double cy, double x, double y);
    void closePath();
    void addRect(const Rect& rect);
    void addPath(const Path& path);
    // The arc of the platform's context call: `clockwise` 1 sweeps towards falling angles, 0 towards
    // growing ones (on the y-down bitmap, 0 turns clockwise on screen). A line joins the current point,
    // if any, to the arc's start.
    void addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise);
    bool isPathEmpty() const;
    std::optional<Point> currentPoint() const;

    // Painting the current path (and clearing it).
    void fillPath();
    void eoFillPath();
    void strokePath();
    // Shapes, leaving the current path alone.
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    // Makes the rectangle transparent (black for opaque formats), ignoring alpha and shadow.
    void clearRect(const Rect& rect);
    void fill(const Path& path, bool evenOdd = false);
    void stroke(const Path& path);
    // The image scaled into the rectangle, upright, with the interpolation quality in force.
    void drawImage(const Image& image, const Rect& rect);
    // The gradient along the line from start to end, filling the clip.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options = 0);

    // The bitmap as a picture at the context's scale.
    std::shared_ptr<const Image> image() const;
    // The same picture for a context that is done: an ARGB32 context hands its own pixels over instead
    // of copying them, and draws nothing afterwards (its size reads 0 × 0 pixels then).
    std::shared_ptr<const Image> takeImage();
    // A copy of the pixels (Grey8 contexts give luma bytes).
    Bitmap bitmap() const;

    // The drawing state behind the context (see internal/CairoAccess.h).
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    BitmapContext(Size size, double scale, PixelFormat format, std::unique_ptr<Impl> impl);

    Size size_;
    double scale_;
    PixelFormat format_;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
