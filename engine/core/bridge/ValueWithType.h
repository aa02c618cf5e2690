// Typed results that cross between the core and the platform: the result of a native module call
// (ValueWithType) and of a synchronous script message (VellJSResult). Whoever holds one owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VellCore {

struct ValueWithType {
    enum Type : int32_t {
        kInt32 = 1,
        kInt64 = 2,
        kFloat = 3,
        kDouble = 4,
        kJsonUtf16 = 5,   // JSON text in UTF-16
        kStringUtf16 = 6, // UTF-16 string
        kNone = 8,        // no value
        kUnsupported = 9, // a value of a kind that is not carried
        kStringUtf8 = 10,
        kJsonUtf8 = 11,
    };

    int32_t type = kNone;
    union {
        int32_t int32Value;
        int64_t int64Value;
        float floatValue;
        double doubleValue;
    } value{};
    // The text of the text kinds: UTF-16 units for 5 and 6, UTF-8 bytes for 10 and 11.
    std::u16string utf16;
    std::string utf8;
};

// The core only moves these on; their content belongs to the script side and the platform.
struct VellJSResult {
    int32_t type = 0;
    std::vector<char> data;
};

} // namespace VellCore
