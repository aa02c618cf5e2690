/*
 * Connects the runtime's bridge interface to the static operations of VLCoreBridge.
 * installIntoRuntime() puts an instance of the class in place as the shared bridge and installs
 * the page bridge, converter, rule manager and two component classes that go with it. After that,
 * calls made through the interface are forwarded with their arguments nearly unchanged; the one
 * real conversion is that of 64-bit indexes to the core's 32 bits. The forwarding methods keep no
 * state, so their conditions and failures are those of the VLCoreBridge operations they call.
 */
#include "engine/component/core/VLCoreBridgeRuntime.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/core/VLCustomPageBridge.h"
#include "engine/component/embed/VLEmbedComponent.h"
#include "engine/component/image/VLImageComponent.h"
#include "engine/component/rules/VLRuleManager.h"

#include <climits>

namespace {

// Indexes beyond the core's 32-bit range are refused by the core (below -1) rather than wrapped.
int32_t coreIndex(int64_t index) {
    // A plain cast could turn 4294967296 into 0 and insert at the front; here it becomes
    // INT32_MIN, which the core turns down. Values within the range, negative ones included, pass
    // unchanged.
    return index > INT32_MAX || index < INT32_MIN ? INT32_MIN : static_cast<int32_t>(index);
}

} // namespace

// Has to run before the engine starts, since the default component table looks up the classes
// registered at the end.
void VLCoreBridgeRuntime::installIntoRuntime() {
    VLCoreBridgeInterface::setShared(std::make_shared<VLCoreBridgeRuntime>());
    VLCustomPageBridge::installIntoRuntime();
    VLConvert::installIntoRuntime();
    VLRuleManager::installIntoRuntime();
    // The engine's default component table finds these classes by name when it starts.
    VLImageComponent::install();
    VLEmbedComponent::install();
}

void VLCoreBridgeRuntime::install() {
    VLCoreBridge::install();
}

// Returns nothing, so a caller does not learn that no page was created when the instance or its
// component manager is missing.
void VLCoreBridgeRuntime::callCreateBody(const std::string& pageId, const platform::Value& data) {
    VLCoreBridge::callCreateBody(pageId, data);
}

void VLCoreBridgeRuntime::callAddElement(const std::string& pageId, const std::string& parentRef,
                                         const platform::Value& data, int64_t index) {
    // The index is narrowed by coreIndex() rather than by an implicit conversion, which would
    // compile as well but could point to a wrong place.
    VLCoreBridge::callAddElement(pageId, parentRef, data, coreIndex(index));
}

void VLCoreBridgeRuntime::callCreateBodyJSON(const std::string& pageId, const std::string& json) {
    VLCoreBridge::callCreateBodyJSON(pageId, json);
}

void VLCoreBridgeRuntime::callAddElementJSON(const std::string& pageId, const std::string& parentRef,
                                             const std::string& json, int64_t index) {
    VLCoreBridge::callAddElementJSON(pageId, parentRef, json, coreIndex(index));
}

// The containers in `data` are used beside their texts only until this call returns.
void VLCoreBridgeRuntime::callUpdateAttrs(const std::string& pageId, const std::string& ref,
                                          const platform::Value& data) {
    VLCoreBridge::callUpdateAttrs(pageId, ref, data);
}

void VLCoreBridgeRuntime::callUpdateStyle(const std::string& pageId, const std::string& ref,
                                          const platform::Value& data) {
    VLCoreBridge::callUpdateStyle(pageId, ref, data);
}

// This and the other commands that go through the script side have no effect while no script
// bridge is set.
void VLCoreBridgeRuntime::callRemoveElement(const std::string& pageId, const std::string& ref) {
    VLCoreBridge::callRemoveElement(pageId, ref);
}

void VLCoreBridgeRuntime::callMoveElement(const std::string& pageId, const std::string& ref,
                                          const std::string& parentRef, int64_t index) {
    // An index out of range goes to the core as INT32_MIN, as it does when adding an element.
    VLCoreBridge::callMoveElement(pageId, ref, parentRef, coreIndex(index));
}

void VLCoreBridgeRuntime::callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    VLCoreBridge::callAddEvent(pageId, ref, event);
}

void VLCoreBridgeRuntime::callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    VLCoreBridge::callRemoveEvent(pageId, ref, event);
}

void VLCoreBridgeRuntime::callCreateFinish(const std::string& pageId) {
    VLCoreBridge::callCreateFinish(pageId);
}

void VLCoreBridgeRuntime::callRefreshFinish(const std::string& pageId) {
    VLCoreBridge::callRefreshFinish(pageId);
}

void VLCoreBridgeRuntime::callUpdateFinish(const std::string& pageId) {
    VLCoreBridge::callUpdateFinish(pageId);
}

void VLCoreBridgeRuntime::setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) {
    VLCoreBridge::setPageArgument(pageId, key, value);
}

bool VLCoreBridgeRuntime::isKeepingRawCssStyles(const std::string& pageId) {
    return VLCoreBridge::isKeepingRawCssStyles(pageId);
}

void VLCoreBridgeRuntime::reloadPageLayout(const std::string& pageId) {
    // VLCoreBridge reports whether the request reached the core; the interface has no result for
    // it, so that is dropped here.
    VLCoreBridge::reloadPageLayout(pageId);
}

void VLCoreBridgeRuntime::closePage(const std::string& pageId) {
    VLCoreBridge::closePage(pageId);
}

void VLCoreBridgeRuntime::setViewportWidth(const std::string& pageId, double width) {
    VLCoreBridge::setViewportWidth(pageId, width);
}

void VLCoreBridgeRuntime::setPageRequired(const std::string& pageId, double width, double height) {
    VLCoreBridge::setPageRequired(pageId, width, height);
}

void VLCoreBridgeRuntime::setDeviceSize(const platform::Size& size) {
    VLCoreBridge::setDeviceSize(size);
}

platform::Size VLCoreBridgeRuntime::getDeviceSize() {
    // Reading the size also installs the bridge if needed, so this is more than a plain getter.
    return VLCoreBridge::getDeviceSize();
}

double VLCoreBridgeRuntime::getLayoutTime(const std::string& pageId) {
    return VLCoreBridge::getLayoutTime(pageId);
}

void VLCoreBridgeRuntime::registerCoreEnv(const std::string& key, const std::string& value) {
    VLCoreBridge::registerCoreEnv(key, value);
}

void VLCoreBridgeRuntime::registerComponentAffineType(const std::string& type, const std::string& asType) {
    VLCoreBridge::registerComponentAffineType(type, asType);
}

bool VLCoreBridgeRuntime::isComponentAffineType(const std::string& type, const std::string& asType) {
    return VLCoreBridge::isComponentAffineType(type, asType);
}

void VLCoreBridgeRuntime::convertSwitches(bool isSystemVersion13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC) {
    // Calls the converters' own function, not a member of VLCoreBridge; only the capital letter
    // sets its name apart from this method's, and with a small one the method would call itself.
    ConvertSwitches(isSystemVersion13, useMRCForInvalidJSONObject, alwaysUseMRC);
}

void VLCoreBridgeRuntime::callFerrulRenderAction(const std::string& instanceId, const std::string& module,
                                                 const std::string& method, const void* context,
                                                 const void* const* args, size_t argCount) {
    // The argument array is passed on as it is; VLCoreBridge copies the pointers, and does nothing
    // if no plug-in function is found.
    VLCoreBridge::callFerrulRenderAction(instanceId, module, method, context, args, argCount);
}
