/*
 * Answers the page's script with its current scheme and holds at most one listener, which a scheme
 * change calls with the instance's id and the scheme's name.
 */
#include "engine/modules/scheme/VLDarkSchemeModule.h"

#include "engine/runtime/instance/VLSDKInstance.h"

void VLDarkSchemeModule::vl_exports(VLExportTable& table) {
    table.sync("getCurrentScheme", &VLDarkSchemeModule::getCurrentScheme)
        .async("registerSchemeChangeListener:", &VLDarkSchemeModule::registerSchemeChangeListener)
        .async("unregisterSchemeChangeListener", &VLDarkSchemeModule::unregisterSchemeChangeListener);
}

std::string VLDarkSchemeModule::getCurrentScheme() {
    // Without an instance the answer is "light".
    auto instance = vellInstance();
    return instance && instance->isDarkScheme() ? "dark" : "light";
}

void VLDarkSchemeModule::registerSchemeChangeListener(VLModuleCallback callback) {
    std::lock_guard lock(mutex_);
    schemeChangedCallback_ = std::move(callback);
}

void VLDarkSchemeModule::unregisterSchemeChangeListener() {
    std::lock_guard lock(mutex_);
    schemeChangedCallback_.reset();
}

void VLDarkSchemeModule::onInstanceSchemeChanged() {
    // The listener is copied under the lock and called after its release, because a listener that
    // registers or unregisters during the call would otherwise lock the same non-recursive mutex
    // again.
    std::optional<VLModuleCallback> callback;
    {
        std::lock_guard lock(mutex_);
        callback = schemeChangedCallback_;
    }
    if (!callback) {
        return;
    }
    auto instance = vellInstance();
    // Without an instance the event falls back to "light".
    std::string scheme = instance ? instance->schemeName() : std::string();
    (*callback)(platform::Value::dictionary({{"instanceId", instance ? instance->instanceId() : std::string()},
                                             {"scheme", scheme.empty() ? std::string("light") : scheme}}),
                true);
}
