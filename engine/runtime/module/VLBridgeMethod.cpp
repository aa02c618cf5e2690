/*
 * Turns a page's call, a method name with a list of loosely typed values, into an invocation whose
 * arguments fit the native method's parameter types. invocationWithTarget looks up the export
 * entry, and argumentsForEntry then takes each parameter through a style conversion followed by a
 * type check. A missing method is reported to the monitor and gives null, while an argument of the
 * wrong kind is only logged and replaced by an empty value, so the call still goes ahead.
 */
#include "engine/runtime/module/VLBridgeMethod.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kJSBridgePoint = 2;

// A number from a number, a boolean or a text that is wholly a number; nil for anything else.
platform::Value numberFrom(const platform::Value& value) {
    if (value.isNumber()) {
        return value;
    }
    // The empty text is turned away first, because strtoll would stop at its terminator at once
    // and it could pass as 0.
    if (!value.isString() || value.string().empty()) {
        return {};
    }
    const char* text = value.string().c_str();
    char* end = nullptr;
    // strtoll signals overflow through errno and never clears it, hence the reset.
    // "9223372036854775808" overflows and is read again as a double; "12.5" gets there too, since
    // strtoll stops at the dot. "12px" is wholly read by neither and gives nil.
    errno = 0;
    long long integer = std::strtoll(text, &end, 10);
    if (errno == 0 && *end == '\0') {
        return platform::Value(integer);
    }
    double number = std::strtod(text, &end);
    if (end != text && *end == '\0') {
        return platform::Value(number);
    }
    return {};
}

bool isNumberCode(char code) {
    return std::strchr("cCsSiIlLqQfdB", code) != nullptr;
}

} // namespace

// The deep copy keeps later changes to the caller's containers out of this call. Anything but an
// array counts as a call without arguments.
VLBridgeMethod::VLBridgeMethod(std::string methodName, const platform::Value& arguments,
                               const std::shared_ptr<VLSDKInstance>& instance)
    : methodName_(std::move(methodName)),
      arguments_(arguments.isArray() ? arguments.deepImmutableCopy() : platform::Value::array({})),
      instance_(instance) {}

std::string VLBridgeMethod::description() const {
    auto page = instance();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return VLLogFormat::format("<%@: %@; instance = %@; method = %@; arguments= %@>", className(), std::string(address),
                               page ? page->instanceId() : std::string("(null)"), methodName_, arguments_);
}

void VLBridgeMethod::reportBridgeFailure(const std::string& text) const {
    auto page = instance();
    VLMonitor::monitoringPointDidFailWithError(kJSBridgePoint,
                                               platform::Error::withDescription("VLErrorDomain", -2012, text),
                                               page ? std::optional<std::string>(page->pageName()) : std::nullopt);
}

namespace {

// The pre-conversion: pages give lengths and integers as style texts ("12px"); the style converter makes
// numbers of them.
platform::Value parsedArgument(const platform::Value& argument, const std::string& parameterType) {
    // Only the exact types "f", "d" and "i" get the style conversion. For another number code such
    // as "q", "12px" stays a text, which numberFrom then refuses, and the parameter becomes 0.
    if ((parameterType == "f" || parameterType == "d") && (argument.isNumber() || argument.isString())) {
        return platform::Value(VLConvertInterface::shared()->CGFloat(argument));
    }
    if (parameterType == "i" && (argument.isNumber() || argument.isString())) {
        return platform::Value(static_cast<long long>(VLConvertInterface::shared()->NSInteger(argument)));
    }
    return argument;
}

platform::Value convertedArgument(const platform::Value& argument, const std::string& type, size_t order,
                                  const std::string& methodName, const std::string& instanceId) {
    auto refuse = [&](platform::Value empty) {
        VL_LOG_WARN("argument %@ of method %@ is %@, which a parameter of type %@ does not take", order, methodName,
                    argument, type);
        return empty;
    };
    if (type == "@?") {
        if (!argument.isString() && !argument.isNumber()) {
            return refuse({});
        }
        // The page is read once, now: the answer goes to the page that made the call even if the call
        // object is gone by then.
        std::string funcId = argument.stringValue();
        VLModuleCallback callback = [instanceId, funcId](const platform::Value& result, bool keepAlive) {
            VLBridgeManagerInterface::shared()->callBack(instanceId, funcId,
                                                         VLUtility::convertContainerToImmutable(result), keepAlive);
        };
        // Wrapped as a handle, the callback can travel in the same list of values as the other
        // arguments.
        return platform::Value::handle(std::make_shared<VLModuleCallback>(std::move(callback)), "block");
    }
    char code = type.empty() ? '\0' : type[0];
    if (isNumberCode(code)) {
        platform::Value number = numberFrom(argument);
        return number ? number : refuse(platform::Value(0));
    }
    // Texts are not made from other kinds: the number 5 for a text parameter is logged and becomes
    // the empty text.
    if (code == '*' || type == "@\"NSString\"") {
        return argument.isString() ? argument : refuse(platform::Value(""));
    }
    if (type == "@\"NSArray\"") {
        return argument.isArray() ? argument : refuse(platform::Value::array({}));
    }
    if (type == "@\"NSDictionary\"") {
        return argument.isDictionary() ? argument : refuse(platform::Value::dictionary({}));
    }
    // Other types, a plain "@" for instance, are passed on unchecked, so the method itself must
    // cope with whatever kind the page sent.
    return argument;
}

} // namespace

