#pragma once
// Images into GL textures, the stand-in for the platform's texture loader: the image's pixels become a
// 2-D RGBA texture of the current context, its first row at texture coordinate t = 0, sampled with
// linear filtering and clamped at the edges. With `premultiply` the colours are stored multiplied by
// their alpha (as the platform's images hold them); without, they are stored straight.
//
// Main thread only, with the context that is to own the texture current; the texture goes with it.

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <memory>

namespace platform {

struct GLTextureInfo {
    // The GL texture name.
    unsigned name = 0;
    // In pixels.
    int width = 0;
    int height = 0;
    bool alphaPremultiplied = true;
};

class GLTextureLoader {
public:
    // The texture, or none with `error` (GLContext's domain) set when given: no image or no pixels, no
    // current context, a side beyond GL's largest texture, or GL's own failure.
    static std::shared_ptr<const GLTextureInfo> textureWithImage(const Image* image, bool premultiply,
                                                                 Error* error = nullptr);
};

} // namespace platform
