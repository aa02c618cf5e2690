/*
 * Takes calls from the rendering core and the script side and turns them into work for a page's
 * component manager, or into module calls, plugin registration, log lines and exception reports. A
 * page id leads two ways: to the core page, which holds the render objects and receives the bridge
 * time, and to the SDK instance, which holds the component manager. Element operations mostly
 * share one course: convert the core's containers into platform values, find a valid manager, wake
 * it, hand the values over. They answer 0 once handed on and -1 when a lookup they need fails.
 * Nothing is cached per page, so lookups are repeated on each call.
 */
#include "engine/component/core/IOSSide.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLRichTextInterface.h"
#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPageBase.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLComponentMethod.h"
#include "engine/runtime/module/VLInvocation.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Json.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>
#include <typeinfo>

namespace VellCore {

namespace {

// Says that the manager was reached, not that the element was found: the rich text operations
// return it even when no rich text component answers to the reference.
constexpr int kResultHandedOn = 0;
constexpr int kResultNotHandled = -1;
// Chosen in ReportException when the failing function is CreatePageWithContent or
// UpdateComponentData; any other function name, or none at all, gets the script code below.
constexpr int kRenderFailureCode = -9505;
constexpr int kScriptExceptionCode = -2013;

// Core strings arrive as plain pointers that may be null, and building a std::string from null is
// undefined, so null becomes the empty string here. Callers that must tell null from empty check
// the pointer themselves, as ReportException does.
std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The core's containers as platform collections: every value through the decoder, an entry whose
// decoded value is none left out, a later pair replacing an earlier one with the same key.
platform::Value dictionaryOf(const StyleMap& map) {
    platform::Value dictionary = platform::Value::dictionary();
    // The handle refers to the dictionary held by the value above, so entries set through it are
    // in the value that is returned.
    auto target = dictionary.asDictionary();
    for (const auto& [key, value] : map) {
        if (platform::Value decoded = TO_OBJECT(value)) {
            target->setObject(decoded, key);
        }
    }
    return dictionary;
}

// The same for the pair lists of the update calls, which may be null: that gives an empty
// dictionary, not a none value, so UpdateStyle can add border widths to the result without a
// check.
platform::Value dictionaryOf(const PairList* pairs) {
    platform::Value dictionary = platform::Value::dictionary();
    if (pairs == nullptr) {
        return dictionary;
    }
    auto target = dictionary.asDictionary();
    for (const auto& [key, value] : *pairs) {
        if (platform::Value decoded = TO_OBJECT(value)) {
            target->setObject(decoded, key);
        }
    }
    return dictionary;
}

// An element's attributes and events as the immutable snapshots the component keeps, made in one step:
// the same entries and members, in the same order, as the containers above. The attributes are a plain
// flat dictionary: none of their keys has a place of its own, so the style record's table of places
// would only be written and never read.
platform::Value frozenDictionaryOf(const StyleMap& map) {
    // Most elements have no attributes or no events: they all share one empty snapshot (immutable, and
    // walked without a count, so any thread may read it). Never destroyed: components may outlive
    // static destructors.
    static platform::Immortal<platform::Value> empty(platform::Value(platform::makeDictionary({}, false)));
    // Only an empty map takes the shared snapshot. A map whose values all decode to none goes on
    // and gets an empty dictionary of its own.
    if (map.empty()) {
        return empty.get();
    }
    std::vector<std::pair<std::string, platform::Value>> entries;
    // An upper bound, since entries that decode to none are skipped below.
    entries.reserve(map.size());
    for (const auto& [key, value] : map) {
        if (platform::Value decoded = TO_OBJECT(value)) {
            entries.emplace_back(key, std::move(decoded));
        }
    }
    return platform::Value(platform::makeDictionary(std::move(entries), false));
}

// Keeps the event names in the set's own iteration order, with the same sharing of one empty list
// when there are none.
platform::Value frozenListOf(const EventSet& events) {
    static platform::Immortal<platform::Value> empty(platform::Value(platform::makeArray({}, false)));
    if (events.empty()) {
        return empty.get();
    }
    std::vector<platform::Value> members;
    members.reserve(events.size());
    for (const auto& event : events) {
        if (platform::Value decoded = TO_OBJECT(event)) {
            members.push_back(std::move(decoded));
        }
    }
    return platform::Value(platform::makeArray(std::move(members), false));
}

// May be null, for instance when the core no longer knows the page. The pointer is not owned here,
// so use it within the call and do not store it.
RenderPageBase* corePage(const char* pageId) {
    return RenderManager::GetInstance().GetPage(textOf(pageId));
}

// Looks up the SDK's side of the same page id. The two lookups are separate: one can succeed while
// the other fails, which is why operations that need both check both.
std::shared_ptr<VLSDKInstance> instanceOf(const char* pageId) {
    return VLSDKManager::instanceForID(textOf(pageId));
}

// The manager an instance holds, as the component manager it is (none when it is another kind). Every
// element operation asks for it: with the class final, the object's own type says whether it is one, a
// check far cheaper than the general cast's walk over the class tree.
std::shared_ptr<VLComponentManager> componentManagerOf(const std::shared_ptr<VLComponentManagerInterface>& held) {
    // The exact type comparison below would turn away an object of a subclass, so the shortcut
    // holds only while the class is final. The build stops here if that changes.
    static_assert(std::is_final_v<VLComponentManager>, "a subclass would need the general cast");
    // The null test must come first, because typeid on a polymorphic object evaluates the
    // dereference.
    if (!held || typeid(*held) != typeid(VLComponentManager)) {
        return nullptr;
    }
    // The result shares ownership with the instance's pointer, so the manager stays alive for as
    // long as the caller holds it.
    return std::static_pointer_cast<VLComponentManager>(held);
}

// The page's manager when it is still valid; none counts as not valid.
std::shared_ptr<VLComponentManager> validManager(const std::shared_ptr<VLSDKInstance>& instance) {
    if (!instance) {
        return nullptr;
    }
    auto manager = componentManagerOf(instance->componentManager());
    return manager && manager->isValid() ? manager : nullptr;
}

// The result is above zero in each case, so callers may divide by it: no instance, a factor of 0,
// a negative one or NaN (which fails the comparison) all give 1.
double scaleOf(const std::shared_ptr<VLSDKInstance>& instance) {
    const double scale = instance ? instance->pixelScaleFactor() : 0;
    return scale > 0 ? scale : 1;
}

// Bridge time in whole milliseconds, each microsecond part divided on its own.
// Both ends are read on the clock in use when the timer starts: asking for the clock in use takes a
// process-wide lock, once per element is enough.
class BridgeTimer {
public:
    // The start is read through the clock just fetched, which works because clock_ is declared
    // before start_ and members are initialised in declaration order.
    BridgeTimer() : clock_(platform::Clock::current()), start_(clock_->wallMicros()) {}
    void record(RenderPageBase* page) const {
        // A null page is accepted because finishOperation passes whatever the page lookup gives
        // after the hand-over.
        if (page == nullptr) {
            return;
        }
        const int64_t end = clock_->wallMicros();
        const int64_t seconds = end / 1000000 - start_ / 1000000;
        // Cutting each part to milliseconds before subtracting makes the figure count millisecond
        // boundaries crossed. From 1999900 to 2000100 microseconds the seconds differ by 1 and the
        // parts are 0 and 999, so 1000 + 0 - 999 records 1, although only 0.2 ms passed.
        const int64_t millis = seconds * 1000 + (end % 1000000) / 1000 - (start_ % 1000000) / 1000;
        page->CallBridgeTime(millis);
    }

private:
    // Held for the timer's lifetime, so the end is read on the same clock even if another one is
    // put into use meanwhile. Keep it declared above start_.
    std::shared_ptr<platform::Clock> clock_;
    int64_t start_;
};

// Goes from a core node to the component stored in its context. The cast is unchecked, so the
// context must hold a VLComponent pointer or null, and that component must already be owned by a
// shared_ptr for shared_from_this to work. The returned pointer keeps it alive while the caller
// uses it.
std::shared_ptr<VLComponent> componentOfNode(RenderObject* object) {
    auto* component = object != nullptr ? static_cast<VLComponent*>(object->context) : nullptr;
    return component != nullptr ? component->shared_from_this() : nullptr;
}

// Rounds a core coordinate through the SDK's pixel helper and turns a NaN result into 0, so an
// undefined layout value does not reach the frame.
double pixelCeil(float value) {
    const double rounded = VLCeilPixelValue(static_cast<double>(value));
    return std::isnan(rounded) ? 0 : rounded;
}

// Finds the rich text that a child operation is meant for. The manager must not be null. The
// result is null when the reference names no component or one that is not a rich text, and callers
// then skip the change.
std::shared_ptr<VLRichTextInterface> richTextOf(const std::shared_ptr<VLComponentManager>& manager,
                                                const char* richtextRef) {
    return std::dynamic_pointer_cast<VLRichTextInterface>(manager->vlComponentForRef(textOf(richtextRef)));
}

// An explicit "nothing" result: script calls that fail, or return nothing, get an object of kind
// none and not a null pointer.
std::unique_ptr<ValueWithType> noValue() {
    auto result = std::make_unique<ValueWithType>();
    result->type = ValueWithType::kNone;
    return result;
}

// Serves both text kinds; the type tells the receiver whether the bytes are a plain string or JSON
// to be parsed.
std::unique_ptr<ValueWithType> utf8Value(int32_t type, std::string bytes) {
    auto result = std::make_unique<ValueWithType>();
    result->type = type;
    result->utf8 = std::move(bytes);
    return result;
}

// The kinds of a synchronous method's result, by the method's declared return encoding.
std::unique_ptr<ValueWithType> typedResult(const VLInvocation& invocation) {
    std::string encoding = invocation.returnType();
    // In Objective-C type encodings a leading r marks const and says nothing about the kind, so it
    // is dropped before the switch: "r*" is judged as "*". A lone "r" becomes empty and gives
    // none.
    if (!encoding.empty() && encoding[0] == 'r') {
        encoding.erase(0, 1);
    }
    const platform::Value& value = invocation.returnValue();
    auto result = std::make_unique<ValueWithType>();
    if (encoding.empty()) {
        result->type = ValueWithType::kNone;
        return result;
    }
    // Only the first character counts. Integers narrower than 32 bits are cut to their declared
    // width first and then widened, so sign and range follow the declaration: a stored 200 comes
    // back as -56 for 'c' but as 200 for 'C', and 65535 gives -1 for 's' but 65535 for 'S'.
    switch (encoding[0]) {
    case 'c':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = static_cast<int8_t>(value.integerValue());
        return result;
    case 's':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = static_cast<int16_t>(value.integerValue());
        return result;
    case 'C':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = static_cast<uint8_t>(value.integerValue());
        return result;
    case 'B':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = value.boolValue() ? 1 : 0;
        return result;
    case 'S':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = static_cast<uint16_t>(value.integerValue());
        return result;
    // Signed and unsigned share the 32-bit field, so an unsigned 4294967295 arrives as -1 on a
    // two's complement platform.
    case 'i':
    case 'I':
        result->type = ValueWithType::kInt32;
        result->value.int32Value = static_cast<int32_t>(value.integerValue());
        return result;
    // Long types travel as 64 bits whatever their sign; there is no separate unsigned kind among
    // these results.
    case 'l':
    case 'L':
    case 'q':
    case 'Q':
        result->type = ValueWithType::kInt64;
        result->value.int64Value = value.integerValue();
        return result;
    case 'f':
        result->type = ValueWithType::kFloat;
        result->value.floatValue = static_cast<float>(value.doubleValue());
        return result;
    case 'd':
        result->type = ValueWithType::kDouble;
        result->value.doubleValue = value.doubleValue();
        return result;
    case 'v':
        result->type = ValueWithType::kNone;
        return result;
    // Selectors, C strings, pointers and structs have no form that could be passed back, so they
    // are marked unsupported, which a caller can tell apart from a method that returned nothing.
    case '#':
    case '*':
    case '^':
    case '{':
        result->type = ValueWithType::kUnsupported;
        return result;
    case '@':
        // Objects are sorted by the value actually returned: a string goes as text and a container
        // as JSON. Other objects, such as a bare number, and containers that cannot be written as
        // JSON end as none.
        if (value.isString()) {
            return utf8Value(ValueWithType::kStringUtf8, value.string());
        }
        if (value.isContainer()) {
            if (auto json = VLUtility::JSONString(value)) {
                return utf8Value(ValueWithType::kJsonUtf8, *json);
            }
        }
        result->type = ValueWithType::kNone;
        return result;
    default:
        result->type = ValueWithType::kNone;
        return result;
    }
}

// Arguments of module and component calls: JSON read within the given length (the core passes the
// bytes on unread, so they need not end where the length says).
platform::Value argumentsOf(const char* arguments, int length) {
    // Null or a length of zero or less means no arguments and gives a none value. Otherwise
    // exactly length bytes are copied: with "[1]xyz" and length 3, only "[1]" is parsed.
    if (arguments == nullptr || length <= 0) {
        return platform::Value();
    }
    return VLUtility::objectFromJSON(std::string(arguments, static_cast<size_t>(length)));
}

// The script's level names and their log flags. The table is filled under call_once by the first
// caller and only read afterwards, so concurrent NativeLog calls can search it without a lock of
// their own.
const std::map<std::string, unsigned>& levelMap() {
    static std::once_flag once;
    static std::map<std::string, unsigned>* map;
    std::call_once(once, [] {
        static std::map<std::string, unsigned> levels{{"__ERROR", VLLogFlagError},
                                                      {"__WARN", VLLogFlagWarning},
                                                      {"__INFO", VLLogFlagInfo},
                                                      {"__DEBUG", VLLogFlagDebug},
                                                      {"__LOG", VLLogFlagLog}};
        map = &levels;
    });
    return *map;
}

} // namespace

// Does no measuring: whatever the limits and modes, both sides are NaN. NaN is unequal even to
// itself, so a caller has to test for it with isnan and not by comparison.
VLCoreSize IOSSide::InvokeMeasureFunction(const char*, int64_t, float, MeasureMode, float, MeasureMode) {
    VLCoreSize size;
    size.width = std::numeric_limits<float>::quiet_NaN();
    size.height = std::numeric_limits<float>::quiet_NaN();
    return size;
}

void IOSSide::InvokeLayoutBefore(const char*, int64_t) {}

// Lets the manager lay out the component behind a core node. The node's address comes as an
// integer and is read directly, without being looked up in the page, so it must be null or point
// to a live render object during the call.
void IOSSide::InvokeLayoutPlatform(const char* pageId, int64_t renderObject) {
    RenderPageBase* page = corePage(pageId);
    if (page == nullptr) {
        return;
    }
    auto component = componentOfNode(reinterpret_cast<RenderObject*>(static_cast<intptr_t>(renderObject)));
    if (!component) {
        return;
    }
    // Started after the node lookup, so the recorded time covers finding the manager and the
    // layout itself. Nothing is recorded when there is no valid manager.
    BridgeTimer timer;
    if (auto manager = validManager(instanceOf(pageId))) {
        manager->layoutComponent(component);
        timer.record(page);
    }
}

void IOSSide::InvokeLayoutAfter(const char*, int64_t, float, float) {}

// Wakes the manager's component tasks on a frame signal. Both the core page and a valid manager
// are needed; otherwise the signal is dropped.
void IOSSide::TriggerVSync(const char* pageId) {
    if (corePage(pageId) == nullptr) {
        return;
    }
    if (auto manager = validManager(instanceOf(pageId))) {
        manager->startComponentTasks();
    }
}

// A null or empty version is ignored, so it cannot overwrite one that was set before.
void IOSSide::SetJSVersion(const char* version) {
    const std::string text = textOf(version);
    if (!text.empty()) {
        VLAppConfiguration::setJSFrameworkVersion(text);
    }
}

// Sends an exception along up to three ways: a render failure to the page's manager, a critical
// exception record to the monitor in each case, and a script exception to the instance's callback.
// It needs the instance but not the core page, so exceptions are still reported once the core has
// dropped the page.
void IOSSide::ReportException(const char* pageId, const char* function, const char* exception) {
    auto instance = instanceOf(pageId);
    if (!instance) {
        return;
    }
    const std::string functionText = textOf(function);
    const std::string exceptionText = textOf(exception);
    // Compared by exact text. A null function has become an empty string by now, so it counts as a
    // script exception.
    const bool renderFailure = functionText == "CreatePageWithContent" || functionText == "UpdateComponentData";
    const int code = renderFailure ? kRenderFailureCode : kScriptExceptionCode;
    if (renderFailure) {
        // Without a valid manager this notice is skipped, but the monitor record below is still
        // committed.
        if (auto manager = validManager(instance)) {
            manager->renderFailed(platform::Error(
                "VLErrorDomain", code,
                platform::Value::dictionary({{"message", exceptionText}, {"exception function:", functionText}})));
        }
    }
    // The page name is preferred, then the script URL, then a fixed key, so the record does not go
    // out with an empty name merely because the page has none.
    std::string bundleUrl = instance->pageName();
    if (bundleUrl.empty()) {
        bundleUrl = instance->scriptURL() ? instance->scriptURL()->absoluteString() : "VL_KEY_EXCEPTION_VLBRIDGE";
    }
    const platform::Value userInfo = instance->userInfo();
    // Either entry may be missing from the user info. The dictionary below then carries an empty
    // string in its place, so both keys are present in the record.
    const platform::Value length = userInfo["jsMainBundleStringContentLength"];
    const platform::Value md5 = userInfo["jsMainBundleStringContentMd5"];
    const platform::Value extParams = platform::Value::dictionary({
        {"jsMainBundleStringContentLength", length ? length : platform::Value("")},
        {"jsMainBundleStringContentMd5", md5 ? md5 : platform::Value("")},
    });
    // Here the null pointers matter, not the converted texts: a null function or exception gets a
    // placeholder, while an empty string is passed on as empty.
    auto record = std::make_shared<VLJSExceptionInfo>(instance->instanceId(), bundleUrl, std::to_string(code),
                                                      function != nullptr ? functionText : "exceptionHandler",
                                                      exception != nullptr ? exceptionText : "unkown", extParams);
    VLExceptionUtils::commitCriticalExceptionRT(record->instanceId(), record->errorCode(), record->functionName(),
                                                record->exception(), record->userInfo());
    // Render failures have already gone to the manager, so the callback hears only of the others.
    // It gets the same record that was committed.
    if (!renderFailure) {
        if (auto callback = instance->onJSRuntimeException()) {
            callback(record);
        }
    }
}

void IOSSide::ReportServerCrash(const char*) {}

void IOSSide::ReportNativeInitStatus(const char*, const char*) {}

void IOSSide::CallNative(const char*, const char*, const char*) {
    // Script calls reach native code through the script bridge and CallNativeModule on this platform.
}

// Runs a module method for the script and packs its return value by the declared return type. A
// missing instance and a call that yields no invocation both give a result of kind none, so the
// caller cannot tell them from a void method by the kind alone. The last two parameters are not
// used.
std::unique_ptr<ValueWithType> IOSSide::CallNativeModule(const char* pageId, const char* module, const char* method,
                                                         const char* arguments, int argumentsLength, const char*, int) {
    auto instance = instanceOf(pageId);
    if (!instance) {
        return noValue();
    }
    VLModuleMethod call(textOf(module), textOf(method), argumentsOf(arguments, argumentsLength), platform::Value(),
                        instance);
    auto invocation = call.invoke();
    if (!invocation) {
        return noValue();
    }
    return typedResult(*invocation);
}

// Like CallNativeModule but aimed at one component, and with no answer: what the method returns is
// dropped. A null reference or method ends the call early, before textOf could turn it into an
// empty name.
void IOSSide::CallNativeComponent(const char* pageId, const char* ref, const char* method, const char* arguments,
                                  int argumentsLength, const char*, int) {
    auto instance = instanceOf(pageId);
    if (!instance || ref == nullptr || method == nullptr) {
        return;
    }
    VLComponentMethod call(textOf(ref), textOf(method), argumentsOf(arguments, argumentsLength), instance);
    call.invoke();
}

// Registers a module class and returns its method table as JSON for the script side. The class
// must be known by name before anything is registered. Once registerModule has succeeded the
// registration stays, even if the table cannot be read or written and the answer is none.
std::unique_ptr<ValueWithType> IOSSide::RegisterPluginModule(const char* name, const char* className, const char*) {
    if (name == nullptr || className == nullptr || !VLClassObject::named(className)) {
        return noValue();
    }
    // The table below is looked up under the name the factory returns, which need not be assumed
    // equal to the one passed in.
    const std::string registered = VLModuleFactory::registerModule(name, className);
    if (registered.empty()) {
        return noValue();
    }
    const platform::Value table = VLModuleFactory::moduleMethodMapsWithName(registered);
    if (!table.isDictionary()) {
        return noValue();
    }
    const std::optional<std::string> json = VLUtility::JSONString(table);
    if (!json || json->empty()) {
        return noValue();
    }
    return utf8Value(ValueWithType::kStringUtf8, *json);
}

// Registers a component class and returns its description as JSON. The method list is checked only
// after registering, so a component without methods stays registered although the answer is none.
std::unique_ptr<ValueWithType> IOSSide::RegisterPluginComponent(const char* name, const char* className, const char*) {
    if (name == nullptr || className == nullptr || !VLClassObject::named(className)) {
        return noValue();
    }
    const platform::Value properties = platform::Value::dictionary({{"append", "tree"}});
    VLComponentFactory::registerComponent(name, className, properties);
    const platform::Value table = VLComponentFactory::componentMethodMapsWithName(name);
    const platform::Value methods = table["methods"];
    if (!table.isDictionary() || !methods.isArray() || methods.count() == 0) {
        return noValue();
    }
    // Both dictionaries are copied before they are changed, so neither the factory's table nor the
    // properties it was given are altered. The table's entries and the type go over the
    // properties, with the table winning on equal keys. For the name "demo" with the method "play"
    // the result is one object holding append "tree", methods ["play"] and type "demo".
    platform::Value entry = table.mutableCopy();
    entry.asDictionary()->setObject(std::string(name), "type");
    platform::Value description = properties.mutableCopy();
    for (const auto& [key, value] : entry.asDictionary()->allEntries()) {
        description.asDictionary()->setObject(value, key);
    }
    // The description is wrapped in an array of one, so the receiver gets a list of components
    // even for a single registration.
    const std::optional<std::string> json = VLUtility::JSONString(platform::Value::array({description}));
    if (!json || json->empty()) {
        return noValue();
    }
    return utf8Value(ValueWithType::kStringUtf8, *json);
}

// An empty function is dropped here, since calling one would throw std::bad_function_call on the
// component thread.
void IOSSide::PostTaskOnComponentThread(std::function<void()> task) {
    if (!task) {
        return;
    }
    // The task is kept until the callback has run.
    VLPerformBlockOnComponentThread([task = std::move(task)] { task(); });
}

void IOSSide::SetTimeout(const char*, const char*) {
    // Timers are kept by the script bridge on this platform.
}

// Expects a JSON array whose last element may name a level. ["a","b","__WARN"] logs "jsLog: a b "
// as a warning, while ["a","b"] has no level and logs the same text as info. Text that is not an
// array, or an empty array, is ignored.
void IOSSide::NativeLog(const char* text) {
    if (text == nullptr) {
        return;
    }
    const platform::Value parsed = VLUtility::objectFromJSON(text);
    auto list = parsed.asArray();
    if (!list || list->count() == 0) {
        return;
    }
    const std::vector<platform::Value> elements = list->allObjects();
    const platform::Value& last = elements.back();
    // Zero stands for "no level recognised", whether the last element is not a string or is a
    // string missing from the table.
    unsigned flag = 0;
    if (last.isString()) {
        const auto& levels = levelMap();
        auto it = levels.find(last.string());
        flag = it != levels.end() ? it->second : 0;
    }
    std::string message = "jsLog: ";
    // Stops before the last element, which is either a level name that should not be printed or is
    // added further down. Writing i + 1 on the left avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        message += elements[i].stringValue() + " ";
    }
    // Errors and warnings also raise a monitor alarm, provided a handler is registered and answers
    // that operation. The log line below is written either way.
    if (flag == VLLogFlagError || flag == VLLogFlagWarning) {
        if (auto monitor = VLHandlerFactory::handlerForProtocol<VLAppMonitorProtocol>()) {
            if (monitor->answers(VLAppMonitorProtocol::Operation::CommitAppMonitorAlarm)) {
                auto top = VLSDKEngine::topInstance();
                monitor->commitAppMonitorAlarm("vell", "jswarning", false, "99999", message,
                                               top ? platform::Value(top->pageName()) : platform::Value());
            }
        }
    } else if (flag == 0) {
        // No known level name: the last element is part of the message.
        message += last.stringValue() + " ";
        flag = VLLogFlagInfo;
    }
    // The message is passed as an argument and not as the format, so percent signs in script text
    // are printed and not read as directives.
    VL_LOG(flag, "%@", platform::Value(message));
}

