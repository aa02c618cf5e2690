// The page instance's script side: per-module call intercepts and the page's own script context, both
// kept on the bridge thread.

#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kContextCreateNotification = "VL_INSTANCE_JSCONTEXT_CREATE_NOTIFICATION";

bool isBlank(const std::string& name) {
    return VLUtility::isBlankString(platform::Value(name));
}

} // namespace

// The map is changed on the bridge thread without a lock, so the intercept takes effect when the
// posted block runs, not when this returns. A second block for the same module replaces the first.
void VLSDKInstance::registerModuleIntercept(const std::string& moduleName, ModuleInterceptBlock block) {
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    VLPerformBlockOnBridgeThreadForInstance(
        [weak, moduleName, block = std::move(block)] {
            auto self = weak.lock();
            // Checked inside the block, so the caller gets no sign that a blank name or an empty
            // block was ignored.
            if (!self || isBlank(moduleName) || !block) {
                return;
            }
            self->moduleIntercepts_[moduleName] = block;
        },
        instanceId_);
}

// Posted in the same way, so calls that reach the bridge thread earlier still meet the intercept.
void VLSDKInstance::unRegisterModuleIntercept(const std::string& moduleName) {
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    VLPerformBlockOnBridgeThreadForInstance(
        [weak, moduleName] {
            auto self = weak.lock();
            if (!self || isBlank(moduleName)) {
                return;
            }
            self->moduleIntercepts_.erase(moduleName);
        },
        instanceId_);
}

// Reads the map without a lock and so belongs on the bridge thread. False means either that no
// intercept is set or that the intercept itself returned false.
bool VLSDKInstance::moduleInterceptWithModuleName(const std::string& moduleName, const std::string& methodName,
                                                  const platform::Value& arguments, const platform::Value& options) {
    if (isBlank(moduleName)) {
        return false;
    }
    auto entry = moduleIntercepts_.find(moduleName);
    if (entry == moduleIntercepts_.end() || !entry->second) {
        return false;
    }
    return entry->second(moduleName, methodName, arguments, options);
}

// Creates the context on first use and returns the same bridge afterwards.
std::shared_ptr<VLBridgeProtocol> VLSDKInstance::instanceJavaScriptContext() {
    // The debugging plug-in's script bridge is not part of the engine: the page's context is always a
    // JavaScriptCore bridge.
    if (jsContext_) {
        return jsContext_;
    }
    auto manager = VLBridgeManager::sharedManager();
    auto bridgeContext = useBackupJsThread() ? manager->backupBridgeCtx() : manager->bridgeCtx();
    auto mainBridge = bridgeContext->jsBridge();
    JSGlobalContextRef mainContext = mainBridge ? mainBridge->javaScriptContext() : nullptr;
    // Nothing is cached when the main context does not exist yet, so a later call can still
    // succeed.
    if (mainContext == nullptr) {
        return nullptr;
    }
    // A context in the main context's group, so that values pass between the two.
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    JSClassRef globalClass = JSClassCreate(&definition);
    JSGlobalContextRef context = JSGlobalContextCreateInGroup(JSContextGetGroup(mainContext), globalClass);
    JSClassRelease(globalClass);
    VLBridgeContext::mountContextEnvironment(context);
    auto bridge = VLJSCoreBridge::createWithoutDefaultContext();
    bridge->setJSContext(context);
    // Gives up the reference from creation; the bridge has to hold its own since setJSContext.
    JSGlobalContextRelease(context);
    bridge->setVellInstanceId(instanceId_);
    // Set before the notification, so an observer that asks for the context gets this one instead
    // of starting a second creation.
    jsContext_ = bridge;
    platform::NotificationCenter::defaultCenter().post(
        kContextCreateNotification,
        platform::Value::handle(std::static_pointer_cast<VLBridgeProtocol>(bridge), "JSContext"));
    return jsContext_;
}
