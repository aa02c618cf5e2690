// The worker's text formatting: the printf-like verbs its messages use (%s %d %q %v %T %w %x and
// %f with a precision, plus width and the '-' and '0' flags), and the blank-joined form of records
// made of several values.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// One argument of a format: a text, bytes, an integer, a floating number, a boolean or an error.
class FormatArg {
public:
    enum class Kind { Text, Bytes, Int, Uint, Float, Bool, Error };

    FormatArg(std::string_view text) : kind_(Kind::Text), text_(text), type_("string") {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text), type_("string") {}
    FormatArg(const char* text) : kind_(Kind::Text), text_(text ? text : ""), type_("string") {}
    FormatArg(const Bytes& bytes) : kind_(Kind::Bytes), text_(AsText(bytes)), type_("[]uint8") {}
    FormatArg(bool b) : kind_(Kind::Bool), b_(b), type_("bool") {}
    FormatArg(const Error& err)
        : kind_(Kind::Error), text_(err.Message()), nil_(err.IsNil()), err_(&err), type_(ErrorTypeName(err)) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v)
        : kind_(Kind::Int), i_(v), type_(SignedTypeName<T>()) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T v) : kind_(Kind::Uint), u_(v), type_(UnsignedTypeName<T>()) {}
    FormatArg(double v) : kind_(Kind::Float), d_(v), type_("float64") {}
    FormatArg(float v) : kind_(Kind::Float), d_(v), type_("float32") {}

    // Names the value's type for %T (for values whose type name matters in a message).
    FormatArg& WithTypeName(std::string_view name) {
        type_ = name;
        return *this;
    }

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    std::int64_t intValue() const { return i_; }
    std::uint64_t uintValue() const { return u_; }
    double floatValue() const { return d_; }
    bool boolValue() const { return b_; }
    bool isNilError() const { return kind_ == Kind::Error && nil_; }
    // The error itself (Kind::Error only); valid while the formatting call runs.
    const Error* error() const { return err_; }
    std::string_view typeName() const { return type_; }
    // The default text form (%v).
    std::string DefaultText() const;

private:
    static std::string_view ErrorTypeName(const Error& err) { return err.IsNil() ? "<nil>" : "*worker.Error"; }
    template <class T> static constexpr std::string_view SignedTypeName() {
        if constexpr (sizeof(T) == 1) {
            return "int8";
        } else if constexpr (sizeof(T) == 2) {
            return "int16";
        } else {
            return "int";
        }
    }
    template <class T> static constexpr std::string_view UnsignedTypeName() {
        if constexpr (sizeof(T) == 1) {
            return "uint8";
        } else if constexpr (sizeof(T) == 2) {
            return "uint16";
        } else {
            return "uint";
        }
    }

    Kind kind_;
    std::string_view text_;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    bool b_ = false;
    bool nil_ = false;
    const Error* err_ = nullptr;
    std::string_view type_;
};

// Formats args by format. A verb that does not fit its argument writes "%!v(type=value)"; a missing
// argument "%!v(MISSING)"; arguments left over are appended as "%!(EXTRA type=value, ...)".
std::string Sprintf(std::string_view format, std::initializer_list<FormatArg> args);

// The values' default texts joined with one blank, the form of a record made of several values.
std::string JoinValues(std::initializer_list<FormatArg> args);

// Go-style quoting of a text: double quotes, backslash escapes, non-printable bytes as \x.., \u.. or \U.....
std::string Quote(std::string_view text);

template <class... A> std::string Format(std::string_view format, const A&... args) {
    return Sprintf(format, {FormatArg(args)...});
}

// An error whose text is the formatted message (%w writes the error's text); the argument of the
// first %w verb, when it is a non-empty error, becomes the cause.
Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A> Error Errorf(std::string_view format, const A&... args) {
    return ErrorfArgs(format, {FormatArg(args)...});
}

} // namespace worker