// The waking call comes before the notice, as in the element operations, so the component tasks
// are running when the manager is told. RefreshFinish follows the same steps.
int IOSSide::UpdateFinish(const char* pageId, const char*, int, const char*, int) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    manager->startComponentTasks();
    manager->updateFinish();
    return kResultHandedOn;
}

int IOSSide::RefreshFinish(const char* pageId, const char*, const char*) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    manager->startComponentTasks();
    manager->refreshFinish();
    return kResultHandedOn;
}

namespace {

// The common course of the element operations that need the core page, wake the manager and record the
// bridge time: check the page, start the clock, convert, look up the manager, hand on.
template <typename Convert, typename HandOn>
int elementOperation(const char* pageId, Convert&& convert, HandOn&& handOn) {
    // The page is required up front although only some conversions use it, because the bridge time
    // is recorded on it at the end.
    RenderPageBase* page = corePage(pageId);
    if (page == nullptr) {
        return kResultNotHandled;
    }
    BridgeTimer timer;
    const std::shared_ptr<VLSDKInstance> instance = instanceOf(pageId);
    // Runs before the manager check, so convert may be handed a null instance and must cope with
    // it; scaleOf does, by falling back to 1. If no valid manager turns up, the converted values
    // are discarded and no time is recorded.
    auto converted = convert(page, instance);
    auto manager = validManager(instance);
    if (!manager) {
        return kResultNotHandled;
    }
    // Must stay ahead of the hand-over, so that the manager is awake when the new work reaches it.
    manager->startComponentTasks();
    handOn(*manager, converted);
    timer.record(page);
    return kResultHandedOn;
}

struct NothingToConvert {};

} // namespace

