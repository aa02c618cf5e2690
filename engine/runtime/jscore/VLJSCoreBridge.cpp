/*
 * Runs scripts in a JavaScriptCore context and gives them native functions, timers and animation
 * frames as globals. A script's call of a global enters through callGlobalFunction; for the
 * handler globals the body built by installGlobal converts the arguments as its spec says, runs
 * the registered handler and turns the result back into a script value. In the other direction
 * callJSMethod and callJSMethodUnderRecord convert native values and call a script function, and
 * what the script raises ends in noteException. Kept texts, the bound record call and the last
 * exception are protected in context_, so they are given up before that context is replaced or
 * released. A context has to be set before globals are registered, because installFunction does
 * nothing without one.
 */
#include "engine/runtime/jscore/VLJSCoreBridge.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLFloatHelpers.h"
#include "engine/runtime/base/VLInstanceLookupInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// The engine names this URL in exceptions and stack traces of the framework script, which tells
// them apart from those of page scripts.
constexpr const char* kFrameworkSourceURL = "vell-main-jsfm.js";

// What the C API cannot attach to a context: its instance id and its exception handler.
struct ContextInfo {
    // Empty when only a handler was set for the context; instanceIdOfContext then answers the same
    // as for a context without an entry.
    std::optional<std::string> instanceId;
    // Copied out under the table's mutex and called after the mutex is released, see
    // noteException.
    VLJSCoreBridge::ExceptionHandler handler;
};

// One table for the process. Its key is a bare pointer that does not retain the context, so an
// entry has to go before the address can be used again; otherwise a new context there would
// inherit the id and the handler of the old one.
struct ContextTable {
    std::mutex mutex;
    std::map<JSGlobalContextRef, ContextInfo> entries;
    // A single hook shared by the wrappers: setting it again replaces it, and contexts created
    // earlier are not visited.
    VLJSCoreBridge::EnvironmentHook environmentHook;
};

// Built on first use. The initialization of a local static is thread-safe, so the first callers
// may come from different threads; after that the table's own mutex guards it.
ContextTable& contextTable() {
    static platform::Immortal<ContextTable> table;
    return table.get();
}

// A global function: the body, which holds the wrapper weakly.
struct GlobalFunction {
    // May return null, which reaches the script as undefined.
    std::function<JSValueRef(JSContextRef, size_t, const JSValueRef[])> body;
};

// Entry from the engine for a call of an installed global: the body is found through the function
// object's private data. The exception parameter is left unnamed, so a body reports failure by its
// return value and does not throw into the script.
JSValueRef callGlobalFunction(JSContextRef context, JSObjectRef function, JSObjectRef, size_t argumentCount,
                              const JSValueRef arguments[], JSValueRef*) {
    auto* global = static_cast<GlobalFunction*>(JSObjectGetPrivate(function));
    // An empty std::function would throw when called, and that C++ exception would have to pass
    // through the engine's own frames.
    if (global == nullptr || !global->body) {
        return JSValueMakeUndefined(context);
    }
    JSValueRef result = global->body(context, argumentCount, arguments);
    return result != nullptr ? result : JSValueMakeUndefined(context);
}

// Takes back the ownership that installFunction gave to the function object. The engine runs this
// while collecting, so what a body captures has to be destructible without calling into the
// engine; the wrapper is therefore captured weakly.
void finalizeGlobalFunction(JSObjectRef object) {
    std::unique_ptr<GlobalFunction> owned(static_cast<GlobalFunction*>(JSObjectGetPrivate(object)));
}

// One class serves the functions of every context, created on first use and kept for the life of
// the process. Objects made with it are callable and delete their GlobalFunction when they are
// collected.
JSClassRef globalFunctionClass() {
    static JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "VLGlobalFunction";
        definition.callAsFunction = callGlobalFunction;
        definition.finalize = finalizeGlobalFunction;
        return JSClassCreate(&definition);
    }();
    return cls;
}

// Owns an engine string for one scope. Copying is deleted because two owners would release the
// same string twice. The text is handed over as a C string, so it ends at its first zero byte.
struct ScriptString {
    explicit ScriptString(const std::string& text) : string(JSStringCreateWithUTF8CString(text.c_str())) {}
    ~ScriptString() { JSStringRelease(string); }
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    JSStringRef string;
};

// An integer from a number or a text that is wholly an integer; none otherwise.
std::optional<int64_t> integerOf(JSContextRef context, JSValueRef value) {
    if (JSValueIsNumber(context, value)) {
        double number = JSValueToNumber(context, value, nullptr);
        // NaN and the infinities count as a number of value 0, not as a missing integer, so
        // installGlobal logs no warning for them.
        if (!std::isfinite(number)) {
            return 0;
        }
        // Clamped before the cast, since converting a double outside the range of int64_t is
        // undefined; 9.2e18 lies just below 2^63, which is about 9.223e18. The fraction is dropped
        // towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(std::trunc(std::clamp(number, -9.2e18, 9.2e18)));
    }
    if (JSValueIsString(context, value)) {
        std::string text = VLJSValueConvert::stringOf(context, value);
        char* end = nullptr;
        // strtoll tells overflow through errno and does not clear it on success, so a value left
        // by an earlier call would look like an overflow here.
        errno = 0;
        long long integer = std::strtoll(text.c_str(), &end, 10);
        // The text must be consumed to its end: "12" gives 12, while "12px" stops at the p and
        // gives none. Empty text needs its own test, because strtoll then leaves end on the
        // terminator, which looks like full consumption.
        if (!text.empty() && errno == 0 && *end == '\0') {
            return integer;
        }
    }
    return std::nullopt;
}

// Reads a converted argument as text without copying it. A missing or non-text one gives a shared
// empty string, so handler bodies can pass the result on unchecked. The reference lasts as long as
// the element in the vector is left alone.
const std::string& textAt(const std::vector<platform::Value>& arguments, size_t i) {
    static const std::string empty;
    return i < arguments.size() && arguments[i].isString() ? arguments[i].string() : empty;
}

// The UTF-8 text of a script string: the engine's own conversion goes unit by unit, which is slow for
// a long element text.
std::string elementText(JSStringRef string) {
    // JSChar and char16_t are distinct types, so the engine's buffer is read in place through a
    // cast; the assertion stops the build on a platform where their sizes differ.
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    return VLElementJSON::utf8(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                               JSStringGetLength(string));
}

// The element argument of a global as JSON text, when it may travel so: the framework marks it as plain
// data, nothing shows it (the debug line, the interaction log), the page is no custom page, it is an
// object that converts to a dictionary and the engine writes it. None sends it the usual way. The mark
// is true, or the element's JSON text already written by the framework (the script's own writer is the
// faster one); the element object comes along for the usual way.
std::optional<std::string> elementJSON(size_t elementAt, size_t plainAt, bool elementLogged, JSContextRef context,
                                       size_t count, const JSValueRef arguments[], const std::string& instanceId) {
    // The cheapest test comes first. callAddElement has its mark at index 4, so a call with four
    // arguments leaves here before the engine is asked anything.
    if (plainAt >= count || VLLog::passes(VLLogFlagDebug) ||
        (elementLogged && VLAnalyzerCenter::isInteractionLogOpen())) {
        return std::nullopt;
    }
    JSValueRef plain = arguments[plainAt];
    const bool written = JSValueIsString(context, plain);
    // A mark that is not a string must be the boolean true itself; a truthy number or object does
    // not count.
    if ((!written && (!JSValueIsBoolean(context, plain) || !JSValueToBoolean(context, plain))) ||
        VLCustomPageBridgeInterface::isCustomPage(instanceId)) {
        return std::nullopt;
    }
    // In range without a test of its own: both specs that use this place the element before the
    // mark (1 before 2, and 2 before 4), and the mark was found to be present.
    JSValueRef element = arguments[elementAt];
    if (!JSValueIsObject(context, element) || JSValueIsArray(context, element) ||
        JSObjectIsFunction(context, const_cast<JSObjectRef>(element)) || JSValueIsDate(context, element)) {
        return std::nullopt;
    }
    if (written) {
        JSStringRef text = JSValueToStringCopy(context, plain, nullptr);
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string json = elementText(text);
        JSStringRelease(text);
        return json;
    }
    JSValueRef exception = nullptr;
    JSStringRef text = JSValueCreateJSONString(context, element, 0, &exception);
    // The engine gives no text when writing throws, as for an object that contains itself. The
    // exception is dropped and not noted, because the caller then converts the same element the
    // usual way.
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string json = elementText(text);
    JSStringRelease(text);
    return json;
}

