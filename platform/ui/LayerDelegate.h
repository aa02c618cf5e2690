#pragma once
// What a layer asks of its delegate (a view, usually): to display the layer itself, to draw into the
// bitmap the layer's default display makes, or the action of a property change. Layers hold their
// delegate weakly.

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Animation;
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
    // Asked first for the action of a change of the layer's property `key` (Layer::actionForKey): no
    // answer (nullopt) leaves it to the layer; a null animation means none.
    virtual std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer, const std::string& key) {
        (void)layer;
        (void)key;
        return std::nullopt;
    }
    // Whether actionForLayer would answer "none" for `key` now, so that a layer may leave it unasked for a
    // change that changes nothing. False (ask) unless the class knows its answer.
    virtual bool answersNoActionFor(const std::string& key) const {
        (void)key;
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
