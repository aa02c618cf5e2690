// The platform side: everything the core asks of the platform goes through this interface, which the
// platform layer implements and installs at start-up (render actions, measuring, hooks, messages).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/bridge/ValueWithType.h"
#include "engine/core/layout/VLCoreRecords.h"

namespace VellCore {

using StyleMap = std::map<std::string, std::string>;
using EventSet = std::set<std::string>;
using PairList = std::vector<std::pair<std::string, std::string>>;

// Everything but the destructor is pure virtual, so an operation added here must also be added to
// each concrete implementation, test doubles included. Results handed over as a unique_ptr belong
// to the caller.
class PlatformSide {
public:
    // Virtual because PlatformBridge holds the implementation as a unique_ptr to this base and
    // deletes it through that.
    virtual ~PlatformSide() = default;

    // Layout hooks; a render object is passed as an integer handle.
    virtual VLCoreSize InvokeMeasureFunction(const char* pageId, int64_t renderObject, float width,
                                             MeasureMode widthMode, float height, MeasureMode heightMode) = 0;
    // The integer handle does not keep the render object alive, so it is of use only while that
    // object exists.
    virtual void InvokeLayoutBefore(const char* pageId, int64_t renderObject) = 0;
    virtual void InvokeLayoutPlatform(const char* pageId, int64_t renderObject) = 0;
    // Width comes before height here, while Layout below takes height first; both are floats, so
    // the compiler does not notice a swap.
    virtual void InvokeLayoutAfter(const char* pageId, int64_t renderObject, float width, float height) = 0;
    // A batch of changes has ended; the platform may apply what it collected.
    virtual void TriggerVSync(const char* pageId) = 0;

    virtual void SetJSVersion(const char* version) = 0;
    virtual void ReportException(const char* pageId, const char* function, const char* exception) = 0;
    virtual void ReportServerCrash(const char* instanceId) = 0;
    virtual void ReportNativeInitStatus(const char* statusCode, const char* errorMessage) = 0;
    virtual void CallNative(const char* pageId, const char* task, const char* callback) = 0;
    // Arguments and options are vson buffers with their byte lengths.
    virtual std::unique_ptr<ValueWithType> CallNativeModule(const char* pageId, const char* module, const char* method,
                                                            const char* arguments, int argumentsLength,
                                                            const char* options, int optionsLength) = 0;
    // Takes the same kind of buffers and lengths as CallNativeModule but returns nothing, so the
    // caller cannot learn from this call whether the method ran.
    virtual void CallNativeComponent(const char* pageId, const char* ref, const char* method, const char* arguments,
                                     int argumentsLength, const char* options, int optionsLength) = 0;
    // The pointer itself can be null, which is different from a value whose type is kNone, so
    // check it before reading the type.
    virtual std::unique_ptr<ValueWithType> RegisterPluginModule(const char* name, const char* className,
                                                                const char* version) = 0;
    virtual std::unique_ptr<ValueWithType> RegisterPluginComponent(const char* name, const char* className,
                                                                   const char* version) = 0;
    // The task is taken by value and can therefore outlive the call. Whatever it captures by
    // reference or raw pointer has to stay valid until it has run.
    virtual void PostTaskOnComponentThread(std::function<void()> task) = 0;
    // The time is passed as text, not as a number.
    virtual void SetTimeout(const char* callbackId, const char* time) = 0;
    virtual void NativeLog(const char* text) = 0;
    // Both strings come with their lengths, whereas RefreshFinish passes bare pointers and so
    // depends on terminated text.
    virtual int UpdateFinish(const char* pageId, const char* task, int taskLength, const char* callback,
                             int callbackLength) = 0;
    virtual int RefreshFinish(const char* pageId, const char* task, const char* callback) = 0;

