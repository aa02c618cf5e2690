/*
 * Draws a tree of layers into a bitmap context by recursion. How a layer looks is read from its
 * presentation copy, while the walk itself follows the model's sublayers. drawLayer() places a
 * layer and decides whether it can be painted straight into the target or needs an offscreen
 * bitmap first; drawBody() paints its parts from back to front and calls drawLayer() again for the
 * sublayers. extent() and pixelBox() size the offscreen bitmap. The entry points at the end start
 * the walk, take a snapshot with it, or write that snapshot as a PNG file.
 */
#include "platform/ui/Compositor.h"

#include "platform/foundation/Screen.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// A rectangle of whole pixels of the target bitmap.
struct PixelBox {
    // x1 and y1 lie one past the last pixel, so the width is x1 - x0 and a default box is empty.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// A pattern counts as paint whatever alpha it reports.
bool paints(const Color& color) {
    return color.alpha() > 0 || color.space() == Color::Space::Pattern;
}

Path roundedBounds(const Rect& bounds, double radius) {
    return radius > 0 ? Path::roundedRect(bounds, radius) : Path::rect(bounds);
}

// Without its translation the transform maps an offset, which has a direction and a length but no
// place.
AffineTransform linearPart(AffineTransform t) {
    t.tx = t.ty = 0;
    return t;
}

// Where the contents picture goes in the bounds.
Rect contentsRect(const Rect& bounds, const Image& image, ContentsGravity gravity, double scale) {
    // The picture's size in points: 200 pixels at a contents scale of 2 make 100.
    const double iw = image.pixelWidth() / scale, ih = image.pixelHeight() / scale;
    const double bw = bounds.width(), bh = bounds.height();
    auto centred = [&](double w, double h) {
        return Rect(bounds.minX() + (bw - w) / 2, bounds.minY() + (bh - h) / 2, w, h);
    };
    switch (gravity) {
    case ContentsGravity::Resize:
        return bounds;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        if (iw <= 0 || ih <= 0) {
            return bounds;
        }
        // A 100 by 50 picture in 200 by 200 bounds has the ratios 2 and 4. Aspect takes 2 and
        // gives 200 by 100, with bands above and below; aspect fill takes 4 and gives 400 by 200,
        // which overhangs the sides by 100 each.
        const double fit =
            gravity == ContentsGravity::ResizeAspect ? std::min(bw / iw, bh / ih) : std::max(bw / iw, bh / ih);
        return centred(iw * fit, ih * fit);
    }
    case ContentsGravity::Center:
        return centred(iw, ih);
    default:
        break;
    }
    // Both axes start centred and each switch below moves one of them, so Top keeps the centred x,
    // Left keeps the centred y, and a corner is set by both.
    double x = bounds.minX() + (bw - iw) / 2, y = bounds.minY() + (bh - ih) / 2;
    switch (gravity) {
    case ContentsGravity::Top:
    case ContentsGravity::TopLeft:
    case ContentsGravity::TopRight:
        y = bounds.minY();
        break;
    case ContentsGravity::Bottom:
    case ContentsGravity::BottomLeft:
    case ContentsGravity::BottomRight:
        y = bounds.maxY() - ih;
        break;
    default:
        break;
    }
    switch (gravity) {
    case ContentsGravity::Left:
    case ContentsGravity::TopLeft:
    case ContentsGravity::BottomLeft:
        x = bounds.minX();
        break;
    case ContentsGravity::Right:
    case ContentsGravity::TopRight:
    case ContentsGravity::BottomRight:
        x = bounds.maxX() - iw;
        break;
    default:
        break;
    }
    return {x, y, iw, ih};
}

// One drawing run at a fixed scale. The offscreen bitmaps use the same scale as the target, so
// their pixels match the target's one to one.
class Drawing {
public:
    explicit Drawing(double scale) : scale_(scale) {}

    // Draws `model` (through its presentation copy) into the context, whose transform maps the space the
    // layer lies in; `placeSelf` false draws it in its own space instead.
    void drawLayer(Layer& model, BitmapContext& context, bool placeSelf);

private:
    void drawBody(const Layer& layer, Layer& model, BitmapContext& context);
    void drawShadow(const Layer& layer, const Rect& bounds, double radius, BitmapContext& context);
    // The device pixels the layer's drawing can reach, under the transform given (its own space).
    Rect extent(Layer& model, const Layer& layer, const AffineTransform& toDevice);
    PixelBox pixelBox(const Rect& devicePoints, const BitmapContext& target) const;
    std::shared_ptr<BitmapContext> offscreen(const PixelBox& box, const AffineTransform& toDevice) const;

