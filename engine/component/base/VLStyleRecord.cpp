/*
 * Keeps style entries in one ordered vector and finds them through side tables of 1-based places,
 * where 0 means absent. Names are first resolved to a VLStyleKey: known keys use the slot table,
 * other keys use either a walk over the entries or, in larger records, the rest_ index. Each
 * change has to keep the vector, both tables and the two key counters in step, because lookups
 * trust a place without comparing names again. Public changes pass changeRefusal first, while
 * construction fills even an immutable record directly. VLStyleReader sits on top and falls back
 * to lookups by name for other dictionaries.
 */
#include "engine/component/base/VLStyleRecord.h"

#include "engine/component/base/VLComponentStorage.h"

#include "platform/foundation/WalkGuard.h"

#include <typeinfo>

namespace {

constexpr std::string_view kKeyNames[] = {
#define VL_STYLE_KEY_NAME(name) #name,
    VL_STYLE_KEYS(VL_STYLE_KEY_NAME)
#undef VL_STYLE_KEY_NAME
};
// The names and the enum come from the same key list, so a key's number is also its index here;
// the casts in both directions depend on that.
static_assert(std::size(kKeyNames) == VLStyleRecord::kKnownKeyCount);
// The known names by length: a name is found by comparing it with the few of its length, which is
// cheaper than hashing it.
constexpr size_t kLongestName = 40;
// Checked at compile time, because a known name longer than the limit would index past the end of
// NamesByLength::keys while the table is being filled.
constexpr bool namesFit() {
    for (std::string_view name : kKeyNames) {
        if (name.size() > kLongestName) {
            return false;
        }
    }
    return true;
}
static_assert(namesFit());

// One bucket for each length from 0 to kLongestName, hence the extra element.
struct NamesByLength {
    std::vector<VLStyleKey> keys[kLongestName + 1];
};

// Built on first use and only read afterwards, so threads can share it without a lock. For
// example, "top" goes into bucket 3, while "flex" and "left" share bucket 4.
const NamesByLength& namesByLength() {
    static const NamesByLength table = [] {
        NamesByLength made;
        for (size_t i = 0; i < std::size(kKeyNames); ++i) {
            made.keys[kKeyNames[i].size()].push_back(static_cast<VLStyleKey>(i));
        }
        return made;
    }();
    return table;
}

// A range check on the enum order: a border key added outside the run from border to
// vellLightSchemeBorderBottomColor would not be counted in borderKeys_.
bool isBorderKey(VLStyleKey key) {
    return key >= VLStyleKey::kFirstBorderKey && key <= VLStyleKey::kLastBorderKey;
}

} // namespace

std::optional<VLStyleKey> VLStyleRecord::keyNamed(std::string_view name) {
    // Must come before the bucket is indexed, since callers pass arbitrary names. An empty name
    // needs no such test: it finds the empty bucket 0.
    if (name.size() > kLongestName) {
        return std::nullopt;
    }
    for (VLStyleKey key : namesByLength().keys[name.size()]) {
        if (kKeyNames[static_cast<size_t>(key)] == name) {
            return key;
        }
    }
    return std::nullopt;
}

std::string_view VLStyleRecord::nameOf(VLStyleKey key) {
    const size_t index = static_cast<size_t>(key);
    // kCount and anything above it have no name and give an empty view.
    return index < std::size(kKeyNames) ? kKeyNames[index] : std::string_view();
}

VLStyleRecord::VLStyleRecord(std::vector<std::pair<std::string, platform::Value>> entries, bool isMutable)
    : mutable_(isMutable) {
    // The fallback gives the later value the earlier place: width 1, height 2, width 3 fails here
    // at the third entry, and storing one by one then yields width 3, height 2. A nil entry is
    // skipped, so it does not erase an earlier value of the same key.
    if (takeDistinctEntries(entries)) {
        return;
    }
    entries_.reserve(entries.size());
    for (auto& [key, value] : entries) {
        if (!value.isNil()) {
            store(key, std::move(value));
        }
    }
}

