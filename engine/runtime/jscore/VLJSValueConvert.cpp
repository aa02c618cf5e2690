#include "engine/runtime/jscore/VLJSValueConvert.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UtfCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

struct JSStringHolder {
    explicit JSStringHolder(JSStringRef string) : string(string) {}
    explicit JSStringHolder(const char* text) : string(JSStringCreateWithUTF8CString(text)) {}
    ~JSStringHolder() {
        if (string != nullptr) {
            JSStringRelease(string);
        }
    }
    JSStringHolder(const JSStringHolder&) = delete;
    JSStringHolder& operator=(const JSStringHolder&) = delete;
    JSStringRef string;
};

// The engine's text of UTF-8 text. The C-text route stops at a NUL, which page texts may hold; only texts
// with one take the longer way through UTF-16.
JSStringRef createString(const std::string& text) {
    if (text.find('\0') == std::string::npos) {
        return JSStringCreateWithUTF8CString(text.c_str());
    }
    std::u16string units = platform::utf16FromUTF8(text);
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

// What a batch's JSON text is given room for at first: a few task records.
constexpr size_t kOneReadReserve = 512;

// The engine's text of ASCII text, each byte one UTF-16 unit.
JSStringRef asciiString(const std::string& text) {
    constexpr size_t kOnStack = 1024;
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    JSChar onStack[kOnStack];
    std::vector<JSChar> onHeap;
    JSChar* units = onStack;
    if (text.size() > kOnStack) {
        onHeap.resize(text.size());
        units = onHeap.data();
    }
    for (size_t i = 0; i < text.size(); ++i) {
        units[i] = static_cast<unsigned char>(text[i]);
    }
    return JSStringCreateWithCharacters(units, text.size());
}

// The script strings of texts made again and again (member names, method names, short values), kept per
// thread for the life of the process; long texts are made each time. A text is made as makeString makes
// it.
JSStringRef keptString(const std::string& text) {
    constexpr size_t kLongestKept = 48;
    constexpr size_t kMostKept = 1024;
    if (text.size() > kLongestKept) {
        return nullptr;
    }
    struct Kept {
        std::unordered_map<std::string, JSStringRef> strings;
    };
    // Never freed: a thread's strings may be released only while the engine is there.
    thread_local Kept* kept = new Kept;
    auto it = kept->strings.find(text);
    if (it != kept->strings.end()) {
        return it->second;
    }
    if (kept->strings.size() >= kMostKept) {
        for (auto& entry : kept->strings) {
            JSStringRelease(entry.second);
        }
        kept->strings.clear();
    }
    JSStringRef string = createString(text);
    kept->strings.emplace(text, string);
    return string;
}

std::string utf8(JSStringRef string) {
    size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
    std::string out(capacity, '\0');
    size_t written = JSStringGetUTF8CString(string, out.data(), capacity);
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

// One walk over a script value: the objects on the current path (for cycles) and whether the walk has
// already reported why it stopped, so a bad page value gives one error line.
struct Walk {
    JSContextRef context;
    std::vector<JSObjectRef> path;
    bool reportedDepth = false;
    bool reportedCycle = false;
    bool reportedKind = false;
    // Containers made as immutable snapshots, as a deep immutable copy of the mutable ones would be.
    bool immutable = false;
    // The script's Array.isArray, fetched the first time a walk needs it.
    JSObjectRef arrayIsArray = nullptr;
    // Values converted so far: a sparse array of any length or a value shared many times over would
    // otherwise cost memory without bound.
    size_t values = 0;
    bool reportedSize = false;
    bool reportedThrow = false;

    bool full() {
        if (values < VLJSValueConvert::kMaxValues) {
            return false;
        }
        if (!reportedSize) {
            reportedSize = true;
            VL_LOG_ERROR("script value holds more than %@ values; the rest is dropped", VLJSValueConvert::kMaxValues);
        }
        return true;
    }

    platform::Value convert(JSValueRef value) {
        if (full()) {
            return {};
        }
        ++values;
        switch (JSValueGetType(context, value)) {
        case kJSTypeUndefined:
            return {};
        case kJSTypeNull:
            return platform::Value::null();
        case kJSTypeBoolean:
            return platform::Value(JSValueToBoolean(context, value));
        case kJSTypeNumber: {
            double number = JSValueToNumber(context, value, nullptr);
            if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kMaxExactInteger) {
                return platform::Value(static_cast<long long>(number));
            }
            return platform::Value(number);
        }
        case kJSTypeString:
            return platform::Value(VLJSValueConvert::textOf(context, value));
        case kJSTypeObject:
            break;
        default:
            // Symbols, BigInts and any primitive kind the engine adds later have no native form; they must
            // never reach the object walk, which the engine aborts on for a value that is not an object.
            if (!reportedKind) {
                reportedKind = true;
                VL_LOG_WARN("script value holds a %@, which has no native form; it is dropped", kindName(value));
            }
            return {};
        }
        // Arrays first: an array is neither a function nor a date, and each test is a locked C-API call.
        return convertObjectValue(value, JSValueIsArray(context, value) || isProxiedArray(value));
    }

    // A proxy of an array (what Vue's reactive state hands out for a list) is an array to scripts, but
    // not to the C API's array test. A proxy shows the C API no prototype of its own, which ordinary
    // objects have, so only such objects are asked of the script's own Array.isArray.
    bool isProxiedArray(JSValueRef value) {
        JSObjectRef object = const_cast<JSObjectRef>(value);
        if (!JSValueIsNull(context, JSObjectGetPrototype(context, object))) {
            return false;
        }
        if (arrayIsArray == nullptr) {
            static JSStringHolder arrayName("Array");
            static JSStringHolder isArrayName("isArray");
            JSValueRef array =
                JSObjectGetProperty(context, JSContextGetGlobalObject(context), arrayName.string, nullptr);
            JSValueRef function =
                JSValueIsObject(context, array)
                    ? JSObjectGetProperty(context, const_cast<JSObjectRef>(array), isArrayName.string, nullptr)
                    : nullptr;
            if (function == nullptr || !JSValueIsObject(context, function) ||
                !JSObjectIsFunction(context, const_cast<JSObjectRef>(function))) {
                return false;
            }
            arrayIsArray = const_cast<JSObjectRef>(function);
        }
        JSValueRef exception = nullptr;
        JSValueRef answer = JSObjectCallAsFunction(context, arrayIsArray, nullptr, 1, &value, &exception);
        return exception == nullptr && answer != nullptr && JSValueToBoolean(context, answer);
    }

    const char* kindName(JSValueRef value) const {
        if (JSValueIsSymbol(context, value)) {
            return "symbol";
        }
        return JSValueIsBigInt(context, value) ? "BigInt" : "script value of an unknown kind";
    }

    // A value known to be an object, and whether it is an array.
    platform::Value convertObjectValue(JSValueRef value, bool isArray) {
        // The C API's object reference is the object value itself; JSValueToObject of an object answers
        // the same reference after one more locked call.
        JSObjectRef object = const_cast<JSObjectRef>(value);
        if (!isArray && JSObjectIsFunction(context, object)) {
            return platform::Value::handle(std::make_shared<VLJSFunction>(context, object), "JSFunction");
        }
        if (!isArray && JSValueIsDate(context, value)) {
            return platform::Value::date(JSValueToNumber(context, value, nullptr) / 1000.0);
        }
        if (path.size() >= VLJSValueConvert::kMaxDepth) {
            if (!reportedDepth) {
                reportedDepth = true;
                VL_LOG_ERROR("script value nested deeper than %@ levels; the deeper part is dropped",
                             VLJSValueConvert::kMaxDepth);
            }
            return {};
        }
        for (JSObjectRef seen : path) {
            if (seen == object) {
                if (!reportedCycle) {
                    reportedCycle = true;
                    VL_LOG_ERROR("script value contains itself; the repeat is dropped");
                }
                return {};
            }
        }
        path.push_back(object);
        platform::Value result = isArray ? convertArray(object) : convertObject(object);
        path.pop_back();
        return result;
    }

    platform::Value convertArray(JSObjectRef object) {
        static JSStringHolder lengthName("length");
        double length =
            JSValueToNumber(context, JSObjectGetProperty(context, object, lengthName.string, nullptr), nullptr);
        size_t count = std::isfinite(length) && length > 0 ? static_cast<size_t>(length) : 0;
        std::vector<platform::Value> members;
        members.reserve(std::min<size_t>(count, 1024));
        for (size_t i = 0; i < count && !full(); ++i) {
            platform::Value member =
                convert(JSObjectGetPropertyAtIndex(context, object, static_cast<unsigned>(i), nullptr));
            members.push_back(member ? std::move(member) : platform::Value::null());
        }
        return platform::Value(platform::makeArray(std::move(members), !immutable));
    }

    platform::Value convertObject(JSObjectRef object) {
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
        // A proxy's ownKeys may throw, and this call has no way to say so: the exception would stay
        // pending in the engine, and the next calls of the walk and its caller would fail (an array made
        // then is null). A call that reports exceptions takes it off: comparing the object with itself is
        // one such call that runs no script.
        JSValueRef thrown = nullptr;
        JSValueIsEqual(context, object, object, &thrown);
        if (thrown != nullptr && !reportedThrow) {
            reportedThrow = true;
            VL_LOG_WARN("script value threw while its names were read; its members are dropped");
        }
        size_t count = JSPropertyNameArrayGetCount(names);
        std::vector<std::pair<std::string, platform::Value>> entries;
        entries.reserve(count);
        for (size_t i = 0; i < count && !full(); ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            platform::Value member = convert(JSObjectGetProperty(context, object, name, nullptr));
            if (member) {
                entries.emplace_back(utf8(name), std::move(member));
            }
        }
        JSPropertyNameArrayRelease(names);
        return platform::Value(platform::makeDictionary(std::move(entries), !immutable));
    }
};

// Only well-formed UTF-8 texts (no overlong forms, no surrogates, nothing past U+10FFFF) read the same
// through the JSON reader as through the engine's own text of them. Runs that need no escape are copied
// whole; `ascii` is cleared when the text has a byte past 0x7f.
bool writeJSONText(std::string& out, const std::string& text, bool& ascii) {
    if (!platform::isValidUTF8(text)) {
        return false;
    }
    out.push_back('"');
    const char* run = text.data();
    const char* const end = run + text.size();
    bool high = false;
    for (const char* at = run; at != end; ++at) {
        const auto u = static_cast<unsigned char>(*at);
        high |= u >= 0x80;
        if (u >= 0x20 && u != '"' && u != '\\') {
            continue;
        }
        out.append(run, at);
        if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
            out.append(escape, sizeof escape);
        } else {
            const char escape[2] = {'\\', *at};
            out.append(escape, sizeof escape);
        }
        run = at + 1;
    }
    out.append(run, end);
    out.push_back('"');
    ascii = ascii && !high;
    return true;
}

