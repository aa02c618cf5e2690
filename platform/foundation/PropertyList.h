#pragma once
// XML property lists: dictionaries, arrays, strings, integers, reals, booleans, dates and data, read and
// written through libxml2. Reading never reaches the network, expands no entity and refuses documents
// past a size or nesting limit; malformed input answers an error. Binary lists are not read.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PropertyList {
public:
    // The platform's codes: the data is corrupt (reading), the value cannot be written.
    static constexpr int64_t kReadCorruptError = 3840;
    static constexpr int64_t kWriteInvalidError = 3852;
    // Larger documents and deeper nesting are refused.
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;
    static constexpr size_t kMaxDepth = 256;

    // The value of an XML property list; none with `error` set when the text is not one. Containers are
    // mutable when `mutableContainers` is set, immutable otherwise.
    static std::optional<Value> read(std::string_view xml, Error* error = nullptr, bool mutableContainers = false);
    // The XML text of a value; none with `error` set when the value holds something a property list cannot
    // (nil, null, handles, a non-finite date, text that is not UTF-8 or holds characters XML cannot carry).
    // Dictionary keys are written sorted.
    static std::optional<std::string> write(const Value& value, Error* error = nullptr);
};

} // namespace platform
