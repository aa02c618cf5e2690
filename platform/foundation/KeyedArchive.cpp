/*
 * Both directions forward to PropertyList and return its result unchanged, so its none is the
 * failure answer here too.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PropertyList.h"

namespace platform {

std::optional<std::string> KeyedArchive::archivedData(const Value& value) {
    return PropertyList::write(value);
}

std::optional<Value> KeyedArchive::unarchivedValue(std::string_view data) {
    return PropertyList::read(data);
}

} // namespace platform