// A container walk's state in writePlainJSON, reached through one pointer so that the visitor is kept
// without an allocation.
struct PlainJSONWalk {
    std::string& out;
    bool& ascii;
    bool plain = true;
    bool first = true;
};

// The JSON text of a plain-data tree, numbers as toJS makes them (the double of the value, written so
// that it reads back exactly); false for anything the reader would not give back the same. `ascii` is
// cleared when a text or name has a byte past 0x7f.
bool writePlainJSON(std::string& out, const platform::Value& value, bool& ascii) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
    case Kind::Null:
        out.append("null");
        return true;
    case Kind::Bool:
        out.append(value.boolValue() ? "true" : "false");
        return true;
    case Kind::Integer:
    case Kind::Double: {
        const double number = value.doubleValue();
        if (!std::isfinite(number)) {
            return false;
        }
        char buffer[32];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
        if (written.ec != std::errc()) {
            return false;
        }
        out.append(buffer, written.ptr);
        return true;
    }
    case Kind::String:
        return writeJSONText(out, value.string(), ascii);
    case Kind::Array: {
        out.push_back('[');
        PlainJSONWalk state{out, ascii};
        value.asArray()->enumerateObjects([at = &state](const platform::Value& member, size_t, bool& stop) {
            if (!at->first) {
                at->out.push_back(',');
            }
            at->first = false;
            at->plain = writePlainJSON(at->out, member, at->ascii);
            stop = !at->plain;
        });
        out.push_back(']');
        return state.plain;
    }
    case Kind::Dictionary: {
        out.push_back('{');
        PlainJSONWalk state{out, ascii};
        value.asDictionary()->enumerateKeysAndObjects(
            [at = &state](const std::string& key, const platform::Value& member, bool& stop) {
                if (!at->first) {
                    at->out.push_back(',');
                }
                at->first = false;
                // Set on a new object, "__proto__" changes its prototype; read from JSON, it is a member.
                at->plain = key != "__proto__" && writeJSONText(at->out, key, at->ascii);
                if (at->plain) {
                    at->out.push_back(':');
                    at->plain = writePlainJSON(at->out, member, at->ascii);
                }
                stop = !at->plain;
            });
        out.push_back('}');
        return state.plain;
    }
    default:
        return false;
    }
}

