// libFuzzer entry for the script value converter: an input is a small program that builds a graph of
// script values in a real JavaScriptCore context (every primitive kind, arrays, objects, shared members,
// cycles, deep nesting, long texts and values only a script makes); the graph goes to native values, back
// to script values and to native values again. No graph may crash, hang or exhaust memory, and the second
// conversion must give what the first gave. (The JSON route and the text form are left out: they are the
// engine's own JSON.stringify and toString, whose text of a graph with shared members grows without bound
// by the language's rules.)
#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "fuzz/support/FuzzTarget.h"

namespace {

// Values only a script makes: wrappers, exotic objects, throwing getters and proxies, sparse arrays.
const char* const kScripted[] = {
    "Object(Symbol('boxed'))",
    "Object(10n)",
    "Object.create(null)",
    "new Map([[1, 2]])",
    "new Set([1n])",
    "new Uint8Array([1, 2, 3])",
    "new ArrayBuffer(8)",
    "/re/g",
    "new Error('e')",
    "Promise.resolve(1)",
    "(function() { return arguments; })(1, Symbol())",
    "({get a() { throw new Error('getter'); }, b: 1})",
    "new Proxy({}, {ownKeys() { throw new Error('keys'); }})",
    "new Proxy({a: 1}, {get() { throw new Error('get'); }})",
    "new Proxy([1, 2], {get(t, k) { return k === 'length' ? 3 : Symbol(); }})",
    "(function() { var a = [1]; a[1000] = 2; return a; })()",
    "Object.defineProperty({}, 'hidden', {value: 1, enumerable: false})",
    "({[Symbol('key')]: 1, plain: 2n})",
    "new Date(NaN)",
    "globalThis",
    "10n ** 300n",
    "-(2n ** 64n)",
    "Symbol.iterator",
    "({toString() { throw new Error('text'); }})",
    "class A {}",
    "new (class B { constructor() { this.x = Symbol(); } })()",
    "new WeakMap()",
    "new Proxy(function() {}, {})",
    "new Proxy({}, {ownKeys() { return [1]; }})",
    "(function() { var r = Proxy.revocable({a: 1}, {}); r.revoke(); return r.proxy; })()",
    "(function() { var r = Proxy.revocable([1], {}); r.revoke(); return r.proxy; })()",
};
constexpr size_t kScriptedCount = sizeof(kScripted) / sizeof(kScripted[0]);
// The kinds of step of the input program.
constexpr uint8_t kKinds = 20;

// Inputs are read front to back; past the end every read gives 0, so every prefix of an input is one too.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint64_t u64() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<uint64_t>(byte()) << (8 * i);
        }
        return value;
    }
    double number() {
        uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Context {
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    size_t runs = 0;
};

Context& shared() {
    static Context* context = [] {
        // The converter's warnings and errors would only slow the run down.
        VLLog::setLogLevel(0);
        static Context made;
        return &made;
    }();
    return *context;
}

JSValueRef makeText(JSContextRef context, const std::vector<JSChar>& units) {
    JSStringRef string =
        units.empty() ? JSStringCreateWithUTF8CString("") : JSStringCreateWithCharacters(units.data(), units.size());
    JSValueRef value = JSValueMakeString(context, string);
    JSStringRelease(string);
    return value;
}

// Builds the graph; every value made is also kept in a script array, which keeps it from the collector.
class Builder {
public:
    Builder(JSContextRef context, Reader& in) : context_(context), in_(in) {
        pool_ = JSObjectMakeArray(context, 0, nullptr, nullptr);
        JSValueProtect(context, pool_);
    }
    ~Builder() { JSValueUnprotect(context_, pool_); }

    JSValueRef build() {
        // Bounded so that each input stays a small program; the shared-member and nesting steps still make
        // graphs far larger than the input.
        for (int step = 0; step < 512 && !in_.done(); ++step) {
            this->step();
        }
        return stack_.empty() ? JSValueMakeUndefined(context_) : stack_.back();
    }

private:
    void push(JSValueRef value) {
        if (value == nullptr) {
            value = JSValueMakeUndefined(context_);
        }
        JSObjectSetPropertyAtIndex(context_, pool_, pooled_++, value, nullptr);
        stack_.push_back(value);
    }
    JSValueRef pop() {
        if (stack_.empty()) {
            return JSValueMakeUndefined(context_);
        }
        JSValueRef value = stack_.back();
        stack_.pop_back();
        return value;
    }
    JSValueRef pick() { return stack_.empty() ? JSValueMakeNull(context_) : stack_[in_.byte() % stack_.size()]; }
    JSObjectRef pickObject() {
        JSValueRef value = pick();
        return JSValueIsObject(context_, value) ? JSValueToObject(context_, value, nullptr) : nullptr;
    }
    std::vector<JSChar> units(size_t count) {
        std::vector<JSChar> text(count);
        for (JSChar& unit : text) {
            // Mostly letters, now and then any unit (NUL, a lone surrogate, an unpaired high half).
            uint8_t b = in_.byte();
            unit = b < 200 ? static_cast<JSChar>('a' + b % 26) : static_cast<JSChar>(in_.u16());
        }
        return text;
    }
    JSStringRef key() {
        std::vector<JSChar> text = units(in_.byte() % 6);
        // An empty text made from no characters is the engine's null text, which a symbol cannot take.
        return text.empty() ? JSStringCreateWithUTF8CString("")
                            : JSStringCreateWithCharacters(text.data(), text.size());
    }
    JSValueRef scripted(size_t which) {
        JSStringRef script = JSStringCreateWithUTF8CString(kScripted[which % kScriptedCount]);
        JSValueRef value = JSEvaluateScript(context_, script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return value;
    }

    void step() {
        // The step's kind, and one flag bit that some kinds read (a boolean's value, a sign, a container).
        const uint8_t op = in_.byte();
        const bool flag = (op / kKinds) & 1;
        switch (op % kKinds) {
        case 0:
            push(JSValueMakeUndefined(context_));
            break;
        case 1:
            push(JSValueMakeNull(context_));
            break;
        case 2:
            push(JSValueMakeBoolean(context_, flag));
            break;
        case 3:
            push(JSValueMakeNumber(context_, in_.number()));
            break;
        case 4:
            push(JSValueMakeNumber(context_, static_cast<int8_t>(in_.byte())));
            break;
        case 5:
            push(makeText(context_, units(in_.byte())));
            break;
        case 6: {
            // Up to a million units of one repeated unit.
            std::vector<JSChar> text(static_cast<size_t>(in_.u16()) * 16, static_cast<JSChar>('a' + in_.byte() % 26));
            push(makeText(context_, text));
            break;
        }
        case 7: {
            JSStringRef description = key();
            push(JSValueMakeSymbol(context_, description));
            JSStringRelease(description);
            break;
        }
        case 8:
            push(JSBigIntCreateWithInt64(context_, static_cast<int64_t>(in_.u64()), nullptr));
            break;
        case 9: {
            std::string digits = flag ? "-" : "";
            size_t count = 1 + in_.byte();
            for (size_t i = 0; i < count; ++i) {
                digits += static_cast<char>('0' + in_.byte() % 10);
            }
            JSStringRef text = JSStringCreateWithUTF8CString(digits.c_str());
            push(JSBigIntCreateWithString(context_, text, nullptr));
            JSStringRelease(text);
            break;
        }
        case 10: {
            size_t count = std::min<size_t>(in_.byte() % 16, stack_.size());
            std::vector<JSValueRef> members(stack_.end() - static_cast<std::ptrdiff_t>(count), stack_.end());
            stack_.resize(stack_.size() - count);
            push(JSObjectMakeArray(context_, members.size(), members.data(), nullptr));
            break;
        }
        case 11: {
            size_t count = std::min<size_t>(in_.byte() % 16, stack_.size());
            JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
            for (size_t i = 0; i < count; ++i) {
                JSStringRef name = key();
                JSObjectSetProperty(context_, object, name, pop(), kJSPropertyAttributeNone, nullptr);
                JSStringRelease(name);
            }
            push(object);
            break;
        }
        case 12: {
            // A member that refers to any value made so far: a cycle when it is the object itself or holds it.
            JSObjectRef object = pickObject();
            JSValueRef member = pick();
            if (object != nullptr) {
                JSStringRef name = key();
                JSObjectSetProperty(context_, object, name, member, kJSPropertyAttributeNone, nullptr);
                JSStringRelease(name);
            }
            break;
        }
        case 13: {
            // Nesting beyond the converter's depth bound, in arrays or objects.
            size_t levels = static_cast<size_t>(in_.byte()) * 4;
            JSValueRef value = pop();
            JSStringRef name = JSStringCreateWithUTF8CString("n");
            for (size_t i = 0; i < levels; ++i) {
                if (flag) {
                    value = JSObjectMakeArray(context_, 1, &value, nullptr);
                } else {
                    JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
                    JSObjectSetProperty(context_, object, name, value, kJSPropertyAttributeNone, nullptr);
                    value = object;
                }
            }
            JSStringRelease(name);
            push(value);
            break;
        }
        case 14: {
            JSValueRef milliseconds = JSValueMakeNumber(context_, in_.number());
            push(JSObjectMakeDate(context_, 1, &milliseconds, nullptr));
            break;
        }
        case 15:
            push(JSObjectMakeFunctionWithCallback(context_, nullptr, nullptr));
            break;
        case 16:
            push(scripted(in_.byte()));
            break;
        case 17: {
            // An array whose length runs far past its members.
            JSObjectRef object = pickObject();
            if (object != nullptr && JSValueIsArray(context_, object)) {
                JSStringRef name = JSStringCreateWithUTF8CString("length");
                double length = static_cast<double>(in_.u64() & 0xffffffffu);
                JSObjectSetProperty(context_, object, name, JSValueMakeNumber(context_, length),
                                    kJSPropertyAttributeNone, nullptr);
                JSStringRelease(name);
            }
            break;
        }
        case 18: {
            // A member under a symbol key, which has no native name.
            JSObjectRef object = pickObject();
            if (object != nullptr) {
                JSValueRef exception = nullptr;
                JSStringRef description = key();
                JSValueRef symbol = JSValueMakeSymbol(context_, description);
                JSStringRelease(description);
                JSObjectSetPropertyForKey(context_, object, symbol, pick(), kJSPropertyAttributeNone, &exception);
            }
            break;
        }
        case 19:
            // The same value once more: shared members, not cycles.
            push(pick());
            break;
        }
    }

    JSContextRef context_;
    Reader& in_;
    JSObjectRef pool_;
    unsigned pooled_ = 0;
    std::vector<JSValueRef> stack_;
};

// Equality of two conversions: numbers by value (NaN equal to NaN), dates to the millisecond, script
// functions by the function they hold.
bool same(const platform::Value& a, const platform::Value& b) {
    using Kind = platform::Value::Kind;
    if (a.isNumber() && b.isNumber()) {
        double x = a.doubleValue();
        double y = b.doubleValue();
        return a.kind() == b.kind() && (x == y || (std::isnan(x) && std::isnan(y)));
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case Kind::Date: {
        double x = a.dateValue();
        double y = b.dateValue();
        return std::fabs(x - y) < 1e-3 || (std::isnan(x) && std::isnan(y));
    }
    case Kind::Array: {
        auto left = a.asArray()->allObjects();
        auto right = b.asArray()->allObjects();
        if (left.size() != right.size()) {
            return false;
        }
        for (size_t i = 0; i < left.size(); ++i) {
            if (!same(left[i], right[i])) {
                return false;
            }
        }
        return true;
    }
    case Kind::Dictionary: {
        if (a.count() != b.count()) {
            return false;
        }
        for (const auto& [key, member] : a.asDictionary()->allEntries()) {
            if (!same(member, b[key])) {
                return false;
            }
        }
        return true;
    }
    case Kind::Handle: {
        auto x = a.asHandle<VLJSFunction>();
        auto y = b.asHandle<VLJSFunction>();
        return x && y && x->function() == y->function();
    }
    default:
        return a == b;
    }
}

// A value's description with every byte outside printable ASCII written as \xNN.
std::string printable(const platform::Value& value) {
    std::string out;
    std::string text = value.description();
    if (text.size() > 2000) {
        text = text.substr(0, 1000) + " ... " + text.substr(text.size() - 1000);
    }
    for (unsigned char c : text) {
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Context& shared = ::shared();
    JSContextRef context = shared.context;
    Reader in(data, size);
    {
        Builder builder(context, in);
        JSValueRef root = builder.build();
        platform::Value first = VLJSValueConvert::toValue(context, root);
        if (JSValueIsObject(context, root)) {
            VLJSValueConvert::objectToValue(context, root, JSValueIsArray(context, root));
        }
        JSValueRef back = VLJSValueConvert::toJS(context, first);
        platform::Value second = VLJSValueConvert::toValue(context, back);
        if (!same(first, second)) {
            std::fprintf(stderr, "the round trip changed the value:\n%s\n---\n%s\n", printable(first).c_str(),
                         printable(second).c_str());
            std::abort();
        }
    }
    // The pool goes with the builder; the collector takes it now and then, so memory stays flat.
    if (++shared.runs % 64 == 0) {
        JSGarbageCollect(context);
    }
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    auto bytes = [](std::initializer_list<int> list) {
        std::string out;
        for (int b : list) {
            out += static_cast<char>(b);
        }
        return out;
    };
    return {
        // Every primitive kind, then an array of them: undefined, null, true, NaN, -2, a text, a symbol, a
        // BigInt, a BigInt from digits, a date and a function.
        bytes({0, 1, 22, 3, 0, 0,    0, 0, 0, 0, 0xf8, 0x7f, 4, 0xfe, 5, 3, 1, 2, 3, 7, 2,    'a',  'b', 8,  1, 0,
               0, 0, 0,  0, 0, 0x80, 9, 4, 1, 2, 3,    4,    5, 14,   0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 15,  10, 11}),
        // An object of a symbol, a BigInt and a number, and a member of it under a symbol key.
        bytes({7, 1, 'x', 8, 10, 0, 0, 0, 0, 0, 0, 0, 4, 1, 11, 3, 1, 'a', 1, 'b', 1, 'c', 18, 0, 1, 'k', 0}),
        // A cycle: an object holding itself, three times in one array.
        bytes({11, 0, 12, 0, 0, 1, 's', 19, 0, 19, 0, 10, 3}),
        // Nesting far past the depth bound, in arrays and in objects.
        bytes({4, 1, 33, 200, 4, 2, 13, 200, 10, 2}),
        // A text of 65,536 units, and one with a NUL and a lone surrogate.
        bytes({6, 0x00, 0x10, 'q', 5, 3, 201, 0, 0, 202, 0x00, 0xd8, 'z', 10, 2}),
        // Every value a script makes, in arrays of up to 14.
        [] {
            std::string out;
            size_t groups = 0;
            for (size_t i = 0; i < kScriptedCount; ++i) {
                out += {16, static_cast<char>(i)};
                if (i % 14 == 13 || i + 1 == kScriptedCount) {
                    out += {10, static_cast<char>(i % 14 + 1)};
                    ++groups;
                }
            }
            out += {10, static_cast<char>(groups)};
            return out;
        }(),
    };
}
