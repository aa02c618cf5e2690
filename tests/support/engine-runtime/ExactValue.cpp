/*
 * Writes a value as text that keeps apart what plain JSON would blur: kind, mutability, the sign
 * of zero and raw bytes. exactText() starts with an empty string, and write() appends to it,
 * calling itself for the members of arrays and dictionaries.
 */
#include "tests/support/engine-runtime/ExactValue.h"

#include <cmath>
#include <cstdio>

namespace vltest {

namespace {

void text(std::string& out, const std::string& bytes) {
    out += '"';
    // Unsigned matters for bytes above 0x7F: a signed 0xC3 would print as FFFFFFC3 and not as C3.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void write(std::string& out, const platform::Value& value) {
    using Kind = platform::Value::Kind;
    char number[64];
    switch (value.kind()) {
    case Kind::Nil:
        out += "nil";
        return;
    case Kind::Null:
        out += "null";
        return;
    case Kind::Bool:
        out += value.boolValue() ? "true" : "false";
        return;
    case Kind::Integer:
        // The prefix separates integer 1, "i1", from double 1, "d1".
        out += "i" + std::to_string(value.integerValue());
        return;
    case Kind::Double:
        // 17 significant digits tell any two different doubles apart, so 0.1 gives
        // "d0.10000000000000001". Negative zero gives "d-0(-)".
        std::snprintf(number, sizeof number, "d%.17g%s", value.doubleValue(),
                      std::signbit(value.doubleValue()) && value.doubleValue() == 0 ? "(-)" : "");
        out += number;
        return;
    case Kind::String:
        text(out, value.string());
        return;
    case Kind::Data:
        // Only the length of the description is written, so different data can give equal text.
        out += "data(" + std::to_string(value.description().size()) + ")";
        return;
    case Kind::Date:
        std::snprintf(number, sizeof number, "date%.17g", value.dateValue());
        out += number;
        return;
    case Kind::Array: {
        auto array = value.asArray();
        out += array->isMutable() ? "m[" : "[";
        bool first = true;
        for (const auto& member : array->allObjects()) {
            out += first ? "" : ",";
            first = false;
            write(out, member);
        }
        out += "]";
        return;
    }
    case Kind::Dictionary: {
        auto dictionary = value.asDictionary();
        out += dictionary->isMutable() ? "m{" : "{";
        bool first = true;
        // Entries keep the order allEntries() gives; nothing is sorted here.
        for (const auto& [key, member] : dictionary->allEntries()) {
            out += first ? "" : ",";
            first = false;
            text(out, key);
            out += ":";
            write(out, member);
        }
        out += "}";
        return;
    }
    case Kind::Handle:
        out += "handle";
        return;
    }
}

} // namespace

std::string exactText(const platform::Value& value) {
    std::string out;
    write(out, value);
    return out;
}

} // namespace vltest
