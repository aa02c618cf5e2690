/*
 * Packs a queued script call into one dictionary for the page; the base class holds the method
 * name and arguments, so only the module name is kept here, and callJSTask reads all three without
 * changing the call.
 */
#include "engine/runtime/module/VLCallJSMethod.h"

VLCallJSMethod::VLCallJSMethod(std::string moduleName, std::string methodName, const platform::Value& arguments,
                               const std::shared_ptr<VLSDKInstance>& instance)
    : VLBridgeMethod(std::move(methodName), arguments, instance), moduleName_(std::move(moduleName)) {}

platform::Value VLCallJSMethod::callJSTask() const {
    std::vector<std::pair<std::string, platform::Value>> entries;
    entries.reserve(3);
    entries.emplace_back("module", platform::Value(moduleName_));
    entries.emplace_back("method", platform::Value(methodName()));
    entries.emplace_back("args", arguments());
    return platform::Value(platform::makeDictionary(std::move(entries)));
}