int IOSSide::AddEvent(const char* pageId, const char* ref, const char* event) {
    return elementOperation(
        pageId, [](RenderPageBase*, const std::shared_ptr<VLSDKInstance>&) { return NothingToConvert{}; },
        [&](VLComponentManager& manager, NothingToConvert) { manager.addEvent(textOf(event), textOf(ref)); });
}

// Note the argument order here and in AddEvent: the manager takes the event first and the element
// reference second, the reverse of this signature. Both are strings, so a swap would compile.
int IOSSide::RemoveEvent(const char* pageId, const char* ref, const char* event) {
    return elementOperation(
        pageId, [](RenderPageBase*, const std::shared_ptr<VLSDKInstance>&) { return NothingToConvert{}; },
        [&](VLComponentManager& manager, NothingToConvert) { manager.removeEvent(textOf(event), textOf(ref)); });
}

namespace {

// What CreateBody and AddElement hand to the manager, gathered before the manager is looked up.
// The render object belongs to the core page and is not owned; it is null when the page has no
// node for the reference.
struct ElementValues {
    platform::Value styles;
    platform::Value attributes;
    platform::Value events;
    RenderObject* renderObject = nullptr;
};

// An element's styles as the typed record components read (immutable: the component keeps it as its
// snapshot): the decoded entries in the map's order, then
// the core's border widths in page units (a width already among the styles keeps its place).
platform::Value styleRecordOf(const StyleMap& map, const VLCoreBorderWidth& borders,
                              const std::shared_ptr<VLSDKInstance>& instance) {
    static const std::pair<VLCoreBorderWidthEdge, const char*> kEdges[] = {
        {VLCoreBorderWidthEdge::Top, "borderTopWidth"},
        {VLCoreBorderWidthEdge::Left, "borderLeftWidth"},
        {VLCoreBorderWidthEdge::Bottom, "borderBottomWidth"},
        {VLCoreBorderWidthEdge::Right, "borderRightWidth"},
    };
    // The record keeps this vector as its storage: it is sized for exactly the entries that can come, the
    // styles and the borders the element has (most have none).
    size_t borderCount = 0;
    // Counts with the same test as the loop that appends the widths, so the reserved size covers
    // them. Change both together.
    for (const auto& edge : kEdges) {
        borderCount += borders.getBorderWidth(edge.first) != 0 ? 1 : 0;
    }
    std::vector<std::pair<std::string, platform::Value>> entries;
    entries.reserve(map.size() + borderCount);
    for (const auto& [key, value] : map) {
        if (platform::Value decoded = TO_OBJECT(value)) {
            entries.emplace_back(key, std::move(decoded));
        }
    }
    // The page's scale is read only for an element with a border.
    double scale = 0;
    // Widths are appended in the table's order: top, left, bottom, right. Edges with width 0 add
    // no entry.
    for (const auto& [edge, key] : kEdges) {
        const float width = borders.getBorderWidth(edge);
        if (width != 0) {
            // Zero can mean "not read yet" because scaleOf never returns it, so the scale is read
            // at most once per element.
            if (scale == 0) {
                scale = scaleOf(instance);
            }
            // The quotient is a double, cut to float precision and widened again, so the stored
            // number carries no more precision than the core's own floats. A width of 3 at scale 2
            // becomes 1.5.
            entries.emplace_back(key, static_cast<double>(static_cast<float>(width / scale)));
        }
    }
    // Tested after decoding, so an element whose style values all decode to none also takes the
    // shared record.
    if (entries.empty()) {
        // Elements with layout styles alone (the core keeps those itself) or none share one empty record,
        // as elements without attributes share one snapshot. Never destroyed: components may outlive
        // static destructors.
        static platform::Immortal<platform::Value> empty(VLStyleRecord::make({}, false));
        return empty.get();
    }
    return VLStyleRecord::make(std::move(entries), false);
}

ElementValues elementValues(RenderPageBase* page, const std::shared_ptr<VLSDKInstance>& instance, const char* ref,
                            const StyleMap& styles, const StyleMap& attributes, const EventSet& events,
                            const VLCoreBorderWidth& borders) {
    ElementValues values;
    values.styles = styleRecordOf(styles, borders, instance);
    values.attributes = frozenDictionaryOf(attributes);
    values.events = frozenListOf(events);
    // The core must already know the reference when this runs, otherwise the manager receives a
    // null render object.
    values.renderObject = page->GetRenderObject(textOf(ref));
    return values;
}

} // namespace

