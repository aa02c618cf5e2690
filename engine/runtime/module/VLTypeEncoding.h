#pragma once
// Type encodings of exported methods' return values and parameters, as the argument and return
// conversions read them. Plain values use the platform's one-letter codes; texts, arrays and dictionaries
// share the object code "@" and say which object they expect after it ("@\"NSString\"" and so on), so the
// argument conversion can check an argument's kind; structures are "{Name=...}".

#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace vl_detail {
template <typename T, typename = void> struct HasStructName : std::false_type {};
template <typename T> struct HasStructName<T, std::void_t<decltype(T::kVLStructName)>> : std::true_type {};
} // namespace vl_detail

// VLTypeEncoding<T>::text() is the encoding of T. A structure other than the four platform ones names
// itself with `static constexpr const char* kVLStructName`.
template <typename T, typename = void> struct VLTypeEncoding;

#define VL_TYPE_ENCODING(Type, Text)                                                                                   \
    template <> struct VLTypeEncoding<Type> {                                                                          \
        static std::string text() { return Text; }                                                                     \
    };
VL_TYPE_ENCODING(void, "v")
VL_TYPE_ENCODING(bool, "B")
VL_TYPE_ENCODING(char, "c")
VL_TYPE_ENCODING(signed char, "c")
VL_TYPE_ENCODING(unsigned char, "C")
VL_TYPE_ENCODING(short, "s")
VL_TYPE_ENCODING(unsigned short, "S")
VL_TYPE_ENCODING(int, "i")
VL_TYPE_ENCODING(unsigned int, "I")
VL_TYPE_ENCODING(long, "l")
VL_TYPE_ENCODING(unsigned long, "L")
VL_TYPE_ENCODING(long long, "q")
VL_TYPE_ENCODING(unsigned long long, "Q")
VL_TYPE_ENCODING(float, "f")
VL_TYPE_ENCODING(double, "d")
VL_TYPE_ENCODING(const char*, "*")
VL_TYPE_ENCODING(platform::Value, "@")
VL_TYPE_ENCODING(std::string, "@\"NSString\"")
VL_TYPE_ENCODING(std::shared_ptr<platform::Array>, "@\"NSArray\"")
VL_TYPE_ENCODING(std::shared_ptr<platform::Dictionary>, "@\"NSDictionary\"")
VL_TYPE_ENCODING(VLModuleCallback, "@?")
VL_TYPE_ENCODING(platform::Point, "{CGPoint=dd}")
VL_TYPE_ENCODING(platform::Size, "{CGSize=dd}")
VL_TYPE_ENCODING(platform::Rect, "{CGRect={CGPoint=dd}{CGSize=dd}}")
VL_TYPE_ENCODING(platform::Range, "{NSRange=QQ}")
#undef VL_TYPE_ENCODING

template <typename T> struct VLTypeEncoding<T, std::enable_if_t<vl_detail::HasStructName<T>::value>> {
    static std::string text() { return std::string("{") + T::kVLStructName + "=}"; }
};
