/*
 * Turns calls the core makes on its platform side into lines of text in one shared vector,
 * `calls`, so that line order is call order. The overrides follow one pattern: format the
 * arguments with the small helpers, push the line, then return a neutral or configured answer. The
 * line is pushed before any callback or posted task runs, so calls made from inside those appear
 * after it. InstalledPlatformSide puts such a recorder behind a PlatformBridge and registers the
 * bridge with the core manager, which keeps a plain pointer that has to be cleared before the
 * bridge is freed.
 */
#include "tests/engine-core/RecordingPlatformSide.h"

#include <sstream>

namespace zevtest {

using namespace VellCore;

namespace {

// Building a std::string from a null pointer is undefined behaviour, so null gets its own marker.
// An empty string stays empty, which lets a test tell an absent argument from a blank one.
std::string text(const char* value) {
    return value == nullptr ? "(null)" : value;
}

// Default stream formatting keeps six significant digits and drops trailing zeros: 50 gives "50"
// and 228.66667 gives "228.667". std::to_string would give "50.000000", and expected lines would
// have to match that. Two floats that differ only beyond the sixth digit look equal in a recorded
// line.
std::string number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Entries appear in the map's own iteration order and are not escaped, so a value containing ", "
// reads like two entries. An empty map gives "{}".
std::string describeMap(const StyleMap& map) {
    std::string out = "{";
    for (const auto& [key, value] : map) {
        // The length test finds the first entry: `out` holds just "{" then, length 1, so no comma
        // is added. The parentheses matter, because without them the conditional would swallow the
        // rest of the expression and later entries would add a bare ", ".
        out += (out.size() > 1 ? ", " : "") + key + ": " + value;
    }
    return out + "}";
}

} // namespace

// Null and empty lists stay distinguishable: null gives "none", an empty list "[]". Update calls
// with several lists rely on this to show which ones were passed at all.
std::string describe(const PairList* list) {
    if (list == nullptr) {
        return "none";
    }
    std::string out = "[";
    for (const auto& [key, value] : *list) {
        // The opening bracket of a pair is part of the separator. For (a, 1) and (b, 2) the text
        // grows from "[" to "[(a, 1)" to "[(a, 1), (b, 2)".
        out += (out.size() > 1 ? ", (" : "(") + key + ", " + value + ")";
    }
    return out + "]";
}

// Returns copies in recording order, so the result does not change when more calls are recorded.
std::vector<std::string> RecordingPlatformSide::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // Searching backwards from position 0 can match at the start of the line and nowhere else.
        // Include the bracket to pick one method: "CallNative" also matches CallNativeModule and
        // CallNativeComponent lines, "CallNative(" does not. An empty prefix matches every line.
        if (call.rfind(prefix, 0) == 0) {
            out.push_back(call);
        }
    }
    return out;
}