// Creates the root element. The margins and paddings are accepted but not used; of the box values
// only the border widths go into the style record.
int IOSSide::CreateBody(const char* pageId, const char* type, const char* ref, const StyleMap& styles,
                        const StyleMap& attributes, const EventSet& events, const VLCoreMargin&, const VLCorePadding&,
                        const VLCoreBorderWidth& borderWidth) {
    return elementOperation(
        pageId,
        [&](RenderPageBase* page, const std::shared_ptr<VLSDKInstance>& instance) {
            return elementValues(page, instance, ref, styles, attributes, events, borderWidth);
        },
        [&](VLComponentManager& manager, const ElementValues& values) {
            manager.createBody(textOf(ref), textOf(type), values.styles, values.attributes, values.events,
                               values.renderObject);
        });
}

// Adds an element under a parent, converted in the same way as the root. The final flag, like the
// margins and paddings, has no effect here.
int IOSSide::AddElement(const char* pageId, const char* type, const char* ref, int& index, const char* parentRef,
                        const StyleMap& styles, const StyleMap& attributes, const EventSet& events, const VLCoreMargin&,
                        const VLCorePadding&, const VLCoreBorderWidth& borderWidth, bool) {
    // The index comes by reference but is only read; the copy is what reaches the manager, so the
    // caller's variable is left unchanged.
    const int64_t at = index;
    return elementOperation(
        pageId,
        [&](RenderPageBase* page, const std::shared_ptr<VLSDKInstance>& instance) {
            return elementValues(page, instance, ref, styles, attributes, events, borderWidth);
        },
        [&](VLComponentManager& manager, const ElementValues& values) {
            manager.addComponent(textOf(ref), textOf(type), textOf(parentRef), values.styles, values.attributes,
                                 values.events, at, values.renderObject);
        });
}