// A delay text read as seconds: text that is not a number reads as 0.
double secondsOf(const std::string& delay) {
    char* end = nullptr;
    double milliseconds = std::strtod(delay.c_str(), &end);
    // "250" gives 0.25 seconds. Negative, infinite and NaN delays give 0, so the timer is due at
    // once.
    return std::isfinite(milliseconds) && milliseconds > 0 ? milliseconds / 1000.0 : 0;
}

// Sets up a single firing on the run loop of the calling thread, so the block runs on the thread
// that asked for it. Repetition is up to the caller, see scheduleIntervalTick. The timer is
// returned so that it can be tracked.
std::shared_ptr<platform::Timer> schedule(double seconds, const platform::RunLoop::Mode& mode,
                                          std::function<void()> block) {
    auto timer = platform::Timer::create(seconds, false, [block = std::move(block)](platform::Timer&) { block(); });
    platform::RunLoop::current()->addTimer(timer, mode);
    return timer;
}

// The create-finish bookkeeping of a page drawn by the alternative render plug-in (main thread).
void ferrulCreateFinish(const std::string& instanceId) {
    auto instance = VLSDKManager::instanceForID(instanceId);
    // This runs as a block posted to the main thread, and the instance may be gone by the time it
    // gets there.
    if (!instance) {
        return;
    }
    VLMonitor::performancePointDidEndWithInstance(6, instance);
    VLMonitor::performancePointDidEndWithInstance(7, instance);
    VLMonitor::monitoringPointDidSuccess(2, std::nullopt);
    VLMonitor::monitoringPointDidSuccess(3, std::nullopt);
    instance->updatePerDicAfterCreateFinish();
    instance->performance()->onInstanceRenderSuccess(instance);
    if (auto renderFinish = instance->renderFinish()) {
        renderFinish(instance->rootView());
    }
}

} // namespace

// The texts of script strings that come again. Page code passes the same string values call after call
// (its literals, the refs it keeps), and a value met before is read here without a call of the engine,
// each of which takes the engine's lock. A string is admitted when it comes a second time, and is kept
// protected while its text is kept: a kept value is never collected, so no other value can take its
// place, and the same reference is always the same string.
class VLJSCoreBridge::TextCache {
public:
    // The context is not retained. The wrapper therefore drops the cache while it still holds the
    // context, since clear needs it to unprotect the kept strings.
    explicit TextCache(JSGlobalContextRef context) : context_(context) {}
    ~TextCache() { clear(); }
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // Looks at one slot and compares references, not characters, so two equal texts in different
    // script strings do not match. The pointer is good until the next note or clear on this cache;
    // installGlobal builds its value from it at once.
    const std::string* find(JSValueRef value) const {
        const Slot& slot = slots_[slotOf(value)];
        return slot.value == value ? &slot.text : nullptr;
    }

    // A string value and its text, as just read.
    void note(JSValueRef value, const std::string& text) {
        Slot& slot = slots_[slotOf(value)];
        // A kept string is found by find and does not get here, so this decides which newcomer
        // takes the slot. With A kept, the notes B, C, B, C for one slot leave A in place, because
        // B and C keep overwriting each other's mark; B, B replaces A.
        if (slot.seen != value) {
            // First sighting: remembered only, unprotected (a stale match later merely admits a string).
            slot.seen = value;
            return;
        }
        // The displaced string may be collected from here on, which is why slot.value is
        // overwritten before anything else can look it up.
        if (slot.value != nullptr) {
            JSValueUnprotect(context_, slot.value);
        }
        JSValueProtect(context_, value);
        slot.value = value;
        slot.text = text;
        // The mark is used up, so the next newcomer again has to come twice.
        slot.seen = nullptr;
    }

