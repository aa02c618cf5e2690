/*
 * Drives the script side of pages: opens and closes them, sends native calls into script and
 * routes script calls to modules, components and renderers. Until the framework script has run,
 * calls and services are queued; executeJsFramework() then sets a flag and replays them. Calls for
 * a page collect in its send queue, which sendQueueLoop() empties in the order of the instance
 * stack. The mutex covers only that stack and those queues, so the remaining state relies on its
 * callers sharing one thread. Rendering work is posted to the component thread, except for custom
 * pages, which are served at once.
 */
#include "engine/runtime/bridge/VLBridgeContext.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSFrameworkLoadProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/module/VLBoundModuleMethods.h"
#include "engine/runtime/module/VLCallJSMethod.h"
#include "engine/runtime/module/VLComponentMethod.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLComponents.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

constexpr const char* kErrorDomain = "VLErrorDomain";
constexpr const char* kCallInfoName = "vlExtFuncInfo";
// The call-info record of a page's batch made in script: the object callInfoRecord's JSON text reads as
// (the same members in the same order, plain and writable), from the page id's script string.
constexpr const char* kCallInfoMaker =
    "function (instanceId) { return { func: 'callJS', arg: 'tasks', instanceId: instanceId }; }";
// Counted in UTF-16 units, not bytes. A bundle is searched for its type only within this much of
// its text.
constexpr size_t kBundleHeadUnits = 100;

// Owns one script string: the create call hands over a reference that has to be released exactly
// once, which is why copying is forbidden.
struct ScriptString {
    explicit ScriptString(const std::string& text) : string(JSStringCreateWithUTF8CString(text.c_str())) {}
    ~ScriptString() { JSStringRelease(string); }
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    JSStringRef string;
};

// The call-info record of a page's batch of tasks.
platform::Value callInfoRecord(const std::string& instanceId) {
    return platform::Value::dictionary({{"func", "callJS"}, {"arg", "tasks"}, {"instanceId", instanceId}});
}

// Every call of a page makes the same record: its JSON text is kept by the thread for the page last named,
// and each call reads a fresh object from it, the object the one-read conversion makes of the record.
// None for a name the JSON reader would not give back the same.
JSStringRef keptCallInfoText(const std::string& instanceId) {
    struct KeptText {
        std::string instanceId;
        JSStringRef text = nullptr;
    };
    // Never freed: the text may be released only while the engine is there.
    thread_local KeptText* kept = new KeptText;
    if (kept->text == nullptr || kept->instanceId != instanceId) {
        if (kept->text != nullptr) {
            JSStringRelease(kept->text);
            // Cleared before the conversion below, so that a failure there does not leave a
            // released string behind for the next call to use.
            kept->text = nullptr;
        }
        std::string json;
        // A null answer makes CallInfoScope build the record member by member instead.
        if (!VLJSValueConvert::plainJSONText(callInfoRecord(instanceId), json)) {
            return nullptr;
        }
        kept->instanceId = instanceId;
        kept->text = JSStringCreateWithUTF8CString(json.c_str());
    }
    return kept->text;
}

// Tests: answers made by the step-by-step way.
std::atomic<bool> gStepwiseCalls{false};

// Whether a page's bundle type is "quor", in any case, read without copies.
bool isQuor(const std::optional<std::string>& type) {
    static constexpr char kQuor[] = "quor";
    // sizeof counts the closing zero, so 5 - 1 = 4 characters are required: "Quor" and "QUOR"
    // pass, "quor2" does not.
    if (!type || type->size() != sizeof kQuor - 1) {
        return false;
    }
    for (size_t i = 0; i < type->size(); ++i) {
        if (std::tolower(static_cast<unsigned char>((*type)[i])) != kQuor[i]) {
            return false;
        }
    }
    return true;
}

std::string lowercased(std::string text) {
    // Each byte is taken as unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Turns a difference in seconds into milliseconds: from 2.0 to 2.25 gives 250.
double millisecondsSince(double start) {
    return (platform::Clock::current()->mediaTime() - start) * 1000.0;
}

// The own enumerable property names of a script object, in the engine's order.
std::vector<std::string> propertyNames(JSContextRef context, JSObjectRef object) {
    std::vector<std::string> names;
    // A null object gives an empty list, which instanceContextCompletion() relies on when script
    // returned no environment.
    if (object == nullptr) {
        return names;
    }
    // The copied array must be released at the end; the names read from it belong to it and are
    // not released one by one.
    JSPropertyNameArrayRef array = JSObjectCopyPropertyNames(context, object);
    size_t count = JSPropertyNameArrayGetCount(array);
    for (size_t i = 0; i < count; ++i) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(array, i);
        // The buffer is sized for the worst case. The count written includes the closing zero,
        // hence the minus one: "Vue" writes 4 bytes and the text is cut to 3.
        std::string text(JSStringGetMaximumUTF8CStringSize(name), '\0');
        text.resize(JSStringGetUTF8CString(name, text.data(), text.size()) - 1);
        names.push_back(std::move(text));
    }
    JSPropertyNameArrayRelease(array);
    return names;
}

// The prototype of the context's global object as its scripts see it. The C API's own read answers the
// bare global object's, which a global class without an automatic prototype leaves null although
// scripts see the context's Object.prototype.
JSValueRef globalPrototype(JSGlobalContextRef context) {
    ScriptString source("Object.getPrototypeOf(globalThis)");
    JSValueRef prototype = JSEvaluateScript(context, source.string, nullptr, nullptr, 1, nullptr);
    // The evaluation gives a null pointer if the script throws; a script null takes its place, so
    // the caller has a value to set as the prototype.
    return prototype != nullptr ? prototype : JSValueMakeNull(context);
}

platform::Value namesValue(const std::vector<std::string>& names) {
    std::vector<platform::Value> members(names.begin(), names.end());
    return platform::Value::array(std::move(members));
}

// A page whose render plug-in is gone (or that has neither plug-in nor script route) fails with -9505.
void failWithoutRenderHandler(const std::shared_ptr<VLSDKInstance>& instance) {
    if (!instance) {
        return;
    }
    // A page whose component manager is missing or no longer valid has nobody to receive the
    // error, so nothing is sent. Otherwise the posted block holds the manager itself, which keeps
    // it alive until the error has been delivered.
    auto manager = instance->componentManager();
    if (!manager || !manager->isValid()) {
        return;
    }
    platform::Error error(kErrorDomain, -9505,
                          platform::Value::dictionary({{"message", "No data render handler found!"}}));
    VLPerformBlockOnComponentThread([manager, error] { manager->renderFailed(error); });
}

// The point tells the monitor which step failed: 0 is passed for the framework script and 4 for a
// service. An empty message is replaced, so the error has some description.
void reportScriptFailure(int point, const std::string& message) {
    platform::Error error =
        platform::Error::withDescription(kErrorDomain, -1003, message.empty() ? std::string("No message") : message);
    VLMonitor::monitoringPointDidFailWithError(point, error, std::nullopt);
}

// The bundle-type patterns, compiled once for the process.
const std::shared_ptr<platform::RegularExpression>& vuePattern() {
    // Any run of white space may stand between the two words, and letter case does not matter, so
    // "USE  vell:vue" matches as well.
    static const std::shared_ptr<platform::RegularExpression> pattern =
        platform::RegularExpression::create("(use)(\\s+)(vell:vue)", platform::RegularExpression::CaseInsensitive);
    return pattern;
}

const std::shared_ptr<platform::RegularExpression>& quorPattern() {
    static const std::shared_ptr<platform::RegularExpression> pattern =
        platform::RegularExpression::create("(use)(\\s+)(vell:quor)", platform::RegularExpression::CaseInsensitive);
    return pattern;
}