// Passes a child to the rich text that owns it and not to the manager as an element. Unlike the
// operations through elementOperation, it neither wakes the manager nor records bridge time. It
// uses plain dictionaries, so border widths are not added to the styles.
int IOSSide::AddChildToRichtext(const char* pageId, const char* type, const char* ref, const char* parentRef,
                                const char* richtextRef, const StyleMap& styles, const StyleMap& attributes) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    const platform::Value styleValues = dictionaryOf(styles);
    const platform::Value attributeValues = dictionaryOf(attributes);
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    if (auto richText = richTextOf(manager, richtextRef)) {
        richText->addChildNode(textOf(type), textOf(ref), styleValues, attributeValues, textOf(parentRef));
    }
    return kResultHandedOn;
}

// Applies a frame computed by the core. The answer is -1 when the node is missing or has no
// component yet, as well as when the page or manager is missing.
int IOSSide::Layout(const char* pageId, const char* ref, float top, float, float left, float, float height, float width,
                    bool rightToLeft, int) {
    RenderPageBase* page = corePage(pageId);
    if (page == nullptr) {
        return kResultNotHandled;
    }
    RenderObject* object = page->GetRenderObject(textOf(ref));
    auto component = componentOfNode(object);
    if (!component) {
        return kResultNotHandled;
    }
    BridgeTimer timer;
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    // The rectangle takes x, y, width, height, while the parameters come as top, left, height,
    // width. All are floats, so a mix-up would compile unnoticed.
    const platform::Rect frame(pixelCeil(left), pixelCeil(top), pixelCeil(width), pixelCeil(height));
    // The length of the content along the main axis: the longest flex line plus the padding and
    // border on that axis, which follows the flex direction. With a longest line of 300 and 22 of
    // padding and border it is 322. Unlike the frame, it is not rounded to pixels. The object is
    // not null here, since a component was found through it.
    const double innerMainSize =
        static_cast<double>(object->largestFlexLineMainSize()) +
        static_cast<double>(sumPaddingBorderAlongAxis(object, isRowDirection(object->style.flexDirection)));
    manager->layoutComponent(component, frame, rightToLeft, innerMainSize);
    timer.record(page);
    return kResultHandedOn;
}