    // Needs the context alive. Resetting the slot also forgets the mark, so nothing of the old
    // context is left to match.
    void clear() {
        for (Slot& slot : slots_) {
            if (slot.value != nullptr) {
                JSValueUnprotect(context_, slot.value);
            }
            slot = Slot();
        }
    }

private:
    // Tied to the shift in slotOf: the two have to be changed together.
    static constexpr size_t kSlots = 64;
    struct Slot {
        // The kept string, protected for as long as it stands here; null in an empty slot.
        JSValueRef value = nullptr;
        std::string text;
        // The last newcomer, unprotected. It is compared and not read through, so it may outlive
        // the string it came from.
        JSValueRef seen = nullptr;
    };
    static size_t slotOf(JSValueRef value) {
        auto bits = reinterpret_cast<uintptr_t>(value);
        // The top bits of the 64-bit product choose the slot: shifting by 58 leaves 6 bits, so 0
        // to 63, exactly the range of kSlots. A table of 128 slots would need a shift of 57.
        return static_cast<size_t>(((bits >> 4) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    JSGlobalContextRef context_;
    std::array<Slot, kSlots> slots_;
};

// Either part may be absent: a context handed in from outside comes without a group, and
// createDefaultContext empties the group of its local reference. The context goes before the group
// it lives in.
VLJSCoreBridge::ContextRef::~ContextRef() {
    if (context != nullptr) {
        JSGlobalContextRelease(context);
    }
    if (group != nullptr) {
        JSContextGroupRelease(group);
    }
}

// Two steps, because the timer globals take a weak reference to the wrapper, and weak_from_this
// gives a usable one only once a shared_ptr owns the object. The constructor could not do this.
std::shared_ptr<VLJSCoreBridge> VLJSCoreBridge::create() {
    auto wrapper = createWithoutDefaultContext();
    wrapper->createDefaultContext();
    return wrapper;
}

// Until setJSContext is called, evaluations return null and globals registered on the wrapper are
// dropped.
std::shared_ptr<VLJSCoreBridge> VLJSCoreBridge::createWithoutDefaultContext() {
    return std::make_shared<VLJSCoreBridge>(Key());
}

VLJSCoreBridge::VLJSCoreBridge(Key) {}

// What is protected in the context is given up first, while context_ still names it; the table
// entry follows, and the context itself is handed over last.
VLJSCoreBridge::~VLJSCoreBridge() {
    if (!context_) {
        return;
    }
    texts_.reset();
    dropRecordCall();
    if (exception_ != nullptr) {
        JSValueUnprotect(context_->context, exception_);
    }
    {
        auto& table = contextTable();
        std::lock_guard<std::mutex> guard(table.mutex);
        // Erased while the context is still retained, so the address cannot yet belong to a new
        // context whose entry would be removed here.
        table.entries.erase(context_->context);
    }
    // The script context is always released on the thread that runs it.
    auto context = std::move(context_);
    // The block owns the reference, so the release in ~ContextRef happens where the block runs. It
    // has to be mutable because reset changes the captured pointer. A wrapper without an instance
    // id passes empty text.
    VLBridgeManagerInterface::shared()->performBlockOnBridgeThreadForInstance(
        [context = std::move(context)]() mutable { context.reset(); }, vellInstanceId_.value_or(""));
}

// Makes the cache on first use for the current context. setJSContext drops it, so it does not
// serve a context other than the one its strings are protected in. Null when there is no context.
VLJSCoreBridge::TextCache* VLJSCoreBridge::textCache() {
    if (!texts_ && context_) {
        texts_ = std::make_unique<TextCache>(context_->context);
    }
    return texts_.get();
}

void VLJSCoreBridge::setContextEnvironmentHook(EnvironmentHook hook) {
    auto& table = contextTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.environmentHook = std::move(hook);
}

std::optional<std::string> VLJSCoreBridge::instanceIdOfContext(JSContextRef context) {
    if (context == nullptr) {
        return std::nullopt;
    }
    auto& table = contextTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    // The context a callback receives need not be the global one, so it is mapped to the global
    // context, which is the key. The id is returned by copy and stays valid after the lock is
    // gone.
    auto it = table.entries.find(JSContextGetGlobalContext(context));
    return it == table.entries.end() ? std::nullopt : it->second.instanceId;
}

void VLJSCoreBridge::setInstanceIdOfContext(JSContextRef context, const std::optional<std::string>& instanceId) {
    if (context == nullptr) {
        return;
    }
    auto& table = contextTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Creates the entry when there is none and leaves a handler that was set earlier as it is.
    table.entries[JSContextGetGlobalContext(context)].instanceId = instanceId;
}

void VLJSCoreBridge::setExceptionHandlerOfContext(JSContextRef context, ExceptionHandler handler) {
    if (context == nullptr) {
        return;
    }
    auto& table = contextTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    // An empty handler ends the reporting for this context: noteException tests it before the
    // call.
    table.entries[JSContextGetGlobalContext(context)].handler = std::move(handler);
}

// Gives the wrapper a context in a group of its own, then lets the hook prepare it and adds the
// timer globals.
void VLJSCoreBridge::createDefaultContext() {
    auto context = std::make_shared<ContextRef>();
    context->group = JSContextGroupCreate();
    context->context = JSGlobalContextCreateInGroup(context->group, nullptr);
    ScriptString name("Vell Context");
    JSGlobalContextSetName(context->context, name.string);
    setJSContext(context->context);
    // The group moves to the stored reference and is cleared in the local one, so it is released
    // once. The context is counted twice at this point, by its creation and by the retain in
    // setJSContext; the local reference gives the first count back at the end of the function.
    context_->group = context->group;
    context->group = nullptr;
    // Copied and run outside the lock: a hook that sets the context's id or exception handler
    // locks the same mutex, which is not recursive.
    EnvironmentHook hook;
    {
        auto& table = contextTable();
        std::lock_guard<std::mutex> guard(table.mutex);
        hook = table.environmentHook;
    }
    if (hook) {
        hook(*this, context_->context);
    }
    // Comes after the hook, so these functions replace globals of the same names that the hook may
    // have set.
    installTimerGlobals();
}

// Replaces the context of the wrapper; null leaves it without one. What is protected is released
// through the old context, so those steps come before context_ changes. Globals belong to the
// context they were installed in and have to be registered again for a new one.
void VLJSCoreBridge::setJSContext(JSGlobalContextRef context) {
    // Kept texts are of values protected in the context that goes.
    texts_.reset();
    dropRecordCall();
    if (context_ && exception_ != nullptr) {
        JSValueUnprotect(context_->context, exception_);
        exception_ = nullptr;
    }
    if (context == nullptr) {
        context_.reset();
        return;
    }
    auto ref = std::make_shared<ContextRef>();
    // Retained before the old reference is let go, so passing the context already in use does not
    // destroy it in between.
    ref->context = JSGlobalContextRetain(context);
    context_ = std::move(ref);
    // An id set before there was a context is recorded now; setVellInstanceId covers the opposite
    // order.
    if (vellInstanceId_) {
        setInstanceIdOfContext(context, vellInstanceId_);
    }
}

void VLJSCoreBridge::setVellInstanceId(const std::optional<std::string>& instanceId) {
    vellInstanceId_ = instanceId;
    if (context_) {
        setInstanceIdOfContext(context_->context, instanceId);
    }
}

// Keeps the newest exception protected for exception() and reports it to the context's handler.
// Callers pass whatever the engine left in their variable, so null is usual after a good call; it
// leaves the earlier exception in place.
void VLJSCoreBridge::noteException(JSValueRef exception) {
    if (exception == nullptr || !context_) {
        return;
    }
    JSGlobalContextRef context = context_->context;
    if (exception_ != nullptr) {
        // If the same value is noted twice it is unprotected here and protected again below; the
        // parameter on this thread's stack keeps it from the collector in between.
        JSValueUnprotect(context, exception_);
    }
    exception_ = exception;
    JSValueProtect(context, exception_);
    // The handler runs without the lock, because it may set a handler or an id itself, or run
    // script that raises again and comes back here.
    ExceptionHandler handler;
    {
        auto& table = contextTable();
        std::lock_guard<std::mutex> guard(table.mutex);
        auto it = table.entries.find(context);
        if (it != table.entries.end()) {
            handler = it->second.handler;
        }
    }
    if (handler) {
        handler(context, exception);
    }
}

// Common path of the framework and page scripts. Null means there was no context or the script
// raised, in which case the exception was noted. The result is not protected: a caller that keeps
// it anywhere but on its stack has to do that.
JSValueRef VLJSCoreBridge::evaluate(const std::string& script, const char* sourceURL) {
    if (!context_) {
        return nullptr;
    }
    ScriptString source(script);
    // Declared outside the branch so that the engine string lives until the evaluation is over.
    std::optional<ScriptString> url;
    if (sourceURL != nullptr) {
        url.emplace(sourceURL);
    }
    JSValueRef exception = nullptr;
    JSValueRef result =
        JSEvaluateScript(context_->context, source.string, nullptr, url ? url->string : nullptr, 1, &exception);
    noteException(exception);
    return result;
}

void VLJSCoreBridge::executeJSFramework(const std::string& script) {
    evaluate(script, kFrameworkSourceURL);
}

void VLJSCoreBridge::executeJavascript(const std::string& script) {
    evaluate(script, nullptr);
}

JSValueRef VLJSCoreBridge::executeJavascript(const std::string& script, const std::optional<std::string>& sourceURL) {
    return evaluate(script, sourceURL ? sourceURL->c_str() : nullptr);
}

// Looks up a global function by name and calls it. The members of args become separate arguments,
// so [1, "a"] calls method(1, "a"), and a value that is not an array gives a call with no
// arguments. Null comes back without a context, for a missing function and after an exception.
JSValueRef VLJSCoreBridge::callJSMethod(const std::string& method, const platform::Value& args) {
    if (VLLog::passes(VLLogFlagDebug)) {
        VL_LOG_DEBUG("Calling JS... method:%@, args:%@", method, args);
    }
    platform::Value list = args.isArray() ? args.copy() : platform::Value::array({});
    // Posted before the test for a context, so the last call is known even when nothing could run
    // it.
    VLBridgeManagerInterface::shared()->postLastMethodInfo(
        platform::Value::dictionary({{"method", method}, {"args", list}}));
    if (!context_) {
        return nullptr;
    }
    JSGlobalContextRef context = context_->context;
    JSValueRef exception = nullptr;
    JSValueRef function = nullptr;
    // A string that VLJSValueConvert hands out is not released here. When it has none for this
    // name, a temporary one is made for the lookup.
    if (JSStringRef kept = VLJSValueConvert::scriptString(method)) {
        function = JSObjectGetProperty(context, JSContextGetGlobalObject(context), kept, &exception);
    } else {
        ScriptString name(method);
        function = JSObjectGetProperty(context, JSContextGetGlobalObject(context), name.string, &exception);
    }
    // Reading a property of the global object can run a getter, and that may throw.
    if (exception != nullptr) {
        noteException(exception);
        return nullptr;
    }
    JSObjectRef callable = JSValueIsObject(context, function) ? JSValueToObject(context, function, nullptr) : nullptr;
    if (callable == nullptr || !JSObjectIsFunction(context, callable)) {
        // What calling a missing function raises in a script: a type error, kept as the current exception.
        JSValueRef message = VLJSValueConvert::makeString(context, method + " is not a function");
        noteException(JSObjectMakeError(context, 1, &message, nullptr));
        return nullptr;
    }
    // The converted arguments stay where the collector finds them until the call: on this thread's stack,
    // which it scans, or protected.
    auto members = list.asArray()->allObjects();
    // Up to 8 arguments stay in the local array, which saves a protect and an unprotect for each.
    // With 9 or more they go to a vector, whose heap memory the collector does not scan, so each
    // value is protected right after its conversion, before the next conversion can start a
    // collection.
    constexpr size_t kOnStack = 8;
    JSValueRef onStack[kOnStack];
    std::vector<JSValueRef> protectedArguments;
    const bool fits = members.size() <= kOnStack;
    for (size_t i = 0; i < members.size(); ++i) {
        // A batch of task records is mostly plain data: made in one read, not record by record.
        JSValueRef converted = VLJSValueConvert::toJSInOneRead(context, members[i]);
        if (fits) {
            onStack[i] = converted;
        } else {
            JSValueProtect(context, converted);
            protectedArguments.push_back(converted);
        }
    }
    JSValueRef result = JSObjectCallAsFunction(context, callable, nullptr, members.size(),
                                               fits ? onStack : protectedArguments.data(), &exception);
    // Undone after a failed call as well; with 8 arguments or fewer the vector is empty.
    for (JSValueRef argument : protectedArguments) {
        JSValueUnprotect(context, argument);
    }
    noteException(exception);
    return result;
}

// The swap runs as script so that it costs one entry into the engine, not one per step. Each step does what
// its native form did: a record that cannot be read is not put back (the native read gave nothing to
// restore), a refused write is dropped as the native write dropped it, and the callee is read once.
// Nothing here uses a global or a prototype method a page could replace; nested calls keep their own
// saved values.
constexpr const char* kRecordCallScript = R"JS((function (global, recordName, methodName, makeRecord) {
  var saved = null, unread = {}, notAFunction = {};
  function enter(instanceId) {
    var previous, record = makeRecord(instanceId);
    try { previous = global[recordName]; } catch (e) { previous = unread; }
    saved = { previous: previous, next: saved };
    try { global[recordName] = record; } catch (e) {}
    var method = global[methodName];
    return typeof method === 'function' ? method : notAFunction;
  }
  function leave() {
    var previous = saved.previous;
    saved = saved.next;
    if (previous !== unread) {
      try { global[recordName] = previous; } catch (e) {}
    }
  }
  return [enter, leave, notAFunction];
}))JS";

