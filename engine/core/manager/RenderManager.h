// The process-wide entry of every page command into the core: the table of open pages by id, the
// per-page arguments, and the choice between ordinary pages and custom pages of a render target.
// Commands for an id not in the table answer false, nothing or the defaults.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/page/RenderPage.h"
#include "engine/core/page/RenderPageCustom.h"
#include "engine/core/render/RenderPageLookup.h"

namespace VellCore {

class RenderManager : public RenderPageLookup {
public:
    // The manager; it also answers render objects' questions about their pages.
    static RenderManager& GetInstance();

    // vson bodies come with their byte length; readers never go past it. A body of any size is read
    // whole. An id that is already open builds nothing, sends nothing and answers false.
    bool CreatePage(const std::string& pageId, const char* vson, size_t length);
    bool CreatePage(const std::string& pageId, std::unique_ptr<RenderObject> root);
    bool CreatePage(const std::string& pageId, const std::function<std::unique_ptr<RenderObject>(RenderPage&)>& build);
    RenderPageCustom* CreateCustomPage(const std::string& pageId, const std::string& pageType);
    RenderPageBase* GetPage(const std::string& pageId) const;

    bool AddRenderObject(const std::string& pageId, const std::string& parentRef, int index, const char* vson,
                         size_t length);
    bool AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                         std::unique_ptr<RenderObject> object);
    bool AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                         const std::function<std::unique_ptr<RenderObject>(RenderPage&)>& build);
    bool RemoveRenderObject(const std::string& pageId, const std::string& ref);
    bool MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef, int index);
    bool UpdateAttr(const std::string& pageId, const std::string& ref, const char* vson, size_t length);
    bool UpdateStyle(const std::string& pageId, const std::string& ref, const char* vson, size_t length);
    bool UpdateAttr(const std::string& pageId, const std::string& ref, PairList& pairs);
    bool UpdateStyle(const std::string& pageId, const std::string& ref, PairList& pairs);
    bool AddEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    bool RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    bool CreateFinish(const std::string& pageId);
    void Batch(const std::string& pageId);
    bool ReloadPageLayout(const std::string& pageId);

    std::unique_ptr<ValueWithType> CallNativeModule(const std::string& pageId, const std::string& module,
                                                    const std::string& method, const char* arguments,
                                                    int argumentsLength, const char* options, int optionsLength);
    void CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                             const char* arguments, int argumentsLength, const char* options, int optionsLength);

    void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value);
    std::string getPageArgument(const std::string& pageId, const std::string& key);
    std::map<std::string, std::string> removePageArguments(const std::string& pageId);
    float viewport_width(const std::string& pageId);
    void set_viewport_width(const std::string& pageId, float width);
    float device_width(const std::string& pageId);
    void setDeviceWidth(const std::string& pageId, float width);
    bool round_off_deviation(const std::string& pageId);
    void set_round_off_deviation(const std::string& pageId, bool roundOff);

    bool ClosePage(const std::string& pageId);

    // RenderPageLookup, for render objects.
    float ViewportWidth(const std::string& pageId) override { return viewport_width(pageId); }
    float DeviceWidth(const std::string& pageId) override { return device_width(pageId); }
    bool HasPage(const std::string& pageId) override { return GetPage(pageId) != nullptr; }
    bool IsWidthWrapContent(const std::string& pageId) override;
    void SendUpdateAttrAction(const std::string& pageId, RenderObject& object, const StyleMap& attributes) override;

    // Closes every page and drops every argument; for tests, which share the one manager.
    void resetForTesting();

private:
    RenderManager() = default;
    RenderPage* GetOrdinaryPage(const std::string& pageId) const;
    RenderPage* EnterNewPage(const std::string& pageId);
    void initDeviceConfig(RenderPage& page, const std::string& pageId);
    void CallMetaModule(const std::string& pageId, const std::string& method, const char* arguments,
                        int argumentsLength);

    std::map<std::string, std::unique_ptr<RenderPageBase>> pages_;
    std::mutex page_args_mutex_;
    std::map<std::string, std::map<std::string, std::string>> page_args_;
};

} // namespace VellCore
