#include "engine/runtime/view/VLView.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/view/VLViewComponent.h"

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

bool VLView::accessibilityPerformMagicTap() {
    auto component = vl_component(*this);
    if (component && component->accessibilityMagicTapEvent()) {
        component->fireEvent("accessibilityMagicTap", platform::Value());
    }
    return View::accessibilityPerformMagicTap();
}
