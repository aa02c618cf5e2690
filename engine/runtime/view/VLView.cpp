#include "engine/runtime/view/VLView.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/ui/ViewAnimation.h"

namespace {

using LayerFactory = VLView::LayerFactory;

VLSlot<LayerFactory>& slot() {
    static platform::Immortal<VLSlot<LayerFactory>> instance(
        [] { return std::make_shared<LayerFactory>([] { return platform::Layer::create(); }); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLView> VLView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLView>();
    // A new view's frame is the empty rectangle already, and component views get their real frame right
    // after: setting the empty one again changes nothing that can be seen, except inside an animation
    // block (its layer would be given animations for it) or for a layer class that redraws when its
    // geometry is set.
    if (frame == platform::Rect() && !platform::ViewAnimation::isAnimating()) {
        const auto& layer = view->layer();
        if (!layer->needsDisplayForKey("bounds") && !layer->needsDisplayForKey("position")) {
            return view;
        }
    }
    view->setFrame(frame);
    return view;
}

void VLView::setLayerClass(LayerFactory factory) {
    slot().setShared(factory ? std::make_shared<LayerFactory>(std::move(factory)) : nullptr);
}

std::shared_ptr<platform::Layer> VLView::makeLayerOfClass() {
    auto layer = (*slot().shared())();
    return layer ? layer : platform::Layer::create();
}

void VLView::resetForTesting() {
    slot().resetForTesting();
}

std::shared_ptr<platform::View> VLView::hitTest(platform::Point point, const platform::Event* event) {
    if (isHidden() || !isUserInteractionEnabled()) {
        return nullptr;
    }
    if (auto found = View::hitTest(point, event)) {
        auto component = vl_component(*this);
        if (component && component->eventPenetrationEnabled() && found.get() == this) {
            return nullptr;
        }
        return found;
    }
    if (clipsToBounds()) {
        return nullptr;
    }
    // Children laid out outside this view's bounds still take touches.
    const auto children = subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto& child = *it;
        if (child->isHidden()) {
            continue;
        }
        if (auto found = child->hitTest(convertPointTo(point, child.get()), event)) {
            return found;
        }
    }
    return nullptr;
}

std::optional<std::shared_ptr<platform::Animation>> VLView::actionForLayer(platform::Layer& layer,
                                                                           const std::string& key) {
    return platform::View::actionForLayer(layer, key);
}

bool VLView::answersNoActionFor(const std::string& key) const {
    return platform::ViewAnimation::makesNoActionFor(key);
}

bool VLView::accessibilityPerformMagicTap() {
    auto component = vl_component(*this);
    if (component && component->accessibilityMagicTapEvent()) {
        component->fireEvent("accessibilityMagicTap", platform::Value());
    }
    return View::accessibilityPerformMagicTap();
}
