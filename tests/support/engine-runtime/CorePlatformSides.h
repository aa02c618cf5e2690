/*
 * Lets the render core run with no real platform behind it. One class implements the core's
 * platform interface with inert answers, and a subclass overrides just the callbacks a test wants
 * to look at, so whatever it leaves alone keeps the inert answer. Recorded calls pass through
 * record() into one shared list and are read back as copies through calls() or actionNames().
 * Calling clear() between steps drops the set-up lines before the step under test.
 */
#pragma once
// Platform sides of the render core for runtime tests and benchmarks: a null side that answers every call
// with nothing (measuring answers "undefined", posted tasks go to the component thread), and a recording
// side that also writes each render action as one line, "CreateBody(0, div, _root)", "AddElement(0, text,
// 2, 0, _root)", "Layout(0, _root)", "TriggerVSync(0)", "CreateFinish(0)", "RenderSuccess(0)", and each
// exception the core reports, "ReportException(0, function, text)".

#include "engine/core/bridge/PlatformSide.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

// Usable by itself and as the base of the recorder. Integer results are 0, pointer results are
// null and void callbacks do nothing, apart from the two methods defined in the .cpp. A pure
// virtual added to the interface needs an override here, or this class becomes abstract and can no
// longer be created.
class NullCorePlatformSide : public VellCore::PlatformSide {
public:
    // The answer is the same for any constraint or measure mode, so text and other measured
    // content gets no size from this side.
    VellCore::VLCoreSize InvokeMeasureFunction(const char*, int64_t, float, VellCore::MeasureMode, float,
                                               VellCore::MeasureMode) override;
    void InvokeLayoutBefore(const char*, int64_t) override {}
    void InvokeLayoutPlatform(const char*, int64_t) override {}
    void InvokeLayoutAfter(const char*, int64_t, float, float) override {}
    void TriggerVSync(const char*) override {}
    void SetJSVersion(const char*) override {}
    void ReportException(const char*, const char*, const char*) override {}
    void ReportServerCrash(const char*) override {}
    void ReportNativeInitStatus(const char*, const char*) override {}
    void CallNative(const char*, const char*, const char*) override {}
    // Null means no value comes back from a module call; the arguments are not looked at.
    std::unique_ptr<VellCore::ValueWithType> CallNativeModule(const char*, const char*, const char*, const char*, int,
                                                              const char*, int) override {
        return nullptr;
    }
    void CallNativeComponent(const char*, const char*, const char*, const char*, int, const char*, int) override {}
    std::unique_ptr<VellCore::ValueWithType> RegisterPluginModule(const char*, const char*, const char*) override {
        return nullptr;
    }
    std::unique_ptr<VellCore::ValueWithType> RegisterPluginComponent(const char*, const char*, const char*) override {
        return nullptr;
    }
    // The one callback with a real effect: the task is passed on to the component thread, because
    // work the core posts would otherwise be lost.
    void PostTaskOnComponentThread(std::function<void()> task) override;
    // The request is dropped, so no timer callback comes back through this side.
    void SetTimeout(const char*, const char*) override {}
    void NativeLog(const char*) override {}
    // DictionaryCoreBridge calls this and RefreshFinish() directly on its platform side. The
    // recorder overrides neither, so they leave no line in calls().
    int UpdateFinish(const char*, const char*, int, const char*, int) override { return 0; }
    int RefreshFinish(const char*, const char*, const char*) override { return 0; }
    int AddEvent(const char*, const char*, const char*) override { return 0; }
    int RemoveEvent(const char*, const char*, const char*) override { return 0; }
    int CreateBody(const char*, const char*, const char*, const VellCore::StyleMap&, const VellCore::StyleMap&,
                   const VellCore::EventSet&, const VellCore::VLCoreMargin&, const VellCore::VLCorePadding&,
                   const VellCore::VLCoreBorderWidth&) override {
        return 0;
    }
    int AddElement(const char*, const char*, const char*, int&, const char*, const VellCore::StyleMap&,
                   const VellCore::StyleMap&, const VellCore::EventSet&, const VellCore::VLCoreMargin&,
                   const VellCore::VLCorePadding&, const VellCore::VLCoreBorderWidth&, bool) override {
        return 0;
    }
    // The rich text callbacks are not overridden by the recorder either, so changes to rich text
    // children do not show in its lines.
    int AddChildToRichtext(const char*, const char*, const char*, const char*, const char*, const VellCore::StyleMap&,
                           const VellCore::StyleMap&) override {
        return 0;
    }
    int Layout(const char*, const char*, float, float, float, float, float, float, bool, int) override { return 0; }
    int UpdateStyle(const char*, const char*, const VellCore::PairList*, const VellCore::PairList*,
                    const VellCore::PairList*, const VellCore::PairList*) override {
        return 0;
    }
    int UpdateAttr(const char*, const char*, const VellCore::PairList*) override { return 0; }
    int UpdateRichtextChildAttr(const char*, const char*, const VellCore::PairList*, const char*,
                                const char*) override {
        return 0;
    }
    int UpdateRichtextStyle(const char*, const char*, const VellCore::PairList*, const char*, const char*) override {
        return 0;
    }
    int CreateFinish(const char*) override { return 0; }
    int RenderSuccess(const char*) override { return 0; }
    int RemoveElement(const char*, const char*) override { return 0; }
    int RemoveChildFromRichtext(const char*, const char*, const char*, const char*) override { return 0; }
    int MoveElement(const char*, const char*, const char*, int) override { return 0; }
    int AppendTreeCreateFinish(const char*, const char*) override { return 0; }
    int32_t HasTransitionPros(const char*, const char*, const VellCore::PairList*) override { return 0; }
    void PostMessage(const char*, const char*, int) override {}
    void DispatchMessage(const char*, const char*, int, const char*, const char*) override {}
    std::unique_ptr<VellCore::VellJSResult> DispatchMessageSync(const char*, const char*, int, const char*) override {
        return nullptr;
    }
    // The result comes by reference and is not moved from, so the caller still owns it afterwards.
    void OnReceivedResult(int64_t, std::unique_ptr<VellCore::VellJSResult>&) override {}
};