    double scale_;
};

PixelBox Drawing::pixelBox(const Rect& r, const BitmapContext& target) const {
    if (r.isNull() || r.isEmpty()) {
        return {};
    }
    // Rounded outwards, so that partly covered pixels are included: at scale 2, 10.3 to 20.2
    // becomes the pixels 20 to 41.
    PixelBox box{static_cast<int>(std::floor(r.minX() * scale_)), static_cast<int>(std::floor(r.minY() * scale_)),
                 static_cast<int>(std::ceil(r.maxX() * scale_)), static_cast<int>(std::ceil(r.maxY() * scale_))};
    // Cut to the target. A rectangle wholly outside it ends with x1 <= x0 or y1 <= y0, which
    // empty() reports.
    box.x0 = std::max(box.x0, 0);
    box.y0 = std::max(box.y0, 0);
    box.x1 = std::min(box.x1, target.pixelWidth());
    box.y1 = std::min(box.y1, target.pixelHeight());
    return box;
}

std::shared_ptr<BitmapContext> Drawing::offscreen(const PixelBox& box, const AffineTransform& toDevice) const {
    auto context = BitmapContext::create(Bitmap(box.x1 - box.x0, box.y1 - box.y0, PixelFormat::ARGB32), scale_);
    if (context) {
        // Moves the box's corner to the new bitmap's origin, after toDevice has been applied to
        // what is drawn: at scale 2 with x0 = 20, a device x of 10 lands on 0.
        context->translate(-box.x0 / scale_, -box.y0 / scale_);
        context->concat(toDevice);
    }
    return context;
}

Rect Drawing::extent(Layer& model, const Layer& layer, const AffineTransform& toDevice) {
    const Rect bounds = layer.bounds().standardized();
    Rect local = bounds;
    if (layer.shadowOpacity() > 0 && paints(layer.shadowColor())) {
        const std::optional<Path> path = layer.shadowPath();
        Rect shape = path ? path->bounds() : bounds;
        if (!shape.isNull()) {
            // Room for the blur on each side: a shadow radius of 4 grows the shape by 9 points.
            const double reach = 2 * layer.shadowRadius() + 1;
            shape = shape.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height).insetBy(-reach, -reach);
            local = local.unionWith(shape);
        }
    }
    // With Resize the picture is exactly the bounds, which are counted already; under the other
    // gravities it can overhang them.
    if (auto image = layer.contents(); image && layer.contentsGravity() != ContentsGravity::Resize) {
        local = local.unionWith(contentsRect(bounds, *image, layer.contentsGravity(), layer.contentsScale()));
    }
    if (layer.hasOwnContent()) {
        // What a subclass draws (a shape's path and stroke) may reach anywhere: the group then covers the
        // whole clip.
        return Rect(-1e7, -1e7, 2e7, 2e7);
    }
    Rect device = local.applying(toDevice);
    // A masking layer clips its sublayers to its bounds, so they cannot add to the extent.
    if (!layer.masksToBounds()) {
        for (const auto& sub : model.sublayers()) {
            auto p = sub->presentation();
            if (p->isHidden()) {
                continue;
            }
            // The sublayer's own transform comes first and the way to the device second, so the
            // recursion gets the sublayer's space mapped straight to the device.
            device = device.unionWith(extent(*sub, *p, AffineTransform::concat(p->transformToSuperlayer(), toDevice)));
        }
    }
    return device.insetBy(-1, -1);
}

void Drawing::drawShadow(const Layer& layer, const Rect& bounds, double radius, BitmapContext& context) {
    const double opacity = layer.shadowOpacity();
    const Color color = layer.shadowColor();
    if (opacity <= 0 || !paints(color)) {
        return;
    }
    const std::optional<Path> path = layer.shadowPath();
    // The offset and blur lie in the layer's space; the context wants them in the bitmap's points.
    const AffineTransform linear = linearPart(context.transform());
    const Size offset = linear.apply(layer.shadowOffset());
    // The blur is a single number, so it grows by the square root of the change in area: a
    // transform scaling by 2 and 8 gives 4, and a pure rotation gives 1.
    const double stretch = std::sqrt(std::abs(linear.a * linear.d - linear.b * linear.c));
    // Saved so that the shadow setting does not carry over to the background and the other parts
    // drawn next.
    context.saveState();
    context.setShadow(offset, layer.shadowRadius() * stretch, color.withAlphaComponent(color.alpha() * opacity));
    // Only the shadow shows: the shape itself is filled with the clear colour.
    context.setFillColor(Color());
    context.fill(path ? *path : roundedBounds(bounds, radius));
    context.restoreState();
}

