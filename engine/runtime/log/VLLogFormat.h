#pragma once
// The engine's printf-style formatter: the platform's format language, where "%@" prints an object by its
// description (a platform::Value, or any object with a description() member), and every other conversion
// follows snprintf. Arguments are typed at the call, so length modifiers ("l", "ll", "z"...) are accepted
// and ignored; a conversion without an argument prints nothing.

#include "platform/foundation/Value.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// Objects that can describe themselves, printed by "%@".
template <typename T>
concept VLDescribable = requires(const T& object) {
    { object.description() } -> std::convertible_to<std::string>;
};

// One argument of a format, referring to the caller's value (it lives for the call only).
class VLFormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, CString, Text, Value, Pointer, Described };

    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) VLFormatArg(T value) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Signed;
            signed_ = static_cast<long long>(value);
        } else {
            kind_ = Kind::Unsigned;
            unsigned_ = static_cast<unsigned long long>(value);
        }
    }
    // Booleans print as 1 and 0, as the platform's numbers do.
    VLFormatArg(bool value) : kind_(Kind::Signed), signed_(value ? 1 : 0) {}
    VLFormatArg(double value) : kind_(Kind::Double), double_(value) {}
    VLFormatArg(float value) : kind_(Kind::Double), double_(value) {}
    VLFormatArg(const char* text) : kind_(Kind::CString), cstring_(text) {}
    VLFormatArg(char* text) : kind_(Kind::CString), cstring_(text) {}
    VLFormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    VLFormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    VLFormatArg(const platform::Value& value) : kind_(Kind::Value), value_(&value) {}
    VLFormatArg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}
    VLFormatArg(std::nullptr_t) : kind_(Kind::Pointer), pointer_(nullptr) {}
    template <VLDescribable T>
    VLFormatArg(const T& object) : kind_(Kind::Described), pointer_(&object), describe_(&describeObject<T>) {}
    template <VLDescribable T>
    VLFormatArg(const std::shared_ptr<T>& object)
        : kind_(object ? Kind::Described : Kind::Pointer), pointer_(object.get()), describe_(&describeObject<T>) {}

    Kind kind() const { return kind_; }
    long long asSigned() const { return kind_ == Kind::Signed ? signed_ : convertToSigned(); }
    unsigned long long asUnsigned() const;
    double asDouble() const;
    // The text a "%s" conversion prints ("(null)" for a null C text; the description of an object).
    std::string asText() const;
    // What "%@" prints: the description of a value or object, texts as they are, numbers in decimal.
    std::string describe() const;
    const platform::Value* value() const { return kind_ == Kind::Value ? value_ : nullptr; }
    const void* pointer() const { return pointer_; }
    // The argument's own text, for the kinds that hold one (Text and CString); empty or null otherwise.
    std::string_view text() const { return kind_ == Kind::Text ? text_ : std::string_view(); }
    const char* cstring() const { return kind_ == Kind::CString ? cstring_ : nullptr; }

private:
    long long convertToSigned() const;
    template <typename T> static std::string describeObject(const void* object) {
        return static_cast<const T*>(object)->description();
    }

    Kind kind_;
    union {
        long long signed_;
        unsigned long long unsigned_;
        double double_;
        const char* cstring_;
        const platform::Value* value_;
    };
    std::string_view text_;
    const void* pointer_ = nullptr;
    std::string (*describe_)(const void*) = nullptr;
};

class VLLogFormat {
public:
    // Appends the formatted text to `out`. A null format appends nothing.
    static void append(std::string& out, const char* format, const VLFormatArg* args, size_t count);
    // Makes `out` the head followed by the formatted text, built in one go (the engine's log lines: the
    // prefix, then the message).
    static void assign(std::string& out, std::string_view head, const char* format, const VLFormatArg* args,
                       size_t count);
    static std::string formatList(const char* format, const VLFormatArg* args, size_t count);
    template <typename... Args> static std::string format(const char* format, const Args&... args) {
        if constexpr (sizeof...(Args) == 0) {
            return formatList(format, nullptr, 0);
        } else {
            const VLFormatArg list[] = {VLFormatArg(args)...};
            return formatList(format, list, sizeof...(Args));
        }
    }
};
