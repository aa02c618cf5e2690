#pragma once
// JSON text to values and back, as the platform's serialiser does it: reading through nlohmann (mutable
// or immutable containers, fragments allowed or not, a depth limit), writing with our own writer because
// the platform's forms differ from nlohmann's: the pretty form indents by two blanks and writes
// "key" : value, empty containers as "{\n\n}" and "[\n\n]", and "/" is escaped as "\/" unless asked not to.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct JsonReadOptions {
    bool mutableContainers = true; // arrays and dictionaries of the result can be changed
    bool allowFragments = true;    // a top-level value that is not an array or dictionary is accepted
    size_t maxDepth = 512;         // deeper nesting is refused as malformed
};

struct JsonWriteOptions {
    bool pretty = false;         // line breaks and two-blank indentation
    bool escapeSlashes = true;   // "/" written as "\/", the platform's default
    bool allowFragments = false; // a top-level value that is not an array or dictionary may be written
};

class Json {
public:
    // Reads UTF-8 JSON text. Malformed text, invalid UTF-8, nesting deeper than the limit and (without
    // allowFragments) a top-level scalar give nil and an error in NSCocoaErrorDomain with code 3840.
    // Integers that fit 64 bits stay integers; others become doubles. A repeated key keeps its last value.
    static Value parse(std::string_view text, const JsonReadOptions& options = {}, Error* error = nullptr);

    // Writes a value as UTF-8 JSON text. Only null, numbers, texts, arrays and dictionaries can be written;
    // anything else (nil, data, dates, handles, NaN or infinite numbers), and a top-level scalar without
    // allowFragments, gives nullopt and an error in NSCocoaErrorDomain with code 3851.
    static std::optional<std::string> write(const Value& value, const JsonWriteOptions& options = {},
                                            Error* error = nullptr);

    // Whether write() would accept the value.
    static bool isValidObject(const Value& value, bool allowFragments = false);
};

} // namespace platform
