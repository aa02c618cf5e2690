// The box shadows of VLComponent: an outer shadow becomes the view layer's shadow, shaped like the
// rounded box; an inset one is the VLInnerLayer laid over the view's content. The layer's own shadow is
// captured before the first box shadow and comes back when the box shadow is removed. Main thread.
#include "engine/component/base/VLComponent.h"

#include "engine/component/display/VLBoxShadow.h"
#include "engine/component/display/VLInnerLayer.h"
#include "engine/runtime/geometry/VLRoundedRect.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

enum Corner { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

} // namespace

std::shared_ptr<VLBoxShadow> VLComponent::getViewBoxShadow(const std::shared_ptr<platform::View>& view) {
    auto shadow = std::make_shared<VLBoxShadow>();
    if (!view) {
        return shadow;
    }
    auto layer = view->layer();
    shadow->setShadowColor(layer->shadowColor());
    shadow->setShadowOffset(layer->shadowOffset());
    shadow->setShadowRadius(layer->shadowRadius());
    shadow->setShadowOpacity(layer->shadowOpacity());
    return shadow;
}

void VLComponent::resetViewLayer() {
    if (!view_) {
        return;
    }
    auto layer = view_->layer();
    layer->setMasksToBounds(false);
    if (originalBoxShadow_) {
        layer->setShadowColor(originalBoxShadow_->shadowColor().value_or(platform::Color()));
        layer->setShadowOffset(originalBoxShadow_->shadowOffset());
        layer->setShadowRadius(originalBoxShadow_->shadowRadius());
        layer->setShadowOpacity(originalBoxShadow_->shadowOpacity());
    }
    layer->setShadowPath(platform::Path::rect(view_->bounds()));
    if (lastBoxShadow_ && lastBoxShadow_->isInset() && lastBoxShadow_->innerLayer()) {
        lastBoxShadow_->innerLayer()->removeFromSuperlayer();
    }
    // Callers record a replacing shadow as last applied before applying it, so the inner layer still
    // on the view may be an earlier shadow's: it goes too, or its stale shadow stays drawn.
    if (auto applied = appliedInnerLayer_.lock()) {
        applied->removeFromSuperlayer();
    }
    appliedInnerLayer_.reset();
}

bool VLComponent::equalBoxShadow(const std::shared_ptr<VLBoxShadow>& a, const std::shared_ptr<VLBoxShadow>& b) {
    if (!a && !b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    return a->shadowColor() == b->shadowColor() && a->shadowOffset().width == b->shadowOffset().width &&
           a->shadowOffset().height == b->shadowOffset().height &&
           std::fabs(a->shadowRadius() - b->shadowRadius()) <= std::ldexp(1.0, -23) && a->isInset() == b->isInset();
}

void VLComponent::configBoxShadow(const std::shared_ptr<VLBoxShadow>& shadow) {
    if (!view_) {
        return;
    }
    if (!originalBoxShadow_) {
        originalBoxShadow_ = getViewBoxShadow(view_);
    }
    if (!shadow) {
        if (lastBoxShadow_) {
            resetViewLayer();
        }
        return;
    }
    resetViewLayer();
    auto layer = view_->layer();
    const platform::Rect bounds = view_->bounds();
    double radii[4];
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        std::copy(std::begin(borderRadii_), std::end(borderRadii_), radii);
    }
    const VLRoundedRect rounded(bounds, radii[kTopLeft], radii[kTopRight], radii[kBottomLeft], radii[kBottomRight]);
    const platform::Path path = platform::Path::roundedRect(bounds, rounded.radii().topLeft, rounded.radii().topRight,
                                                            rounded.radii().bottomLeft, rounded.radii().bottomRight);
    if (shadow->isInset()) {
        const auto& inner = shadow->innerLayer();
        if (!inner) {
            return;
        }
        // The inner layer follows the view's frame at once, as the view's own layer does: an implicit
        // animation would grow it from its earlier frame (from nothing the first time), and the shadow
        // would be missing or stale until it ends.
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        inner->setFrame(bounds);
        platform::Transaction::commit();
        if (!inner->superlayer()) {
            layer->setMasksToBounds(true);
            layer->addSublayer(inner);
        }
        appliedInnerLayer_ = inner;
        inner->setNeedsDisplay();
        return;
    }
    layer->setMasksToBounds(false);
    layer->setShadowColor(shadow->shadowColor().value_or(platform::Color()));
    layer->setShadowOffset(shadow->shadowOffset());
    layer->setShadowRadius(shadow->shadowRadius());
    layer->setShadowOpacity(static_cast<float>(shadow->shadowOpacity()));
    layer->setShadowPath(path);
}