// A raw-value completion as a script function: called with the script value itself.
struct RawCompletion {
    VLJSValueCompletion completion;
};

JSValueRef callRawCompletion(JSContextRef context, JSObjectRef function, JSObjectRef, size_t argumentCount,
                             const JSValueRef arguments[], JSValueRef*) {
    auto* raw = static_cast<RawCompletion*>(JSObjectGetPrivate(function));
    if (raw != nullptr && raw->completion) {
        raw->completion(context, argumentCount > 0 ? arguments[0] : JSValueMakeUndefined(context));
    }
    return JSValueMakeUndefined(context);
}

void finalizeRawCompletion(JSObjectRef object) {
    std::unique_ptr<RawCompletion> owned(static_cast<RawCompletion*>(JSObjectGetPrivate(object)));
}

JSClassRef rawCompletionClass() {
    static JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "VLScriptCompletion";
        definition.callAsFunction = callRawCompletion;
        definition.finalize = finalizeRawCompletion;
        return JSClassCreate(&definition);
    }();
    return cls;
}

// A native completion as a script function: called with (result, keepAlive).
struct NativeCompletion {
    VLModuleCallback callback;
};

JSValueRef callNativeCompletion(JSContextRef context, JSObjectRef function, JSObjectRef, size_t argumentCount,
                                const JSValueRef arguments[], JSValueRef*) {
    auto* completion = static_cast<NativeCompletion*>(JSObjectGetPrivate(function));
    if (completion != nullptr && completion->callback) {
        platform::Value result =
            argumentCount > 0 ? VLJSValueConvert::toValue(context, arguments[0]) : platform::Value();
        bool keepAlive = argumentCount > 1 && JSValueToBoolean(context, arguments[1]);
        completion->callback(result, keepAlive);
    }
    return JSValueMakeUndefined(context);
}

