/*
 * Keeps one map from page id to insets inside a main-thread snapshot: publish and forget change it
 * through update, and insetsOf looks pages up through read.
 */
#include "engine/runtime/view/VLPageSafeArea.h"

#include "platform/foundation/Immortal.h"

VLMainThreadSnapshot<std::map<std::string, platform::EdgeInsets>>& VLPageSafeArea::published() {
    static platform::Immortal<VLMainThreadSnapshot<std::map<std::string, platform::EdgeInsets>>> snapshot;
    return snapshot.get();
}

void VLPageSafeArea::publish(const std::string& instanceId, const platform::EdgeInsets& insets) {
    // A page without an id could not be told apart from others, so nothing is stored for it.
    if (instanceId.empty()) {
        return;
    }
    published().update([&](std::map<std::string, platform::EdgeInsets>& pages) { pages[instanceId] = insets; });
}

void VLPageSafeArea::forget(const std::string& instanceId) {
    published().update([&](std::map<std::string, platform::EdgeInsets>& pages) { pages.erase(instanceId); });
}

platform::EdgeInsets VLPageSafeArea::insetsOf(const std::string& instanceId) {
    return published().read([&](const std::map<std::string, platform::EdgeInsets>& pages) {
        auto found = pages.find(instanceId);
        // The insets are returned by value, so no reference into the map outlives the read.
        return found == pages.end() ? platform::EdgeInsets() : found->second;
    });
}

void VLPageSafeArea::resetForTesting() {
    published().publish({});
}