// Records the render actions and exception reports (any thread; read with calls()).
class RecordingCorePlatformSide : public NullCorePlatformSide {
public:
    // Gives a copy made under the lock. Lines recorded later do not appear in it, so call it again
    // after each step.
    std::vector<std::string> calls() const;
    // The action names only ("CreateBody", "AddElement", ...), in order.
    std::vector<std::string> actionNames() const;
    // Empties actionNames() too, since the names are cut from the same lines.
    void clear();

    // Just notes the request; nothing here answers it with a frame signal.
    void TriggerVSync(const char* pageId) override;
    void ReportException(const char* pageId, const char* function, const char* exception) override;
    // The recording overrides do not call the base versions but give the same results, so the core
    // gets the same answers whichever of the two sides it runs on.
    int AddEvent(const char* pageId, const char* ref, const char* event) override;
    int RemoveEvent(const char* pageId, const char* ref, const char* event) override;
    int CreateBody(const char* pageId, const char* type, const char* ref, const VellCore::StyleMap& styles,
                   const VellCore::StyleMap& attributes, const VellCore::EventSet& events,
                   const VellCore::VLCoreMargin& margin, const VellCore::VLCorePadding& padding,
                   const VellCore::VLCoreBorderWidth& borderWidth) override;
    // The index is a non-const reference, so a side could change the caller's variable. This one
    // only reads it.
    int AddElement(const char* pageId, const char* type, const char* ref, int& index, const char* parentRef,
                   const VellCore::StyleMap& styles, const VellCore::StyleMap& attributes,
                   const VellCore::EventSet& events, const VellCore::VLCoreMargin& margin,
                   const VellCore::VLCorePadding& padding, const VellCore::VLCoreBorderWidth& borderWidth,
                   bool willLayout) override;
    int Layout(const char* pageId, const char* ref, float top, float bottom, float left, float right, float height,
               float width, bool rightToLeft, int index) override;
    int UpdateStyle(const char* pageId, const char* ref, const VellCore::PairList* styles,
                    const VellCore::PairList* margin, const VellCore::PairList* padding,
                    const VellCore::PairList* border) override;
    int UpdateAttr(const char* pageId, const char* ref, const VellCore::PairList* attributes) override;
    int CreateFinish(const char* pageId) override;
    int RenderSuccess(const char* pageId) override;
    int RemoveElement(const char* pageId, const char* ref) override;
    int MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) override;
    int AppendTreeCreateFinish(const char* pageId, const char* ref) override;

private:
    // The single way into calls_, which keeps each push under the lock. A new line should begin
    // with the action name and "(", because actionNames() cuts at the first parenthesis.
    void record(std::string line);

    // Mutable so that the const method calls() can lock it.
    mutable std::mutex mutex_;
    // Guarded by mutex_. It grows without a limit until clear(), which matters in a long benchmark
    // run.
    std::vector<std::string> calls_;
};

} // namespace vltest
