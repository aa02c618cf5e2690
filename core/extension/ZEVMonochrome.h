#pragma once
// The monochrome ("gray") display mode: while the facade says so, every colour made through the
// platform's colour constructors comes out as its Rec. 709 luma, and every image set on an image view
// that sits in a page-engine view is shown grey. Both are hooks of the platform (its colour factory and
// the image view's setter), installed once when the framework starts; the mode is read at every use.

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <memory>

namespace platform {
class ImageView;
} // namespace platform

class ZEVMonochrome {
public:
    // Installs both hooks, once per process (later calls do nothing). On the main thread.
    static void install();

    // The colour factory hook: components and white levels become their luma while the mode is on; the
    // named colours dark gray, light gray, gray, red, green, cyan, yellow, magenta, orange, purple and
    // brown are rebuilt from their components so that they pass the same rule. Black, white, blue and
    // clear are left as the platform makes them.
    static platform::Color colorHook(const platform::ColorRequest& request, const platform::Color& proposed);
    // The image setter hook: the grey image while the mode is on and the view's superview is a
    // page-engine view (VLView, VLRootView or a subclass); the given image otherwise.
    static std::shared_ptr<const platform::Image> imageHook(const platform::ImageView& view,
                                                            std::shared_ptr<const platform::Image> image);
    // The grey version of an image (luma of every pixel, alpha kept, scale 1).
    static std::shared_ptr<const platform::Image> grayImage(const std::shared_ptr<const platform::Image>& image);
};