// Changed styles and border widths go out as one dictionary. The two unnamed lists between them
// are not used, and a null style list counts as empty.
int IOSSide::UpdateStyle(const char* pageId, const char* ref, const PairList* styles, const PairList*, const PairList*,
                         const PairList* border) {
    return elementOperation(
        pageId,
        [&](RenderPageBase*, const std::shared_ptr<VLSDKInstance>& instance) {
            platform::Value values = dictionaryOf(styles);
            // Borders come as text in core units and are divided by the page scale: "4" at scale 2
            // is stored as 2. They are set after the styles, so a border replaces a style entry
            // with the same key.
            if (border != nullptr && !border->empty()) {
                const double scale = scaleOf(instance);
                for (const auto& [key, text] : *border) {
                    char* end = nullptr;
                    // Reads the leading number and ignores what follows, so "6px" gives 6. When
                    // nothing can be read, end stays at the start of the text and the width is
                    // taken as 0.
                    double number = std::strtod(text.c_str(), &end);
                    if (end == text.c_str()) {
                        number = 0;
                    }
                    values.asDictionary()->setObject(number / scale, key);
                }
            }
            return values;
        },
        [&](VLComponentManager& manager, const platform::Value& values) { manager.updateStyles(values, textOf(ref)); });
}

int IOSSide::UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) {
    // Nothing to change counts as done, and this is decided before the page is looked up: an empty
    // list answers 0 even for an unknown page. UpdateRichtextChildAttr checks the page first and
    // would answer -1.
    if (attributes == nullptr || attributes->empty()) {
        return kResultHandedOn;
    }
    return elementOperation(
        pageId,
        [&](RenderPageBase*, const std::shared_ptr<VLSDKInstance>& instance) { return dictionaryOf(attributes); },
        [&](VLComponentManager& manager, const platform::Value& values) {
            manager.updateAttributes(values, textOf(ref));
        });
}