std::optional<std::string> matchedText(const std::shared_ptr<platform::RegularExpression>& pattern,
                                       const std::string& head) {
    // A null pattern counts as no match.
    if (!pattern) {
        return std::nullopt;
    }
    auto match = pattern->firstMatch(head);
    if (!match) {
        return std::nullopt;
    }
    return platform::substringWithRange(head, match->range());
}

bool startsWith(const std::string& text, const char* prefix) {
    // With a start position of 0, rfind can match only at the beginning, so the rest of the text
    // is not searched.
    return text.rfind(prefix, 0) == 0;
}

// Whether a bundle's head may hold a "use vell:..." mark. Both marks take "vell:" in some case; in ASCII
// text only ASCII letters match those, so a head of ASCII without it holds neither, and the patterns (a
// costly match each) are only run for heads that have it or that hold other characters.
bool mayHoldFrameworkMark(const std::string& head) {
    static constexpr std::string_view kMark = "vell:";
    for (unsigned char c : head) {
        if (c >= 0x80) {
            return true;
        }
    }
    if (head.size() < kMark.size()) {
        return false;
    }
    // The last start tried is the size minus 5: a head of 8 bytes is tried at 0 to 3, so head[at +
    // i] stays inside the text.
    for (size_t at = 0; at + kMark.size() <= head.size(); ++at) {
        size_t i = 0;
        while (i < kMark.size() && std::tolower(static_cast<unsigned char>(head[at + i])) == kMark[i]) {
            ++i;
        }
        if (i == kMark.size()) {
            return true;
        }
    }
    return false;
}

// Element operations run where the page lives: a custom-render-target page at once on the bridge thread,
// any other page in posting order on the component thread.
template <typename CustomCall, typename CoreCall>
int64_t elementCall(const std::string& instanceId, CustomCall custom, CoreCall core) {
    // The custom callable runs before this function returns and may capture its arguments by
    // reference. The core callable may run much later on another thread, so it must own copies of
    // all it uses; swapping the capture styles would leave dangling references.
    if (VLCustomPageBridgeInterface::isCustomPage(instanceId)) {
        custom(*VLCustomPageBridgeInterface::shared());
    } else {
        VLPerformBlockOnComponentThread([core] { core(*VLCoreBridgeInterface::shared()); });
    }
    // Answered before posted work has necessarily run, so 0 says nothing about how the operation
    // went.
    return 0;
}

// The general route of a module call: finds the page, merges Quor options, wraps everything in a
// call object and then lets an intercept take it, invokes it or keeps it for a prerendered page. A
// null answer means there is no invocation to read a result from, which covers an unknown page, an
// intercepted call and a stored one.
std::shared_ptr<VLInvocation> moduleCall(const std::string& instanceId, const std::string& moduleName,
                                         const std::string& methodName, const platform::Value& arguments,
                                         const platform::Value& options) {
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        VL_LOG_INFO("instance not found for callNativeModule:%@.%@, maybe already destroyed", moduleName, methodName);
        return nullptr;
    }
    // The global hands over containers it has just made for this call; only a Quor page's option merge
    // needs copies to change.
    platform::Value mergedOptions = options.isDictionary() ? options : platform::Value::dictionary();
    platform::Value args = arguments.isArray() ? arguments : platform::Value::array({});
    if (lowercased(instance->bundleType().value_or("")) == "quor") {
        // The copies keep the merge and the removal below from changing the containers the caller
        // passed in.
        mergedOptions = mergedOptions.mutableCopy();
        args = args.mutableCopy();
        platform::Value last;
        for (const auto& argument : args.asArray()->allObjects()) {
            platform::Value extra = argument["__vell_options__"];
            if (argument.isDictionary() && extra.isDictionary()) {
                // Later values win: if options hold a = 1 and two arguments carry a = 2 and a = 3,
                // the merged value is 3.
                for (const auto& [key, value] : extra.asDictionary()->allEntries()) {
                    mergedOptions.asDictionary()->setObject(value, key);
                }
                last = argument;
            }
        }
        // Options are gathered from every argument that carries them, but only the last carrier is
        // given to removeObject(). Removal waits until the walk is over.
        if (last) {
            args.asArray()->removeObject(last);
        }
    }
    // The call object keeps an immutable copy of the arguments; the intercept is handed that copy.
    auto method =
        std::make_shared<VLModuleMethod>(moduleName, methodName, args, mergedOptions.deepImmutableCopy(), instance);
    // A page being prerendered still runs its "dom" calls. Its calls to other modules are handed
    // to the prerender manager below, and the script gets null at once.
    if (moduleName == "dom" || !instance->needPrerender()) {
        // True means the intercept has taken the call over, so the method itself must not run as
        // well.
        if (instance->moduleInterceptWithModuleName(moduleName, methodName, method->arguments(), method->options())) {
            return nullptr;
        }
        return method->invoke();
    }
    auto url = instance->scriptURL();
    // The page's script URL is the key the call is stored under; a page without one uses an empty
    // text.
    VLPrerenderManagerInterface::shared()->storePrerenderModuleTasks(method, url ? url->absoluteString() : "");
    return nullptr;
}

// A module call made without a call object: for a page that neither validates its calls, intercepts a
// module, queues calls for a prerender nor merges Quor options, while the interaction log is off, a
// registered method is called with the same arguments, report and thread that the call object would
// give it. Anything else (failures and their reports too) goes the usual way.
VLDirectModuleResult directModuleCall(VLBoundModuleMethods& bound, const std::string& instanceId,
                                      const std::string& moduleName, const std::string& methodName,
                                      const platform::Value& arguments) {
    // An empty result means the call was not handled here and must take the route through
    // moduleCall(). This and the checks below are the conditions under which the short route would
    // behave differently.
    if (VLAnalyzerCenter::isInteractionLogOpen()) {
        return {};
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance || instance->needValidate() || instance->hasModuleIntercepts() ||
        (moduleName != "dom" && instance->needPrerender()) || isQuor(instance->bundleType())) {
        return {};
    }
    const VLBoundModuleMethods::Bound* target = bound.find(moduleName, methodName);
    if (target == nullptr) {
        return {};
    }
    auto module = instance->moduleForClass(target->clazz);
    if (!module) {
        return {};
    }
    // The arguments are the global's immutable array, which the call object would have copied.
    const platform::Value args = arguments.isArray() ? arguments : platform::Value::array({});
    const std::string pageId = instance->instanceId();
    // The call is committed from here on. All the ways back to the general route lie above this
    // line, because leaving after the report would let that route report the same call again.
    VLModuleMethod::commitModuleInvoke(instance, moduleName, methodName);
    std::vector<platform::Value> converted =
        VLBridgeMethod::argumentsForEntry(*target->entry, args, methodName, pageId);
    // An asynchronous method has nothing to hand back: the invocation is dispatched and the result
    // is marked handled, with a null return type.
    if (!target->isSync) {
        auto invocation = std::make_shared<VLInvocation>(module, target->clazz, *target->entry, std::move(converted));
        VLModuleMethod::dispatchInvocation(invocation, module, pageId, moduleName, methodName);
        return {true, nullptr, {}};
    }
    // The return type is a pointer into the method's entry, not a copy, so the entry must outlive
    // the use of the result. If the invoker answers false, the type is still given and the value
    // stays empty.
    VLDirectModuleResult result{true, &target->entry->returnType, {}};
    platform::Value value;
    if (target->entry->invoker(*module, converted, value)) {
        result.value = std::move(value);
    }
    VLModuleMethod::logCallEnd(pageId, moduleName, methodName);
    return result;
}

