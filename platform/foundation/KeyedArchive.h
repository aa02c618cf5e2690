#pragma once
// Archives of values, as the keychain items and stored settings of the system keep them: a value's
// archive is its XML property list, so only property-list values (texts, numbers, dates, data, arrays and
// dictionaries of them) archive, and anything that is not such a list decodes to none.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class KeyedArchive {
public:
    // The archive bytes; none for a value a property list cannot hold.
    static std::optional<std::string> archivedData(const Value& value);
    // The archived value (immutable containers); none for bytes that are no archive.
    static std::optional<Value> unarchivedValue(std::string_view data);
};

} // namespace platform
