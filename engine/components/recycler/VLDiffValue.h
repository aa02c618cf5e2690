#pragma once
// How plain values from page scripts compare when they are diffed. Null, numbers, texts, arrays and
// dictionaries take part; data, dates and handles do not, and a container holding one (at any depth) is
// unequal to everything, itself included, as is such a value as a row of its own.
//
// The receiver decides: a number equals a number of the same value (whatever its kind, so true equals 1)
// and never a text; a text equals the same text; an array equals an array of the same count whose members
// each equal the receiver's member at the same index; a dictionary equals a dictionary of the same count
// holding, under each of its keys, a value equal to the receiver's; null equals only null. Walks stop at
// the first mismatch.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>

class VLDiffValue {
public:
    // Whether the value itself takes part (null, numbers, texts, arrays, dictionaries).
    static bool adopts(const platform::Value& value);
    // The receiver's answer about the other value.
    static bool isEqualTo(const platform::Value& receiver, const platform::Value& other);
    // A hash that equal values share (numbers by their double value, dictionaries whatever their order);
    // none for a value that equals nothing. This is the values' content hash, which plain containers keep
    // while unchanged, so rows hashed by an earlier diff (or where they were made) are not walked again.
    static std::optional<uint64_t> hash(const platform::Value& value);
};