void updateComponentData(const std::string& instanceId, const std::string& componentId, const std::string& json) {
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        return;
    }
    if (auto plugin = instance->renderPlugin()) {
        // The page is held weakly, so queued work does not keep a closed page alive. The plug-in
        // is held strongly and still receives the update when the page has gone; only the timing
        // is skipped then.
        std::weak_ptr<VLSDKInstance> weak = instance;
        VLPerformBlockOnComponentThread([weak, plugin, instanceId, componentId, json] {
            auto page = weak.lock();
            int64_t start = VLUtility::getUnixFixTimeMillis();
            if (page) {
                page->apmInstance()->addUpdateComponentDataTimestamp(start);
            }
            plugin->updateInstance(instanceId, componentId, json);
            if (page) {
                page->apmInstance()->addUpdateComponentDataTime(VLUtility::getUnixFixTimeMillis() - start);
            }
        });
        return;
    }
    // Reached by a known page without a render plug-in; an unknown page has already returned
    // above.
    failWithoutRenderHandler(instance);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation and the script bridge.

std::shared_ptr<VLBridgeContext> VLBridgeContext::create() {
    // Shared ownership is required: the handlers and the page-creation completion use
    // weak_from_this(), which gives an empty pointer for an object that no shared_ptr owns.
    return std::make_shared<VLBridgeContext>(Key());
}

VLBridgeContext::VLBridgeContext(Key) {}

VLBridgeContext::~VLBridgeContext() = default;

std::shared_ptr<VLBridgeProtocol> VLBridgeContext::jsBridge() {
    // The debugging plug-in's script bridge ("VLDebugger") is not part of this engine, so the wanted kind is
    // always the JavaScriptCore bridge and the dev-tool switch changes nothing here.
    debugJS_ = false;
    if (jsBridge_) {
        return jsBridge_;
    }
    // Set before the bridge is created, so the hook is in place for any context the new bridge
    // makes.
    VLJSCoreBridge::setContextEnvironmentHook(
        [](VLJSCoreBridge&, JSGlobalContextRef context) { VLBridgeContext::mountContextEnvironment(context); });
    auto bridge = VLJSCoreBridge::create();
    jsBridge_ = bridge;
    installHandlers(*bridge);
    return jsBridge_;
}

// Connects the script-facing calls to native code. Only callNative needs this object, and it holds
// it weakly: the context owns the bridge and the bridge keeps the handler, so a strong pointer
// would form a cycle that frees neither. Once the context is gone that handler answers 0. The
// others reach their targets through static look-ups or a table they hold themselves.
void VLBridgeContext::installHandlers(VLBridgeProtocol& bridge) {
    std::weak_ptr<VLBridgeContext> weak = weak_from_this();
    bridge.registerCallNative(
        [weak](const std::string& instanceId, const platform::Value& tasks, const std::string& callbackId) -> int64_t {
            auto self = weak.lock();
            return self ? self->invokeNative(instanceId, tasks, callbackId) : 0;
        });
    bridge.registerCallUpdateComponentData(
        [](const std::string& instanceId, const std::string& componentId, const std::string& json) -> int64_t {
            updateComponentData(instanceId, componentId, json);
            return 0;
        });
    VLCallAddElementHandler addElement = [](const std::string& id, const std::string& parentRef,
                                            const platform::Value& element, int64_t index) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callAddElement(id, parentRef, element, index); },
            [id, parentRef, element, index](VLCoreBridgeInterface& b) {
                b.callAddElement(id, parentRef, element, index);
            });
    };
    VLCallCreateBodyHandler createBody = [](const std::string& id, const platform::Value& body) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callCreateBody(id, body); },
            [id, body](VLCoreBridgeInterface& b) { b.callCreateBody(id, body); });
    };
    // Only the JavaScriptCore bridge takes a second handler for JSON text; any other bridge gets
    // just the form with parsed values.
    if (auto* core = dynamic_cast<VLJSCoreBridge*>(&bridge)) {
        // The framework's created subtrees come as JSON text (never for custom pages): read where the page lives.
        core->registerCallAddElement(
            addElement,
            [](const std::string& id, const std::string& parentRef, std::string json, int64_t index) -> int64_t {
                VLPerformBlockOnComponentThread([id, parentRef, json = std::move(json), index] {
                    VLCoreBridgeInterface::shared()->callAddElementJSON(id, parentRef, json, index);
                });
                return 0;
            });
        core->registerCallCreateBody(createBody, [](const std::string& id, std::string json) -> int64_t {
            VLPerformBlockOnComponentThread(
                [id, json = std::move(json)] { VLCoreBridgeInterface::shared()->callCreateBodyJSON(id, json); });
            return 0;
        });
    } else {
        bridge.registerCallAddElement(addElement);
        bridge.registerCallCreateBody(createBody);
    }
    bridge.registerCallRemoveElement([](const std::string& id, const std::string& ref) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callRemoveElement(id, ref); },
            [id, ref](VLCoreBridgeInterface& b) { b.callRemoveElement(id, ref); });
    });
    bridge.registerCallMoveElement([](const std::string& id, const std::string& ref, const std::string& parentRef,
                                      int64_t index) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callMoveElement(id, ref, parentRef, index); },
            [id, ref, parentRef, index](VLCoreBridgeInterface& b) { b.callMoveElement(id, ref, parentRef, index); });
    });
    bridge.registerCallUpdateAttrs([](const std::string& id, const std::string& ref, const platform::Value& values) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callUpdateAttrs(id, ref, values); },
            [id, ref, values](VLCoreBridgeInterface& b) { b.callUpdateAttrs(id, ref, values); });
    });
    bridge.registerCallUpdateStyle([](const std::string& id, const std::string& ref, const platform::Value& values) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callUpdateStyle(id, ref, values); },
            [id, ref, values](VLCoreBridgeInterface& b) { b.callUpdateStyle(id, ref, values); });
    });
    bridge.registerCallAddEvent([](const std::string& id, const std::string& ref, const std::string& event) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callAddEvent(id, ref, event); },
            [id, ref, event](VLCoreBridgeInterface& b) { b.callAddEvent(id, ref, event); });
    });
    bridge.registerCallRemoveEvent([](const std::string& id, const std::string& ref, const std::string& event) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callRemoveEvent(id, ref, event); },
            [id, ref, event](VLCoreBridgeInterface& b) { b.callRemoveEvent(id, ref, event); });
    });
    bridge.registerCallCreateFinish([](const std::string& id) {
        // Marked on the calling thread, ahead of the element work that may still wait on the
        // component thread. The stage therefore tells when the script finished creating, not when
        // the native side caught up.
        if (auto instance = VLSDKManager::instanceForID(id)) {
            instance->apmInstance()->onStage(KEY_PAGE_STAGES_CREATE_FINISH);
        }
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callCreateFinish(id); },
            [id](VLCoreBridgeInterface& b) { b.callCreateFinish(id); });
    });
    bridge.registerCallRefreshFinish([](const std::string& id) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callRefreshFinish(id); },
            [id](VLCoreBridgeInterface& b) { b.callRefreshFinish(id); });
    });
    bridge.registerCallUpdateFinish([](const std::string& id) {
        return elementCall(
            id, [&](VLCustomPageBridgeInterface& b) { b.callUpdateFinish(id); },
            [id](VLCoreBridgeInterface& b) { b.callUpdateFinish(id); });
    });
    if (auto* core = dynamic_cast<VLJSCoreBridge*>(&bridge)) {
        // One table for all calls through this bridge. The handler holds it by shared pointer, so
        // copies of the handler use the same one.
        auto bound = std::make_shared<VLBoundModuleMethods>();
        core->registerCallNativeModule(
            &moduleCall, [bound](const std::string& instanceId, const std::string& moduleName,
                                 const std::string& methodName, const platform::Value& arguments) {
                return directModuleCall(*bound, instanceId, moduleName, methodName, arguments);
            });
    } else {
        bridge.registerCallNativeModule(&moduleCall);
    }
    bridge.registerCallNativeComponent([](const std::string& id, const std::string& ref, const std::string& methodName,
                                          const platform::Value& arguments, const platform::Value&) {
        VLComponentMethod method(ref, methodName, arguments, VLSDKManager::instanceForID(id));
        method.invoke();
    });
}