int IOSSide::UpdateRichtextChildAttr(const char* pageId, const char* ref, const PairList* attributes,
                                     const char* parentRef, const char* richtextRef) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    if (attributes == nullptr || attributes->empty()) {
        return kResultHandedOn;
    }
    const platform::Value values = dictionaryOf(attributes);
    auto instance = instanceOf(pageId);
    if (!instance) {
        return kResultNotHandled;
    }
    auto manager = validManager(instance);
    if (!manager) {
        return kResultNotHandled;
    }
    if (auto richText = richTextOf(manager, richtextRef)) {
        richText->updateChildNodeAttributes(values, textOf(ref), textOf(parentRef));
    }
    return kResultHandedOn;
}

// The counterpart of UpdateRichtextChildAttr for styles, but without its early return: an empty or
// null list still reaches the rich text, as an empty dictionary.
int IOSSide::UpdateRichtextStyle(const char* pageId, const char* ref, const PairList* styles, const char* parentRef,
                                 const char* richtextRef) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    const platform::Value values = dictionaryOf(styles);
    auto instance = instanceOf(pageId);
    if (!instance) {
        return kResultNotHandled;
    }
    auto manager = validManager(instance);
    if (!manager) {
        return kResultNotHandled;
    }
    if (auto richText = richTextOf(manager, richtextRef)) {
        richText->updateChildNodeStyles(values, textOf(ref), textOf(parentRef));
    }
    return kResultHandedOn;
}

