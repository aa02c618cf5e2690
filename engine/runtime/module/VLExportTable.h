#pragma once
// A class's export table: the methods scripts may call, in declaration order. Each entry carries its kind,
// its selector name ("getLanguage:"; scripts call it by the text before the first colon), the type
// encodings of its return value and parameters, and a typed invoker, all built from the member function.

#include "engine/runtime/module/VLObject.h"
#include "engine/runtime/module/VLTypeEncoding.h"

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// What a parameter of type T receives from an argument the conversion has already brought to T's kind.
template <typename T, typename = void> struct VLArgumentFrom {
    // Structures travel as handles of their own type; anything else gives the empty structure.
    static T get(const platform::Value& value) {
        auto held = value.asHandle<T>();
        return held ? *held : T{};
    }
};
template <typename T> struct VLArgumentFrom<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static T get(const platform::Value& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return value.boolValue();
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(value.doubleValue());
        } else {
            // Doubles are cut toward zero first, as the platform's number object does.
            return value.isDouble() ? static_cast<T>(static_cast<int64_t>(value.doubleValue()))
                                    : static_cast<T>(value.integerValue());
        }
    }
};
template <> struct VLArgumentFrom<const char*> {
    // The text lives in the invocation's own argument list, so the pointer stays valid while it lives.
    static const char* get(const platform::Value& value) { return value.isString() ? value.string().c_str() : ""; }
};
template <> struct VLArgumentFrom<platform::Value> {
    static platform::Value get(const platform::Value& value) { return value; }
};
template <> struct VLArgumentFrom<std::string> {
    static std::string get(const platform::Value& value) { return value.isString() ? value.string() : std::string(); }
};
template <> struct VLArgumentFrom<std::shared_ptr<platform::Array>> {
    static std::shared_ptr<platform::Array> get(const platform::Value& value) {
        auto array = value.asArray();
        return array ? array : platform::makeArray({}, false);
    }
};
template <> struct VLArgumentFrom<std::shared_ptr<platform::Dictionary>> {
    static std::shared_ptr<platform::Dictionary> get(const platform::Value& value) {
        auto dictionary = value.asDictionary();
        return dictionary ? dictionary : platform::makeDictionary({}, false);
    }
};
template <> struct VLArgumentFrom<VLModuleCallback> {
    static VLModuleCallback get(const platform::Value& value) {
        auto callback = value.asHandle<VLModuleCallback>();
        return callback && *callback ? *callback : VLModuleCallback([](const platform::Value&, bool) {});
    }
};

// A method's return value as the return conversion reads it: numbers and texts as themselves, the four
// platform structures as dictionaries of their fields, anything the conversion gives no value (a
// `const char*`, another structure) as nil.
template <typename T, typename = void> struct VLReturnToValue {
    static platform::Value make(const T&) { return {}; }
};
template <typename T> struct VLReturnToValue<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static platform::Value make(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return platform::Value(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            return platform::Value(static_cast<double>(value));
        } else if constexpr (std::is_signed_v<T>) {
            return platform::Value(static_cast<long long>(value));
        } else {
            return platform::Value(static_cast<unsigned long long>(value));
        }
    }
};
template <> struct VLReturnToValue<platform::Value> {
    static platform::Value make(const platform::Value& value) { return value; }
};
template <> struct VLReturnToValue<std::string> {
    static platform::Value make(const std::string& value) { return platform::Value(value); }
};
template <> struct VLReturnToValue<std::shared_ptr<platform::Array>> {
    static platform::Value make(const std::shared_ptr<platform::Array>& value) {
        return value ? platform::Value(value) : platform::Value();
    }
};
template <> struct VLReturnToValue<std::shared_ptr<platform::Dictionary>> {
    static platform::Value make(const std::shared_ptr<platform::Dictionary>& value) {
        return value ? platform::Value(value) : platform::Value();
    }
};
template <> struct VLReturnToValue<platform::Point> {
    static platform::Value make(const platform::Point& p) {
        return platform::Value::dictionary({{"x", p.x}, {"y", p.y}});
    }
};
template <> struct VLReturnToValue<platform::Size> {
    static platform::Value make(const platform::Size& s) {
        return platform::Value::dictionary({{"width", s.width}, {"height", s.height}});
    }
};
template <> struct VLReturnToValue<platform::Rect> {
    static platform::Value make(const platform::Rect& r) {
        return platform::Value::dictionary(
            {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
    }
};
template <> struct VLReturnToValue<platform::Range> {
    static platform::Value make(const platform::Range& r) {
        return platform::Value::dictionary({{"location", static_cast<unsigned long long>(r.location)},
                                            {"length", static_cast<unsigned long long>(r.length)}});
    }
};

struct VLExportEntry {
    enum class Kind {
        Sync,  // runs on the calling thread and gives its value back
        Async, // runs on the module's queue or thread (components: the main thread)
    };
    // Runs the method on the object with arguments already converted by the parameters' encodings;
    // answers false without running when the object is not of the method's class.
    using Invoker =
        std::function<bool(VLObject& target, const std::vector<platform::Value>& arguments, platform::Value& result)>;

    Kind kind = Kind::Async;
    std::string selector;
    std::string returnType;
    std::vector<std::string> parameterTypes;
    Invoker invoker;

    // The text before the first colon, or the whole selector.
    std::string scriptName() const { return selector.substr(0, selector.find(':')); }
};

class VLExportTable {
public:
    template <typename C, typename R, typename... A> VLExportTable& sync(std::string selector, R (C::*method)(A...)) {
        return add(VLExportEntry::Kind::Sync, std::move(selector), method);
    }
    template <typename C, typename R, typename... A> VLExportTable& async(std::string selector, R (C::*method)(A...)) {
        return add(VLExportEntry::Kind::Async, std::move(selector), method);
    }

    const std::vector<VLExportEntry>& entries() const { return entries_; }
    // The entry of the selector, or null.
    const VLExportEntry* entryForSelector(const std::string& selector) const {
        for (const auto& entry : entries_) {
            if (entry.selector == selector) {
                return &entry;
            }
        }
        return nullptr;
    }

private:
    template <typename C, typename R, typename... A>
    VLExportTable& add(VLExportEntry::Kind kind, std::string selector, R (C::*method)(A...)) {
        VLExportEntry entry;
        entry.kind = kind;
        entry.selector = std::move(selector);
        entry.returnType = VLTypeEncoding<std::remove_cvref_t<R>>::text();
        entry.parameterTypes = {VLTypeEncoding<std::remove_cvref_t<A>>::text()...};
        entry.invoker = [method](VLObject& target, const std::vector<platform::Value>& arguments,
                                 platform::Value& result) {
            auto* object = dynamic_cast<C*>(&target);
            if (object == nullptr || arguments.size() != sizeof...(A)) {
                return false;
            }
            call(object, method, arguments, result, std::index_sequence_for<A...>{});
            return true;
        };
        entries_.push_back(std::move(entry));
        return *this;
    }

    template <typename C, typename R, typename... A, size_t... I>
    static void call(C* object, R (C::*method)(A...), const std::vector<platform::Value>& arguments,
                     platform::Value& result, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (object->*method)(VLArgumentFrom<std::remove_cvref_t<A>>::get(arguments[I])...);
            result = {};
        } else {
            result = VLReturnToValue<std::remove_cvref_t<R>>::make(
                (object->*method)(VLArgumentFrom<std::remove_cvref_t<A>>::get(arguments[I])...));
        }
    }

    std::vector<VLExportEntry> entries_;
};
