#include "platform/ui/Compositor.h"

#include "platform/ui/Layer.h"

namespace platform {

void Compositor::drawTree(Layer& root, BitmapContext& context) {
    (void)root;
    (void)context;
}

void Compositor::renderInContext(Layer& layer, BitmapContext& context) {
    (void)layer;
    (void)context;
}

std::shared_ptr<BitmapContext> Compositor::snapshot(Layer& root, Size size, double scale) {
    auto context = BitmapContext::create(size, scale);
    if (context) {
        drawTree(root, *context);
    }
    return context;
}

bool Compositor::writePNG(Layer& root, Size size, double scale, const std::string& path, Error* error) {
    (void)root;
    (void)size;
    (void)scale;
    (void)path;
    (void)error;
    return false;
}

} // namespace platform
