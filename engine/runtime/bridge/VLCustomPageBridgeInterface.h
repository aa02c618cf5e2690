#pragma once
// The bridge for pages drawn by a custom render target (odd page ids): the render types the core has
// targets for, the element operations applied to such a page on the bridge thread, module and component
// calls offered to the page's target, its root view, and invalidating and removing a page. The components'
// VLCustomPageBridge installs itself; until then VLPlainCustomPageBridge offers no render type, handles no
// call and makes no root view.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <set>
#include <string>

class VLCustomPageBridgeInterface {
public:
    virtual ~VLCustomPageBridgeInterface() = default;

    // The names of the custom render targets registered in the core.
    virtual std::set<std::string> getAvailableCustomRenderTypes() = 0;

    // Element operations on a custom page (bridge thread), with the arguments of the core bridge's.
    virtual void callCreateBody(const std::string& pageId, const platform::Value& data) = 0;
    virtual void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                                int64_t index) = 0;
    virtual void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data) = 0;
    virtual void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data) = 0;
    virtual void callRemoveElement(const std::string& pageId, const std::string& ref) = 0;
    virtual void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                 int64_t index) = 0;
    virtual void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void callCreateFinish(const std::string& pageId) = 0;
    virtual void callRefreshFinish(const std::string& pageId) = 0;
    virtual void callUpdateFinish(const std::string& pageId) = 0;

    // Lets the page's render target answer a native-module call; true when handled, with *returnValue set
    // to the result.
    virtual bool forwardCallNativeModuleToCustomPage(const std::string& pageId, const std::string& moduleName,
                                                     const std::string& methodName, const platform::Value& arguments,
                                                     const platform::Value& options, platform::Value* returnValue) = 0;
    // The same for a component-method call; the answer is not used.
    virtual bool forwardCallComponentToCustomPage(const std::string& pageId, const std::string& ref,
                                                  const std::string& methodName, const platform::Value& arguments,
                                                  const platform::Value& options) = 0;

    // The page's root view made by the target for the page type (main thread), or none.
    virtual std::shared_ptr<platform::View> createPageRootView(const std::string& pageId, const std::string& pageType,
                                                               const platform::Rect& frame) = 0;
    // Later calls for the page are ignored.
    virtual void invalidatePage(const std::string& pageId) = 0;
    // Drops the page from the bridge's table and closes it at its target (component thread).
    virtual void removePage(const std::string& pageId) = 0;

    // A page whose id's integer value is odd is drawn by a custom render target.
    static bool isCustomPage(const std::string& pageId);

    static std::shared_ptr<VLCustomPageBridgeInterface> shared();
    static void setShared(std::shared_ptr<VLCustomPageBridgeInterface> object);
    static void resetForTesting();
};

class VLPlainCustomPageBridge : public VLCustomPageBridgeInterface {
public:
    std::set<std::string> getAvailableCustomRenderTypes() override { return {}; }
    void callCreateBody(const std::string&, const platform::Value&) override {}
    void callAddElement(const std::string&, const std::string&, const platform::Value&, int64_t) override {}
    void callUpdateAttrs(const std::string&, const std::string&, const platform::Value&) override {}
    void callUpdateStyle(const std::string&, const std::string&, const platform::Value&) override {}
    void callRemoveElement(const std::string&, const std::string&) override {}
    void callMoveElement(const std::string&, const std::string&, const std::string&, int64_t) override {}
    void callAddEvent(const std::string&, const std::string&, const std::string&) override {}
    void callRemoveEvent(const std::string&, const std::string&, const std::string&) override {}
    void callCreateFinish(const std::string&) override {}
    void callRefreshFinish(const std::string&) override {}
    void callUpdateFinish(const std::string&) override {}
    bool forwardCallNativeModuleToCustomPage(const std::string&, const std::string&, const std::string&,
                                             const platform::Value&, const platform::Value&,
                                             platform::Value*) override {
        return false;
    }
    bool forwardCallComponentToCustomPage(const std::string&, const std::string&, const std::string&,
                                          const platform::Value&, const platform::Value&) override {
        return false;
    }
    std::shared_ptr<platform::View> createPageRootView(const std::string&, const std::string&,
                                                       const platform::Rect&) override {
        return nullptr;
    }
    void invalidatePage(const std::string&) override {}
    void removePage(const std::string&) override {}
};
