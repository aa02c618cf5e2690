#pragma once
// What the script bridge asks of pages drawn by custom render targets (odd page ids). The custom-page
// bridge installs itself; until then no page is a custom page.

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VLCustomPageBridgeInterface {
public:
    virtual ~VLCustomPageBridgeInterface() = default;

    virtual bool isCustomPage(const std::string& instanceId) = 0;
    // True when the render target took the module call; its answer is then in `returnValue`.
    virtual bool forwardCallNativeModuleToCustomPage(const std::string& instanceId, const std::string& moduleName,
                                                     const std::string& methodName, const platform::Value& arguments,
                                                     const platform::Value& options, platform::Value& returnValue) = 0;
    virtual void forwardCallComponentToCustomPage(const std::string& instanceId, const std::string& ref,
                                                  const std::string& methodName, const platform::Value& arguments,
                                                  const platform::Value& options) = 0;

    static std::shared_ptr<VLCustomPageBridgeInterface> shared();
    static void setShared(std::shared_ptr<VLCustomPageBridgeInterface> object);
    static void resetForTesting();
};

class VLPlainCustomPageBridge : public VLCustomPageBridgeInterface {
public:
    bool isCustomPage(const std::string&) override { return false; }
    bool forwardCallNativeModuleToCustomPage(const std::string&, const std::string&, const std::string&,
                                             const platform::Value&, const platform::Value&,
                                             platform::Value&) override {
        return false;
    }
    void forwardCallComponentToCustomPage(const std::string&, const std::string&, const std::string&,
                                          const platform::Value&, const platform::Value&) override {}
};