    // Tree operations, called only by render actions. Maps, sets and lists are borrowed for the call.
    virtual int AddEvent(const char* pageId, const char* ref, const char* event) = 0;
    virtual int RemoveEvent(const char* pageId, const char* ref, const char* event) = 0;
    // Styles, attributes and events are references, so "none" is an empty collection here, not
    // null as in the update calls. There is no parent or index, unlike in AddElement.
    virtual int CreateBody(const char* pageId, const char* type, const char* ref, const StyleMap& styles,
                           const StyleMap& attributes, const EventSet& events, const VLCoreMargin& margin,
                           const VLCorePadding& padding, const VLCoreBorderWidth& borderWidth) = 0;
    // The index is a non-const reference: the implementation can change it, and the caller sees
    // the new value after the call. Pass a variable whose later use allows for that; a literal
    // does not compile.
    virtual int AddElement(const char* pageId, const char* type, const char* ref, int& index, const char* parentRef,
                           const StyleMap& styles, const StyleMap& attributes, const EventSet& events,
                           const VLCoreMargin& margin, const VLCorePadding& padding,
                           const VLCoreBorderWidth& borderWidth, bool willLayout) = 0;
    // Names two ancestors, the direct parent and the rich text element, and unlike AddElement
    // carries no index, events or box widths.
    virtual int AddChildToRichtext(const char* pageId, const char* type, const char* ref, const char* parentRef,
                                   const char* richtextRef, const StyleMap& styles, const StyleMap& attributes) = 0;
    // The edges go top, bottom, left, right and then height before width. All six are floats, so
    // arguments in another order still compile and silently give a wrong frame.
    virtual int Layout(const char* pageId, const char* ref, float top, float bottom, float left, float right,
                       float height, float width, bool rightToLeft, int index) = 0;
    // Absent lists are null; margin, padding and border values are device-unit numbers as text.
    virtual int UpdateStyle(const char* pageId, const char* ref, const PairList* styles, const PairList* margin,
                            const PairList* padding, const PairList* border) = 0;
    // A PairList keeps the order of its entries and can hold a key twice, whereas the StyleMap
    // used at creation is sorted and holds each key once.
    virtual int UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) = 0;
    virtual int UpdateRichtextChildAttr(const char* pageId, const char* ref, const PairList* attributes,
                                        const char* parentRef, const char* richtextRef) = 0;
    virtual int UpdateRichtextStyle(const char* pageId, const char* ref, const PairList* styles, const char* parentRef,
                                    const char* richtextRef) = 0;
    virtual int CreateFinish(const char* pageId) = 0;
    virtual int RenderSuccess(const char* pageId) = 0;
    virtual int RemoveElement(const char* pageId, const char* ref) = 0;
    virtual int RemoveChildFromRichtext(const char* pageId, const char* ref, const char* parentRef,
                                        const char* richtextRef) = 0;
    // The index is passed by value here, so unlike AddElement this call cannot report another
    // position back.
    virtual int MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) = 0;
    virtual int AppendTreeCreateFinish(const char* pageId, const char* ref) = 0;
    // 1 when the element animates one of the listed properties with a transition.
    virtual int32_t HasTransitionPros(const char* pageId, const char* ref, const PairList* styles) = 0;

    // Script-side messages passed through.
    virtual void PostMessage(const char* vmId, const char* data, int dataLength) = 0;
    virtual void DispatchMessage(const char* clientId, const char* data, int dataLength, const char* callback,
                                 const char* vmId) = 0;
    // The synchronous form takes no callback: the answer is the returned result, which the caller
    // then owns and which can be null.
    virtual std::unique_ptr<VellJSResult> DispatchMessageSync(const char* clientId, const char* data, int dataLength,
                                                              const char* vmId) = 0;
    // The result is a reference to the caller's unique_ptr, so the implementation can move it out.
    // After the call the caller must not assume that its pointer still holds anything.
    virtual void OnReceivedResult(int64_t callbackId, std::unique_ptr<VellJSResult>& result) = 0;
};

} // namespace VellCore