// Prepares the enter and leave functions for one combination of record name, method and maker, and
// keeps them until another combination is asked for, so repeated calls evaluate no script. On
// failure recordCall_ is left empty and the answer is false. The caller has checked that there is
// a context.
bool VLJSCoreBridge::bindRecordCall(const std::string& recordName, const std::string& method, const char* recordMaker) {
    if (recordCall_.enter != nullptr && recordCall_.recordName == recordName && recordCall_.method == method &&
        recordCall_.recordMaker == recordMaker) {
        return true;
    }
    dropRecordCall();
    JSGlobalContextRef context = context_->context;
    // The parentheses make the text an expression: a function text on its own would be a
    // declaration, whose evaluation gives no function. A text that does not evaluate to a function
    // gives null, and its exception is dropped.
    auto function = [context](const char* text) -> JSObjectRef {
        ScriptString source(std::string("(") + text + ")");
        JSValueRef value = JSEvaluateScript(context, source.string, nullptr, nullptr, 1, nullptr);
        JSObjectRef object =
            value != nullptr && JSValueIsObject(context, value) ? JSValueToObject(context, value, nullptr) : nullptr;
        return object != nullptr && JSObjectIsFunction(context, object) ? object : nullptr;
    };
    JSObjectRef binder = function(kRecordCallScript);
    JSObjectRef makeRecord = function(recordMaker);
    if (binder == nullptr || makeRecord == nullptr) {
        return false;
    }
    // In the order of the binder's parameters: global, recordName, methodName, makeRecord.
    JSValueRef arguments[4] = {JSContextGetGlobalObject(context), VLJSValueConvert::makeString(context, recordName),
                               VLJSValueConvert::makeString(context, method), makeRecord};
    JSValueRef made = JSObjectCallAsFunction(context, binder, nullptr, 4, arguments, nullptr);
    JSObjectRef parts =
        made != nullptr && JSValueIsObject(context, made) ? JSValueToObject(context, made, nullptr) : nullptr;
    if (parts == nullptr) {
        return false;
    }
    JSObjectRef members[3] = {};
    // Protection waits until the three members are known to be objects, so an early return has
    // nothing to undo. Until then the local array keeps them reachable. The third is a plain
    // object that stands for "no function", which is why no member is tested for being callable.
    for (unsigned i = 0; i < 3; ++i) {
        JSValueRef member = JSObjectGetPropertyAtIndex(context, parts, i, nullptr);
        members[i] =
            member != nullptr && JSValueIsObject(context, member) ? JSValueToObject(context, member, nullptr) : nullptr;
        if (members[i] == nullptr) {
            return false;
        }
    }
    for (JSObjectRef member : members) {
        JSValueProtect(context, member);
    }
    // The last two members are the page id and its engine string; the first call under this
    // binding fills them.
    recordCall_ = {recordName, method, recordMaker, members[0], members[1], members[2], {}, nullptr};
    return true;
}

// Has to run while context_ is still the context of the binding. A non-null enter stands for the
// three functions, which are protected together; the id string is protected later and on its own,
// so it is tested separately.
void VLJSCoreBridge::dropRecordCall() {
    if (context_ && recordCall_.enter != nullptr) {
        JSGlobalContextRef context = context_->context;
        JSValueUnprotect(context, recordCall_.enter);
        JSValueUnprotect(context, recordCall_.leave);
        JSValueUnprotect(context, recordCall_.notAFunction);
        if (recordCall_.id != nullptr) {
            JSValueUnprotect(context, recordCall_.id);
        }
    }
    recordCall_ = RecordCall();
}

// Calls a global function with the instance id and the tasks while the global recordName holds a
// record made for that id. Enter puts the record in and finds the callee, the callee runs, and
// leave puts the previous value back. False means nothing was called and the caller can take
// another way. True says nothing about success: what the script raised is found in exception().
bool VLJSCoreBridge::callJSMethodUnderRecord(const std::string& method, const std::string& instanceId,
                                             const platform::Value& tasks, const std::string& recordName,
                                             const char* recordMaker) {
    if (!context_ || recordMaker == nullptr || !bindRecordCall(recordName, method, recordMaker)) {
        return false;
    }
    JSGlobalContextRef context = context_->context;
    if (VLLog::passes(VLLogFlagDebug)) {
        VL_LOG_DEBUG("Calling JS... method:%@, args:%@", method,
                     platform::Value::array({platform::Value(instanceId), tasks}));
    }
    VLBridgeManagerInterface::shared()->postLastCall(method, instanceId, tasks);
    // The bound functions are protected and the values made here stay on this thread's stack, which the
    // collector scans, until their call.
    JSObjectRef leave = recordCall_.leave;
    JSValueRef exception = nullptr;
    // The page's id is one string for the record and the call, made again only for another page.
    if (recordCall_.id == nullptr || recordCall_.instanceId != instanceId) {
        if (recordCall_.id != nullptr) {
            JSValueUnprotect(context, recordCall_.id);
        }
        recordCall_.id = VLJSValueConvert::makeString(context, instanceId);
        JSValueProtect(context, recordCall_.id);
        recordCall_.instanceId = instanceId;
    }
    JSValueRef id = recordCall_.id;
    JSValueRef callee = JSObjectCallAsFunction(context, recordCall_.enter, nullptr, 1, &id, &exception);
    if (exception != nullptr) {
        noteException(exception);
    } else if (callee == recordCall_.notAFunction) {
        // What calling a missing function raises in a script: a type error, kept as the current exception.
        JSValueRef message = VLJSValueConvert::makeString(context, method + " is not a function");
        noteException(JSObjectMakeError(context, 1, &message, nullptr));
    } else {
        // The tasks are one argument and are not spread as in callJSMethod: the callee gets (id,
        // tasks).
        JSValueRef arguments[2] = {id, VLJSValueConvert::toJSInOneRead(context, tasks)};
        // The swap gave back the callee itself, an object: its reference is the object's.
        JSObjectCallAsFunction(context, const_cast<JSObjectRef>(callee), nullptr, 2, arguments, &exception);
        noteException(exception);
    }
    // Runs after a callee that raised or was missing too, otherwise the record would stay in the
    // global. What leave itself raises is dropped, so it does not replace the callee's exception.
    JSObjectCallAsFunction(context, leave, nullptr, 0, nullptr, nullptr);
    return true;
}

// Puts a new object in the global VLEnvironment and does not update the old one, so a script that
// kept the earlier object goes on seeing its values.
void VLJSCoreBridge::resetEnvironment() {
    if (!context_) {
        return;
    }
    JSGlobalContextRef context = context_->context;
    ScriptString name("VLEnvironment");
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name.string,
                        VLJSValueConvert::toJS(context, VLUtility::getEnvironmentForJSContext()),
                        kJSPropertyAttributeNone, nullptr);
}

// The value stays protected until another exception is noted or the context changes; a caller that
// needs it longer has to protect it itself.
JSValueRef VLJSCoreBridge::exception() {
    return exception_;
}

// Puts a native function on the global object. Installing a name again replaces the property, and
// the earlier body goes when its function object is collected. Without a context the body is
// dropped.
void VLJSCoreBridge::installFunction(const char* name,
                                     std::function<JSValueRef(JSContextRef, size_t, const JSValueRef[])> body) {
    if (!context_) {
        return;
    }
    JSGlobalContextRef context = context_->context;
    auto global = std::make_unique<GlobalFunction>(GlobalFunction{std::move(body)});
    // From here the function object owns the body, and finalizeGlobalFunction deletes it.
    JSObjectRef function = JSObjectMake(context, globalFunctionClass(), global.release());
    ScriptString key(name);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), key.string, function, kJSPropertyAttributeNone,
                        nullptr);
}