// argumentsForEntry calls the free function directly, so a change made only in this method does
// not reach the invocations; the same holds for convertArgument.
platform::Value VLBridgeMethod::parseArgument(const platform::Value& argument, const std::string& parameterType,
                                              size_t) const {
    return parsedArgument(argument, parameterType);
}

platform::Value VLBridgeMethod::convertArgument(const platform::Value& argument, const std::string& type, size_t order,
                                                const std::string& instanceId) const {
    return convertedArgument(argument, type, order, methodName_, instanceId);
}

// The value for an argument the page left out. Unlike a mistyped one, a missing array or
// dictionary becomes nil here and not an empty container.
platform::Value VLBridgeMethod::emptyValue(const std::string& type) {
    char code = type.empty() ? '\0' : type[0];
    if (isNumberCode(code)) {
        return platform::Value(0);
    }
    if (code == '*' || type == "@\"NSString\"") {
        return platform::Value("");
    }
    return {};
}

std::shared_ptr<VLInvocation> VLBridgeMethod::invocationWithTarget(const std::shared_ptr<VLObject>& target,
                                                                   const std::shared_ptr<const VLClassObject>& clazz,
                                                                   const std::string& selector) {
    const VLExportEntry* entry = clazz && target ? clazz->methodForSelector(selector) : nullptr;
    if (entry == nullptr) {
        std::string text = VLLogFormat::format("target:%@, selector:%@ doesn't have a method signature",
                                               clazz ? clazz->name() : std::string("(null)"), selector);
        reportBridgeFailure(text);
        return nullptr;
    }
    // Without a page the conversion still runs with an empty id, which matters only to "@?"
    // parameters, whose callbacks carry it.
    auto page = instance();
    return std::make_shared<VLInvocation>(
        target, clazz, *entry,
        argumentsForEntry(*entry, arguments_, methodName_, page ? page->instanceId() : std::string()));
}

std::vector<platform::Value> VLBridgeMethod::argumentsForEntry(const VLExportEntry& entry,
                                                               const platform::Value& arguments,
                                                               const std::string& methodName,
                                                               const std::string& instanceId) {
    // The entry decides the length of the result: with two parameters and three arguments, the
    // third is never read.
    size_t params = entry.parameterTypes.size();
    std::vector<platform::Value> converted(params);
    for (size_t i = 0; i < params; ++i) {
        const std::string& type = entry.parameterTypes[i];
        platform::Value argument = arguments[i];
        if (!argument) {
            // Fewer arguments than parameters: the rest keep their zero value, as the kind's empty value.
            converted[i] = emptyValue(type);
            continue;
        }
        // The order matters: for type "f", "12px" must become a number before the check, which
        // would otherwise refuse the text and pass 0.
        converted[i] = convertedArgument(parsedArgument(argument, type), type, i, methodName, instanceId);
    }
    return converted;
}
