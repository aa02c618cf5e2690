#pragma once
// The bridge of pages drawn by a custom render target (odd page ids): one core page of the custom kind
// per page id, element commands flattened into records for it (on the script thread), module and
// component calls offered to its target first, invalidation and removal when the instance goes. Pages
// are held by shared reference, so a page removed while a command uses it lives until that command ends.

#include "engine/core/page/RenderPageCustom.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform {
class View;
}

// A render target that can also make the root view of its pages; the bridge asks targets for it.
class VLRenderTargetRootViewMaker {
public:
    virtual ~VLRenderTargetRootViewMaker() = default;
    virtual std::shared_ptr<platform::View> createPageRootView(const std::string& pageId, float x, float y, float width,
                                                               float height) = 0;
};

class VLCustomPageBridge : public VLCustomPageBridgeInterface, public std::enable_shared_from_this<VLCustomPageBridge> {
public:
    // Every custom page is made with this render type; its target serves commands and method calls.
    static constexpr const char* kCustomRenderType = "vorne";

    // Receives one flattened element: (ref, type, parent ref, styles, attributes, events, index).
    using RecordCallback =
        std::function<void(const std::string& ref, const std::string& type, const std::string& parentRef,
                           std::unique_ptr<VellCore::StyleMap> styles, std::unique_ptr<VellCore::StyleMap> attributes,
                           std::unique_ptr<VellCore::EventSet> events, int index)>;

    static std::shared_ptr<VLCustomPageBridge> sharedInstance();

    // The page of the id (valid or not), or none. Two lookups in a row for one page take the kept last
    // page without searching the table.
    std::shared_ptr<VellCore::RenderPageCustom> getPage(const std::string& pageId);

    void invalidatePage(const std::string& pageId) override;
    void removePage(const std::string& pageId) override;

    void callCreateBody(const std::string& pageId, const platform::Value& data) override;
    void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                        int64_t index) override;
    void callRemoveElement(const std::string& pageId, const std::string& ref) override;
    void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                         int64_t index) override;
    void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    // Hops to the component thread and looks the page up again there.
    void callCreateFinish(const std::string& pageId) override;
    void callRefreshFinish(const std::string& pageId) override;
    void callUpdateFinish(const std::string& pageId) override;

    bool forwardCallNativeModuleToCustomPage(const std::string& pageId, const std::string& moduleName,
                                             const std::string& methodName, const platform::Value& arguments,
                                             const platform::Value& options, platform::Value* returnValue) override;
    bool forwardCallComponentToCustomPage(const std::string& pageId, const std::string& ref,
                                          const std::string& methodName, const platform::Value& arguments,
                                          const platform::Value& options) override;

    std::set<std::string> getAvailableCustomRenderTypes() override;
    std::shared_ptr<platform::View> createPageRootView(const std::string& pageId, const std::string& pageType,
                                                       const platform::Rect& frame) override;

    // Flattens an element dictionary: the element, then each child (with its list index) in order.
    // Elements without "type" or "ref", and subtrees nested too deep, are skipped with their children.
    static void parseRenderObject(const platform::Value& data, const std::string& parentRef, int index,
                                  const RecordCallback& genObject);
    // A new pair list of the dictionary's encodable entries, in enumeration order; the caller owns it.
    static std::unique_ptr<VellCore::PairList> parseMapValuePairs(const platform::Value& data);

    // Installs the shared bridge in the runtime's slot.
    static void installIntoRuntime();
    // Drops every page; for tests.
    void resetForTesting();

private:
    std::mutex customPageLock_; // not recursive; never held while a page, target or the core is called
    std::map<std::string, std::shared_ptr<VellCore::RenderPageCustom>> customPages_;
    std::shared_ptr<VellCore::RenderPageCustom> lastPage_;
};