// Builds the part common to the handler globals. A call may first go raw to the render plug-in of
// its instance. Otherwise the arguments are converted one by one, so that converted[i] belongs to
// argument i, and one body gets them: jsonBody when the element travels as text, else
// deferringBody when there is one, else body. The wrapper is held weakly, because the function
// lives in the wrapper's own context and a strong reference would keep both alive.
void VLJSCoreBridge::installGlobal(const GlobalSpec& spec, GlobalBody body, ElementJSONBody jsonBody,
                                   DeferringBody deferringBody) {
    std::weak_ptr<VLJSCoreBridge> weak = weak_from_this();
    installFunction(
        spec.name,
        [weak, spec, body = std::move(body), jsonBody = std::move(jsonBody), deferringBody = std::move(deferringBody)](
            JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
            // A test is enough here: the plug-in branch works without the wrapper, and the strong
            // reference is taken after it.
            if (weak.expired()) {
                return nullptr;
            }
            if (spec.ferrulMethod != nullptr) {
                std::string instanceId = count > 0 ? VLJSValueConvert::stringOf(context, arguments[0]) : std::string();
                if (VLInstanceLookupInterface::shared()->hasFerrulRender(instanceId)) {
                    // The plug-in reads the script values itself: raw references, as many as its method
                    // takes.
                    std::vector<const void*> references(spec.ferrulCount);
                    for (size_t i = 0; i < spec.ferrulCount; ++i) {
                        // Arguments the script left out are filled with undefined, so the plug-in
                        // can read ferrulCount entries however few were passed.
                        references[i] = i < count ? arguments[i] : JSValueMakeUndefined(context);
                    }
                    VLCoreBridgeInterface::shared()->callFerrulRenderAction(
                        instanceId, "dom", spec.ferrulMethod, context, references.data(), spec.ferrulCount);
                    // This way does not reach the registered create-finish handler, so the
                    // bookkeeping for the page is posted from here.
                    if (std::string_view(spec.ferrulMethod) == "createFinish") {
                        VLPerformBlockOnMainThread([instanceId] { ferrulCreateFinish(instanceId); });
                    }
                    // Its handler form gives the script no value either; the other plug-in calls
                    // answer 0.
                    if (std::string_view(spec.ferrulMethod) == "callNativeComponent") {
                        return nullptr;
                    }
                    return JSValueMakeNumber(context, 0);
                }
            }
            // Held until the body returns, so a handler that lets go of the last other reference
            // does not destroy the wrapper, and the text cache with it, in the middle of the call.
            auto self = weak.lock();
            if (!self) {
                return nullptr;
            }
            TextCache* texts = self->textCache();
            // Whether the first argument names a custom page, read once for the containers of this call.
            std::optional<bool> customPage;
            // The plain object whose members wait for the deferring body, and how its containers are made.
            JSValueRef deferred = nullptr;
            bool deferredImmutable = false;
            std::optional<std::string> json;
            std::vector<platform::Value> converted;
            converted.reserve(spec.kinds.size());
            for (size_t i = 0; i < spec.kinds.size(); ++i) {
                JSValueRef argument = i < count ? arguments[i] : nullptr;
                if (i == spec.elementAt && jsonBody && argument != nullptr) {
                    json = elementJSON(spec.elementAt, spec.plainAt, spec.elementLogged, context, count, arguments,
                                       textAt(converted, 0));
                    if (json) {
                        // The empty value keeps the places: in callAddElement the index is still
                        // read as a[3].
                        converted.emplace_back();
                        continue;
                    }
                }
                // A text met often enough before is read without asking the engine. A number does
                // not match here, because numbers are not noted below.
                if (spec.kinds[i] == ArgumentKind::Text && argument != nullptr && texts != nullptr) {
                    if (const std::string* known = texts->find(argument)) {
                        converted.emplace_back(*known);
                        continue;
                    }
                }
                // Containers for a custom page are mutable even when the spec asks for immutable
                // ones. The answer rests on argument 0, the instance id, so a spec has to list
                // that text before its containers.
                auto immutable = [&] {
                    if (!spec.immutableContainers) {
                        return false;
                    }
                    if (!customPage) {
                        customPage = VLCustomPageBridgeInterface::isCustomPage(textAt(converted, 0));
                    }
                    return !*customPage;
                };
                // The kind of object is settled now and its members wait for readDeferred. Missing
                // options fail the object test and take the ordinary path below, where they become
                // an empty value.
                if (i == spec.deferredAt && deferringBody && argument != nullptr &&
                    spec.kinds[i] == ArgumentKind::Dictionary && JSValueIsObject(context, argument) &&
                    !JSValueIsArray(context, argument) &&
                    !JSObjectIsFunction(context, const_cast<JSObjectRef>(argument)) &&
                    !JSValueIsDate(context, argument)) {
                    // A plain object: it converts to a dictionary whenever it is read.
                    deferred = argument;
                    deferredImmutable = immutable();
                    converted.emplace_back();
                    continue;
                }
                // A list needs no type read when it is one: the array test answers false for
                // anything but an array object.
                if (spec.kinds[i] == ArgumentKind::List && argument != nullptr && JSValueIsArray(context, argument)) {
                    converted.push_back(VLJSValueConvert::objectToValue(context, argument, true, immutable()));
                    continue;
                }
                // One type read per argument: every C-API call takes the engine's lock.
                JSType type = argument != nullptr ? JSValueGetType(context, argument) : kJSTypeUndefined;
                bool missing = type == kJSTypeUndefined || type == kJSTypeNull;
                bool wrongKind = false;
                platform::Value value;
                switch (spec.kinds[i]) {
                case ArgumentKind::Text:
                    // A number is accepted as text and converted each time; a string is also
                    // noted, so that it can be admitted to the cache.
                    if (type == kJSTypeString || type == kJSTypeNumber) {
                        std::string text = VLJSValueConvert::textOf(context, argument);
                        if (type == kJSTypeString && texts != nullptr) {
                            texts->note(argument, text);
                        }
                        value = platform::Value(std::move(text));
                    } else {
                        // Undefined and null turn into empty text silently, while a boolean or an
                        // object turns into empty text with a warning.
                        value = platform::Value("");
                        wrongKind = true;
                    }
                    break;
                case ArgumentKind::List:
                    // Not an array (the test above).
                    wrongKind = true;
                    break;
                case ArgumentKind::Dictionary:
                case ArgumentKind::JSONText:
                    // An array is an object to the engine and is refused here. An object that
                    // converts to something other than a dictionary is emptied too, so handlers
                    // see a dictionary or an empty value.
                    if (type == kJSTypeObject && !JSValueIsArray(context, argument)) {
                        value = VLJSValueConvert::objectToValue(context, argument, false, immutable());
                        if (!value.isDictionary()) {
                            value = {};
                        }
                    }
                    wrongKind = !value;
                    break;
                case ArgumentKind::Integer: {
                    // The number 7 and the text "7" both give 7. Undefined and null give 0
                    // silently, and the text "7a" gives 0 with a warning.
                    auto integer = argument != nullptr ? integerOf(context, argument) : std::nullopt;
                    value = platform::Value(static_cast<long long>(integer.value_or(0)));
                    if (!integer && !missing) {
                        VL_LOG_WARN("%@: argument %@ is not a number", spec.name, i);
                    }
                    break;
                }
                }
                if (wrongKind && !missing) {
                    VL_LOG_WARN("%@: argument %@ is not of the kind the handler takes", spec.name, i);
                }
                converted.push_back(std::move(value));
            }
            // No debug line is lost by leaving here: elementJSON gives no text while debug
            // messages are on.
            if (json) {
                return jsonBody(context, converted, std::move(*json));
            }
            if (spec.debugFormat != nullptr && VLLog::passes(VLLogFlagDebug)) {
                const platform::Value none;
                // The formats use one to four values, and a global such as callCreateFinish has a
                // single one, so places past the end read as an empty value. A deferred argument
                // sits at index 4 and is not among those shown.
                auto at = [&](size_t i) -> const platform::Value& {
                    return i < converted.size() ? converted[i] : none;
                };
                VL_LOG_DEBUG(spec.debugFormat, at(0), at(1), at(2), at(3));
            }
            if (deferringBody) {
                // Fills the place left empty at deferredAt. Clearing deferred makes a second call
                // do nothing, which happens when a custom page has declined a module call that
                // then goes on to the usual handler. It refers to locals of this call, so it must
                // not be kept.
                auto readDeferred = [&] {
                    if (deferred != nullptr) {
                        converted[spec.deferredAt] =
                            VLJSValueConvert::plainObjectToValue(context, deferred, deferredImmutable);
                        deferred = nullptr;
                    }
                };
                return deferringBody(context, converted, readDeferred);
            }
            return body(context, converted);
        });
}

namespace {

JSValueRef int32Result(JSContextRef context, int64_t result) {
    // A handler's integer reaches the script as a 32-bit number: its low 32 bits.
    return JSValueMakeNumber(context, static_cast<int32_t>(static_cast<uint32_t>(result)));
}

} // namespace

