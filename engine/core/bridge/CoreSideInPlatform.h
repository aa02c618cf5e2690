// The door through which the platform layer reaches the core: root sizes, style values it measured
// itself, layout ticks, environment settings, render objects of platform pages, and page instances it
// hands to the script side, the JSON pages or a data-render plug-in. Missing pages or objects make an
// operation do nothing and answer 0, false or empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/bridge/ScriptSide.h"
#include "engine/core/render/RenderObject.h"

namespace VellCore {

class PlatformBridge;
class RenderPage;

class CoreSideInPlatform {
public:
    virtual ~CoreSideInPlatform() = default;

    virtual void SetDefaultHeightAndWidthIntoRootDom(const std::string& pageId, float width, float height,
                                                     bool isWidthWrapContent, bool isHeightWrapContent);
    virtual bool OnInstanceClose(const std::string& pageId);
    virtual void SetStyleWidth(const std::string& pageId, const std::string& ref, float width);
    virtual void SetStyleHeight(const std::string& pageId, const std::string& ref, float height);
    // Edges 0 to 3 are top, bottom, left, right; 4 is all four.
    virtual void SetMargin(const std::string& pageId, const std::string& ref, int edge, float value);
    virtual void SetPadding(const std::string& pageId, const std::string& ref, int edge, float value);
    // Edges 0 to 3 only.
    virtual void SetPosition(const std::string& pageId, const std::string& ref, int edge, float value);
    virtual void MarkDirty(const std::string& pageId, const std::string& ref);
    virtual void SetViewPortWidth(const std::string& pageId, float width);
    virtual void SetPageRenderType(const std::string& pageId, const std::string& renderType);
    virtual void RemovePageRenderType(const std::string& pageId);
    virtual void SetPageArgument(const std::string& pageId, const std::string& key, const std::string& value);
    virtual void SetDeviceDisplayOfPage(const std::string& pageId, float width, float height);
    virtual void SetDeviceDisplay(const std::string& pageId, float width, float height, float scale);
    virtual void SetPageDirty(const std::string& pageId);
    virtual void ForceLayout(const std::string& pageId);
    // True once per forced layout: when the page is dirty and no forced layout is pending.
    virtual bool NotifyLayout(const std::string& pageId);
    virtual std::vector<int64_t> GetFirstScreenRenderTime(const std::string& pageId);
    virtual std::vector<int64_t> GetRenderFinishTime(const std::string& pageId);
    virtual void RelayoutUsingRawCssStyles(const std::string& pageId);
    virtual void SetRenderContainerWrapContent(const std::string& pageId, bool wrap);
    virtual void BindMeasurementToRenderObject(RenderObject* renderObject);
    virtual bool RegisterCoreEnv(const std::string& key, const std::string& value);
    // The render objects are handed out typed rather than as integers, so the platform can pass
    // nothing else back.
    virtual RenderObject* GetRenderObject(const std::string& pageId, const std::string& ref);
    virtual void UpdateRenderObjectStyle(RenderObject* renderObject, const std::string& key, const std::string& value);
    virtual void UpdateRenderObjectAttr(RenderObject* renderObject, const std::string& key, const std::string& value);
    // A copy for the platform. A cell's copy belongs to its list and goes with it; any other copy stays
    // with this core side. Either way it has exactly one owner.
    virtual RenderObject* CopyRenderObject(RenderObject* source);
    virtual void SetMeasureFunctionAdapter();
    virtual bool SetPlatform(const std::string& name);
    virtual void SetDeviceWidthAndHeight(float width, float height);
    virtual void AddOption(const std::string& key, const std::string& value);
    virtual int RefreshInstance(const std::string& instanceId, const std::string& nameSpace, const std::string& func,
                                const PairList& params);

    // Forwarded to the script side; without one the answer is 0 or none.
    virtual int InitFramework(const char* script, const PairList& params);
    virtual int InitAppFramework(const char* instanceId, const char* appFramework, const PairList& params);
    virtual int CreateAppContext(const char* instanceId, const char* bundle);
    virtual std::unique_ptr<VellJSResult> ExecJSOnAppWithResult(const char* instanceId, const char* script);
    virtual int CallJSOnAppContext(const char* instanceId, const char* function, const PairList& params);
    virtual int DestroyAppContext(const char* instanceId);
    virtual int ExecJsService(const char* source);
    virtual int ExecTimeCallback(const char* source);
    virtual int ExecJS(const char* instanceId, const char* nameSpace, const char* function, const PairList& params);
    virtual std::unique_ptr<VellJSResult> ExecJSWithResult(const char* instanceId, const char* nameSpace,
                                                           const char* function, const PairList& params);
    virtual int ExecJSWithCallback(const char* instanceId, const char* nameSpace, const char* function,
                                   const PairList& params, int64_t callbackId);
    // Data-render strategies go to their plug-in, "JSON_RENDER" to the JSON pages, none to the script side.
    virtual int CreateInstance(const std::string& instanceId, const std::string& function, const std::string& script,
                               const std::string& opts, const std::string& initData, const std::string& extendsApi,
                               const PairList& params, const std::string& renderStrategy);
    virtual std::unique_ptr<VellJSResult> ExecJSOnInstance(const char* instanceId, const char* script, int type);
    virtual int DestroyInstance(const std::string& instanceId);
    virtual int UpdateGlobalConfig(const char* config);
    virtual int UpdateInitFrameworkParams(const char* key, const char* value, const char* description);
    virtual void SetLogType(int type, bool isPerf);
    virtual int64_t JsAction(int64_t contextId, int type, const char* text);
    virtual double GetLayoutTime(const std::string& pageId);

    void set_bridge(PlatformBridge* bridge) { bridge_ = bridge; }

private:
    RenderPage* PlatformPage(const std::string& pageId) const;
    RenderObject* PlatformObject(const std::string& pageId, const std::string& ref) const;

    PlatformBridge* bridge_ = nullptr;
    bool measureAdapter_ = false;
    std::vector<std::unique_ptr<RenderObject>> copies_;
};

} // namespace VellCore
