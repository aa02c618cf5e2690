/*
 * Keeps the component link under a single key that the getter and both setters share, so a link
 * set through either setter is found by the same lookup. The stored type must also stay identical
 * on both sides: a shared pointer to the wrapper, boxed as VLComponentInterface.
 */
#include "engine/runtime/view/VLViewComponent.h"

#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/view/VLWeakObjectWrapper.h"
#include "platform/ui/AssociatedValues.h"

namespace {

constexpr const char* kComponentKey = "vl_component";

} // namespace

std::shared_ptr<VLComponentInterface> vl_component(const platform::AssociatedValues& object) {
    auto wrapper = object.associated<std::shared_ptr<VLWeakObjectWrapper>>(kComponentKey);
    // The first test covers an object without a link, the second a null box; a component already
    // destroyed comes back as null from weakObject.
    return wrapper && *wrapper ? (*wrapper)->weakObject<VLComponentInterface>() : nullptr;
}

void vl_setComponent(platform::AssociatedValues& object, const std::shared_ptr<VLComponentInterface>& component) {
    if (!component) {
        object.removeAssociatedValue(kComponentKey);
        return;
    }
    object.setAssociatedValue(kComponentKey, std::make_shared<VLWeakObjectWrapper>(component));
}

void vl_setComponent(platform::AssociatedValues& view, platform::AssociatedValues& layer,
                     const std::shared_ptr<VLComponentInterface>& component) {
    if (!component) {
        view.removeAssociatedValue(kComponentKey);
        layer.removeAssociatedValue(kComponentKey);
        return;
    }
    auto wrapper = std::make_shared<VLWeakObjectWrapper>(component);
    view.setAssociatedValue(kComponentKey, wrapper);
    layer.setAssociatedValue(kComponentKey, std::move(wrapper));
}
