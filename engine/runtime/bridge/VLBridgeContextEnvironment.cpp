// The script environment every context of the engine gets: environment object, Base64 helpers, console,
// native log, extension calls and the exception handler.

#include "engine/runtime/bridge/VLBridgeContext.h"

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLExtendCallNativeManager.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Latin1.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Global property holding the call-info record. reportException reads its "instanceId" to tie an
// exception in the main context to a page, and its "func" and "arg" to say which call was running.
constexpr const char* kCallInfoName = "vlExtFuncInfo";

// Set while an exception is being reported: an exception raised by the reporting itself is dropped.
std::atomic<bool> gReportingException{false};

// Copies the text and leaves the reference with the caller, who still has to release it. Null
// gives an empty string.
std::string fromJSString(JSStringRef string) {
    if (string == nullptr) {
        return std::string();
    }
    const size_t size = JSStringGetMaximumUTF8CStringSize(string);
    std::string buffer(size, '\0');
    const size_t written = JSStringGetUTF8CString(string, buffer.data(), size);
    // The written count includes the terminating zero, so "abc" reports 4 and 3 bytes are kept. A
    // count of 0 means nothing was written; subtracting 1 from it would wrap round to a huge size.
    buffer.resize(written > 0 ? written - 1 : 0);
    return buffer;
}

// A script value's text as the script's own toString gives it ("undefined", "null", "[object Object]").
std::string textOf(JSContextRef context, JSValueRef value) {
    // A null reference stands for an argument the script did not pass, so it reads as script's own
    // undefined would.
    if (value == nullptr) {
        return "undefined";
    }
    // Conversion can run the script's toString, which may throw. With no exception slot passed,
    // the error is discarded, the result is null, and the text becomes empty.
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    std::string text = fromJSString(string);
    if (string != nullptr) {
        JSStringRelease(string);
    }
    return text;
}

// The caller owns the returned string and must release it.
JSStringRef makeName(const char* name) {
    return JSStringCreateWithUTF8CString(name);
}

// Never returns null: a non-object, a missing property or a getter that throws all end as
// undefined. Callers can therefore ask a thrown primitive for its "line" or "stack" without
// checking it first.
JSValueRef property(JSContextRef context, JSValueRef object, const char* name) {
    if (object == nullptr || !JSValueIsObject(context, object)) {
        return JSValueMakeUndefined(context);
    }
    JSStringRef key = makeName(name);
    JSValueRef value = JSObjectGetProperty(context, JSValueToObject(context, object, nullptr), key, nullptr);
    JSStringRelease(key);
    return value != nullptr ? value : JSValueMakeUndefined(context);
}