bool VLStyleRecord::takeDistinctEntries(std::vector<std::pair<std::string, platform::Value>>& entries) {
    // The usual entries (a style map's: distinct keys, no nil value, few keys of other names) become the
    // record as they stand; anything else is stored entry by entry.
    size_t others = 0;
    bool usual = true;
    for (size_t i = 0; i < entries.size() && usual; ++i) {
        const auto& [key, value] = entries[i];
        const std::optional<VLStyleKey> known = keyNamed(key);
        if (value.isNil()) {
            usual = false;
        } else if (known) {
            // A place already set means the key occurred before. The slot is overwritten even
            // then, which does no harm because the whole table is cleared below when the entries
            // are refused.
            usual = knownSlot(*known) == 0;
            setKnownSlot(*known, static_cast<uint32_t>(i + 1));
        } else {
            // Each other key is compared with all entries before it, so the limit of 16 such keys
            // keeps this quadratic check short.
            usual = ++others <= kWalkedEntries;
            for (size_t j = 0; j < i && usual; ++j) {
                usual = entries[j].first != key;
            }
        }
        if (usual) {
            countKey(known, 1);
        }
    }
    if (!usual) {
        // The scan filled the tables and counters as it went; they must be back to empty before
        // the constructor stores the same entries, or store would take stale places for existing
        // entries.
        std::fill(std::begin(slots_), std::end(slots_), 0);
        wideSlots_.reset();
        otherKeys_ = 0;
        borderKeys_ = 0;
        return false;
    }
    entries_ = std::move(entries);
    if (otherKeys_ > 0 && entries_.size() > kWalkedEntries) {
        indexOtherKeys();
    }
    return true;
}

// The walk count is not copied: a mutable copy made while the source is being enumerated can be
// changed at once. Mutability comes from the argument, so an immutable record can yield a mutable
// copy.
VLStyleRecord::VLStyleRecord(const VLStyleRecord& other, bool isMutable)
    : platform::Dictionary(), entries_(other.entries_), rest_(other.rest_), restIndexed_(other.restIndexed_),
      otherKeys_(other.otherKeys_), borderKeys_(other.borderKeys_), mutable_(isMutable) {
    std::copy(std::begin(other.slots_), std::end(other.slots_), std::begin(slots_));
    if (other.wideSlots_) {
        wideSlots_ = std::make_unique<uint32_t[]>(kKnownKeyCount);
        std::copy(other.wideSlots_.get(), other.wideSlots_.get() + kKnownKeyCount, wideSlots_.get());
    }
}

void VLStyleRecord::setKnownSlot(VLStyleKey key, uint32_t slot) {
    // Place 256 is the first that a byte cannot hold. The places recorded so far are copied across
    // before the switch, since knownSlot reads only the wide table once it exists.
    if (!wideSlots_ && slot > kNarrowSlotLimit) {
        wideSlots_ = std::make_unique<uint32_t[]>(kKnownKeyCount);
        std::copy(std::begin(slots_), std::end(slots_), wideSlots_.get());
    }
    const size_t index = static_cast<size_t>(key);
    if (wideSlots_) {
        wideSlots_[index] = slot;
    } else {
        slots_[index] = static_cast<uint8_t>(slot);
    }
}

platform::Value VLStyleRecord::make(std::vector<std::pair<std::string, platform::Value>> entries, bool isMutable) {
    // Every element's styles are a record made as its component is and dropped with it: records live in
    // the components' store, which hands the blocks of dropped ones to the next.
    return platform::Value(std::static_pointer_cast<platform::Dictionary>(
        std::allocate_shared<VLStyleRecord>(VLComponentAllocator<VLStyleRecord>(), std::move(entries), isMutable)));
}

const VLStyleRecord* VLStyleRecord::of(const platform::Value& styles) {
    if (!styles.isDictionary()) {
        return nullptr;
    }
    const auto dictionary = styles.asDictionary();
    // The class is final, so comparing exact types is enough for the cast. The returned pointer
    // owns nothing and is valid only while the value or another owner keeps the record alive.
    return typeid(*dictionary) == typeid(VLStyleRecord) ? static_cast<const VLStyleRecord*>(dictionary.get()) : nullptr;
}

