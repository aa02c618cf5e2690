#pragma once
// A native call of a page's script function, queued per page and sent in the page's next batch.

#include "engine/runtime/module/VLBridgeMethod.h"

class VLCallJSMethod : public VLBridgeMethod {
public:
    VLCallJSMethod(std::string moduleName, std::string methodName, const platform::Value& arguments,
                   const std::shared_ptr<VLSDKInstance>& instance);

    const std::string& moduleName() const { return moduleName_; }
    std::string className() const override { return "VLCallJSMethod"; }
    // {"module", "method", "args"}, each an empty text or array when missing.
    platform::Value callJSTask() const;

private:
    std::string moduleName_;
};
