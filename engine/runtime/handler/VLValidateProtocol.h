#pragma once
// The validation handler a host may register (the system registers none): whether a page's calls are
// validated at all, and the checks of module calls and of component creation. The result objects come
// from the host with the handler.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

// The answer for a module call: whether it may go on, and the error to report when not.
class VLModuleValidateResult {
public:
    virtual ~VLModuleValidateResult() = default;
    virtual bool isSuccess() const = 0;
    // An error whose user info may hold "errorMsg".
    virtual platform::Error error() const = 0;
};

// The answer for a component: whether it may be made, or the type to make instead.
class VLComponentValidateResult : public VLModuleValidateResult {
public:
    virtual std::optional<std::string> replacedComponent() const = 0;
};

class VLValidateProtocol {
public:
    static constexpr const char* kProtocolName = "VLValidateProtocol";
    enum class Operation { NeedValidate, ValidateModule, ValidateComponent };

    virtual ~VLValidateProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // Optional: whether the module and component calls of the page at this URL are validated.
    virtual bool needValidate(const std::string& url) {
        (void)url;
        return false;
    }
    // Optional: a module call (instance, module, method, arguments, options); none lets nothing through.
    virtual std::shared_ptr<VLModuleValidateResult>
    validateWithVLSDKInstance(const std::shared_ptr<VLSDKInstance>& instance, const std::string& module,
                              const std::string& method, const platform::Value& arguments,
                              const platform::Value& options) {
        (void)instance, (void)module, (void)method, (void)arguments, (void)options;
        return nullptr;
    }
    // Optional: a component of the type under the parent component (or none).
    virtual std::shared_ptr<VLComponentValidateResult>
    validateWithVLSDKInstanceComponent(const std::shared_ptr<VLSDKInstance>& instance, const std::string& component,
                                       const std::shared_ptr<VLComponent>& supercomponent) {
        (void)instance, (void)component, (void)supercomponent;
        return nullptr;
    }
};