void finalizeNativeCompletion(JSObjectRef object) {
    std::unique_ptr<NativeCompletion> owned(static_cast<NativeCompletion*>(JSObjectGetPrivate(object)));
}

JSClassRef nativeCompletionClass() {
    static JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "VLNativeCompletion";
        definition.callAsFunction = callNativeCompletion;
        definition.finalize = finalizeNativeCompletion;
        return JSClassCreate(&definition);
    }();
    return cls;
}

void setProperty(JSContextRef context, JSObjectRef object, const char* name, JSValueRef value) {
    JSStringHolder key(name);
    JSObjectSetProperty(context, object, key.string, value, kJSPropertyAttributeNone, nullptr);
}

JSValueRef structureObject(JSContextRef context, const platform::Value& fields,
                           std::initializer_list<const char*> names) {
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    for (const char* name : names) {
        setProperty(context, object, name, JSValueMakeNumber(context, fields[name].doubleValue()));
    }
    return object;
}

} // namespace

VLJSFunction::VLJSFunction(JSContextRef context, JSObjectRef function)
    : context_(JSContextGetGlobalContext(context)), function_(function) {
    JSGlobalContextRetain(context_);
    JSValueProtect(context_, function_);
}

VLJSFunction::~VLJSFunction() {
    JSValueUnprotect(context_, function_);
    JSGlobalContextRelease(context_);
}

JSValueRef VLJSFunction::call(JSValueRef* exception) const {
    return JSObjectCallAsFunction(context_, function_, nullptr, 0, nullptr, exception);
}

platform::Value VLJSValueConvert::toValue(JSContextRef context, JSValueRef value) {
    if (context == nullptr || value == nullptr) {
        return {};
    }
    Walk walk{context, {}};
    return walk.convert(value);
}

platform::Value VLJSValueConvert::toValueThroughJSON(JSContextRef context, JSValueRef value) {
    if (context == nullptr || value == nullptr) {
        return {};
    }
    JSStringRef json = JSValueCreateJSONString(context, value, 0, nullptr);
    if (json == nullptr) {
        return {};
    }
    JSStringHolder holder(json);
    return platform::Json::parse(utf8(json));
}