// While the scope lives, the global vlExtFuncInfo describes the page's batch; the destructor puts
// the earlier value back, so nested scopes unwind to the outer record. An empty page id leaves the
// scope idle.
VLBridgeContext::CallInfoScope::CallInfoScope(VLBridgeContext& owner, const std::string& instanceId) {
    if (instanceId.empty()) {
        return;
    }
    // Kept as a member so that the bridge, and with it the context, is still there when the
    // destructor writes the old value back.
    bridge_ = owner.jsBridge();
    context_ = bridge_ ? bridge_->javaScriptContext() : nullptr;
    if (context_ == nullptr) {
        return;
    }
    // The name's script string is kept by the thread: made once, not per call.
    // The context's global object stays the same for its life: asked once for the scope's three uses.
    global_ = JSContextGetGlobalObject(context_);
    previous_ = JSObjectGetProperty(context_, global_, VLJSValueConvert::scriptString(kCallInfoName), nullptr);
    // Once overwritten, the old value can no longer be reached from the global object, so it is
    // protected from collection until it is restored.
    JSValueProtect(context_, previous_);
    JSStringRef text = keptCallInfoText(instanceId);
    JSValueRef made = text != nullptr ? JSValueMakeFromJSONString(context_, text) : nullptr;
    if (made == nullptr) {
        // A name the JSON reader would not give back the same: made member by member.
        owner.setCallInfo(bridge_, callInfoRecord(instanceId));
        return;
    }
    JSObjectSetProperty(context_, global_, VLJSValueConvert::scriptString(kCallInfoName), made,
                        kJSPropertyAttributeNone, nullptr);
}

VLBridgeContext::CallInfoScope::~CallInfoScope() {
    // Without these the constructor stopped early and changed nothing, so there is nothing to
    // restore.
    if (context_ == nullptr || previous_ == nullptr) {
        return;
    }
    // Written back before the protection ends, so that the value is never without a holder.
    JSObjectSetProperty(context_, global_, VLJSValueConvert::scriptString(kCallInfoName), previous_,
                        kJSPropertyAttributeNone, nullptr);
    JSValueUnprotect(context_, previous_);
}

// Writes to the context of the bridge it is given, which may be the main one or a page's own.
// Callers set a record before running script and pass an empty value afterwards, which sets the
// property to undefined rather than deleting it.
void VLBridgeContext::setCallInfo(const std::shared_ptr<VLBridgeProtocol>& bridge, const platform::Value& record) {
    JSGlobalContextRef context = bridge ? bridge->javaScriptContext() : nullptr;
    if (context == nullptr) {
        return;
    }
    JSValueRef value = record ? VLJSValueConvert::toJSInOneRead(context, record) : JSValueMakeUndefined(context);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), VLJSValueConvert::scriptString(kCallInfoName),
                        value, kJSPropertyAttributeNone, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// The instance stack and the send queues.

void VLBridgeContext::pushInstance(const std::string& instanceId, const platform::Value& options) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A page already on the stack keeps its place, whatever the new options say.
    if (std::find(insStack_.begin(), insStack_.end(), instanceId) != insStack_.end()) {
        return;
    }
    // The front is served first. With the stack B, A, a new page C normally gives C, B, A; with
    // RENDER_IN_ORDER it gives B, A, C and waits behind the others.
    if (options["RENDER_IN_ORDER"].boolValue()) {
        insStack_.push_back(instanceId);
    } else {
        insStack_.insert(insStack_.begin(), instanceId);
    }
}

std::shared_ptr<VLSDKInstance> VLBridgeContext::topInstance() {
    std::string first;
    {
        // Only the id is read under the lock. The manager is asked after its release, so the mutex
        // is not held during a call into another class.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (insStack_.empty()) {
            return nullptr;
        }
        first = insStack_.front();
    }
    return VLSDKManager::instanceForID(first);
}

std::vector<std::string> VLBridgeContext::insStack() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return insStack_;
}

void VLBridgeContext::executeJsMethod(const std::shared_ptr<VLCallJSMethod>& method) {
    if (!method) {
        return;
    }
    // The page is taken from the call itself; when it no longer exists, the call is logged and
    // dropped.
    auto instance = method->instance();
    if (!instance) {
        VL_LOG_ERROR("Instance doesn't exist!");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto queue = sendQueue_.find(instance->instanceId());
        // The queue exists from the page's creation until destroyInstance() erases it. A call
        // outside that span is dropped instead of creating a queue that nobody would remove.
        if (queue == sendQueue_.end()) {
            VL_LOG_INFO("No send queue for instance:%@, may it has been destroyed so method:%@ is ignored",
                        instance->instanceId(), method->methodName());
            return;
        }
        queue->second.push_back(method);
    }
    // Runs after the lock is released, so other threads can go on queueing while script executes.
    // If a drain is already running this returns at once, and that drain picks the call up.
    sendQueueLoop();
}

void VLBridgeContext::sendQueueLoop() {
    // Each turn serves the highest page on the stack with pending calls, all of them in one script call.
    // Calls queued while a batch runs in script (its native calls answering at once) wait for the running
    // drain's next turn rather than re-entering the script from inside that batch.
    if (draining_) {
        return;
    }
    draining_ = true;
    // Lowering the flag in a destructor covers every way out, an exception included; a flag left
    // up would make all later drains return at once.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{draining_};
    for (;;) {
        std::string instanceId;
        std::vector<platform::Value> tasks;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            // The scan starts at the front on each turn, so a call queued meanwhile for a higher
            // page goes ahead of waiting calls of lower pages.
            for (const auto& id : insStack_) {
                auto queue = sendQueue_.find(id);
                // A page is pushed on the stack before its queue is made, so a missing queue is
                // normal here.
                if (queue == sendQueue_.end() || queue->second.empty()) {
                    continue;
                }
                // Turned into tasks and cleared under one lock: a call arriving later lands in the
                // emptied queue and forms the next batch, neither lost nor sent twice. Three
                // pending calls become one array of three tasks.
                for (const auto& call : queue->second) {
                    tasks.push_back(call->callJSTask());
                }
                queue->second.clear();
                instanceId = id;
                break;
            }
        }
        // No page on the stack had anything pending, which is what ends the loop.
        if (instanceId.empty()) {
            return;
        }
        double start = platform::Clock::current()->mediaTime();
        auto instance = VLSDKManager::instanceForID(instanceId);
        platform::Value batch = platform::Value::array(std::move(tasks));
        // A page with a bundle type has its own context and receives the batch there, under a
        // different function name. The other pages share the main context, where callJS is told
        // the page by its id.
        if (instance && instance->bundleType()) {
            callJSMethod("__VELL_CALL_JAVASCRIPT__", platform::Value::array({platform::Value(instanceId), batch}),
                         instance->instanceJavaScriptContext(), nullptr);
        } else if (!callJSUnderCallInfo(instanceId, batch)) {
            // The slower form, for when the one-step call is not possible: the record is set, the
            // call made, and the earlier record restored at the end of this block.
            CallInfoScope record(*this, instanceId);
            callJSMethod("callJS", platform::Value::array({platform::Value(instanceId), batch}));
        }
        // The batch has been sent either way; only a page that is still known has counters to
        // update.
        if (instance) {
            double elapsed = millisecondsSince(start);
            auto performance = instance->performance();
            performance->setCallJsNum(performance->callJsNum() + 1);
            performance->setCallJsTime(performance->callJsTime() + elapsed);
            // These two figures stop growing once isFSEnd() answers true, while the totals above
            // count every batch.
            if (!instance->apmInstance()->isFSEnd()) {
                instance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_CALL_JS_NUM, 1);
                instance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_CALL_JS_TIME, elapsed);
            }
        }
    }
}