void Drawing::drawBody(const Layer& layer, Layer& model, BitmapContext& context) {
    const Rect bounds = layer.bounds().standardized();
    // Capped at half the shorter side: a radius of 30 on a 100 by 40 layer becomes 20.
    const double radius = std::min(layer.cornerRadius(), std::min(bounds.width(), bounds.height()) / 2);
    // The clip is set before anything is painted, so it cuts the layer's own shadow as well as its
    // sublayers. It is not undone here: the caller either restores the state or drops the
    // offscreen context.
    if (layer.masksToBounds()) {
        if (radius > 0) {
            context.clipToPath(Path::roundedRect(bounds, radius));
        } else {
            context.clipToRect(bounds);
        }
    }
    drawShadow(layer, bounds, radius, context);
    if (const Color background = layer.backgroundColor(); paints(background)) {
        context.setFillColor(background);
        if (radius > 0) {
            context.fill(Path::roundedRect(bounds, radius));
        } else {
            context.fillRect(bounds);
        }
    }
    if (auto image = layer.contents()) {
        context.drawImage(*image, contentsRect(bounds, *image, layer.contentsGravity(), layer.contentsScale()));
    }
    if (layer.hasOwnContent()) {
        // Keeps the state that a subclass changes while drawing away from the sublayers and the
        // border.
        context.saveState();
        layer.drawOwnContent(context);
        context.restoreState();
    }
    // The context already carries this layer's transform, so each sublayer adds just its own. The
    // border is painted after them and so lies on top.
    for (const auto& sub : model.sublayersInDrawingOrder()) {
        drawLayer(*sub, context, true);
    }
    const double width = layer.borderWidth();
    if (const Color border = layer.borderColor(); width > 0 && paints(border)) {
        // The border lies inside the bounds: the ring between the rounded bounds and the rounded inner
        // edge, whose radius shrinks by the width.
        Path ring = roundedBounds(bounds, radius);
        const Rect inner = bounds.insetBy(width, width);
        // A border too wide for the bounds leaves no inner edge, and the whole shape is filled
        // with the border colour.
        if (!inner.isNull() && !inner.isEmpty()) {
            // An outer radius of 12 and a width of 5 give an inner radius of 7; a width of 12 or
            // more gives square inner corners.
            ring.append(roundedBounds(inner, std::max(0.0, radius - width)));
        }
        context.setFillColor(border);
        context.fill(ring, true);
    }
}