std::string VLJSValueConvert::stringOf(JSContextRef context, JSValueRef value) {
    if (context == nullptr || value == nullptr || JSValueIsUndefined(context, value) || JSValueIsNull(context, value)) {
        return {};
    }
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    if (string == nullptr) {
        return {};
    }
    JSStringHolder holder(string);
    return utf8(string);
}

std::string VLJSValueConvert::textOf(JSContextRef context, JSValueRef value) {
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    if (string == nullptr) {
        return {};
    }
    JSStringHolder holder(string);
    return utf8(string);
}

platform::Value VLJSValueConvert::objectToValue(JSContextRef context, JSValueRef value, bool isArray, bool immutable) {
    if (context == nullptr || value == nullptr) {
        return {};
    }
    Walk walk{context, {}};
    walk.immutable = immutable;
    return walk.convertObjectValue(value, isArray);
}

platform::Value VLJSValueConvert::plainObjectToValue(JSContextRef context, JSValueRef value, bool immutable) {
    if (context == nullptr || value == nullptr) {
        return {};
    }
    Walk walk{context, {}};
    walk.immutable = immutable;
    JSObjectRef object = const_cast<JSObjectRef>(value);
    walk.path.push_back(object);
    return walk.convertObject(object);
}

JSValueRef VLJSValueConvert::makeString(JSContextRef context, const std::string& text) {
    if (JSStringRef kept = keptString(text)) {
        return JSValueMakeString(context, kept);
    }
    JSStringHolder string(createString(text));
    return JSValueMakeString(context, string.string);
}

std::string VLJSValueConvert::textOfString(JSStringRef string) {
    return string != nullptr ? utf8(string) : std::string();
}

JSStringRef VLJSValueConvert::scriptString(const std::string& text) {
    return keptString(text);
}

bool VLJSValueConvert::plainJSONText(const platform::Value& value, std::string& out) {
    bool ascii = true;
    return (value.isArray() || value.isDictionary()) && writePlainJSON(out, value, ascii);
}

JSValueRef VLJSValueConvert::toJSInOneRead(JSContextRef context, const platform::Value& value) {
    if (!value.isArray() && !value.isDictionary()) {
        return toJS(context, value);
    }
    std::string json;
    json.reserve(kOneReadReserve);
    bool ascii = true;
    if (!writePlainJSON(json, value, ascii)) {
        return toJS(context, value);
    }
    // ASCII text (the usual task batch) is widened unit for unit, which is far cheaper than the engine's
    // UTF-8 decoding; any other text holds no NUL (control characters are escaped), so the C-text route
    // carries it whole.
    JSStringHolder text(ascii ? asciiString(json) : JSStringCreateWithUTF8CString(json.c_str()));
    JSValueRef made = JSValueMakeFromJSONString(context, text.string);
    // The reader refuses what it cannot build (a tree nested past its limit): the member-wise way then.
    return made != nullptr ? made : toJS(context, value);
}