uint32_t VLStyleRecord::slotOf(std::string_view key, std::optional<VLStyleKey> known) const {
    if (known) {
        return knownSlot(*known);
    }
    // Spares a miss the walk or hash lookup when the record holds known keys only.
    if (otherKeys_ == 0) {
        return 0;
    }
    if (restIndexed_) {
        auto it = rest_.find(key);
        return it == rest_.end() ? 0 : it->second;
    }
    // Not a known key: an entry of that name is the other key's.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

platform::Value VLStyleRecord::objectForKey(std::string_view key) const {
    // A small record is read by walking its entries, which costs less than finding the key's place.
    if (entries_.size() <= kWalkedEntries / 2) {
        // Applies up to 8 entries, half of kWalkedEntries; larger records resolve the name first.
        for (const auto& entry : entries_) {
            if (entry.first == key) {
                return entry.second;
            }
        }
        return platform::Value();
    }
    const uint32_t slot = slotOf(key, keyNamed(key));
    return slot == 0 ? platform::Value() : entries_[slot - 1].second;
}

std::vector<std::string> VLStyleRecord::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) {
        keys.push_back(entry.first);
    }
    return keys;
}

std::vector<platform::Value> VLStyleRecord::allValues() const {
    std::vector<platform::Value> values;
    values.reserve(entries_.size());
    for (const auto& entry : entries_) {
        values.push_back(entry.second);
    }
    return values;
}

void VLStyleRecord::enumerateKeysAndObjects(const EntryVisitor& visitor) const {
    // An immutable record (every component's snapshot) refuses every change anyway, so its walks are
    // not counted: the component thread and the main thread may walk it at once.
    std::optional<platform::WalkGuard> guard;
    if (mutable_) {
        guard.emplace(walks_);
    }
    bool stop = false;
    for (size_t i = 0; i < entries_.size() && !stop; ++i) {
        visitor(entries_[i].first, entries_[i].second, stop);
    }
}

platform::ContainerError VLStyleRecord::changeRefusal() const {
    // Immutability is reported ahead of a running walk. Refusing changes during a walk keeps the
    // entry references handed to the visitor from being moved or erased under it.
    if (!mutable_) {
        return platform::ContainerError::Immutable;
    }
    return walks_ > 0 ? platform::ContainerError::Enumerating : platform::ContainerError::None;
}

void VLStyleRecord::countKey(std::optional<VLStyleKey> known, int delta) {
    if (!known) {
        // The sum is made in a signed 64-bit type so that a delta of -1 lowers the unsigned
        // counter as intended. Known keys outside the border family are not counted at all.
        otherKeys_ = static_cast<uint32_t>(static_cast<int64_t>(otherKeys_) + delta);
    } else if (isBorderKey(*known)) {
        borderKeys_ = static_cast<uint32_t>(static_cast<int64_t>(borderKeys_) + delta);
    }
}

void VLStyleRecord::indexOtherKeys() {
    // Stays set even if removals shrink the record again; only removeAllObjects clears it. While
    // it is set, store and removeObjectForKey must maintain rest_ themselves.
    restIndexed_ = true;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!keyNamed(entries_[i].first)) {
            rest_.emplace(entries_[i].first, static_cast<uint32_t>(i + 1));
        }
    }
}