// Leaves the context's state as it found it: each return after saveState() restores it first, and
// a new early return must do the same.
void Drawing::drawLayer(Layer& model, BitmapContext& context, bool placeSelf) {
    const std::shared_ptr<Layer> layer = model.presentation();
    const double opacity = layer->opacity();
    // Leaving here skips the sublayers too, so hiding a layer hides its whole subtree.
    if (layer->isHidden() || opacity <= 0) {
        return;
    }
    const AffineTransform local = placeSelf ? layer->transformToSuperlayer() : AffineTransform();
    // Such a transform flattens the layer to a line or a point, and the group's last step needs
    // the inverse.
    if (!local.isInvertible()) {
        return;
    }
    const std::shared_ptr<Layer> maskModel = layer->mask();
    const bool hasSublayers = !model.sublayers().empty();
    // Counts the parts that may overlap. A subclass's own content counts as two, since it may
    // overlap itself.
    int parts = (paints(layer->backgroundColor()) ? 1 : 0) + (layer->contents() ? 1 : 0) +
                (layer->borderWidth() > 0 ? 1 : 0) + (layer->shadowOpacity() > 0 ? 1 : 0) +
                (layer->hasOwnContent() ? 2 : 0);
    // Opacity on separate overlapping parts would let the lower ones show through: at 0.5 with a
    // background and a border, the background would be seen under the border. One part without
    // sublayers can take the opacity directly. A mask needs the group even at full opacity.
    const bool group = maskModel || (opacity < 1 && (hasSublayers || parts > 1));

    context.saveState();
    context.concat(local);
    if (!group) {
        if (opacity < 1) {
            context.setAlpha(opacity);
        }
        drawBody(*layer, model, context);
        context.restoreState();
        return;
    }

    // The layer as one group: drawn alone into a bitmap over the pixels it can reach, masked, then laid
    // onto the target at its opacity.
    const AffineTransform toDevice = context.transform();
    Rect reach = extent(model, *layer, toDevice);
    // The clip box is in the layer's space, so it is mapped to the device before the two are
    // intersected. This keeps the bitmap to what can be seen.
    reach = reach.intersection(context.clipBoundingBox().applying(toDevice));
    const PixelBox box = pixelBox(reach, context);
    if (box.empty()) {
        context.restoreState();
        return;
    }
    std::shared_ptr<BitmapContext> groupContext = offscreen(box, toDevice);
    if (!groupContext) {
        context.restoreState();
        return;
    }
    // Drawn at full strength; the layer's opacity is applied once, when the finished bitmap is
    // laid down.
    drawBody(*layer, model, *groupContext);
    Bitmap pixels = groupContext->bitmap();
    if (maskModel) {
        // The same box and transform as the group's bitmap, so pixel (x, y) of the mask belongs to
        // pixel (x, y) of the group.
        std::shared_ptr<BitmapContext> maskContext = offscreen(box, toDevice);
        if (!maskContext) {
            context.restoreState();
            return;
        }
        // The mask is drawn like a sublayer, placed by its own transform in the layer's space.
        drawLayer(*maskModel, *maskContext, true);
        const Bitmap mask = maskContext->bitmap();
        // Premultiplied pixels: every channel scales with the mask's alpha.
        for (int y = 0; y < pixels.height(); ++y) {
            uint8_t* row = pixels.row(y);
            const uint8_t* maskRow = mask.row(y);
            for (int x = 0; x < pixels.width(); ++x) {
                const unsigned alpha = maskRow[4 * x + 3];
                for (int c = 0; c < 4; ++c) {
                    // Adding 127 rounds to the nearest value: a channel of 100 under a mask alpha
                    // of 129 gives 51, where plain division would give 50.
                    row[4 * x + c] = static_cast<uint8_t>((row[4 * x + c] * alpha + 127) / 255);
                }
            }
        }
    }
    const std::shared_ptr<const Image> image = Image::fromBitmap(std::move(pixels), scale_);
    if (image) {
        // Cancels the transform set so far, since the bitmap already contains it and the rectangle
        // below is in the target's points.
        context.concat(toDevice.inverted());
        context.setAlpha(opacity);
        // The box has whole-pixel corners, so the bitmap lands pixel on pixel and smoothing could
        // just blur it.
        context.setInterpolationQuality(InterpolationQuality::None);
        context.drawImage(
            *image, Rect(box.x0 / scale_, box.y0 / scale_, (box.x1 - box.x0) / scale_, (box.y1 - box.y0) / scale_));
    }
    context.restoreState();
}

} // namespace

void Compositor::drawTree(Layer& root, BitmapContext& context) {
    Drawing(context.scale()).drawLayer(root, context, true);
}

// Leaves out the layer's own placement; its sublayers and mask are still placed by theirs.
void Compositor::renderInContext(Layer& layer, BitmapContext& context) {
    Drawing(context.scale()).drawLayer(layer, context, false);
}

// A scale of 0 or less means the main screen's scale. The result is null when the bitmap cannot be
// made.
std::shared_ptr<BitmapContext> Compositor::snapshot(Layer& root, Size size, double scale) {
    auto context = BitmapContext::create(size, scale > 0 ? scale : Screen::main().scale());
    if (context) {
        drawTree(root, *context);
    }
    return context;
}

bool Compositor::writePNG(Layer& root, Size size, double scale, const std::string& path, Error* error) {
    auto fail = [&](const std::string& message) {
        if (error) {
            *error = Error::withDescription("platform.compositor", 1, message);
        }
        return false;
    };
    std::shared_ptr<BitmapContext> context = snapshot(root, size, scale);
    if (!context) {
        return fail("the snapshot's bitmap cannot be made");
    }
    const std::shared_ptr<const Image> image = context->image();
    // A missing image gives empty data, so both failures meet in the one check below.
    const std::vector<uint8_t> png = image ? image->pngData() : std::vector<uint8_t>();
    if (png.empty()) {
        return fail("the snapshot cannot be encoded as PNG");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closed before the check, because buffered bytes may fail to reach the file until then. A
    // file that could not be opened also shows up in this check.
    out.close();
    if (!out) {
        return fail("the snapshot cannot be written to " + path);
    }
    return true;
}

} // namespace platform