namespace {

// CreateFinish and RenderSuccess: no core page needed; bridge time only when the page exists.
template <typename HandOn> int finishOperation(const char* pageId, HandOn&& handOn) {
    BridgeTimer timer;
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    manager->startComponentTasks();
    handOn(*manager);
    // The page is looked up only now, after the hand-over, so no pointer to it is held while the
    // manager works. A missing page means no time is recorded, yet the answer is still 0.
    timer.record(corePage(pageId));
    return kResultHandedOn;
}

} // namespace

// Differs from RenderSuccess only in the notice given: this one calls createFinish, the other
// renderFinish.
int IOSSide::CreateFinish(const char* pageId) {
    return finishOperation(pageId, [](VLComponentManager& manager) { manager.createFinish(); });
}

int IOSSide::RenderSuccess(const char* pageId) {
    return finishOperation(pageId, [](VLComponentManager& manager) { manager.renderFinish(); });
}

int IOSSide::RemoveElement(const char* pageId, const char* ref) {
    return elementOperation(
        pageId, [](RenderPageBase*, const std::shared_ptr<VLSDKInstance>&) { return NothingToConvert{}; },
        [&](VLComponentManager& manager, NothingToConvert) { manager.removeComponent(textOf(ref)); });
}

// The child is removed through its rich text and not with removeComponent. If the rich text is
// already gone there is nothing to remove, and the answer is 0 all the same.
int IOSSide::RemoveChildFromRichtext(const char* pageId, const char* ref, const char* parentRef,
                                     const char* richtextRef) {
    if (corePage(pageId) == nullptr) {
        return kResultNotHandled;
    }
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    if (auto richText = richTextOf(manager, richtextRef)) {
        richText->removeChildNode(textOf(ref), textOf(parentRef));
    }
    return kResultHandedOn;
}

// The index is passed on as given, without a range check, so its meaning and limits are those of
// the manager's moveComponent.
int IOSSide::MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) {
    return elementOperation(
        pageId, [](RenderPageBase*, const std::shared_ptr<VLSDKInstance>&) { return NothingToConvert{}; },
        [&](VLComponentManager& manager, NothingToConvert) {
            manager.moveComponent(textOf(ref), textOf(parentRef), index);
        });
}

int IOSSide::AppendTreeCreateFinish(const char* pageId, const char* ref) {
    return elementOperation(
        pageId, [](RenderPageBase*, const std::shared_ptr<VLSDKInstance>&) { return NothingToConvert{}; },
        [&](VLComponentManager& manager, NothingToConvert) { manager.appendTreeCreateFinish(textOf(ref)); });
}

// A question with three answers: -1 when the page or a valid manager is missing, 0 for no
// transition and 1 when one of the given styles is a transition property of the element. Callers
// must not treat the result as a plain boolean, since -1 would count as true.
int32_t IOSSide::HasTransitionPros(const char* pageId, const char* ref, const PairList* styles) {
    RenderPageBase* page = corePage(pageId);
    if (page == nullptr) {
        return kResultNotHandled;
    }
    auto manager = validManager(instanceOf(pageId));
    if (!manager) {
        return kResultNotHandled;
    }
    // Elements without transitions leave here, before the styles are converted and the timer
    // starts, so the common refusal costs little and records no bridge time.
    if (manager->isTransitionNoneOfComponent(textOf(ref))) {
        return 0;
    }
    BridgeTimer timer;
    const bool has = manager->hasTransitionPropertyInStyles(dictionaryOf(styles), textOf(ref));
    timer.record(page);
    return has ? 1 : 0;
}

void IOSSide::PostMessage(const char*, const char*, int) {}

void IOSSide::DispatchMessage(const char*, const char*, int, const char*, const char*) {}

// Sends nothing and returns a null pointer, not an empty result, so a caller must check it before
// reading.
std::unique_ptr<VellJSResult> IOSSide::DispatchMessageSync(const char*, const char*, int, const char*) {
    return nullptr;
}

// The result is taken by reference and left untouched, so it still belongs to the caller
// afterwards.
void IOSSide::OnReceivedResult(int64_t, std::unique_ptr<VellJSResult>&) {}

} // namespace VellCore