platform::Value VLStyleRecord::store(std::string_view key, platform::Value value) {
    const std::optional<VLStyleKey> known = keyNamed(key);
    // A key already present keeps its place, so order, tables and counters need no update.
    if (const uint32_t slot = slotOf(key, known); slot != 0) {
        platform::Value replaced = std::move(entries_[slot - 1].second);
        entries_[slot - 1].second = std::move(value);
        return replaced;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    const auto slot = static_cast<uint32_t>(entries_.size());
    if (known) {
        setKnownSlot(*known, slot);
    } else if (restIndexed_) {
        rest_.emplace(entries_.back().first, slot);
    }
    countKey(known, 1);
    // Runs after the new entry is appended and counted, so the index includes it. With at least
    // one other key present, the 17th entry triggers the indexing, even if that entry's own key is
    // a known one.
    if (!restIndexed_ && otherKeys_ > 0 && entries_.size() > kWalkedEntries) {
        indexOtherKeys();
    }
    return platform::Value();
}

platform::ContainerError VLStyleRecord::setObject(const platform::Value& value, std::string_view key) {
    if (platform::ContainerError refused = changeRefusal(); refused != platform::ContainerError::None) {
        return refused;
    }
    if (value.isNil()) {
        return platform::ContainerError::NilValue;
    }
    // Holds the old value until store has finished, so any destructor it sets off runs against a
    // complete record.
    platform::Value replaced = store(key, value);
    return platform::ContainerError::None;
}

platform::ContainerError VLStyleRecord::setObjectForKeyedSubscript(const platform::Value& value, std::string_view key) {
    // Assigning nil removes the key, whereas setObject refuses nil with NilValue.
    return value.isNil() ? removeObjectForKey(key) : setObject(value, key);
}

platform::ContainerError VLStyleRecord::removeObjectForKey(std::string_view key) {
    if (platform::ContainerError refused = changeRefusal(); refused != platform::ContainerError::None) {
        return refused;
    }
    const std::optional<VLStyleKey> known = keyNamed(key);
    const uint32_t slot = slotOf(key, known);
    // Removing an absent key counts as success.
    if (slot == 0) {
        return platform::ContainerError::None;
    }
    // The key's own place has to be dropped explicitly: the renumbering below touches only places
    // greater than the removed one and would leave this one pointing at the next entry.
    if (known) {
        setKnownSlot(*known, 0);
    } else if (restIndexed_) {
        rest_.erase(rest_.find(key));
    }
    countKey(known, -1);
    // Released once the record is consistent again.
    platform::Value removed = std::move(entries_[slot - 1].second);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(slot - 1));
    // Erasing moves every later entry down by one, so their places follow. Removing place 2 of 4
    // turns places 3 and 4 into 2 and 3, while place 1 stays.
    for (size_t i = 0; i < kKnownKeyCount; ++i) {
        const auto key = static_cast<VLStyleKey>(i);
        if (const uint32_t place = knownSlot(key); place > slot) {
            setKnownSlot(key, place - 1);
        }
    }
    for (auto& entry : rest_) {
        if (entry.second > slot) {
            --entry.second;
        }
    }
    return platform::ContainerError::None;
}

platform::ContainerError VLStyleRecord::removeAllObjects() {
    if (platform::ContainerError refused = changeRefusal(); refused != platform::ContainerError::None) {
        return refused;
    }
    std::vector<std::pair<std::string, platform::Value>> removed;
    // The old entries move into a local that is destroyed on return, so their values are released
    // only after the tables and counters have been reset.
    removed.swap(entries_);
    std::fill(std::begin(slots_), std::end(slots_), 0);
    wideSlots_.reset();
    rest_.clear();
    restIndexed_ = false;
    otherKeys_ = 0;
    borderKeys_ = 0;
    return platform::ContainerError::None;
}

VLStyleReader::VLStyleReader(const platform::Value& styles) : dictionary_(styles.asDictionary()) {
    // The shared pointer in dictionary_ keeps the record alive for as long as record_ points into
    // it.
    if (dictionary_ && typeid(*dictionary_) == typeid(VLStyleRecord)) {
        record_ = static_cast<const VLStyleRecord*>(dictionary_.get());
    }
}

const platform::Value& VLStyleReader::operator[](VLStyleKey key) const {
    static const platform::Value kNil;
    if (record_ != nullptr) {
        const platform::Value* found = record_->find(key);
        return found != nullptr ? *found : kNil;
    }
    if (!dictionary_) {
        return kNil;
    }
    // Each read by name appends another element, even for a key read before, so a caller that
    // needs a value repeatedly should keep the reference. As this changes the reader, one reader
    // must not be shared between threads without locking.
    return fetched_.emplace_back(dictionary_->objectForKey(VLStyleRecord::nameOf(key)));
}

bool VLStyleReader::has(VLStyleKey key) const {
    if (record_ != nullptr) {
        return record_->find(key) != nullptr;
    }
    return dictionary_ && !dictionary_->objectForKey(VLStyleRecord::nameOf(key)).isNil();
}

bool VLStyleReader::hasBorderKey() const {
    if (record_ != nullptr) {
        return record_->hasBorderKey();
    }
    // A plain dictionary has no border counter, so its names are tested by prefix and the walk
    // stops at the first match.
    bool any = false;
    if (dictionary_) {
        dictionary_->enumerateKeysAndObjects([&](const std::string& key, const platform::Value&, bool& stop) {
            if (key.starts_with("border") || key.starts_with("vellDarkSchemeBorder") ||
                key.starts_with("vellLightSchemeBorder")) {
                any = true;
                stop = true;
            }
        });
    }
    return any;
}
