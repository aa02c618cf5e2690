/*
 * Keeps a layer's own values in step with an animation running on it and tidies up when that
 * animation stops. The start call writes the record's end value to the layer; the stop call takes
 * the animation off, restores the anchor point for size changes and then reports the outcome. The
 * record refers to its component weakly, so the steps that touch the layer first look the
 * component up and give up if it has gone. Applying the end value and restoring the anchor also
 * work without an animation, for changes that have no duration.
 */
#include "engine/component/animation/VLAnimationDelegate.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLComponentTransform.h"
#include "engine/component/transform/VLTransform.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <variant>

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A missing value and one of another type both give nullopt, so the callers leave the layer as it
// is instead of writing a zero.
std::optional<double> numberOf(const std::optional<platform::AnimationValue>& value) {
    if (value) {
        if (const double* number = std::get_if<double>(&*value)) {
            return *number;
        }
    }
    return std::nullopt;
}

// Whether a bounds animation of the module other than `self` runs on the layer.
bool otherBoundsAnimationRuns(const platform::Layer& layer, const VLAnimationDelegate* self) {
    for (const char* key : {"bounds.size.width", "bounds.size.height"}) {
        if (auto animation = layer.animationForKey(key)) {
            auto delegate = std::dynamic_pointer_cast<VLAnimationDelegate>(animation->delegate());
            // With a null `self`, which restoreAnchorPoint() passes, an animation counts as soon
            // as its delegate is of this class; those with another kind of delegate are passed
            // over.
            if (delegate && delegate.get() != self) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::shared_ptr<VLAnimationDelegate> VLAnimationDelegate::initWithAnimationInfo(std::shared_ptr<VLAnimationInfo> info,
                                                                                FinishBlock finishBlock) {
    auto delegate = std::make_shared<VLAnimationDelegate>();
    delegate->animationInfo_ = std::move(info);
    delegate->finishBlock_ = std::move(finishBlock);
    return delegate;
}

void VLAnimationDelegate::animationDidStart(platform::Animation&) {
    applyTransform();
}

void VLAnimationDelegate::applyTransform() {
    if (!animationInfo_) {
        return;
    }
    auto component = animationInfo_->target();
    if (!component || !component->isViewLoaded()) {
        return;
    }
    auto view = component->view();
    if (!view) {
        return;
    }
    const std::shared_ptr<platform::Layer>& layer = view->layer();
    const std::string& keyPath = animationInfo_->propertyName();
    const std::optional<platform::AnimationValue>& to = animationInfo_->toValue();
    if (startsWith(keyPath, "transform")) {
        // The component holds the new transform already: the whole of it goes onto the layer.
        if (auto transform = component->transform()) {
            transform->applyTransformForView(view);
        }
        component->_adjustForRTL();
    } else if (keyPath == "backgroundColor") {
        if (to) {
            if (const platform::Color* color = std::get_if<platform::Color>(&*to)) {
                layer->setBackgroundColor(*color);
            }
        }
    } else if (keyPath == "opacity") {
        if (auto opacity = numberOf(to)) {
            layer->setOpacity(*opacity);
        }
    } else if (keyPath == "bounds.size.width" || keyPath == "bounds.size.height") {
        if (auto length = numberOf(to)) {
            // One side is replaced and the other read back from the layer, so a width and a height
            // animation that start one after the other do not undo each other.
            platform::Rect bounds = layer->bounds();
            if (keyPath == "bounds.size.width") {
                bounds.size.width = *length;
            } else {
                bounds.size.height = *length;
            }
            layer->setBounds(bounds);
        }
    }
}

void VLAnimationDelegate::animationDidStop(platform::Animation&, bool finished) {
    if (animationInfo_) {
        if (auto component = animationInfo_->target()) {
            if (auto layer = component->layer()) {
                // Off the layer first, so that the anchor check below sees only the other animations. An
                // animation that replaced this one under the key path is not this delegate's to remove.
                const std::string& key = animationInfo_->propertyName();
                if (auto current = layer->animationForKey(key); current && current->delegate().get() == this) {
                    layer->removeAnimation(key);
                }
            }
            if (startsWith(animationInfo_->propertyName(), "bounds.size")) {
                restoreAnchorPoint(*animationInfo_);
            }
        }
    }
    // Runs last, and even when the record or its component is gone, so that the outcome is still
    // counted.
    if (finishBlock_) {
        finishBlock_(finished);
    }
}

void VLAnimationDelegate::restoreAnchorPoint(const VLAnimationInfo& info) {
    auto component = info.target();
    if (!component || !component->isViewLoaded()) {
        return;
    }
    auto view = component->view();
    // Suppose width and height run together and width stops first: the height animation is still
    // on the layer, so the anchor stays at the top left. When height stops, nothing is found and
    // the anchor goes back.
    if (!view || otherBoundsAnimationRuns(*view->layer(), nullptr)) {
        return;
    }
    VLTransform::setAnchorPoint(info.originAnchorPoint(), *view);
}
