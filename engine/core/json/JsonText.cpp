/*
 * Parses JSON text under a nesting limit and writes JSON values back as text. Parsing first scans
 * the brackets and only then calls the library, so overly deep input never reaches its parser.
 * Writing recurses through dump under the same limit, and strings and object keys share one
 * escaping routine.
 */
#include "engine/core/json/JsonText.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/foundation/JsonString.h"

namespace VellCore {

namespace {

// Brackets outside strings, counted before parsing so that no input nests deeper than the limit.
bool nestingWithinLimit(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that an escaped quote does not end the string
                // and the brackets after it are not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 200 open brackets pass; the 201st is refused.
            if (++depth > kMaxJsonDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            // An unmatched closer can take the count below zero; the parser then rejects the text
            // at that bracket.
            --depth;
        }
    }
    return true;
}

// Line and paragraph separators end script lines: escaped so the text is safe in scripts.
void appendString(const std::string& text, std::string& out) {
    platform::JsonStringOptions form;
    form.escapeLineSeparators = true;
    platform::appendJsonString(out, text, form);
}

void dump(const nlohmann::json& value, std::string& out, int depth) {
    // The outermost value has depth 0. A scalar inside 200 nested arrays has depth 200 and is
    // still written, so whatever ParseJsonText accepts comes out whole; the check matters for
    // values built in code.
    if (depth > kMaxJsonDepth) {
        out += "null";
        return;
    }
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    // JSON has no form for binary data or discarded values, so null keeps the output valid.
    case nlohmann::json::value_t::binary:
        out += "null";
        return;
    case nlohmann::json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<int64_t>());
        return;
    // A case of its own, because values above the int64_t maximum, such as 18446744073709551615,
    // would not survive the signed conversion.
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<uint64_t>());
        return;
    case nlohmann::json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            out += "null";
            return;
        }
        char text[32];
        // 17 significant digits are enough to read the same double back: 0.1 is written as
        // 0.10000000000000001. A whole number such as 1.0 is written as 1 and reads back as an
        // integer. The longest form has 24 characters and fits the buffer.
        std::snprintf(text, sizeof(text), "%.17g", number);
        out += text;
        return;
    }
    case nlohmann::json::value_t::string:
        appendString(value.get_ref<const std::string&>(), out);
        return;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const nlohmann::json& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            dump(element, out, depth + 1);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::object: {
        // nlohmann keeps object keys sorted.
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += ", ";
            }
            first = false;
            appendString(it.key(), out);
            out += ": ";
            dump(it.value(), out, depth + 1);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

bool ParseJsonText(const std::string& text, nlohmann::json& out, std::string& error) {
    if (!nestingWithinLimit(text)) {
        // Both failure paths set the value to null, so a caller such as JsonPage::parseJson can go
        // on using it after false.
        out = nullptr;
        error = "exceeded maximum nesting depth";
        return false;
    }
    try {
        out = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        out = nullptr;
        error = e.what();
        return false;
    }
    return true;
}

std::string DumpJsonText(const nlohmann::json& value) {
    std::string out;
    // For example, {"b":[1,2],"a":true} is written as {"a": true, "b": [1, 2]}.
    dump(value, out, 0);
    return out;
}

std::string QuoteJsonString(const std::string& text) {
    std::string out;
    appendString(text, out);
    return out;
}

} // namespace VellCore
