#pragma once
// What a layer asks of its delegate (a view, usually): to display the layer itself, or to draw into the
// bitmap the layer's default display makes. Layers hold their delegate weakly.

namespace platform {

class BitmapContext;
class Layer;

class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;

    // Called by the layer's default display(); answering true means the delegate displayed the layer
    // (set its contents, or decided to keep them) and the layer draws nothing itself.
    virtual bool displayLayer(Layer& layer) {
        (void)layer;
        return false;
    }
    // Called by the layer's default drawInContext(): draws the layer's content into the context, whose
    // user space is the layer's bounds.
    virtual void drawLayer(Layer& layer, BitmapContext& context) {
        (void)layer;
        (void)context;
    }
};

} // namespace platform