// With no attributes set, the property stays writable and deletable by scripts. A failed write is
// ignored.
void setProperty(JSContextRef context, JSObjectRef object, const char* name, JSValueRef value) {
    JSStringRef key = makeName(name);
    JSObjectSetProperty(context, object, key, value, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

// One key serves as both the function's own name and the property name. A property that already
// exists under that name is replaced.
void installFunction(JSContextRef context, JSObjectRef object, const char* name,
                     JSObjectCallAsFunctionCallback callback) {
    JSStringRef key = makeName(name);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(context, key, callback);
    JSObjectSetProperty(context, object, key, function, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

std::vector<JSValueRef> argumentList(size_t count, const JSValueRef arguments[]) {
    return std::vector<JSValueRef>(arguments, arguments + count);
}

// The native log levels by name, made once.
const std::map<std::string, unsigned>& levelMap() {
    static const std::map<std::string, unsigned> map{
        {"__ERROR", VLLogFlagError}, {"__WARN", VLLogFlagWarning}, {"__INFO", VLLogFlagInfo},
        {"__DEBUG", VLLogFlagDebug}, {"__LOG", VLLogFlagLog},
    };
    return map;
}

JSValueRef btoaCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                        JSValueRef*) {
    // A call without an argument encodes the text "undefined", giving "dW5kZWZpbmVk". Text that
    // cannot be converted to Latin-1 returns undefined to the script instead of throwing.
    auto latin1 = platform::utf8ToLatin1(textOf(context, count > 0 ? arguments[0] : nullptr));
    if (!latin1) {
        return JSValueMakeUndefined(context);
    }
    return VLJSValueConvert::makeString(context, platform::base64Encode(*latin1));
}

JSValueRef atobCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                        JSValueRef*) {
    auto bytes = platform::base64Decode(textOf(context, count > 0 ? arguments[0] : nullptr));
    if (!bytes) {
        return JSValueMakeUndefined(context);
    }
    // Each decoded byte becomes one character, the reverse of btoa's conversion: byte 0xE9 comes
    // back as the single character U+00E9, which takes two bytes in UTF-8. Handing the raw bytes
    // over as UTF-8 would garble everything above 0x7F.
    return VLJSValueConvert::makeString(
        context, platform::latin1ToUTF8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

// The engine takes a plain function pointer with no room for extra data, so the level is a
// template argument and each console member gets a function of its own.
template <unsigned Level>
JSValueRef consoleCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                           JSValueRef*) {
    VLBridgeContext::handleConsoleOutputWithArgument(context, argumentList(count, arguments), Level);
    return JSValueMakeUndefined(context);
}

JSValueRef nativeLogCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                             JSValueRef*) {
    // The last argument may name the level; 0 means that it did not. The name is not removed from
    // the arguments, so nativeLog("hi", "__WARN") logs "jsLog: hi __WARN " as a warning.
    unsigned level = 0;
    if (count > 0) {
        auto found = levelMap().find(textOf(context, arguments[count - 1]));
        if (found != levelMap().end()) {
            level = found->second;
        }
    }
    VLBridgeContext::handleConsoleOutputWithArgument(context, argumentList(count, arguments), level);
    return JSValueMakeUndefined(context);
}

JSValueRef extendCallNativeCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                                    const JSValueRef arguments[], JSValueRef*) {
    platform::Value parameters = count > 0 ? VLJSValueConvert::toValue(context, arguments[0]) : platform::Value();
    // Anything but a dictionary is reduced to nil, which extendCallNative answers with -1, so the
    // script receives a number and not an exception.
    if (!parameters.isDictionary()) {
        parameters = platform::Value();
    }
    return VLJSValueConvert::toJS(context, VLBridgeContext::extendCallNative(parameters));
}

// The name belongs to the global context, so that is fetched first. An unnamed context gets a
// fixed text, which keeps the "vlContextName" entry filled.
std::string contextName(JSContextRef context) {
    JSStringRef name = JSGlobalContextCopyName(JSContextGetGlobalContext(context));
    if (name == nullptr) {
        return "unknownContextName";
    }
    std::string text = fromJSString(name);
    JSStringRelease(name);
    return text;
}

// Keeps a report key present with an empty string where the page has no value for it.
platform::Value orEmpty(const platform::Value& value) {
    return value.isNil() ? platform::Value("") : value;
}

platform::Value orEmpty(const std::optional<std::string>& text) {
    return platform::Value(text.value_or(""));
}

// Works in three stages: describe the exception, find the page it belongs to, then send the
// report. A page's own context identifies the page directly; the main context relies on the
// call-info record, and without a living page there the report goes out with no instance.
void reportException(JSContextRef context, JSValueRef exception) {
    std::string code = "-9400";
    const std::string text = textOf(context, exception);
    JSValueRef sourceURL = property(context, exception, "sourceURL");
    const std::string sourceText = textOf(context, sourceURL);
    const std::string line = textOf(context, property(context, exception, "line"));
    const std::string column = textOf(context, property(context, exception, "column"));
    const std::string stack = textOf(context, property(context, exception, "stack"));

    std::shared_ptr<VLSDKInstance> instance;
    bool report = true;
    std::string message;
    std::string bundleURL;
    platform::Value userInfo = platform::Value::dictionary();
    if (auto instanceId = VLJSCoreBridge::instanceIdOfContext(context)) {
        // A page's own context reports only while its page lives.
        instance = VLSDKManager::instanceForID(*instanceId);
        report = instance != nullptr;
    } else {
        VLFormatArg args[] = {sourceText, line, column, text, stack};
        VLLogFormat::append(message, "[VL_KEY_EXCEPTION_VLBRIDGE] [%@:%@:%@] %@ js stack: %@", args, 5);
        // A thrown primitive such as throw "x" has no sourceURL, so the fixed name takes the place
        // of the text "undefined".
        bundleURL = JSValueIsUndefined(context, sourceURL) ? std::string("vell-main-jsfm") : sourceText;
    }

    // The record is read from the context that raised the exception, while the failing call's
    // record is still in place. If it is absent or not an object, callInfo turns nil and names no
    // page.
    JSValueRef record = property(context, JSContextGetGlobalObject(context), kCallInfoName);
    platform::Value callInfo = VLJSValueConvert::toValue(context, record);
    if (!callInfo.isDictionary()) {
        callInfo = platform::Value();
    }
    const platform::Value func = callInfo["func"];
    const platform::Value arg = callInfo["arg"];
    // The check on report matters: a page context whose page is gone must stay silent and not be
    // assigned to another page through the record.
    if (!instance && report && callInfo["instanceId"].isString()) {
        instance = VLSDKManager::instanceForID(callInfo["instanceId"].string());
    }

    if (report && instance) {
        // The code becomes -9700 only if creation was the running call and the page has added no
        // view yet. A page without an apm instance keeps -9400.
        if (func.isString() && func.string() == "createInstance" && instance->apmInstance() &&
            !instance->apmInstance()->hasAddView()) {
            code = "-9700";
        }
        bundleURL = instance->pageName();
        if (bundleURL.empty()) {
            auto url = instance->scriptURL();
            bundleURL = url ? url->absoluteString() : std::string("VL_KEY_EXCEPTION_VLBRIDGE");
        }
        // In the main context the message already holds the general text, and append adds to what
        // is there. The page form leaves out the position, which travels in userInfo as
        // "sourceURL", for example "a.js:12:7".
        message.clear();
        VLFormatArg args[] = {text, stack};
        VLLogFormat::append(message, "[VL_KEY_EXCEPTION_VLBRIDGE] exception: %@\n stack:%@", args, 2);
        platform::Value instanceInfo = instance->userInfo();
        userInfo = platform::Value::dictionary({
            {"jsMainBundleStringContentLength", orEmpty(instanceInfo["jsMainBundleStringContentLength"])},
            {"jsMainBundleStringContentMd5", orEmpty(instanceInfo["jsMainBundleStringContentMd5"])},
            {"sourceURL", platform::Value(sourceText + ":" + line + ":" + column)},
            {"callCreateInstanceContext", orEmpty(instance->callCreateInstanceContext())},
            {"createInstanceContextResult", orEmpty(instance->createInstanceContextResult())},
            {"executeQuorApiResult", orEmpty(instance->executeQuorApiResult())},
        });
    }
    if (!report) {
        return;
    }

    // The context name goes into a mutable copy, so it is added for reports with and without a
    // page, where userInfo is still the empty dictionary.
    platform::Value extra = userInfo.mutableCopy();
    extra.asDictionary()->setObject(platform::Value(contextName(context)), "vlContextName");
    std::string functionName;
    {
        VLFormatArg args[] = {func, arg};
        VLLogFormat::append(functionName, "func: %@ arg:%@", args, 2);
    }
    const std::string instanceId = instance ? instance->instanceId() : std::string();
    // Built for both paths: it is what gets committed when there is no page, and what the page's
    // callback receives when there is one.
    auto info = std::make_shared<VLJSExceptionInfo>(instanceId, bundleURL, code, functionName, message, extra);
    if (!instance) {
        VLExceptionUtils::commitCriticalExceptionRT(info);
    } else {
        VLExceptionUtils::commitCriticalExceptionRT(instanceId, code, functionName, message, extra);
    }
    VLMonitor::monitoringPointDidFailWithError(
        2, platform::Error::withDescription("VLErrorDomain", -2013, message.empty() ? "No message" : message),
        std::nullopt);
    // The page hears of its exceptions whichever context ran its script: its own one, or the main one
    // while the call-info record names it (pages without a framework type run there, and their container
    // learns of a page that could not be created only this way).
    if (instance) {
        // Runs synchronously as the last step, with the reporting flag still set, so an exception
        // handled during the callback is not reported in turn.
        if (auto callback = instance->onJSRuntimeException()) {
            callback(info);
        }
    }
}

void exceptionHandler(JSContextRef context, JSValueRef exception) {
    // exchange tests and sets in one step. The outermost entry sees false and goes on; a nested
    // one sees true and returns without clearing the flag, which remains the outer entry's to
    // clear. Without this, a failing report could recurse.
    if (gReportingException.exchange(true)) {
        return;
    }
    reportException(context, exception);
    gReportingException.store(false);
}

} // namespace