void VLJSCoreBridge::registerCallNative(VLCallNativeHandler handler) {
    using K = ArgumentKind;
    // The spec lists the name, the argument kinds, the plug-in's method with its argument count,
    // and the debug format. A null method means there is no plug-in form, so the handler gets the
    // call for those instances too.
    installGlobal(
        {"callNative", {K::Text, K::List, K::Text}, nullptr, 0, "Calling native... instance:%@, tasks:%@, callback:%@"},
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            // The vector has one value per kind, so a[1] exists even if the script passed nothing;
            // it is then an empty value. Without a handler the script gets 0.
            return int32Result(context, handler ? handler(textAt(a, 0), a[1], textAt(a, 2)) : 0);
        });
}

void VLJSCoreBridge::registerCallCreateBody(VLCallCreateBodyHandler handler) {
    registerCallCreateBody(std::move(handler), nullptr);
}

void VLJSCoreBridge::registerCallCreateBody(VLCallCreateBodyHandler handler, VLCallCreateBodyJSONHandler json) {
    using K = ArgumentKind;
    // The mark is at index 2, beyond the two kinds and the two plug-in arguments, so neither the
    // handlers nor the plug-in see it.
    GlobalSpec spec{"callCreateBody", {K::Text, K::Dictionary}, "createBody", 2, "callCreateBody...%@, %@,"};
    spec.elementAt = 1;
    spec.plainAt = 2;
    // Left empty when there is no handler for the text form, and installGlobal then does not try
    // to write the element as text.
    ElementJSONBody jsonBody;
    if (json) {
        jsonBody = [json](JSContextRef context, const std::vector<platform::Value>& a, std::string text) {
            return int32Result(context, json(textAt(a, 0), std::move(text)));
        };
    }
    installGlobal(
        spec,
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            return int32Result(context, handler ? handler(textAt(a, 0), a[1]) : 0);
        },
        std::move(jsonBody));
}

void VLJSCoreBridge::registerCallAddElement(VLCallAddElementHandler handler) {
    registerCallAddElement(std::move(handler), nullptr);
}

void VLJSCoreBridge::registerCallAddElement(VLCallAddElementHandler handler, VLCallAddElementJSONHandler json) {
    using K = ArgumentKind;
    // No debug format here; the body logs the element itself when the interaction log is open.
    GlobalSpec spec{"callAddElement", {K::Text, K::Text, K::Dictionary, K::Integer}, "addElement", 4, nullptr};
    spec.elementAt = 2;
    spec.plainAt = 4;
    // That log line reads the ref of the converted element, so the text form has to be turned down
    // while the log is open.
    spec.elementLogged = true;
    ElementJSONBody jsonBody;
    if (json) {
        jsonBody = [json](JSContextRef context, const std::vector<platform::Value>& a, std::string text) {
            // Here a[2] is empty, as the element comes in text; the index keeps its place at 3.
            return int32Result(context, json(textAt(a, 0), textAt(a, 1), std::move(text), a[3].integerValue()));
        };
    }
    installGlobal(
        spec,
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            if (VLAnalyzerCenter::isInteractionLogOpen()) {
                VL_LOG_DEBUG("vlInteractionAnalyzer : [jsengin][addElementStart],%@,%@", textAt(a, 0), a[2]["ref"]);
            }
            return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), a[2], a[3].integerValue()) : 0);
        },
        std::move(jsonBody));
}

void VLJSCoreBridge::registerCallRemoveElement(VLCallRemoveElementHandler handler) {
    using K = ArgumentKind;
    installGlobal({"callRemoveElement", {K::Text, K::Text}, "removeElement", 2, "callRemoveElement...%@, %@,"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1)) : 0);
                  });
}

void VLJSCoreBridge::registerCallMoveElement(VLCallMoveElementHandler handler) {
    using K = ArgumentKind;
    installGlobal(
        {"callMoveElement", {K::Text, K::Text, K::Text, K::Integer}, "moveElement", 4, "callMoveElement...%@, %@,"},
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            // An index that is missing or is not an integer arrives as 0.
            return int32Result(context,
                               handler ? handler(textAt(a, 0), textAt(a, 1), textAt(a, 2), a[3].integerValue()) : 0);
        });
}

void VLJSCoreBridge::registerCallUpdateAttrs(VLCallUpdateValuesHandler handler) {
    using K = ArgumentKind;
    installGlobal(
        {"callUpdateAttrs", {K::Text, K::Text, K::Dictionary}, "updateAttributes", 3, "callUpdateAttrs...%@, %@, %@"},
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            // Values that are not a dictionary arrive as an empty value, so the handler has to
            // expect one.
            return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), a[2]) : 0);
        });
}

void VLJSCoreBridge::registerCallUpdateStyle(VLCallUpdateValuesHandler handler) {
    using K = ArgumentKind;
    installGlobal(
        {"callUpdateStyle", {K::Text, K::Text, K::Dictionary}, "updateStyle", 3, "callUpdateStyle...%@, %@, %@"},
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), a[2]) : 0);
        });
}

void VLJSCoreBridge::registerCallAddEvent(VLCallEventHandler handler) {
    using K = ArgumentKind;
    // Arguments beyond the listed kinds are not read.
    installGlobal({"callAddEvent", {K::Text, K::Text, K::Text}, "addEvent", 3, "callAddEvent...%@, %@, %@"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), textAt(a, 2)) : 0);
                  });
}

void VLJSCoreBridge::registerCallRemoveEvent(VLCallEventHandler handler) {
    using K = ArgumentKind;
    installGlobal({"callRemoveEvent", {K::Text, K::Text, K::Text}, "removeEvent", 3, "callRemoveEvent...%@, %@, %@"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), textAt(a, 2)) : 0);
                  });
}

void VLJSCoreBridge::registerCallCreateFinish(VLCallFinishHandler handler) {
    // installGlobal recognises the plug-in method "createFinish" by this text and then does the
    // page's finish bookkeeping, so the name has to be the same in both places.
    installGlobal({"callCreateFinish", {ArgumentKind::Text}, "createFinish", 1, "callCreateFinish...%@"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0)) : 0);
                  });
}

void VLJSCoreBridge::registerCallRefreshFinish(VLCallFinishHandler handler) {
    // Without a plug-in form this reaches the handler for pages drawn by the plug-in as well.
    installGlobal({"callRefreshFinish", {ArgumentKind::Text}, nullptr, 0, "callRefreshFinish...%@"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0)) : 0);
                  });
}

void VLJSCoreBridge::registerCallUpdateFinish(VLCallFinishHandler handler) {
    installGlobal({"callUpdateFinish", {ArgumentKind::Text}, nullptr, 0, "callUpdateFinish...%@"},
                  [handler](JSContextRef context, const std::vector<platform::Value>& a) {
                      return int32Result(context, handler ? handler(textAt(a, 0)) : 0);
                  });
}

void VLJSCoreBridge::registerCallUpdateComponentData(VLCallUpdateComponentDataHandler handler) {
    using K = ArgumentKind;
    installGlobal(
        {"__updateComponentData", {K::Text, K::Text, K::JSONText}, nullptr, 0, "CallUpdateComponentData...%@, %@, %@"},
        [handler](JSContextRef context, const std::vector<platform::Value>& a) {
            // The object is converted first and then written as JSON. Missing data, or data that
            // JSONString cannot write, arrives as empty text.
            std::string json = a[2] ? VLUtility::JSONString(a[2]).value_or("") : std::string();
            return int32Result(context, handler ? handler(textAt(a, 0), textAt(a, 1), json) : 0);
        });
}

void VLJSCoreBridge::registerCallNativeModule(VLCallNativeModuleHandler handler) {
    registerCallNativeModule(std::move(handler), nullptr);
}

