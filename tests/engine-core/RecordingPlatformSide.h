// A platform side for core tests: every call is recorded as one line "Name(arg, arg, ...)" so tests
// can compare the whole action stream; measuring answers a configurable size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/VellCoreManager.h"

namespace zevtest {

// Answers are neutral: int methods return 0 and pointer results are null, unless `measure` or
// `transitionAnswer` says otherwise. The fields are public so that a test can set answers and read
// or clear the record directly. There is no locking, so calls from several threads at once would
// race on `calls`.
class RecordingPlatformSide : public VellCore::PlatformSide {
public:
    // Grows for as long as the object lives, since no method here clears it. A test interested in
    // a later phase clears it first, or setup calls will be part of the comparison.
    std::vector<std::string> calls;
    // Takes width, width mode, height, height mode, in that order. Left empty, measuring answers
    // an undefined width and height.
    std::function<VellCore::VLCoreSize(float, VellCore::MeasureMode, float, VellCore::MeasureMode)> measure;
    // Returned by HasTransitionPros; it has to be set before the core asks.
    int32_t transitionAnswer = 0;

    // Calls whose line starts with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    // The mode parameters reach `measure` but not the recorded line.
    VellCore::VLCoreSize InvokeMeasureFunction(const char* pageId, int64_t renderObject, float width,
                                               VellCore::MeasureMode widthMode, float height,
                                               VellCore::MeasureMode heightMode) override;
    void InvokeLayoutBefore(const char* pageId, int64_t renderObject) override;
    void InvokeLayoutPlatform(const char* pageId, int64_t renderObject) override;
    void InvokeLayoutAfter(const char* pageId, int64_t renderObject, float width, float height) override;
    void TriggerVSync(const char* pageId) override;
    void SetJSVersion(const char* version) override;
    void ReportException(const char* pageId, const char* function, const char* exception) override;
    void ReportServerCrash(const char* instanceId) override;
    void ReportNativeInitStatus(const char* statusCode, const char* errorMessage) override;
    void CallNative(const char* pageId, const char* task, const char* callback) override;
    // The returned pointer is null, so code under test has to cope with a module call that yields
    // no value.
    std::unique_ptr<VellCore::ValueWithType> CallNativeModule(const char* pageId, const char* module,
                                                              const char* method, const char* arguments,
                                                              int argumentsLength, const char* options,
                                                              int optionsLength) override;
    void CallNativeComponent(const char* pageId, const char* ref, const char* method, const char* arguments,
                             int argumentsLength, const char* options, int optionsLength) override;
    std::unique_ptr<VellCore::ValueWithType> RegisterPluginModule(const char* name, const char* className,
                                                                  const char* version) override;
    std::unique_ptr<VellCore::ValueWithType> RegisterPluginComponent(const char* name, const char* className,
                                                                     const char* version) override;
    // Despite the name, no other thread is involved: the task has finished by the time this
    // returns.
    void PostTaskOnComponentThread(std::function<void()> task) override;
    void SetTimeout(const char* callbackId, const char* time) override;
    void NativeLog(const char* text) override;
    int UpdateFinish(const char* pageId, const char* task, int taskLength, const char* callback,
                     int callbackLength) override;
    int RefreshFinish(const char* pageId, const char* task, const char* callback) override;
    int AddEvent(const char* pageId, const char* ref, const char* event) override;
    int RemoveEvent(const char* pageId, const char* ref, const char* event) override;
    int CreateBody(const char* pageId, const char* type, const char* ref, const VellCore::StyleMap& styles,
                   const VellCore::StyleMap& attributes, const VellCore::EventSet& events,
                   const VellCore::VLCoreMargin& margin, const VellCore::VLCorePadding& padding,
                   const VellCore::VLCoreBorderWidth& borderWidth) override;
    // `index` is a non-const reference because the interface allows it to be changed; this
    // override leaves it as it was.
    int AddElement(const char* pageId, const char* type, const char* ref, int& index, const char* parentRef,
                   const VellCore::StyleMap& styles, const VellCore::StyleMap& attributes,
                   const VellCore::EventSet& events, const VellCore::VLCoreMargin& margin,
                   const VellCore::VLCorePadding& padding, const VellCore::VLCoreBorderWidth& borderWidth,
                   bool willLayout) override;
    int AddChildToRichtext(const char* pageId, const char* type, const char* ref, const char* parentRef,
                           const char* richtextRef, const VellCore::StyleMap& styles,
                           const VellCore::StyleMap& attributes) override;
    // Edges come as top, bottom, left, right and sizes as height, width. All are floats, so the
    // compiler will not notice swapped arguments.
    int Layout(const char* pageId, const char* ref, float top, float bottom, float left, float right, float height,
               float width, bool rightToLeft, int index) override;
    // Each list may be null, which is recorded as "none" and differs from an empty list, "[]".
    int UpdateStyle(const char* pageId, const char* ref, const VellCore::PairList* styles,
                    const VellCore::PairList* margin, const VellCore::PairList* padding,
                    const VellCore::PairList* border) override;
    int UpdateAttr(const char* pageId, const char* ref, const VellCore::PairList* attributes) override;
    int UpdateRichtextChildAttr(const char* pageId, const char* ref, const VellCore::PairList* attributes,
                                const char* parentRef, const char* richtextRef) override;
    int UpdateRichtextStyle(const char* pageId, const char* ref, const VellCore::PairList* styles,
                            const char* parentRef, const char* richtextRef) override;
    int CreateFinish(const char* pageId) override;
    int RenderSuccess(const char* pageId) override;
    int RemoveElement(const char* pageId, const char* ref) override;
    int RemoveChildFromRichtext(const char* pageId, const char* ref, const char* parentRef,
                                const char* richtextRef) override;
    int MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) override;
    int AppendTreeCreateFinish(const char* pageId, const char* ref) override;
    int32_t HasTransitionPros(const char* pageId, const char* ref, const VellCore::PairList* styles) override;
    void PostMessage(const char* vmId, const char* data, int dataLength) override;
    void DispatchMessage(const char* clientId, const char* data, int dataLength, const char* callback,
                         const char* vmId) override;
    // Answers with a null result after recording the call, so there is no reply content to
    // inspect.
    std::unique_ptr<VellCore::VellJSResult> DispatchMessageSync(const char* clientId, const char* data, int dataLength,
                                                                const char* vmId) override;
    // The result is passed by reference to its owner, and this override does not take it over.
    void OnReceivedResult(int64_t callbackId, std::unique_ptr<VellCore::VellJSResult>& result) override;
};

// Installs a recording platform side in the core manager for the lifetime of the object.
class InstalledPlatformSide {
public:
    // Create this before running core code that calls the platform, and keep it in scope until
    // that code is done. The unique_ptr member and the declared destructor leave the class neither
    // copyable nor movable, so the registered bridge stays tied to one object.
    InstalledPlatformSide();
    // Sets the manager's bridge to null rather than to an earlier one.
    ~InstalledPlatformSide();
    // The reference is good only while this object lives, because the recorder belongs to the
    // bridge held here. Copy out recorded lines that are needed later.
    RecordingPlatformSide& side() { return *side_; }

private:
    // Not owned: ownership went to the bridge, and this pointer just keeps the concrete type
    // reachable for tests. Deleting it here would free the recorder twice.
    RecordingPlatformSide* side_;
    // Owns the bridge. The manager has only a plain pointer to it, which the destructor clears
    // first.
    std::unique_ptr<VellCore::PlatformBridge> bridge_;
};

// "[(k, v), (k, v)]", or "none" for an absent list.
std::string describe(const VellCore::PairList* list);

} // namespace zevtest