void VLBridgeContext::mountContextEnvironment(JSGlobalContextRef context) {
    if (context == nullptr) {
        return;
    }
    JSObjectRef global = JSContextGetGlobalObject(context);
    setProperty(context, global, "VLEnvironment", VLJSValueConvert::toJS(context, VLUtility::getEnvironment()));
    installFunction(context, global, "btoa", btoaCallback);
    installFunction(context, global, "atob", atobCallback);

    // The members are replaced on the context's own console; a context without one gets a plain object.
    JSValueRef consoleValue = property(context, global, "console");
    JSObjectRef console = nullptr;
    if (JSValueIsObject(context, consoleValue)) {
        // Working on the existing object keeps the members that are not replaced below.
        console = JSValueToObject(context, consoleValue, nullptr);
    } else {
        console = JSObjectMake(context, nullptr, nullptr);
        // A newly made console has to be attached to the global object, or scripts could not reach
        // it.
        setProperty(context, global, "console", console);
    }
    installFunction(context, console, "error", consoleCallback<VLLogFlagError>);
    installFunction(context, console, "warn", consoleCallback<VLLogFlagWarning>);
    installFunction(context, console, "info", consoleCallback<VLLogFlagInfo>);
    installFunction(context, console, "debug", consoleCallback<VLLogFlagDebug>);
    installFunction(context, console, "log", consoleCallback<VLLogFlagLog>);

    // Called only to build the map now, ahead of the first nativeLog call; the result is not
    // needed.
    levelMap();
    installFunction(context, global, "nativeLog", nativeLogCallback);
    installFunction(context, global, "extendCallNative", extendCallNativeCallback);
    // Installed last, so this handler covers what runs after mounting, not the setup above.
    VLJSCoreBridge::setExceptionHandlerOfContext(context, exceptionHandler);
}

