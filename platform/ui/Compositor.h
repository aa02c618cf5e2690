#pragma once
// The compositor: draws the presentation copies of a layer tree into a bitmap context, back to front.
// Per layer, in its own space: the clip to the rounded bounds when it masks to them, the shadow (its
// path, else the rounded bounds), the rounded background, the contents by their gravity, what a subclass
// draws (shapes, gradients), the sublayers by z position, and the border over all of them. A layer with
// an opacity below 1 is drawn as one group at that opacity; a mask multiplies the layer's group by the
// mask layer's alpha. The corner radius rounds the background, the shadow's default shape, the border and
// the clip; contents and sublayers are rounded only by that clip. Masking to the bounds clips the shadow
// too. Transforms are drawn by their affine part: depth and perspective (m34) are
// flattened, so a layer turned about the x or y axis shows its affine projection without foreshortening.

#include "platform/foundation/Error.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Size.h"

#include <memory>
#include <string>

namespace platform {

class Layer;

class Compositor {
public:
    // Draws the tree of `root` into the context's user space, the root placed by its own position,
    // anchor point and transform (as a window's layer lies in the screen).
    static void drawTree(Layer& root, BitmapContext& context);
    // Draws the layer and its sublayers with the layer's own space as the context's user space (its
    // position and transform are not applied; its opacity and mask are).
    static void renderInContext(Layer& layer, BitmapContext& context);
    // The tree drawn into a new transparent bitmap of `size` points at `scale` (0: the screen's scale).
    static std::shared_ptr<BitmapContext> snapshot(Layer& root, Size size, double scale = 0);
    // The snapshot written to `path` as PNG. False, with `error` set when given, when the bitmap cannot
    // be made or the file cannot be written.
    static bool writePNG(Layer& root, Size size, double scale, const std::string& path, Error* error = nullptr);
};

} // namespace platform
