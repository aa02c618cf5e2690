#include "engine/components/recycler/VLDiffValue.h"

using platform::Value;

bool VLDiffValue::adopts(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
        return true;
    default:
        return false;
    }
}

// The diff's rule is the values' content equality and hash, which plain containers answer in place and
// keep (the hash) while unchanged.
bool VLDiffValue::isEqualTo(const Value& receiver, const Value& other) {
    return receiver.contentEquals(other);
}

std::optional<uint64_t> VLDiffValue::hash(const Value& value) {
    return value.contentHash();
}
