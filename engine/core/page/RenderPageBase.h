// The base of every page of the core: page id, render type, performance record and the posting of
// render actions, which run on the caller's thread during the posting call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/page/RenderAction.h"
#include "engine/core/page/RenderPerformance.h"
#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderPageBase {
public:
    RenderPageBase(std::string pageId, std::string renderType);
    virtual ~RenderPageBase();
    RenderPageBase(const RenderPageBase&) = delete;
    RenderPageBase& operator=(const RenderPageBase&) = delete;

    // Tree building from maps, used by custom pages; false here.
    virtual bool CreateBody(const std::string& ref, const std::string& type, std::unique_ptr<StyleMap> styles,
                            std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet> events);
    virtual bool AddRenderObject(const std::string& ref, const std::string& type, const std::string& parentRef,
                                 int index, std::unique_ptr<StyleMap> styles, std::unique_ptr<StyleMap> attributes,
                                 std::unique_ptr<EventSet> events);
    virtual bool RemoveRenderObject(const std::string& ref) = 0;
    virtual bool MoveRenderObject(const std::string& ref, const std::string& parentRef, int index) = 0;
    // The list stays the caller's; a page that used it leaves it empty.
    virtual bool UpdateStyle(const std::string& ref, PairList& pairs) = 0;
    virtual bool UpdateAttr(const std::string& ref, PairList& pairs) = 0;
    virtual bool AddEvent(const std::string& ref, const std::string& event) = 0;
    virtual bool RemoveEvent(const std::string& ref, const std::string& event) = 0;
    virtual bool CreateFinish() = 0;
    // Arguments and options are vson buffers with their lengths; here both go to the platform side.
    virtual std::unique_ptr<ValueWithType> CallNativeModule(const std::string& module, const std::string& method,
                                                            const char* arguments, int argumentsLength,
                                                            const char* options, int optionsLength);
    virtual void CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                                     int argumentsLength, const char* options, int optionsLength);
    virtual RenderObject* GetRenderObject(const std::string& ref);
    virtual void SetDefaultHeightAndWidthIntoRootRender(float width, float height, bool widthWrapContent,
                                                        bool heightWrapContent);
    virtual RenderPerformance& getPerformance() { return *performance_; }
    virtual void OnRenderPageClose() = 0;
    virtual bool ReapplyStyles() = 0;
    virtual float GetViewportWidth() = 0;
    virtual void SetViewportWidth(float width) = 0;
    virtual bool GetRoundOffDeviation() = 0;
    virtual void SetRoundOffDeviation(bool roundOff) = 0;
    virtual float GetDeviceWidth() = 0;
    virtual void SetDeviceWidth(float width) = 0;
    virtual void SendCreateFinishAction();
    virtual void SendRenderSuccessAction();
    // Runs the action and deletes it before returning; nothing for none.
    virtual void PostRenderAction(std::unique_ptr<RenderAction> action);

    void CssLayoutTime(int64_t millis) { performance_->css_layout_time_ += millis; }
    void ParseJsonTime(int64_t millis) { performance_->parse_json_time_ += millis; }
    void CallBridgeTime(int64_t millis) { performance_->call_bridge_time_ += millis; }
    std::vector<int64_t> PrintFirstScreenLog();
    std::vector<int64_t> PrintRenderSuccessLog();

    bool is_platform_page() const { return is_platform_page_; }
    const std::string& page_id() const { return page_id_; }
    const std::string& render_type() const { return render_type_; }

protected:
    bool is_platform_page_;
    std::string page_id_;
    std::string render_type_;
    std::unique_ptr<RenderPerformance> performance_;
};

} // namespace VellCore
