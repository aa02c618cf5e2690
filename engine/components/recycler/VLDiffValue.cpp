#include "engine/components/recycler/VLDiffValue.h"

#include <array>
#include <bit>
#include <functional>
#include <string_view>

using platform::Value;

namespace {

// Spreads the bits of a word over all of it (splitmix64's finaliser), so that sums and sequences of hashes
// stay well mixed.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Seeds per family, so that a number, a text and an empty container of the same bits rarely meet.
constexpr uint64_t kNullSeed = 0x6e756c6cull;
constexpr uint64_t kNumberSeed = 0x6e756d62ull;
constexpr uint64_t kTextSeed = 0x74657874ull;
constexpr uint64_t kArraySeed = 0x61727261ull;
constexpr uint64_t kDictionarySeed = 0x64696374ull;

uint64_t textHash(std::string_view text) {
    return mix(std::hash<std::string_view>{}(text) ^ kTextSeed);
}

bool hashInto(const Value& value, uint64_t& out) {
    switch (value.kind()) {
    case Value::Kind::Null:
        out = mix(kNullSeed);
        return true;
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double: {
        // Equal numbers have equal double values (0 and -0 included), whatever their kinds.
        double number = value.doubleValue();
        if (number == 0) {
            number = 0;
        }
        out = mix(std::bit_cast<uint64_t>(number) ^ kNumberSeed);
        return true;
    }
    case Value::Kind::String:
        out = textHash(value.string());
        return true;
    case Value::Kind::Array: {
        auto array = value.asArray();
        uint64_t hash = mix(kArraySeed ^ array->count());
        bool adopted = true;
        array->enumerateObjects([&](const Value& member, size_t, bool& stop) {
            uint64_t memberHash = 0;
            if (!hashInto(member, memberHash)) {
                adopted = false;
                stop = true;
                return;
            }
            hash = mix(hash ^ memberHash);
        });
        out = hash;
        return adopted;
    }
    case Value::Kind::Dictionary: {
        auto dictionary = value.asDictionary();
        // A sum of the entries' hashes, which no order changes.
        uint64_t sum = 0;
        bool adopted = true;
        dictionary->enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
            uint64_t memberHash = 0;
            if (!hashInto(member, memberHash)) {
                adopted = false;
                stop = true;
                return;
            }
            sum += mix(textHash(key) ^ (memberHash * 31));
        });
        out = mix(kDictionarySeed ^ dictionary->count()) ^ sum;
        return adopted;
    }
    default:
        return false;
    }
}

// A dictionary row of a few entries: the receiver's entries are held in place for the length of its walk
// (no copy of each value, no search from the start), and the other's are compared from inside it, first
// against the entry at the same position, as rows of one shape list their keys alike.
constexpr size_t kHeldEntries = 16;

bool smallDictionariesEqual(const platform::Dictionary& mine, const platform::Dictionary& theirs, size_t count) {
    std::array<std::pair<const std::string*, const Value*>, kHeldEntries> own{};
    size_t held = 0;
    bool equal = false;
    mine.enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
        if (held == own.size()) {
            stop = true;
            return;
        }
        own[held++] = {&key, &member};
        if (held < count) {
            return;
        }
        stop = true;
        equal = true;
        size_t position = 0;
        theirs.enumerateKeysAndObjects([&](const std::string& theirKey, const Value& their, bool& stopTheirs) {
            const Value* match = nullptr;
            if (position < held && *own[position].first == theirKey) {
                match = own[position].second;
            } else {
                for (size_t i = 0; i < held; ++i) {
                    if (*own[i].first == theirKey) {
                        match = own[i].second;
                        break;
                    }
                }
            }
            ++position;
            if (match == nullptr || !VLDiffValue::adopts(*match) || !VLDiffValue::adopts(their) ||
                !VLDiffValue::isEqualTo(their, *match)) {
                equal = false;
                stopTheirs = true;
            }
        });
    });
    return equal;
}

} // namespace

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

bool VLDiffValue::isEqualTo(const Value& receiver, const Value& other) {
    switch (receiver.kind()) {
    case Value::Kind::Null:
        return other.isNull();
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double:
        return other.isNumber() && receiver == other;
    case Value::Kind::String:
        return other.isString() && receiver.string() == other.string();
    case Value::Kind::Array: {
        if (!other.isArray()) {
            return false;
        }
        auto mine = receiver.asArray();
        auto theirs = other.asArray();
        if (mine->count() != theirs->count()) {
            return false;
        }
        bool equal = true;
        theirs->enumerateObjects([&](const Value& member, size_t index, bool& stop) {
            const Value own = mine->objectAtIndex(index);
            if (!adopts(own) || !adopts(member) || !isEqualTo(member, own)) {
                equal = false;
                stop = true;
            }
        });
        return equal;
    }
    case Value::Kind::Dictionary: {
        if (!other.isDictionary()) {
            return false;
        }
        auto mine = receiver.asDictionary();
        auto theirs = other.asDictionary();
        const size_t count = mine->count();
        if (count != theirs->count()) {
            return false;
        }
        if (count > 0 && count <= kHeldEntries) {
            return smallDictionariesEqual(*mine, *theirs, count);
        }
        bool equal = true;
        theirs->enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
            const Value own = mine->objectForKey(key);
            if (own.isNil() || !adopts(own) || !adopts(member) || !isEqualTo(member, own)) {
                equal = false;
                stop = true;
            }
        });
        return equal;
    }
    default:
        return false;
    }
}

std::optional<uint64_t> VLDiffValue::hash(const Value& value) {
    uint64_t out = 0;
    if (!hashInto(value, out)) {
        return std::nullopt;
    }
    return out;
}