bool VLBridgeContext::callJSUnderCallInfo(const std::string& instanceId, const platform::Value& tasks) {
    // False sends the caller to the step-by-step form. Before the framework has loaded that form
    // is required, because callJSMethod() can queue the batch and this direct call cannot.
    if (!frameworkLoadFinished_ || gStepwiseCalls.load(std::memory_order_relaxed)) {
        return false;
    }
    auto bridge = jsBridge();
    auto* core = dynamic_cast<VLJSCoreBridge*>(bridge.get());
    // The record's name and maker function go along with the call, so no CallInfoScope is needed
    // around it.
    return core != nullptr && core->callJSMethodUnderRecord("callJS", instanceId, tasks, kCallInfoName, kCallInfoMaker);
}

void VLBridgeContext::setStepwiseCallsForTesting(bool stepwise) {
    gStepwiseCalls = stepwise;
}

// Calls into script at once and returns its value, passing by both the send queue and the
// framework-loaded check. It can therefore overtake calls still queued for the same page. If the
// page is gone, the id is empty and the scope sets no record.
JSValueRef VLBridgeContext::excuteJSMethodWithResult(const std::shared_ptr<VLCallJSMethod>& method) {
    if (!method) {
        return nullptr;
    }
    auto instance = method->instance();
    std::string instanceId = instance ? instance->instanceId() : std::string();
    CallInfoScope record(*this, instanceId);
    return jsBridge()->callJSMethod("callJS", platform::Value::array({platform::Value(instanceId),
                                                                      platform::Value::array({method->callJSTask()})}));
}

// ---------------------------------------------------------------------------------------------------------
// Calls, the framework and its queues.

void VLBridgeContext::callJSMethod(const std::string& method, const platform::Value& args) {
    // The function to call comes with the framework script, so until that has run the call is
    // stored; executeJsFramework() replays stored calls in the order they came.
    if (!frameworkLoadFinished_) {
        methodQueue_.push_back({method, args, nullptr, nullptr});
        return;
    }
    jsBridge()->callJSMethod(method, args);
}

void VLBridgeContext::callJSMethod(const std::string& method, const platform::Value& args,
                                   const std::shared_ptr<VLBridgeProtocol>& onContext, VLJSValueCompletion completion) {
    if (!frameworkLoadFinished_) {
        // The aimed context is kept with the call, so a page's batch queued here reaches that page's own
        // context at replay rather than the main one, where its function does not exist.
        methodQueue_.push_back({method, args, std::move(completion), onContext});
        return;
    }
    // A null context stands for the main bridge.
    auto target = onContext ? onContext : jsBridge();
    VL_LOG_DEBUG("Calling JS... method:%@, args:%@", method, args);
    JSValueRef value = target->callJSMethod(method, args);
    // The completion receives a raw engine value, so it is only called for the JavaScriptCore
    // bridge. It runs before this method returns, and must accept a null value for a script call
    // that failed.
    if (completion && dynamic_cast<VLJSCoreBridge*>(target.get()) != nullptr) {
        completion(target->javaScriptContext(), value);
    }
}

// Runs the framework script and, if it succeeds, releases everything held back, in a fixed order:
// services first, then the version query, then the queued calls. Queued pages thus find the
// services already in place.
void VLBridgeContext::executeJsFramework(const std::string& script) {
    VLMonitor::performancePointWillStartWithInstance(2, nullptr);
    auto bridge = jsBridge();
    // The bridge may still carry an older exception, so only one that differs from this earlier
    // value counts as a failure of the script.
    JSValueRef before = bridge->exception();
    bridge->executeJSFramework(script);
    VLMonitor::performancePointDidEndWithInstance(2, nullptr);
    JSValueRef exception = bridge->exception();
    if (exception != nullptr && exception != before) {
        std::string message = VLLogFormat::format("[VL_KEY_EXCEPTION_SDK_INIT_JSFM_INIT_FAILED] %@",
                                                  VLJSValueConvert::stringOf(bridge->javaScriptContext(), exception));
        VLExceptionUtils::commitCriticalExceptionRT("VL_KEY_EXCEPTION_SDK_INIT", "-9000", "", message,
                                                    platform::Value());
        reportScriptFailure(0, message);
        // The flag stays false after a failure, so later calls and services continue to be queued.
        return;
    }
    VLMonitor::monitoringPointDidSuccess(0, std::nullopt);
    // Must be set before the queues are replayed: executeJsService() and callJSMethod() would
    // otherwise put each item straight back into its queue.
    frameworkLoadFinished_ = true;
    executeAllJsService();
    JSValueRef version = bridge->callJSMethod("getJSFMVersion", platform::Value::array({}));
    JSGlobalContextRef context = bridge->javaScriptContext();
    // The version is recorded only if script answered with a text; anything else leaves the
    // configuration as it was.
    if (version != nullptr && context != nullptr && JSValueIsString(context, version)) {
        VLAppConfiguration::setJSFrameworkVersion(VLJSValueConvert::stringOf(context, version));
    }
    if (!script.empty()) {
        VLAppConfiguration::setJSFrameworkLibSize(script.size());
    }
    // Taken into a local before the walk, so nothing a replayed call does can change the vector
    // being walked. A moved-from vector has unspecified contents, hence the explicit clear().
    auto queue = std::move(methodQueue_);
    methodQueue_.clear();
    for (auto& call : queue) {
        platform::Value args = call.args;
        // The argument array is copied before it is extended, so a createInstanceContext call
        // queued with three arguments is sent with four and the stored array stays as it was.
        if (call.completion) {
            // The completion travels to the script as its last argument, a function it calls itself.
            args = args.isArray() ? args.mutableCopy() : platform::Value::array({});
            args.asArray()->addObject(platform::Value::handle(
                std::make_shared<VLJSValueCompletion>(std::move(call.completion)), "VLJSValueCompletion"));
        }
        // The completion is passed as null here because it has already become an argument; a call
        // without a context goes to the main bridge.
        if (call.onContext) {
            callJSMethod(call.method, args, call.onContext, nullptr);
        } else {
            callJSMethod(call.method, args);
        }
    }
    VLMonitor::performancePointDidEndWithInstance(0, nullptr);
}

platform::Value VLBridgeContext::methodQueueForTesting() const {
    // Shows the method and arguments of each call; whether it has a completion or an aimed context
    // is left out.
    std::vector<platform::Value> records;
    for (const auto& call : methodQueue_) {
        records.push_back(platform::Value::dictionary({{"method", call.method}, {"args", call.args}}));
    }
    return platform::Value::array(std::move(records));
}

platform::Value VLBridgeContext::jsServiceQueueForTesting() const {
    std::vector<platform::Value> records;
    for (const auto& [name, script] : jsServiceQueue_) {
        records.push_back(platform::Value::dictionary({{"name", name}, {"script", script}}));
    }
    return platform::Value::array(std::move(records));
}

