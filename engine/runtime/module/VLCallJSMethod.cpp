#include "engine/runtime/module/VLCallJSMethod.h"

VLCallJSMethod::VLCallJSMethod(std::string moduleName, std::string methodName, const platform::Value& arguments,
                               const std::shared_ptr<VLSDKInstance>& instance)
    : VLBridgeMethod(std::move(methodName), arguments, instance), moduleName_(std::move(moduleName)) {}

platform::Value VLCallJSMethod::callJSTask() const {
    return platform::Value::dictionary({{"module", moduleName_}, {"method", methodName()}, {"args", arguments()}});
}
