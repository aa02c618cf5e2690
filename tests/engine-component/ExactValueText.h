#pragma once
// A value written out with everything a reader could tell apart: each number's kind, every container's
// mutability, entries in their order. Two values with the same text answer every reader the same.

#include "platform/foundation/Value.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace comptest {

inline std::string exactValueText(const platform::Value& value) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
    case Kind::Array: {
        std::string text = value.asArray()->isMutable() ? "m[" : "i[";
        value.asArray()->enumerateObjects([&](const platform::Value& member, size_t index, bool&) {
            text += (index > 0 ? "," : "") + exactValueText(member);
        });
        return text + "]";
    }
    case Kind::Dictionary: {
        std::string text = value.asDictionary()->isMutable() ? "m{" : "i{";
        bool first = true;
        value.asDictionary()->enumerateKeysAndObjects(
            [&](const std::string& key, const platform::Value& member, bool&) {
                text += (first ? "" : ",") + ("\"" + key + "\":") + exactValueText(member);
                first = false;
            });
        return text + "}";
    }
    case Kind::String:
        return "s\"" + value.string() + "\"";
    case Kind::Bool:
        return value.boolValue() ? "b:true" : "b:false";
    case Kind::Integer:
        return "i:" + std::to_string(value.integerValue());
    case Kind::Double: {
        // The bits, so that -0 and 0 or two near doubles never read alike.
        char bits[32];
        std::snprintf(bits, sizeof bits, "d:%016llx",
                      static_cast<unsigned long long>(std::bit_cast<uint64_t>(value.doubleValue())));
        return bits;
    }
    default:
        return std::string(platform::Value::kindName(value.kind())) + ":" + value.description();
    }
}

} // namespace comptest