void VLBridgeContext::handleConsoleOutputWithArgument(JSContextRef context, const std::vector<JSValueRef>& arguments,
                                                      unsigned logLevel) {
    if (arguments.empty()) {
        return;
    }
    // Each argument is followed by a space, the last one too: console.log("a", 1) gives "jsLog: a
    // 1 ". Objects appear as their toString text, not as their contents.
    std::string line = "jsLog: ";
    for (JSValueRef argument : arguments) {
        line += textOf(context, argument);
        line += ' ';
    }
    if (logLevel == VLLogFlagError || logLevel == VLLogFlagWarning) {
        auto monitor = VLSDKEngine::handlerForProtocol<VLAppMonitorProtocol>();
        // A registered monitor need not support this operation, so it is asked before the call.
        // The line is logged below whether or not an alarm was sent.
        if (monitor && monitor->answers(VLAppMonitorProtocol::Operation::CommitAppMonitorAlarm)) {
            // The page named in the alarm is the top instance, not one looked up from the logging
            // context. With no top instance the page is nil.
            auto top = VLSDKEngine::topInstance();
            monitor->commitAppMonitorAlarm("vell", "jswarning", false, "99999", line,
                                           top ? platform::Value(top->pageName()) : platform::Value());
        }
        // The line is passed as an argument to a constant format, so a percent sign in script text
        // is not taken for a placeholder.
        VL_LOG(logLevel, "%@", line);
    } else if (logLevel == 0) {
        // An unknown level still writes its line, at info, with the last argument once more.
        line += textOf(context, arguments.back());
        line += ' ';
        VL_LOG(VLLogFlagInfo, "%@", line);
    } else {
        VL_LOG(logLevel, "%@", line);
    }
}

platform::Value VLBridgeContext::extendCallNative(const platform::Value& dictionary) {
    if (!dictionary.isDictionary()) {
        // The script sees this -1 as the result of its call; otherwise the manager's own result is
        // handed back unchanged.
        return platform::Value(int64_t{-1});
    }
    return VLExtendCallNativeManager::sendExtendCallNativeEvent(dictionary);
}