// ---------------------------------------------------------------------------------------------------------
// Page creation.

std::optional<std::string> VLBridgeContext::pareJSBundleType(const std::string& instanceId, const std::string& bundle) {
    // The page name is read as a URL, and its query outranks the script text:
    // "page.js?bundleType=Vue" gives "Vue" whatever the bundle says. Only the four spellings below
    // are accepted; another one, such as "VUE", is passed over and the text is examined.
    auto instance = VLSDKManager::instanceForID(instanceId);
    std::string pageName = instance ? instance->pageName() : std::string();
    if (auto components = platform::URLComponents::make(pageName)) {
        for (const auto& item : components->queryItems().value_or(std::vector<platform::URLQueryItem>())) {
            if (item.name == "bundleType" && item.value &&
                (*item.value == "Vue" || *item.value == "Quor" || *item.value == "vue" || *item.value == "quor")) {
                return item.value;
            }
        }
    }
    // Leading white space is skipped first, so it does not use up the 100 units examined below. A
    // bundle that is empty or all white space has no type.
    size_t start = 0;
    while (start < bundle.size() && std::isspace(static_cast<unsigned char>(bundle[start]))) {
        ++start;
    }
    if (start == bundle.size()) {
        return std::nullopt;
    }
    std::string_view rest(bundle.data() + start, bundle.size() - start);
    // The limit in UTF-16 units is turned into a byte offset: 100 units are 100 bytes of ASCII but
    // 200 bytes of two-byte letters.
    std::string head(rest.substr(0, platform::utf8OffsetOfUTF16(rest, kBundleHeadUnits)));
    // A literal comparison in which spacing counts: a head starting with "//{" passes neither this
    // test nor the next.
    if (startsWith(head, "// { \"framework\": \"Vue\"") || startsWith(head, "// { \"framework\": \"vue\"")) {
        return "Vue";
    }
    // Quor has two accepted spacings, and the second also needs the closing brace right after the
    // name.
    if (startsWith(head, "// { \"framework\": \"Quor\"") || startsWith(head, "// { \"framework\": \"quor\"") ||
        startsWith(head, "// {\"framework\" : \"Quor\"}") || startsWith(head, "// {\"framework\" : \"quor\"}")) {
        return "Quor";
    }
    if (!mayHoldFrameworkMark(head)) {
        return std::nullopt;
    }
    // The Vue mark is tried first, so it wins in a head that holds both.
    if (auto text = matchedText(vuePattern(), head)) {
        return text;
    }
    return matchedText(quorPattern(), head);
}

// Opens a page in one of three ways: a render plug-in builds it on the component thread; a bundle
// of a recognised type goes to createTypedInstance() and runs in the page's own context; any other
// bundle is handed to the framework's createInstance function in the main context.
void VLBridgeContext::createInstance(const std::string& instanceId, const std::string& templateScript,
                                     const platform::Value& options, const platform::Value& data) {
    pushInstance(instanceId, options);
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        return;
    }
    auto apm = instance->apmInstance();
    apm->onStage(KEY_PAGE_STAGES_LOAD_BUNDLE_START);
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Made before any script of the page can run, since executeJsMethod() drops calls for a
        // page without a queue. Assigning an empty queue also discards calls left under the same
        // id.
        sendQueue_[instanceId] = {};
    }
    // EXEC_JS sends the page down the script route even though it has a render plug-in.
    if (instance->renderPlugin() && !options["EXEC_JS"].boolValue()) {
        std::weak_ptr<VLSDKInstance> weak = instance;
        VLPerformBlockOnComponentThread([weak, instanceId, templateScript, options, data] {
            // Page and plug-in are looked up again on the component thread, as either may have
            // gone since the block was posted. A closed page is ignored, while a living one that
            // lost its plug-in is failed.
            auto page = weak.lock();
            if (!page) {
                return;
            }
            if (auto plugin = page->renderPlugin()) {
                plugin->createPage(instanceId, templateScript, options, data);
            } else {
                failWithoutRenderHandler(page);
            }
        });
        return;
    }
    VLMonitor::performancePointWillStartWithInstance(5, instance);
    VLMonitor::performancePointWillStartWithInstance(4, instance);
    if (auto type = pareJSBundleType(instanceId, templateScript)) {
        createTypedInstance(instance, instanceId, templateScript, options, data, *type);
        return;
    }
    apm->setProperty(KEY_PAGE_PROPERTIES_BUNDLE_TYPE, platform::Value("other"));
    apm->onStage(KEY_PAGE_STAGES_LOAD_BUNDLE_END);
    apm->onStage(KEY_PAGE_STAGES_CREATE_INSTANCE_START);
    platform::Value args = platform::Value::array({platform::Value(instanceId), platform::Value(templateScript),
                                                   options ? options : platform::Value::dictionary()});
    // Left out rather than sent as null, so script sees three arguments without data and four with
    // it.
    if (data) {
        args.asArray()->addObject(data);
    }
    // The call runs in the main context, so its record goes there too, where the main context's exception
    // handler can read it.
    auto main = jsBridge();
    setCallInfo(
        main, platform::Value::dictionary({{"func", "createInstance"}, {"arg", "start"}, {"instanceId", instanceId}}));
    callJSMethod("createInstance", args);
    setCallInfo(main, platform::Value());
    apm->onStage(KEY_PAGE_STAGES_EXECUTE_BUNDLE_END);
    apm->onStage(KEY_PAGE_STAGES_CREATE_INSTANCE_END);
    VLMonitor::performancePointDidEndWithInstance(4, instance);
}

// First of two steps for a typed page: the framework's createInstanceContext function is called in
// the main context to make the objects the page needs, and instanceContextCompletion() then puts
// them into the page's own context and runs the bundle there.
void VLBridgeContext::createTypedInstance(const std::shared_ptr<VLSDKInstance>& instance, const std::string& instanceId,
                                          const std::string& templateScript, const platform::Value& options,
                                          const platform::Value& data, const std::string& bundleType) {
    auto apm = instance->apmInstance();
    apm->setProperty(KEY_PAGE_PROPERTIES_BUNDLE_TYPE, platform::Value(bundleType));
    // A copy is extended, so the caller's options stay as they were.
    platform::Value scriptOptions = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary();
    platform::Value environment = VLUtility::getEnvironment();
    if (environment) {
        scriptOptions.asDictionary()->setObject(environment.deepImmutableCopy(), "env");
    }
    // Written after the copy, so the recognised type replaces a bundleType already in the options.
    scriptOptions.asDictionary()->setObject(platform::Value(bundleType), "bundleType");
    auto handler = VLHandlerFactory::handlerForProtocol<VLJSFrameworkLoadProtocol>();
    // Set before the script call because other code chooses its route by it: sendQueueLoop() sends
    // a typed page's batches to the page's own context, and moduleCall() merges options only for
    // Quor.
    instance->setBundleType(bundleType);

    struct Quor {
        std::optional<std::string> url;
        std::optional<std::string> script;
    };
    // Shared between the load callback and the completion, so it outlives this method. The
    // completion uses what is there when it runs; a script that is still unset is skipped.
    auto quor = std::make_shared<Quor>();
    if (lowercased(bundleType) == "quor" && handler &&
        handler->answers(VLJSFrameworkLoadProtocol::Operation::LoadQuorFramework)) {
        handler->loadQuorFramework([quor](const std::string& url, const std::string& script) {
            quor->url = url;
            quor->script = script;
        });
    }

    instance->setCallCreateInstanceContext(
        VLLogFormat::format("instanceId:%@\noptions:%@\ndata:%@", instanceId, scriptOptions.deepImmutableCopy(), data));
    auto main = jsBridge();
    // Not cleared in this method, as the call may first have to wait in the queue;
    // instanceContextCompletion() clears the record.
    setCallInfo(main, platform::Value::dictionary(
                          {{"func", "createInstanceContext"}, {"arg", "start"}, {"instanceId", instanceId}}));
    apm->onStage(KEY_PAGE_STAGES_LOAD_BUNDLE_END);
    apm->onStage(KEY_PAGE_STAGES_CREATE_INSTANCE_START);
    // The completion may wait in the method queue that this object owns, so a strong pointer there
    // would keep the object alive through itself.
    std::weak_ptr<VLBridgeContext> weak = weak_from_this();
    VLJSValueCompletion completion = [weak, instanceId, templateScript, quor](JSContextRef context,
                                                                              JSValueRef environmentObject) {
        if (auto self = weak.lock()) {
            self->instanceContextCompletion(instanceId, templateScript, context, environmentObject, quor->url,
                                            quor->script);
        }
    };
    // Missing data becomes an empty array, so the function gets three arguments in either case and
    // a completion added at replay is the fourth.
    callJSMethod(
        "createInstanceContext",
        platform::Value::array({platform::Value(instanceId), scriptOptions, data ? data : platform::Value::array({})}),
        main, std::move(completion));
}