JSValueRef VLJSValueConvert::toJS(JSContextRef context, const platform::Value& value) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
    case Kind::Nil:
        return JSValueMakeUndefined(context);
    case Kind::Null:
        return JSValueMakeNull(context);
    case Kind::Bool:
        return JSValueMakeBoolean(context, value.boolValue());
    case Kind::Integer:
    case Kind::Double:
        return JSValueMakeNumber(context, value.doubleValue());
    case Kind::String:
        return makeString(context, value.string());
    case Kind::Date: {
        JSValueRef milliseconds = JSValueMakeNumber(context, value.dateValue() * 1000.0);
        return JSObjectMakeDate(context, 1, &milliseconds, nullptr);
    }
    case Kind::Data:
        return JSValueMakeNull(context);
    case Kind::Array: {
        // Members made before their array must stay where the collector finds them: on this thread's
        // stack, which it scans, for short arrays; longer ones go into the array as they are made.
        constexpr size_t kOnStack = 16;
        const platform::Array& array = *value.asArray();
        struct Fill {
            JSContextRef context;
            JSValueRef members[kOnStack];
            size_t count = 0;
            JSObjectRef array = nullptr;
        } fill{context, {}};
        if (array.count() > kOnStack) {
            fill.array = JSObjectMakeArray(context, 0, nullptr, nullptr);
        }
        array.enumerateObjects([&fill](const platform::Value& member, size_t, bool&) {
            JSValueRef converted = toJS(fill.context, member);
            if (fill.array == nullptr && fill.count < kOnStack) {
                fill.members[fill.count++] = converted;
                return;
            }
            if (fill.array == nullptr) {
                // The array grew while walked: what was made so far moves into a real array.
                fill.array = JSObjectMakeArray(fill.context, fill.count, fill.members, nullptr);
            }
            JSObjectSetPropertyAtIndex(fill.context, fill.array, static_cast<unsigned>(fill.count++), converted,
                                       nullptr);
        });
        return fill.array != nullptr ? fill.array : JSObjectMakeArray(context, fill.count, fill.members, nullptr);
    }
    case Kind::Dictionary: {
        struct Fill {
            JSContextRef context;
            JSObjectRef object;
        } fill{context, JSObjectMake(context, nullptr, nullptr)};
        value.asDictionary()->enumerateKeysAndObjects(
            [&fill](const std::string& key, const platform::Value& member, bool&) {
                JSValueRef converted = toJS(fill.context, member);
                if (!platform::isValidUTF8(key)) {
                    // The engine makes no name of malformed UTF-8 (and fails on the empty one it gives):
                    // each malformed byte reads as U+FFFD, as the platform decodes texts.
                    std::u16string units = platform::utf16FromUTF8(key);
                    JSStringHolder name(
                        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size()));
                    JSObjectSetProperty(fill.context, fill.object, name.string, converted, kJSPropertyAttributeNone,
                                        nullptr);
                } else if (JSStringRef kept = keptString(key)) {
                    JSObjectSetProperty(fill.context, fill.object, kept, converted, kJSPropertyAttributeNone, nullptr);
                } else {
                    JSStringHolder name(createString(key));
                    JSObjectSetProperty(fill.context, fill.object, name.string, converted, kJSPropertyAttributeNone,
                                        nullptr);
                }
            });
        return fill.object;
    }
    case Kind::Handle: {
        if (auto function = value.asHandle<VLJSFunction>()) {
            return function->function();
        }
        if (auto callback = value.asHandle<VLModuleCallback>()) {
            auto completion = std::make_unique<NativeCompletion>(NativeCompletion{*callback});
            return JSObjectMake(context, nativeCompletionClass(), completion.release());
        }
        if (auto raw = value.asHandle<VLJSValueCompletion>()) {
            auto completion = std::make_unique<RawCompletion>(RawCompletion{*raw});
            return JSObjectMake(context, rawCompletionClass(), completion.release());
        }
        return JSValueMakeNull(context);
    }
    }
    return JSValueMakeNull(context);
}

JSValueRef VLJSValueConvert::valueWithReturnValueFromInvocation(const std::shared_ptr<VLInvocation>& invocation,
                                                                JSContextRef context) {
    if (!invocation || context == nullptr) {
        return nullptr;
    }
    return valueWithReturnValue(invocation->returnType(), invocation->returnValue(), context);
}

JSValueRef VLJSValueConvert::valueWithReturnValue(const std::string& type, const platform::Value& result,
                                                  JSContextRef context) {
    size_t at = !type.empty() && type[0] == 'r' ? 1 : 0;
    char code = at < type.size() ? type[at] : '\0';
    switch (code) {
    case '@':
        return toJS(context, result.copy());
    case 'B':
        return JSValueMakeBoolean(context, result.boolValue());
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'q':
    case 'Q':
    case 'f':
    case 'd':
        return JSValueMakeNumber(context, result.doubleValue());
    case '{':
        if (type.find("CGRect") != std::string::npos) {
            return structureObject(context, result, {"x", "y", "width", "height"});
        }
        if (type.find("CGPoint") != std::string::npos) {
            return structureObject(context, result, {"x", "y"});
        }
        if (type.find("CGSize") != std::string::npos) {
            return structureObject(context, result, {"width", "height"});
        }
        if (type.find("NSRange") != std::string::npos) {
            return structureObject(context, result, {"location", "length"});
        }
        return JSValueMakeUndefined(context);
    case 'v':
    case '#':
    case '*':
    case '^':
        return JSValueMakeUndefined(context);
    default:
        return JSValueMakeNull(context);
    }
}