void VLJSCoreBridge::registerCallNativeModule(VLCallNativeModuleHandler handler, VLDirectNativeModuleHandler direct) {
    using K = ArgumentKind;
    // With a direct way the lists and dictionaries are made immutable at once: the call object the usual
    // way makes keeps immutable copies of them, and the direct way keeps none. The direct way takes no
    // options, so their members are read only when the call goes another way.
    GlobalSpec spec{"callNativeModule",
                    {K::Text, K::Text, K::Text, K::List, K::Dictionary},
                    nullptr,
                    0,
                    "callNativeModule...%@,%@,%@,%@",
                    static_cast<bool>(direct)};
    // The custom page bridge, the direct handler and the usual handler are tried in this order,
    // and the first that takes the call gives the result. readOptions has to run before a[4] is
    // used, since that place may still be empty.
    auto call = [handler, direct](JSContextRef context, const std::vector<platform::Value>& a,
                                  const std::function<void()>& readOptions) -> JSValueRef {
        const std::string& instanceId = textAt(a, 0);
        if (VLCustomPageBridgeInterface::isCustomPage(instanceId)) {
            readOptions();
            platform::Value returnValue;
            if (VLCustomPageBridgeInterface::shared()->forwardCallNativeModuleToCustomPage(
                    instanceId, textAt(a, 1), textAt(a, 2), a[3], a[4], &returnValue)) {
                return VLJSValueConvert::toJS(context, returnValue);
            }
        }
        if (direct) {
            VLDirectModuleResult result = direct(instanceId, textAt(a, 1), textAt(a, 2), a[3]);
            if (result.handled) {
                // returnType is a borrowed pointer, so a direct handler has to point it at text
                // that outlives its own return.
                return result.returnType != nullptr
                           ? VLJSValueConvert::valueWithReturnValue(*result.returnType, result.value, context)
                           : nullptr;
            }
        }
        readOptions();
        auto invocation = handler ? handler(instanceId, textAt(a, 1), textAt(a, 2), a[3], a[4]) : nullptr;
        return VLJSValueConvert::valueWithReturnValueFromInvocation(invocation, context);
    };
    // Without a direct handler nothing is gained by waiting: the options are converted with the
    // other arguments, and readOptions has nothing to do.
    if (!direct) {
        installGlobal(spec, [call](JSContextRef context, const std::vector<platform::Value>& a) {
            return call(context, a, [] {});
        });
        return;
    }
    // The place of the options among the kinds. Setting it is what lets a call taken by the direct
    // handler skip reading their members.
    spec.deferredAt = 4;
    // The plain body may be null, because installGlobal prefers the deferring one, and no element
    // is named for a JSON body.
    installGlobal(spec, nullptr, nullptr,
                  [call](JSContextRef context, std::vector<platform::Value>& a,
                         const std::function<void()>& readOptions) { return call(context, a, readOptions); });
}

void VLJSCoreBridge::registerCallNativeComponent(VLCallNativeComponentHandler handler) {
    using K = ArgumentKind;
    // The plug-in gets the first four arguments, without the options. Its method name is also
    // tested in installGlobal, where it makes the call answer undefined.
    installGlobal({"callNativeComponent",
                   {K::Text, K::Text, K::Text, K::List, K::Dictionary},
                   "callNativeComponent",
                   4,
                   "callNativeComponent...%@,%@,%@,%@"},
                  [handler](JSContextRef, const std::vector<platform::Value>& a) -> JSValueRef {
                      const std::string& instanceId = textAt(a, 0);
                      // A custom page's call ends with the forwarding; unlike callNativeModule
                      // there is no way back to the handler.
                      if (VLCustomPageBridgeInterface::isCustomPage(instanceId)) {
                          VLCustomPageBridgeInterface::shared()->forwardCallComponentToCustomPage(
                              instanceId, textAt(a, 1), textAt(a, 2), a[3], a[4]);
                      } else if (handler) {
                          handler(instanceId, textAt(a, 1), textAt(a, 2), a[3], a[4]);
                      }
                      return nullptr;
                  });
}

// Installs timers and animation frames. setTimeoutVell and setIntervalVell name the page they work
// for, so removeTimers can end them; setTimeout takes a bare function and belongs to no page. The
// wrapper must already be owned by a shared_ptr.
void VLJSCoreBridge::installTimerGlobals() {
    std::weak_ptr<VLJSCoreBridge> weak = weak_from_this();
    // Anything but a string or number reads as empty text, so an argument left out does not turn
    // into the text "undefined".
    auto text = [](JSContextRef context, size_t count, const JSValueRef arguments[], size_t i) {
        if (i >= count || !(JSValueIsString(context, arguments[i]) || JSValueIsNumber(context, arguments[i]))) {
            return std::string();
        }
        return VLJSValueConvert::stringOf(context, arguments[i]);
    };
    // Wraps a callback so that it can be kept and called after this script call has ended; null
    // when the argument is not a function.
    auto function = [](JSContextRef context, size_t count, const JSValueRef arguments[],
                       size_t i) -> std::shared_ptr<VLJSFunction> {
        if (i >= count || !JSValueIsObject(context, arguments[i])) {
            return nullptr;
        }
        JSObjectRef object = JSValueToObject(context, arguments[i], nullptr);
        return object != nullptr && JSObjectIsFunction(context, object)
                   ? std::make_shared<VLJSFunction>(context, object)
                   : nullptr;
    };
    installFunction("setTimeout",
                    [weak, function](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        auto self = weak.lock();
                        auto callback = function(context, count, arguments, 0);
                        if (!self || !callback) {
                            return nullptr;
                        }
                        double milliseconds = count > 1 ? JSValueToNumber(context, arguments[1], nullptr) : 0;
                        // 1500 gives 1.5 seconds; a delay of undefined converts to NaN and gives
                        // 0.
                        double seconds = std::isfinite(milliseconds) && milliseconds > 0 ? milliseconds / 1000.0 : 0;
                        // The scheduled call keeps the wrapper alive until it fires.
                        self->track(schedule(seconds, platform::RunLoop::kDefaultMode,
                                             [self, callback] {
                                                 // The wrapper may have lost its context through
                                                 // setJSContext while the timer was waiting.
                                                 if (self->context_) {
                                                     JSValueRef exception = nullptr;
                                                     callback->call(&exception);
                                                     self->noteException(exception);
                                                 }
                                             }),
                                    std::string(), std::string(), 0);
                        // Unlike setIntervalVell this gives the script no id.
                        return nullptr;
                    });
    installFunction("setTimeoutVell",
                    [weak, text](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        if (auto self = weak.lock()) {
                            self->triggerTimeout(text(context, count, arguments, 0), text(context, count, arguments, 1),
                                                 text(context, count, arguments, 2));
                        }
                        return nullptr;
                    });
    installFunction(
        "setIntervalVell",
        [weak, text, function](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
            auto self = weak.lock();
            if (!self) {
                return nullptr;
            }
            // An id is given even when the second argument is not a function; the first tick then
            // ends without a call and sets up no other.
            int64_t id =
                self->triggerInterval(text(context, count, arguments, 0), function(context, count, arguments, 1),
                                      text(context, count, arguments, 2));
            return JSValueMakeNumber(context, static_cast<double>(id));
        });
    installFunction("clearIntervalVell",
                    [weak, text](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        auto self = weak.lock();
                        if (self && count > 1) {
                            self->triggerClearInterval(text(context, count, arguments, 0),
                                                       integerOf(context, arguments[1]).value_or(0));
                        }
                        return nullptr;
                    });
    installFunction("clearTimeoutVell",
                    [weak, text](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        if (auto self = weak.lock()) {
                            self->triggerClearTimeout(text(context, count, arguments, 0));
                        }
                        return nullptr;
                    });
    // Animation frames: the callback gets the frame's time in milliseconds of the media clock.
    installFunction("requestAnimationFrame",
                    [weak, function](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        auto self = weak.lock();
                        auto callback = function(context, count, arguments, 0);
                        // Without a callback the script still gets a number, and nothing is
                        // queued.
                        if (!self || !callback) {
                            return JSValueMakeNumber(context, 0);
                        }
                        return JSValueMakeNumber(context,
                                                 static_cast<double>(self->requestAnimationFrame(std::move(callback))));
                    });
    installFunction("cancelAnimationFrame",
                    [weak](JSContextRef context, size_t count, const JSValueRef arguments[]) -> JSValueRef {
                        auto self = weak.lock();
                        if (self && count > 0) {
                            if (auto id = integerOf(context, arguments[0])) {
                                // An id that is unknown or whose callback has already run erases
                                // nothing.
                                self->frames_.erase(*id);
                            }
                        }
                        return nullptr;
                    });
}

// Queues a callback for the next frame and returns its id. Ids rise and the callbacks are kept in
// a map ordered by id, so they run in the order they were asked for. It must be called on the
// wrapper's own thread, since the current run loop is the one that will answer.
int64_t VLJSCoreBridge::requestAnimationFrame(std::shared_ptr<VLJSFunction> function) {
    const int64_t id = ++frameId_;
    frames_.emplace(id, std::move(function));
    // One request serves the callbacks queued until the frame comes: three calls in a row ask the
    // component thread once.
    if (!frameRequested_) {
        frameRequested_ = true;
        // The frame comes on the component thread and is answered on this wrapper's own thread, where the
        // wrapper is looked up: it must never be released elsewhere.
        std::weak_ptr<VLJSCoreBridge> weak = weak_from_this();
        // Held weakly, so a frame that comes after the thread's run loop has gone is simply
        // dropped.
        std::weak_ptr<platform::RunLoop> loop = platform::RunLoop::current();
        VLComponentThreadInterface::shared()->requestFrame([weak, loop](double timestamp) {
            if (auto target = loop.lock()) {
                target->perform(
                    [weak, timestamp] {
                        if (auto self = weak.lock()) {
                            self->runAnimationFrames(timestamp);
                        }
                    },
                    platform::RunLoop::kCommonModes);
            }
        });
    }
    return id;
}

