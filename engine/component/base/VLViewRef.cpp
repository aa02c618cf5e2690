/*
 * Stores and reads a view's weak component link; both functions use the same key, so what one
 * writes the other finds.
 */
#include "engine/component/base/VLViewRef.h"

#include "engine/component/base/VLComponent.h"
#include "platform/ui/AssociatedValues.h"

namespace {
constexpr const char* kRefKey = "vl_ref";
}

std::optional<std::string> vl_ref(const platform::AssociatedValues& view) {
    auto weak = view.associated<std::weak_ptr<VLComponent>>(kRefKey);
    if (!weak) {
        return std::nullopt;
    }
    // Locking gives a shared owner, so the component can't be destroyed between the test and the
    // ref() call.
    auto component = weak->lock();
    if (!component) {
        return std::nullopt;
    }
    return component->ref();
}

void vl_setRef(platform::AssociatedValues& view, const std::shared_ptr<VLComponent>& component) {
    if (!component) {
        view.removeAssociatedValue(kRefKey);
        return;
    }
    view.setAssociatedValue(kRefKey, std::weak_ptr<VLComponent>(component));
}