// The line holds the page and the two sizes. The render object handle and both modes are left out,
// so a test that cares about the modes has to check them inside `measure`.
VLCoreSize RecordingPlatformSide::InvokeMeasureFunction(const char* pageId, int64_t, float width, MeasureMode wm,
                                                        float height, MeasureMode hm) {
    calls.push_back("InvokeMeasureFunction(" + text(pageId) + ", " + number(width) + ", " + number(height) + ")");
    // Calling an empty std::function throws, hence the check. With no callback set, the answer is
    // an undefined width and height.
    return measure ? measure(width, wm, height, hm) : VLCoreSize{kVLCoreUndefined, kVLCoreUndefined, 0, 0};
}
// The handle parameter is unnamed and absent from the line here and in the two layout hooks below,
// so expected text depends on the page id and sizes, not on a particular object.
void RecordingPlatformSide::InvokeLayoutBefore(const char* pageId, int64_t) {
    calls.push_back("InvokeLayoutBefore(" + text(pageId) + ")");
}
void RecordingPlatformSide::InvokeLayoutPlatform(const char* pageId, int64_t) {
    calls.push_back("InvokeLayoutPlatform(" + text(pageId) + ")");
}
void RecordingPlatformSide::InvokeLayoutAfter(const char* pageId, int64_t, float width, float height) {
    calls.push_back("InvokeLayoutAfter(" + text(pageId) + ", " + number(width) + ", " + number(height) + ")");
}
void RecordingPlatformSide::TriggerVSync(const char* pageId) {
    calls.push_back("TriggerVSync(" + text(pageId) + ")");
}
void RecordingPlatformSide::SetJSVersion(const char* version) {
    calls.push_back("SetJSVersion(" + text(version) + ")");
}
void RecordingPlatformSide::ReportException(const char* pageId, const char* function, const char* exception) {
    calls.push_back("ReportException(" + text(pageId) + ", " + text(function) + ", " + text(exception) + ")");
}
void RecordingPlatformSide::ReportServerCrash(const char* instanceId) {
    calls.push_back("ReportServerCrash(" + text(instanceId) + ")");
}
void RecordingPlatformSide::ReportNativeInitStatus(const char* statusCode, const char* errorMessage) {
    calls.push_back("ReportNativeInitStatus(" + text(statusCode) + ", " + text(errorMessage) + ")");
}
void RecordingPlatformSide::CallNative(const char* pageId, const char* task, const char* callback) {
    calls.push_back("CallNative(" + text(pageId) + ", " + text(task) + ", " + text(callback) + ")");
}
// Only the lengths of the arguments and options are recorded, not their contents, so two calls
// with different payloads of equal length give the same line. The null result means the caller
// gets no value back.
std::unique_ptr<ValueWithType> RecordingPlatformSide::CallNativeModule(const char* pageId, const char* module,
                                                                       const char* method, const char*,
                                                                       int argumentsLength, const char*,
                                                                       int optionsLength) {
    calls.push_back("CallNativeModule(" + text(pageId) + ", " + text(module) + ", " + text(method) + ", " +
                    std::to_string(argumentsLength) + ", " + std::to_string(optionsLength) + ")");
    return nullptr;
}
void RecordingPlatformSide::CallNativeComponent(const char* pageId, const char* ref, const char* method, const char*,
                                                int argumentsLength, const char*, int optionsLength) {
    calls.push_back("CallNativeComponent(" + text(pageId) + ", " + text(ref) + ", " + text(method) + ", " +
                    std::to_string(argumentsLength) + ", " + std::to_string(optionsLength) + ")");
}
// Class name and version are not recorded; registrations that differ only in those look identical.
std::unique_ptr<VellCore::ValueWithType> RecordingPlatformSide::RegisterPluginModule(const char* name, const char*,
                                                                                     const char*) {
    calls.push_back("RegisterPluginModule(" + text(name) + ")");
    return nullptr;
}
std::unique_ptr<VellCore::ValueWithType> RecordingPlatformSide::RegisterPluginComponent(const char* name, const char*,
                                                                                        const char*) {
    calls.push_back("RegisterPluginComponent(" + text(name) + ")");
    return nullptr;
}
// Runs the task at once on the calling thread, before returning, so a test needs no waiting. Calls
// the task makes are recorded after this line, and a task that posts another one nests inside the
// first.
void RecordingPlatformSide::PostTaskOnComponentThread(std::function<void()> task) {
    calls.push_back("PostTaskOnComponentThread()");
    // Invoking an empty function would throw std::bad_function_call; an empty task is recorded and
    // then skipped.
    if (task) {
        task();
    }
}
void RecordingPlatformSide::SetTimeout(const char* callbackId, const char* time) {
    calls.push_back("SetTimeout(" + text(callbackId) + ", " + text(time) + ")");
}
void RecordingPlatformSide::NativeLog(const char* value) {
    calls.push_back("NativeLog(" + text(value) + ")");
}
// The two length parameters are ignored. The texts are read up to their terminating zero, so they
// must be zero-terminated.
int RecordingPlatformSide::UpdateFinish(const char* pageId, const char* task, int, const char* callback, int) {
    calls.push_back("UpdateFinish(" + text(pageId) + ", " + text(task) + ", " + text(callback) + ")");
    return 0;
}
int RecordingPlatformSide::RefreshFinish(const char* pageId, const char* task, const char* callback) {
    calls.push_back("RefreshFinish(" + text(pageId) + ", " + text(task) + ", " + text(callback) + ")");
    return 0;
}
int RecordingPlatformSide::AddEvent(const char* pageId, const char* ref, const char* event) {
    calls.push_back("AddEvent(" + text(pageId) + ", " + text(ref) + ", " + text(event) + ")");
    return 0;
}
int RecordingPlatformSide::RemoveEvent(const char* pageId, const char* ref, const char* event) {
    calls.push_back("RemoveEvent(" + text(pageId) + ", " + text(ref) + ", " + text(event) + ")");
    return 0;
}
// Styles and attributes are written out, while events, margin, padding and border width are not.
int RecordingPlatformSide::CreateBody(const char* pageId, const char* type, const char* ref, const StyleMap& styles,
                                      const StyleMap& attributes, const EventSet&, const VLCoreMargin&,
                                      const VLCorePadding&, const VLCoreBorderWidth&) {
    calls.push_back("CreateBody(" + text(pageId) + ", " + text(type) + ", " + text(ref) + ", " + describeMap(styles) +
                    ", " + describeMap(attributes) + ")");
    return 0;
}
// `index` comes in by reference but is only read, so the caller's value is unchanged afterwards.
// Styles and attributes are not in the line, unlike in CreateBody.
int RecordingPlatformSide::AddElement(const char* pageId, const char* type, const char* ref, int& index,
                                      const char* parentRef, const StyleMap&, const StyleMap&, const EventSet&,
                                      const VLCoreMargin&, const VLCorePadding&, const VLCoreBorderWidth&,
                                      bool willLayout) {
    calls.push_back("AddElement(" + text(pageId) + ", " + text(type) + ", " + text(ref) + ", " + std::to_string(index) +
                    ", " + text(parentRef) + ", " + (willLayout ? "layout" : "no layout") + ")");
    return 0;
}
int RecordingPlatformSide::AddChildToRichtext(const char* pageId, const char* type, const char* ref,
                                              const char* parentRef, const char* richtextRef, const StyleMap&,
                                              const StyleMap&) {
    calls.push_back("AddChildToRichtext(" + text(pageId) + ", " + text(type) + ", " + text(ref) + ", " +
                    text(parentRef) + ", " + text(richtextRef) + ")");
    return 0;
}
// Mind the order: top, bottom, left, right, then height before width. A box at left 0, top 50,
// sized 320 x 200, gives "50, 250, 0, 320, 200, 320".
int RecordingPlatformSide::Layout(const char* pageId, const char* ref, float top, float bottom, float left, float right,
                                  float height, float width, bool rightToLeft, int index) {
    calls.push_back("Layout(" + text(pageId) + ", " + text(ref) + ", " + number(top) + ", " + number(bottom) + ", " +
                    number(left) + ", " + number(right) + ", " + number(height) + ", " + number(width) + ", " +
                    (rightToLeft ? "rtl" : "ltr") + ", " + std::to_string(index) + ")");
    return 0;
}
// Lists that were not passed show as "none", so a plain colour change reads "[(color, red)], none,
// none, none" after the two ids.
int RecordingPlatformSide::UpdateStyle(const char* pageId, const char* ref, const PairList* styles,
                                       const PairList* margin, const PairList* padding, const PairList* border) {
    calls.push_back("UpdateStyle(" + text(pageId) + ", " + text(ref) + ", " + describe(styles) + ", " +
                    describe(margin) + ", " + describe(padding) + ", " + describe(border) + ")");
    return 0;
}
int RecordingPlatformSide::UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) {
    calls.push_back("UpdateAttr(" + text(pageId) + ", " + text(ref) + ", " + describe(attributes) + ")");
    return 0;
}
int RecordingPlatformSide::UpdateRichtextChildAttr(const char* pageId, const char* ref, const PairList* attributes,
                                                   const char* parentRef, const char* richtextRef) {
    calls.push_back("UpdateRichtextChildAttr(" + text(pageId) + ", " + text(ref) + ", " + describe(attributes) + ", " +
                    text(parentRef) + ", " + text(richtextRef) + ")");
    return 0;
}
int RecordingPlatformSide::UpdateRichtextStyle(const char* pageId, const char* ref, const PairList* styles,
                                               const char* parentRef, const char* richtextRef) {
    calls.push_back("UpdateRichtextStyle(" + text(pageId) + ", " + text(ref) + ", " + describe(styles) + ", " +
                    text(parentRef) + ", " + text(richtextRef) + ")");
    return 0;
}
int RecordingPlatformSide::CreateFinish(const char* pageId) {
    calls.push_back("CreateFinish(" + text(pageId) + ")");
    return 0;
}
int RecordingPlatformSide::RenderSuccess(const char* pageId) {
    calls.push_back("RenderSuccess(" + text(pageId) + ")");
    return 0;
}
int RecordingPlatformSide::RemoveElement(const char* pageId, const char* ref) {
    calls.push_back("RemoveElement(" + text(pageId) + ", " + text(ref) + ")");
    return 0;
}
int RecordingPlatformSide::RemoveChildFromRichtext(const char* pageId, const char* ref, const char* parentRef,
                                                   const char* richtextRef) {
    calls.push_back("RemoveChildFromRichtext(" + text(pageId) + ", " + text(ref) + ", " + text(parentRef) + ", " +
                    text(richtextRef) + ")");
    return 0;
}
int RecordingPlatformSide::MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) {
    calls.push_back("MoveElement(" + text(pageId) + ", " + text(ref) + ", " + text(parentRef) + ", " +
                    std::to_string(index) + ")");
    return 0;
}
int RecordingPlatformSide::AppendTreeCreateFinish(const char* pageId, const char* ref) {
    calls.push_back("AppendTreeCreateFinish(" + text(pageId) + ", " + text(ref) + ")");
    return 0;
}
// Gives the same configured answer for any element and style list, until the test changes
// `transitionAnswer`.
int32_t RecordingPlatformSide::HasTransitionPros(const char* pageId, const char* ref, const PairList* styles) {
    calls.push_back("HasTransitionPros(" + text(pageId) + ", " + text(ref) + ", " + describe(styles) + ")");
    return transitionAnswer;
}
void RecordingPlatformSide::PostMessage(const char* vmId, const char*, int dataLength) {
    calls.push_back("PostMessage(" + text(vmId) + ", " + std::to_string(dataLength) + ")");
}
// The message text is reduced to its length, and the receiving `vmId` comes last, after the
// callback.
void RecordingPlatformSide::DispatchMessage(const char* clientId, const char*, int dataLength, const char* callback,
                                            const char* vmId) {
    calls.push_back("DispatchMessage(" + text(clientId) + ", " + std::to_string(dataLength) + ", " + text(callback) +
                    ", " + text(vmId) + ")");
}
std::unique_ptr<VellJSResult> RecordingPlatformSide::DispatchMessageSync(const char* clientId, const char*,
                                                                         int dataLength, const char* vmId) {
    calls.push_back("DispatchMessageSync(" + text(clientId) + ", " + std::to_string(dataLength) + ", " + text(vmId) +
                    ")");
    return nullptr;
}
// The result is neither read nor moved from, so the caller still owns it after the call.
void RecordingPlatformSide::OnReceivedResult(int64_t callbackId, std::unique_ptr<VellJSResult>&) {
    calls.push_back("OnReceivedResult(" + std::to_string(callbackId) + ")");
}

InstalledPlatformSide::InstalledPlatformSide() {
    auto side = std::make_unique<RecordingPlatformSide>();
    // The raw pointer has to be taken before the move on the next line, which leaves `side` null.
    side_ = side.get();
    bridge_ = std::make_unique<PlatformBridge>(std::move(side));
    // The previously installed bridge is not remembered, so nesting two of these objects leaves no
    // bridge once the inner one ends.
    VellCoreManager::Instance().setPlatformBridge(bridge_.get());
}

// A destructor body runs before the members are destroyed, so the manager lets go of the pointer
// while `bridge_` is still alive.
InstalledPlatformSide::~InstalledPlatformSide() {
    VellCoreManager::Instance().setPlatformBridge(nullptr);
}

} // namespace zevtest
