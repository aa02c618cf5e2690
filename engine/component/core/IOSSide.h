#pragma once
// This platform's implementation of the render core's platform side: element changes go to the page's
// component manager (component thread), native module and component calls to the runtime's invocation,
// plug-in registrations to the registries, script log lines and exceptions to the engine's log and
// reports, and core tasks to the component thread. It keeps no page state: each operation finds its page
// again by the page id. Element operations answer 0 when the change was handed on, -1 when the core does
// not know the page or its manager is no longer valid. Bridge time is read from the platform's current
// wall clock, which tests replace with a virtual one.

#include "engine/core/bridge/PlatformSide.h"

#include <cstdint>
#include <functional>

namespace VellCore {

class PlatformBridge;

class IOSSide : public PlatformSide {
public:
    PlatformBridge* bridge() const { return bridge_; }
    void setBridge(PlatformBridge* bridge) { bridge_ = bridge; }

    // Layout hooks; a render object is passed as an integer handle.
    VLCoreSize InvokeMeasureFunction(const char* pageId, int64_t renderObject, float width, MeasureMode widthMode,
                                     float height, MeasureMode heightMode) override;
    void InvokeLayoutBefore(const char* pageId, int64_t renderObject) override;
    void InvokeLayoutPlatform(const char* pageId, int64_t renderObject) override;
    void InvokeLayoutAfter(const char* pageId, int64_t renderObject, float width, float height) override;
    // A batch of changes has ended; the platform may apply what it collected.
    void TriggerVSync(const char* pageId) override;

    void SetJSVersion(const char* version) override;
    void ReportException(const char* pageId, const char* function, const char* exception) override;
    void ReportServerCrash(const char* instanceId) override;
    void ReportNativeInitStatus(const char* statusCode, const char* errorMessage) override;
    void CallNative(const char* pageId, const char* task, const char* callback) override;
    // Arguments and options are vson buffers with their byte lengths.
    std::unique_ptr<ValueWithType> CallNativeModule(const char* pageId, const char* module, const char* method,
                                                    const char* arguments, int argumentsLength, const char* options,
                                                    int optionsLength) override;
    void CallNativeComponent(const char* pageId, const char* ref, const char* method, const char* arguments,
                             int argumentsLength, const char* options, int optionsLength) override;
    std::unique_ptr<ValueWithType> RegisterPluginModule(const char* name, const char* className,
                                                        const char* version) override;
    std::unique_ptr<ValueWithType> RegisterPluginComponent(const char* name, const char* className,
                                                           const char* version) override;
    void PostTaskOnComponentThread(std::function<void()> task) override;
    void SetTimeout(const char* callbackId, const char* time) override;
    void NativeLog(const char* text) override;
    int UpdateFinish(const char* pageId, const char* task, int taskLength, const char* callback,
                     int callbackLength) override;
    int RefreshFinish(const char* pageId, const char* task, const char* callback) override;

    // Tree operations, called only by render actions. Maps, sets and lists are borrowed for the call.
    int AddEvent(const char* pageId, const char* ref, const char* event) override;
    int RemoveEvent(const char* pageId, const char* ref, const char* event) override;
    int CreateBody(const char* pageId, const char* type, const char* ref, const StyleMap& styles,
                   const StyleMap& attributes, const EventSet& events, const VLCoreMargin& margin,
                   const VLCorePadding& padding, const VLCoreBorderWidth& borderWidth) override;
    int AddElement(const char* pageId, const char* type, const char* ref, int& index, const char* parentRef,
                   const StyleMap& styles, const StyleMap& attributes, const EventSet& events,
                   const VLCoreMargin& margin, const VLCorePadding& padding, const VLCoreBorderWidth& borderWidth,
                   bool willLayout) override;
    int AddChildToRichtext(const char* pageId, const char* type, const char* ref, const char* parentRef,
                           const char* richtextRef, const StyleMap& styles, const StyleMap& attributes) override;
    int Layout(const char* pageId, const char* ref, float top, float bottom, float left, float right, float height,
               float width, bool rightToLeft, int index) override;
    // Absent lists are null; margin, padding and border values are device-unit numbers as text.
    int UpdateStyle(const char* pageId, const char* ref, const PairList* styles, const PairList* margin,
                    const PairList* padding, const PairList* border) override;
    int UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) override;
    int UpdateRichtextChildAttr(const char* pageId, const char* ref, const PairList* attributes, const char* parentRef,
                                const char* richtextRef) override;
    int UpdateRichtextStyle(const char* pageId, const char* ref, const PairList* styles, const char* parentRef,
                            const char* richtextRef) override;
    int CreateFinish(const char* pageId) override;
    int RenderSuccess(const char* pageId) override;
    int RemoveElement(const char* pageId, const char* ref) override;
    int RemoveChildFromRichtext(const char* pageId, const char* ref, const char* parentRef,
                                const char* richtextRef) override;
    int MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) override;
    int AppendTreeCreateFinish(const char* pageId, const char* ref) override;
    // 1 when the element animates one of the listed properties with a transition.
    int32_t HasTransitionPros(const char* pageId, const char* ref, const PairList* styles) override;

    // Script-side messages passed through.
    void PostMessage(const char* vmId, const char* data, int dataLength) override;
    void DispatchMessage(const char* clientId, const char* data, int dataLength, const char* callback,
                         const char* vmId) override;
    std::unique_ptr<VellJSResult> DispatchMessageSync(const char* clientId, const char* data, int dataLength,
                                                      const char* vmId) override;
    void OnReceivedResult(int64_t callbackId, std::unique_ptr<VellJSResult>& result) override;

private:
    PlatformBridge* bridge_ = nullptr;
};

} // namespace VellCore