// Second step for a typed page: copies the environment's members onto the page's global, then runs
// the Quor script, if any, and finally the bundle. The order matters, since the bundle expects to
// find those names already defined. If the page or its context is gone, nothing runs.
void VLBridgeContext::instanceContextCompletion(const std::string& instanceId, const std::string& templateScript,
                                                JSContextRef context, JSValueRef environment,
                                                const std::optional<std::string>& quorURL,
                                                const std::optional<std::string>& quorScript) {
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        return;
    }
    auto page = instance->instanceJavaScriptContext();
    JSGlobalContextRef pageContext = page ? page->javaScriptContext() : nullptr;
    if (pageContext == nullptr) {
        return;
    }
    std::string pageName = instance->pageName();
    if (!pageName.empty()) {
        ScriptString name(pageName);
        // The name is what a web inspector shows for this context.
        JSGlobalContextSetName(pageContext, name.string);
    }
    // Ends the record that createTypedInstance() put into the main context.
    setCallInfo(jsBridge(), platform::Value());

    // Script may have returned nothing, or something that is no object. The null object then gives
    // no names, and the page goes on without environment members.
    JSObjectRef object = context != nullptr && environment != nullptr && JSValueIsObject(context, environment)
                             ? JSValueToObject(context, environment, nullptr)
                             : nullptr;
    std::vector<std::string> names = propertyNames(context, object);
    instance->setCreateInstanceContextResult(namesValue(names).description());
    JSObjectRef global = JSContextGetGlobalObject(pageContext);
    for (const auto& name : names) {
        ScriptString key(name);
        // Read through the completion's context and written into the page's. Engine values may
        // cross between contexts only within one context group, so both must belong to the same
        // group.
        JSValueRef value = JSObjectGetProperty(context, object, key.string, nullptr);
        if (name == "Vue" && JSValueIsObject(context, value)) {
            // The page's Vue takes the page context's own object prototype, so what the page builds from it
            // belongs to the page's context.
            JSObjectSetPrototype(pageContext, JSValueToObject(context, value, nullptr), globalPrototype(pageContext));
        }
        JSObjectSetProperty(pageContext, global, key.string, value, kJSPropertyAttributeNone, nullptr);
    }

    auto handler = VLHandlerFactory::handlerForProtocol<VLJSFrameworkLoadProtocol>();
    // The polyfill is requested only on systems older than 10.2, and only from a handler that
    // supports loading it.
    if (!platform::Device::current().isSystemVersionAtLeast("10.2") && handler &&
        handler->answers(VLJSFrameworkLoadProtocol::Operation::LoadPolyfillFramework)) {
        // The script precedes the bundle only if the handler calls back before it returns. An
        // empty script is logged and the page continues without it. The block holds the page's
        // bridge, so that outlives the loading.
        handler->loadPolyfillFramework([page](const std::string& url, const std::string& script) {
            if (script.empty()) {
                VL_LOG_ERROR("vell-pollyfill can not found");
                return;
            }
            page->executeJavascript(script, url);
        });
    }
    // Present only if the handler has delivered it by now; it runs ahead of the bundle so that
    // what it defines is there. The names on the global are then recorded with the page.
    if (quorScript) {
        page->executeJavascript(*quorScript, quorURL);
        instance->setExecuteQuorApiResult(namesValue(propertyNames(pageContext, global)).description());
    }

    std::optional<std::string> sourceURL;
    // The source name given to the engine is the page name if it parses as a URL, else the page's
    // script URL, else none.
    if (auto url = platform::URL::make(pageName); url && !pageName.empty()) {
        sourceURL = url->absoluteString();
    } else if (auto scriptURL = instance->scriptURL()) {
        sourceURL = scriptURL->absoluteString();
    }
    // This record goes into the page's own context, because that is where the bundle runs, and is
    // cleared right after.
    setCallInfo(
        page, platform::Value::dictionary({{"func", "createInstance"}, {"arg", "start"}, {"instanceId", instanceId}}));
    page->executeJavascript(templateScript, sourceURL);
    setCallInfo(page, platform::Value());
    instance->apmInstance()->onStage(KEY_PAGE_STAGES_EXECUTE_BUNDLE_END);
    instance->apmInstance()->onStage(KEY_PAGE_STAGES_CREATE_INSTANCE_END);
    // Closes the measurement that createInstance() started under the same number.
    VLMonitor::performancePointDidEndWithInstance(4, instance);
}

// Opens a page from ready-made contents. There is no script route here: a known page without a
// render plug-in fails with -9505, and an unknown one is left alone.
void VLBridgeContext::createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                             const platform::Value& options, const platform::Value& data) {
    pushInstance(instanceId, options);
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (instance) {
        instance->apmInstance()->onStage(KEY_PAGE_STAGES_LOAD_BUNDLE_START);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Lets executeJsMethod() accept calls for this page, although its contents go to the
        // plug-in.
        sendQueue_[instanceId] = {};
    }
    auto plugin = instance ? instance->renderPlugin() : nullptr;
    if (!plugin) {
        failWithoutRenderHandler(instance);
        return;
    }
    // Raw data is copied byte for byte, zero bytes included; any other value contributes its text.
    std::string bytes =
        contents.isData() ? std::string(contents.bytes().begin(), contents.bytes().end()) : contents.stringValue();
    VLPerformBlockOnComponentThread(
        [plugin, instanceId, bytes, options, data] { plugin->createPage(instanceId, bytes, options, data); });
}

// ---------------------------------------------------------------------------------------------------------
// Destroying, refreshing, state and environment.

void VLBridgeContext::destroyInstance(const std::string& instanceId) {
    // The order keeps a closing page quiet: it leaves the stack first, so sendQueueLoop() no
    // longer picks it, then its timers and its queue go, and only then is script told to destroy
    // it.
    VLExceptionUtils::removeExceptionHistory(instanceId);
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        insStack_.erase(std::remove(insStack_.begin(), insStack_.end(), instanceId), insStack_.end());
    }
    jsBridge()->removeTimers(instanceId);
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // From here on, executeJsMethod() logs and ignores calls for this page.
        sendQueue_.erase(instanceId);
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    auto plugin = instance ? instance->renderPlugin() : nullptr;
    // A page drawn by a plug-in that cannot run script has nothing to tear down on the script
    // side.
    if (plugin && !plugin->isSupportExecScript()) {
        return;
    }
    // Sent directly, as the page's own send queue no longer exists. Before the framework has
    // loaded it waits in the method queue behind the page's creation call, so the replay keeps
    // their order.
    callJSMethod("destroyInstance", platform::Value::array({platform::Value(instanceId)}));
}

