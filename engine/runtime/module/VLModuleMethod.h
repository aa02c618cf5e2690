#pragma once
// A script's call of a method of a registered module: validation, the look-up in the module registry,
// the app-monitor report and the choice of thread (synchronous: the calling thread; asynchronous: the
// module's queue, else its thread, else the main thread).

#include "engine/runtime/module/VLBridgeMethod.h"

class VLModuleMethod : public VLBridgeMethod {
public:
    VLModuleMethod(std::string moduleName, std::string methodName, const platform::Value& arguments,
                   platform::Value options, const std::shared_ptr<VLSDKInstance>& instance);

    const std::string& moduleName() const { return moduleName_; }
    const platform::Value& options() const { return options_; }
    std::string className() const override { return "VLModuleMethod"; }

    // The invocation of a synchronous method after it has run, or the refusing validator's user info as
    // an invocation; null for asynchronous and failed calls.
    std::shared_ptr<VLInvocation> invoke();
    void commitModuleInvoke() const;

    // The parts of invoke() that need no call object: the app-monitor report of a call of the page, and
    // the run of an asynchronous method's invocation on the module's queue or thread.
    static void commitModuleInvoke(const std::shared_ptr<VLSDKInstance>& page, const std::string& moduleName,
                                   const std::string& methodName);
    static void dispatchInvocation(const std::shared_ptr<VLInvocation>& invocation,
                                   const std::shared_ptr<VLObject>& module, const std::string& instanceId,
                                   const std::string& moduleName, const std::string& methodName);
    // The interaction log's line of a call that has run.
    static void logCallEnd(const std::string& instanceId, const std::string& moduleName, const std::string& methodName);

private:
    std::string moduleName_;
    platform::Value options_;
};
