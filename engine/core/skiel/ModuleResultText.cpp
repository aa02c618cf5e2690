/*
 * Turns a native module's typed result into text, choosing the conversion by the result's type
 * tag. UTF-16 content becomes UTF-8 first, so both encodings share the same quoting and parsing.
 * The result is only read and stays with the caller.
 */
#include "engine/core/skiel/ModuleResultText.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/core/base/CoreLog.h"
#include "engine/core/base/Utf.h"
#include "engine/core/json/JsonText.h"

namespace VellCore {

std::string ModuleResultText(const ValueWithType* result, const char* file, unsigned long lineUtf16Json,
                             unsigned long lineUtf8Json) {
    if (result == nullptr) {
        return std::string();
    }
    switch (result->type) {
    case ValueWithType::kDouble:
        return DumpJsonText(nlohmann::json(result->value.doubleValue));
    case ValueWithType::kStringUtf16:
        return QuoteJsonString(vell::base::to_utf8(result->utf16.data(), result->utf16.size()));
    case ValueWithType::kStringUtf8:
        return QuoteJsonString(result->utf8);
    case ValueWithType::kJsonUtf16:
    case ValueWithType::kJsonUtf8: {
        const bool utf16 = result->type == ValueWithType::kJsonUtf16;
        const std::string text = utf16 ? vell::base::to_utf8(result->utf16.data(), result->utf16.size()) : result->utf8;
        // Empty JSON content means no result and returns before the parser, so it logs no error.
        if (text.empty()) {
            return std::string();
        }
        nlohmann::json parsed;
        std::string error;
        // Parsing and dumping again gives both encodings one JSON form; text that fails to parse
        // is logged and looks to the caller like an empty result.
        if (!ParseJsonText(text, parsed, error)) {
            if (ShouldLog(kLogLevelError)) {
                PrintLog(kLogLevelError, "VellCore", file, utf16 ? lineUtf16Json : lineUtf8Json,
                         "VnodeManager CallNative return value to object err, %s", error.c_str());
            }
            return std::string();
        }
        return DumpJsonText(parsed);
    }
    default:
        return std::string();
    }
}

} // namespace VellCore
