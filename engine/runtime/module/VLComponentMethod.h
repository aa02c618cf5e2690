#pragma once
// A script's call of an exported method of one component of a page: the component is found on the
// component thread; a synchronous method runs there, an asynchronous one on the main thread.

#include "engine/runtime/module/VLBridgeMethod.h"

class VLComponentMethod : public VLBridgeMethod {
public:
    VLComponentMethod(std::string componentRef, std::string methodName, const platform::Value& arguments,
                      const std::shared_ptr<VLSDKInstance>& instance);

    const std::string& componentRef() const { return componentRef_; }
    // No operation sets it, so it stays empty.
    const std::string& componentName() const { return componentName_; }
    std::string className() const override { return "VLComponentMethod"; }

    void invoke();

private:
    void invokeOnComponentThread();

    std::string componentName_;
    std::string componentRef_;
};
