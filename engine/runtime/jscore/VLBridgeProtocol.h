#pragma once
// The interface of a script-engine wrapper, through which the bridge context talks to its wrapper, and
// the handler types of the native-call globals the wrapper installs.

#include "engine/runtime/module/VLInvocation.h"
#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using VLCallNativeHandler =
    std::function<int64_t(const std::string& instanceId, const platform::Value& tasks, const std::string& callbackId)>;
using VLCallAddElementHandler = std::function<int64_t(const std::string& instanceId, const std::string& parentRef,
                                                      const platform::Value& element, int64_t index)>;
using VLCallCreateBodyHandler = std::function<int64_t(const std::string& instanceId, const platform::Value& body)>;
// The element of callCreateBody and callAddElement as one JSON text (VLElementJSON), for an element object
// the framework marks as plain data: the script engine writes it in one call.
using VLCallCreateBodyJSONHandler = std::function<int64_t(const std::string& instanceId, std::string json)>;
using VLCallAddElementJSONHandler = std::function<int64_t(const std::string& instanceId, const std::string& parentRef,
                                                          std::string json, int64_t index)>;
using VLCallRemoveElementHandler = std::function<int64_t(const std::string& instanceId, const std::string& ref)>;
using VLCallMoveElementHandler = std::function<int64_t(const std::string& instanceId, const std::string& ref,
                                                       const std::string& parentRef, int64_t index)>;
// Attributes and styles.
using VLCallUpdateValuesHandler =
    std::function<int64_t(const std::string& instanceId, const std::string& ref, const platform::Value& values)>;
// Adding and removing events.
using VLCallEventHandler =
    std::function<int64_t(const std::string& instanceId, const std::string& ref, const std::string& type)>;
// Create, refresh and update finish.
using VLCallFinishHandler = std::function<int64_t(const std::string& instanceId)>;
// The data arrives as JSON text.
using VLCallUpdateComponentDataHandler =
    std::function<int64_t(const std::string& instanceId, const std::string& componentId, const std::string& dataJSON)>;
using VLCallNativeModuleHandler = std::function<std::shared_ptr<VLInvocation>(
    const std::string& instanceId, const std::string& moduleName, const std::string& methodName,
    const platform::Value& arguments, const platform::Value& options)>;
// A module call made without a call object, for calls that need nothing only the call object carries
// (the options among them). Unhandled, the call goes to the usual handler; handled, the script gets the
// return value of the given encoding, or no value when there is none.
struct VLDirectModuleResult {
    bool handled = false;
    const std::string* returnType = nullptr;
    platform::Value value;
};
using VLDirectNativeModuleHandler =
    std::function<VLDirectModuleResult(const std::string& instanceId, const std::string& moduleName,
                                       const std::string& methodName, const platform::Value& arguments)>;
using VLCallNativeComponentHandler =
    std::function<void(const std::string& instanceId, const std::string& ref, const std::string& methodName,
                       const platform::Value& arguments, const platform::Value& options)>;

class VLBridgeProtocol {
public:
    virtual ~VLBridgeProtocol() = default;

    virtual void executeJSFramework(const std::string& script) = 0;
    virtual void executeJavascript(const std::string& script) = 0;
    virtual JSValueRef callJSMethod(const std::string& method, const platform::Value& args) = 0;
    virtual void resetEnvironment() = 0;
    virtual void registerCallUpdateComponentData(VLCallUpdateComponentDataHandler handler) = 0;
    virtual void registerCallNative(VLCallNativeHandler handler) = 0;
    virtual void registerCallAddElement(VLCallAddElementHandler handler) = 0;
    virtual void registerCallCreateBody(VLCallCreateBodyHandler handler) = 0;
    virtual void registerCallRemoveElement(VLCallRemoveElementHandler handler) = 0;
    virtual void registerCallMoveElement(VLCallMoveElementHandler handler) = 0;
    virtual void registerCallUpdateAttrs(VLCallUpdateValuesHandler handler) = 0;
    virtual void registerCallUpdateStyle(VLCallUpdateValuesHandler handler) = 0;
    virtual void registerCallAddEvent(VLCallEventHandler handler) = 0;
    virtual void registerCallRemoveEvent(VLCallEventHandler handler) = 0;
    virtual void registerCallCreateFinish(VLCallFinishHandler handler) = 0;
    virtual void registerCallNativeModule(VLCallNativeModuleHandler handler) = 0;
    virtual void registerCallNativeComponent(VLCallNativeComponentHandler handler) = 0;
    // The context's current exception (the last one raised), or null.
    virtual JSValueRef exception() = 0;

    // Optional in the interface; VLJSCoreBridge implements them all.
    virtual void removeTimers(const std::string& instanceId) { (void)instanceId; }
    virtual void garbageCollect() {}
    virtual void registerCallRefreshFinish(VLCallFinishHandler handler) { (void)handler; }
    virtual void registerCallUpdateFinish(VLCallFinishHandler handler) { (void)handler; }
    virtual JSValueRef executeJavascript(const std::string& script, const std::optional<std::string>& sourceURL) {
        (void)script, (void)sourceURL;
        return nullptr;
    }
    virtual void setJSContext(JSGlobalContextRef context) { (void)context; }
    virtual JSGlobalContextRef javaScriptContext() { return nullptr; }
    virtual std::optional<std::string> vellInstanceId() const { return std::nullopt; }
    virtual void setVellInstanceId(const std::optional<std::string>& instanceId) { (void)instanceId; }
};
