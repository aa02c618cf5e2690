#pragma once
// The base of every call between page scripts and native code: turns a method name and script arguments
// into a ready invocation for a target, converting each argument by its parameter's encoding and turning
// callback ids into completions that answer the script through the bridge manager.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "engine/runtime/module/VLInvocation.h"

#include <memory>
#include <string>
#include <vector>

class VLBridgeMethod {
public:
    VLBridgeMethod(std::string methodName, const platform::Value& arguments,
                   const std::shared_ptr<VLSDKInstance>& instance);
    virtual ~VLBridgeMethod() = default;

    const std::string& methodName() const { return methodName_; }
    // An immutable copy of the script's arguments; an empty array when none were given.
    const platform::Value& arguments() const { return arguments_; }
    std::shared_ptr<VLSDKInstance> instance() const { return instance_.lock(); }
    virtual std::string className() const { return "VLBridgeMethod"; }
    std::string description() const;

    // The invocation of the selector on the target (an object of the class), or null when the class has
    // no such method (reported as -2012 on monitoring point 2).
    std::shared_ptr<VLInvocation> invocationWithTarget(const std::shared_ptr<VLObject>& target,
                                                       const std::shared_ptr<const VLClassObject>& clazz,
                                                       const std::string& selector);
    // The argument after the pre-conversion of length and integer parameters ("f", "d", "i").
    platform::Value parseArgument(const platform::Value& argument, const std::string& parameterType,
                                  size_t order) const;
    // The argument brought to the parameter's kind; anything of another kind gives the parameter's empty
    // value and one warn line.
    platform::Value convertArgument(const platform::Value& argument, const std::string& parameterType, size_t order,
                                    const std::string& instanceId) const;

    // The arguments a call passes to the entry's parameters: each of the script's arguments (an immutable
    // array) pre-converted and brought to its parameter's kind, the parameters past the last argument
    // their empty values. What invocationWithTarget gives its invocation; `methodName` names the method
    // in warnings, the completions of block parameters answer the page of `instanceId`.
    static std::vector<platform::Value> argumentsForEntry(const VLExportEntry& entry, const platform::Value& arguments,
                                                          const std::string& methodName, const std::string& instanceId);

protected:
    void dropArguments() { arguments_ = platform::Value::array({}); }
    // The value a parameter of the type keeps when no argument is given for it.
    static platform::Value emptyValue(const std::string& type);
    // Reports a failed call as error -2012 on monitoring point 2.
    void reportBridgeFailure(const std::string& text) const;

private:
    std::string methodName_;
    platform::Value arguments_;
    std::weak_ptr<VLSDKInstance> instance_;
};
