/*
 * Forwards page creation, closing and data updates to one of two process-wide singletons, the JSON
 * render manager or the data-render bridge. Current() yields the routing set by Install, or a
 * shared default object when none is set. The methods are virtual, so an installed subclass can
 * replace some of them and inherit the forwarding of the rest.
 */
#include "engine/core/bridge/InstanceRouting.h"

#include "engine/core/json/JsonRenderManager.h"
#include "engine/core/skiel/SkielBridge.h"

namespace VellCore {

namespace {

// Returns a reference to the pointer itself, so that Install writes the same slot Current reads.
InstanceRouting*& installed() {
    static InstanceRouting* routing = nullptr;
    return routing;
}

} // namespace

bool InstanceRouting::JsonCreatePage(const std::string& script, const std::string& instanceId,
                                     const std::string& renderStrategy) {
    // CreatePage gives no result, so the true below does not say that a tree was built.
    JsonRenderManager::GetInstance().CreatePage(script, instanceId, renderStrategy);
    return true;
}

bool InstanceRouting::JsonClosePage(const std::string& instanceId) {
    return JsonRenderManager::GetInstance().ClosePage(instanceId);
}

void InstanceRouting::DataRenderCreatePage(const std::string& renderStrategy, const std::string& instanceId,
                                           const std::string& function, const std::string& script,
                                           const std::string& opts, const std::string& initData,
                                           const std::string& extendsApi) {
    SkielBridge::GetInstance().CreatePage(renderStrategy, instanceId, function, script, script.size(), opts, initData,
                                          extendsApi, PageCallback());
}

int InstanceRouting::DataRenderDestroyPage(const std::string& instanceId) {
    return SkielBridge::GetInstance().DestroyPage(instanceId) ? 1 : 0;
}

void InstanceRouting::DataRenderUpdateComponentData(const std::string& pageId, const std::string& componentId,
                                                    const std::string& json) {
    SkielBridge::GetInstance().UpdateComponentData(pageId, componentId, json);
}

InstanceRouting& InstanceRouting::Current() {
    static InstanceRouting defaults;
    InstanceRouting* routing = installed();
    return routing != nullptr ? *routing : defaults;
}

// Null brings the defaults back. The pointer is borrowed, so a routing must stay alive until it is
// replaced.
void InstanceRouting::Install(InstanceRouting* routing) {
    installed() = routing;
}

} // namespace VellCore