void VLBridgeContext::refreshInstance(const std::string& instanceId, const platform::Value& data) {
    // Without data there is nothing to refresh, so neither script nor plug-in is called.
    if (!data) {
        return;
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    auto plugin = instance ? instance->renderPlugin() : nullptr;
    // Pages without a render plug-in leave the refresh entirely to the framework function.
    if (!plugin) {
        callJSMethod("refreshInstance", platform::Value::array({platform::Value(instanceId), data}));
        return;
    }
    // Data that cannot be written as JSON reaches the plug-in as an empty text.
    std::string json = VLUtility::JSONString(data).value_or("");
    VLPerformBlockOnComponentThread([plugin, instanceId, json] { plugin->refreshInstance(instanceId, json); });
    // The plug-in refreshes its own side, and script is told separately by a "refresh" event. For
    // the data {"n": 1} the fifth event argument is {"params": [{"data": {"n": 1}}]}.
    platform::Value event = platform::Value::dictionary(
        {{"method", "fireEvent"},
         {"args", platform::Value::array(
                      {"", "refresh", platform::Value::array({}), "",
                       platform::Value::dictionary(
                           {{"params", platform::Value::array({platform::Value::dictionary({{"data", data}})})}})})}});
    VLSDKManager::bridgeMgr()->callJSMethod(
        "callJS", platform::Value::array({platform::Value(instanceId), platform::Value::array({event})}));
}

void VLBridgeContext::updateState(const std::string&, const platform::Value&) {}

void VLBridgeContext::forceGarbageCollection() {
    jsBridge()->garbageCollect();
}

void VLBridgeContext::resetEnvironment() {
    jsBridge()->resetEnvironment();
}

// ---------------------------------------------------------------------------------------------------------
// Services and registrations.

void VLBridgeContext::executeJsService(const std::string& script, const std::string& name) {
    // A service arriving before the framework is kept with its name; executeAllJsService() runs
    // the kept ones in the order they came.
    if (!frameworkLoadFinished_) {
        jsServiceQueue_.emplace_back(name, script);
        return;
    }
    auto bridge = jsBridge();
    // As with the framework script, an exception left from earlier must not be blamed on this
    // service, so the value before the run is kept for comparison.
    JSValueRef before = bridge->exception();
    // Asked once, so the record is set and cleared as a pair even if the run changes the bridge's
    // context.
    bool hasContext = bridge->javaScriptContext() != nullptr;
    if (hasContext) {
        setCallInfo(bridge,
                    platform::Value::dictionary(
                        {{"func", "executeJsService"}, {"arg", name.empty() ? std::string("unsetScriptName") : name}}));
    }
    bridge->executeJavascript(script);
    if (hasContext) {
        setCallInfo(bridge, platform::Value());
    }
    JSValueRef exception = bridge->exception();
    if (exception == nullptr || exception == before) {
        return;
    }
    // The closing "$@" is the message's own text, kept as reports have always carried it.
    std::string message =
        VLLogFormat::format("[VL_KEY_EXCEPTION_INVOKE_JSSERVICE_EXECUTE] name:%@,arg:%@,exception :$@", name,
                            VLJSValueConvert::stringOf(bridge->javaScriptContext(), exception));
    VLExceptionUtils::commitCriticalExceptionRT("VL_KEY_EXCEPTION_INVOKE", "-9100", "executeJsService", message,
                                                platform::Value());
    // The failure is reported but not passed on, so the remaining services of a replay still run.
    reportScriptFailure(4, message);
}

void VLBridgeContext::executeAllJsService() {
    // Moved out before running. The framework flag is already set by then, so a service added
    // during the walk runs directly and does not touch this list.
    auto queue = std::move(jsServiceQueue_);
    jsServiceQueue_.clear();
    for (const auto& [name, script] : queue) {
        executeJsService(script, name);
    }
}

// The framework hears of the modules through a call that waits if it is not loaded yet; queued in
// order, it precedes pages opened later. The plug-in manager is told at once. An empty value is
// ignored.
void VLBridgeContext::registerModules(const platform::Value& modules) {
    if (!modules) {
        return;
    }
    callJSMethod("registerModules", platform::Value::array({modules}));
    VLSkielPluginManager::registerModules(modules);
}

// Follows the same two steps as registerModules(), for components.
void VLBridgeContext::registerComponents(const platform::Value& components) {
    if (!components) {
        return;
    }
    callJSMethod("registerComponents", platform::Value::array({components}));
    VLSkielPluginManager::registerComponents(components);
}

// ---------------------------------------------------------------------------------------------------------
// Native calls from script.

int64_t VLBridgeContext::invokeNative(const std::string& instanceId, const platform::Value& tasks,
                                      const std::string& callbackId) {
    (void)callbackId;
    // The answer tells script how the batch went: 0 for unusable arguments, which are also
    // reported, -1 for a page that no longer exists, and 1 once the tasks have been gone through.
    if (instanceId.empty() || !tasks.isArray()) {
        VLMonitor::monitoringPointDidFailWithError(
            3, platform::Error::withDescription(kErrorDomain, -2009, "JS call Native params error!"), std::nullopt);
        return 0;
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        VL_LOG_INFO("instance already destroyed, task ignored");
        return -1;
    }
    double start = platform::Clock::current()->mediaTime();
    // Answers the tasks queue at once wait for the one drain below, so they leave together.
    bool outerDrain = draining_;
    // While the flag is up, sendQueueLoop() returns at once, so calls into script made by the
    // tasks only pile up in the queues.
    draining_ = true;
    for (const auto& task : tasks.asArray()->allObjects()) {
        // A task with a "component" member is addressed to an element by its "ref"; any other task
        // names a module and may carry options.
        if (task["component"]) {
            VLComponentMethod method(task["ref"].stringValue(), task["method"].stringValue(), task["args"], instance);
            method.invoke();
        } else {
            VLModuleMethod method(task["module"].stringValue(), task["method"].stringValue(), task["args"],
                                  task["options"], instance);
            method.invoke();
        }
    }
    // The earlier value is restored, not plain false. If script made this call from inside a
    // running drain, the flag stays up, the next line does nothing, and the outer loop sends the
    // answers on its next turn.
    draining_ = outerDrain;
    sendQueueLoop();
    // Covers the tasks and also the drain, so script run by the answers is part of the time.
    double elapsed = millisecondsSince(start);
    // These totals count only calls made before the page's creation has finished; the figures
    // below follow a separate condition, so one call may count in both.
    if (!instance->isJSCreateFinish()) {
        auto performance = instance->performance();
        performance->setFsCallNativeNum(performance->fsCallNativeNum() + 1);
        performance->setFsCallNativeTime(performance->fsCallNativeTime() + elapsed);
    }
    if (!instance->apmInstance()->isFSEnd()) {
        instance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_CALL_NATIVE_NUM, 1);
        instance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_CALL_NATIVE_TIME, elapsed);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Dev-tool hooks: the debugging plug-in is not part of the engine.

void VLBridgeContext::connectToDevToolWithUrl(const std::string&) {}

void VLBridgeContext::connectToWebSocket(const std::string&) {}

void VLBridgeContext::logToWebSocket(const std::string&, const std::string&) {}