void VLJSCoreBridge::runAnimationFrames(double timestamp) {
    // Lowered before the callbacks run. A callback that asks for the next frame would otherwise
    // find the flag set and request nothing, and the animation would stop after one frame.
    frameRequested_ = false;
    if (!context_) {
        frames_.clear();
        return;
    }
    // The frames asked for so far; those asked for by these callbacks wait for the next frame.
    std::map<int64_t, std::shared_ptr<VLJSFunction>> due;
    due.swap(frames_);
    for (const auto& [id, function] : due) {
        JSValueRef argument = JSValueMakeNumber(function->context(), timestamp * 1000.0);
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(function->context(), function->function(), nullptr, 1, &argument, &exception);
        // An exception is noted and the loop goes on, so one failing callback does not hold back
        // the others.
        noteException(exception);
    }
}

// Remembers a timer for nextScriptWorkDate. The reference is weak, so tracking does not keep a
// timer alive, and removing an entry does not stop one.
void VLJSCoreBridge::track(const std::shared_ptr<platform::Timer>& timer, const std::string& instanceId,
                           const std::string& callbackId, int64_t intervalId) {
    if (!timer) {
        return;
    }
    // Finished timers are swept out when the list reaches the threshold, which is then set to
    // twice what remains but at least 64. With 100 timers left the next sweep comes at 200, with
    // 10 left at 64, so the cost of a sweep is spread over many additions.
    if (tracked_.size() >= trackedPruneAt_) {
        std::erase_if(tracked_, [](const TrackedTimer& entry) {
            auto kept = entry.timer.lock();
            return !kept || !kept->isValid();
        });
        trackedPruneAt_ = std::max<size_t>(64, tracked_.size() * 2);
    }
    tracked_.push_back({timer, instanceId, callbackId, intervalId});
}

// Gives the earliest time at which script of this page or of the framework is due, or none. A
// cleared timer stays in the run loop until it fires and finds its id gone, so a valid timer alone
// proves nothing and the id is looked up as well.
std::optional<double> VLJSCoreBridge::nextScriptWorkDate(const std::string& instanceId) {
    std::optional<double> next;
    if (!frames_.empty()) {
        // Queued frames carry no page, so a waiting one counts as due now whichever instance is
        // asked about.
        next = platform::Clock::current()->mediaTime();
    }
    for (const auto& entry : tracked_) {
        auto timer = entry.timer.lock();
        if (!timer || !timer->isValid()) {
            continue;
        }
        bool live = false;
        // setTimeout tracks its timers with both ids empty. A page timeout with an empty callback
        // id is tracked as "-", which keeps it from being taken for one of these.
        if (entry.instanceId.empty() && entry.callbackId.empty()) {
            live = true; // the framework's own, of no page
        } else if (entry.instanceId != instanceId) {
            continue;
        } else if (entry.intervalId != 0) {
            auto list = intervaltimers_.find(instanceId);
            live = list != intervaltimers_.end() &&
                   std::find(list->second.begin(), list->second.end(), entry.intervalId) != list->second.end();
        } else {
            live = timers_.count(entry.callbackId) > 0;
        }
        if (live) {
            const double date = timer->fireDate();
            next = next ? std::min(*next, date) : date;
        }
    }
    return next;
}

// Marks the callback id as pending and schedules its firing. timers_ is what the firing checks,
// while callbacks_ lets removeTimers find the ids of a page. Setting an id that is already pending
// adds another firing but no second entry.
void VLJSCoreBridge::triggerTimeout(const std::string& instanceId, const std::string& callbackId,
                                    const std::string& delay) {
    if (timers_.insert(callbackId).second && !instanceId.empty() && !callbackId.empty()) {
        auto& list = callbacks_[instanceId];
        // clearTimeoutVell leaves the id in this list, so an id that is set again after a clear
        // would otherwise be listed twice.
        if (std::find(list.begin(), list.end(), callbackId) == list.end()) {
            list.push_back(callbackId);
        }
    }
    scheduleTimeoutFire(instanceId, callbackId, delay, secondsOf(delay));
}

// Holds the wrapper weakly, unlike setTimeout, so a pending page timeout does not keep it alive.
void VLJSCoreBridge::scheduleTimeoutFire(const std::string& instanceId, const std::string& callbackId,
                                         const std::string& delay, double seconds) {
    std::weak_ptr<VLJSCoreBridge> weak = weak_from_this();
    track(schedule(seconds, platform::RunLoop::kCommonModes,
                   [weak, instanceId, callbackId, delay] {
                       auto self = weak.lock();
                       // This test is how a timeout is cancelled: clearing erases the id, and the
                       // timer still fires but does nothing.
                       if (!self || callbackId.empty() || self->timers_.count(callbackId) == 0) {
                           return;
                       }
                       // The callback is called through the bridge by its id, and its data is the
                       // delay text exactly as the script gave it, not the seconds.
                       VLBridgeManagerInterface::shared()->callBack(instanceId, callbackId, platform::Value(delay),
                                                                    false);
                   }),
          instanceId, callbackId.empty() ? std::string("-") : callbackId, 0);
}

int64_t VLJSCoreBridge::triggerInterval(const std::string& instanceId, std::shared_ptr<VLJSFunction> function,
                                        const std::string& delay) {
    double seconds = secondsOf(delay);
    int64_t id = ++intervalTimerId_;
    // Entered before the first tick is set up, because a tick runs only while its id is in the
    // page's list.
    intervaltimers_[instanceId].push_back(id);
    scheduleIntervalTick(instanceId, std::move(function), delay, id, seconds);
    return id;
}

// Sets up a single tick, which sets up the next one after the callback has returned. The delay
// therefore counts from the end of one call: with a delay of 100 ms and a callback of 30 ms, calls
// start about 130 ms apart.
void VLJSCoreBridge::scheduleIntervalTick(const std::string& instanceId, std::shared_ptr<VLJSFunction> function,
                                          const std::string& delay, int64_t intervalId, double seconds) {
    std::weak_ptr<VLJSCoreBridge> weak = weak_from_this();
    auto timer =
        schedule(seconds, platform::RunLoop::kCommonModes, [weak, instanceId, function, delay, intervalId, seconds] {
            auto self = weak.lock();
            if (!self || !function || instanceId.empty() || !self->context_) {
                return;
            }
            auto it = self->intervaltimers_.find(instanceId);
            // A cleared interval or a removed page ends the chain here, since nothing further is
            // scheduled.
            if (it == self->intervaltimers_.end() ||
                std::find(it->second.begin(), it->second.end(), intervalId) == it->second.end()) {
                return;
            }
            JSValueRef exception = nullptr;
            function->call(&exception);
            self->noteException(exception);
            // Reached after a callback that raised as well, so the interval goes on. If the
            // callback cleared its own interval, the new timer finds the id gone and stops.
            self->scheduleIntervalTick(instanceId, function, delay, intervalId, seconds);
        });
    // Without a function or a page the tick does nothing, so it is left out of what
    // nextScriptWorkDate reports as script work.
    if (function && !instanceId.empty()) {
        track(timer, instanceId, std::string(), intervalId);
    }
}

void VLJSCoreBridge::triggerClearInterval(const std::string& instanceId, int64_t intervalId) {
    auto it = intervaltimers_.find(instanceId);
    if (it != intervaltimers_.end()) {
        // The timer in the run loop is not stopped; its tick finds the number missing and ends. An
        // unknown number leaves the list as it is.
        it->second.erase(std::remove(it->second.begin(), it->second.end(), intervalId), it->second.end());
    }
}

void VLJSCoreBridge::triggerClearTimeout(const std::string& callbackId) {
    // The id is enough and no page is needed. Its firing then finds nothing pending, and a later
    // removeTimers erases it again without effect.
    timers_.erase(callbackId);
}

// Ends the timeouts and intervals of one page by forgetting their ids, so timers still in the run
// loop fire without calling script. Animation frames and setTimeout calls are not kept by page and
// go on.
void VLJSCoreBridge::removeTimers(const std::string& instanceId) {
    auto it = callbacks_.find(instanceId);
    if (it != callbacks_.end()) {
        for (const auto& callbackId : it->second) {
            timers_.erase(callbackId);
        }
    }
    intervaltimers_.erase(instanceId);
}
