/*
 * Implements a dynamically typed value with its plain array and dictionary, and how they are
 * copied, compared, hashed, converted and described. Numbers and texts sit in the value itself,
 * while containers are held by shared reference, so a copied value still refers to the same
 * container. makeArray() and makeDictionary() build the plain containers and drop nil members,
 * which the changing methods do not store either, so nil read from one means that nothing is
 * there. Changes to plain containers pass through beginChange(), which refuses them or clears the
 * kept hash. contentHash() and contentEquals() are kept in step, so that equal contents hash
 * alike.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/NumberText.h"
#include "platform/foundation/WalkGuard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

namespace platform {

// A number outside the enum falls through the switch and gives "unknown".
const char* describe(ContainerError error) {
    switch (error) {
    case ContainerError::None:
        return "no error";
    case ContainerError::IndexOutOfRange:
        return "index out of range";
    case ContainerError::NilValue:
        return "nil value";
    case ContainerError::Immutable:
        return "immutable container";
    case ContainerError::Enumerating:
        return "mutated while being enumerated";
    }
    return "unknown";
}

// Walks a snapshot, so the visitor may change the array: the walk still shows the members it began
// with, under their indexes at that time. PlainArray overrides this with a walk in place, during
// which a mutable array refuses changes.
void Array::enumerateObjects(const ObjectVisitor& visitor) const {
    const std::vector<Value> members = allObjects();
    bool stop = false;
    for (size_t i = 0; i < members.size() && !stop; ++i) {
        visitor(members[i], i, stop);
    }
}

// The same snapshot walk as for arrays. A visitor that sets stop ends it after the current entry,
// and an empty dictionary never calls the visitor.
void Dictionary::enumerateKeysAndObjects(const EntryVisitor& visitor) const {
    const std::vector<std::pair<std::string, Value>> entries = allEntries();
    bool stop = false;
    for (size_t i = 0; i < entries.size() && !stop; ++i) {
        visitor(entries[i].first, entries[i].second, stop);
    }
}

namespace {

// The content hash's parts. mix() spreads the bits of a word over all of it (splitmix64's finaliser), so
// that sums of hashes stay well mixed; the seeds keep a number, a text and an empty container of the same
// bits apart. A container's hash is its base (family and count) xor the sum of its members' terms, each
// the member's hash salted by its key or position: a sum, so that each member's part can be kept and only
// the changeable ones (containers) asked again.
namespace contenthash {

// Each step can be undone (odd multiplications and shifted xors modulo 2^64), so two different
// words never mix to the same result. The addition comes first because the other steps alone would
// leave 0 as 0.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

constexpr uint64_t kNullSeed = 0x6e756c6cull;
constexpr uint64_t kNumberSeed = 0x6e756d62ull;
constexpr uint64_t kTextSeed = 0x74657874ull;
constexpr uint64_t kArraySeed = 0x61727261ull;
constexpr uint64_t kDictionarySeed = 0x64696374ull;

// std::hash promises equal results only within one run of the program, so content hashes suit
// tables in memory and must not be stored.
uint64_t ofText(std::string_view text) {
    return mix(std::hash<std::string_view>{}(text) ^ kTextSeed);
}

// An empty array's hash is its base alone, as its sum is 0. The count is mixed in so that
// containers of different sizes differ even where their sums happen to match.
uint64_t arrayBase(size_t count) {
    return mix(kArraySeed ^ count);
}
uint64_t dictionaryBase(size_t count) {
    return mix(kDictionarySeed ^ count);
}
// Ties a member to its place: addition ignores order, so without the salt [1, 2] and [2, 1] would
// have the same sum.
uint64_t positionSalt(size_t index) {
    return mix(kArraySeed + index);
}
// Depends on the key's text and not on its place, so the same entries in another order give the
// same sum, as dictionary equality requires.
uint64_t keySalt(std::string_view key) {
    return ofText(key);
}
// A key and a text member with the same characters have the same hash. Without the factor 31 their
// xor would be 0, and {a: "a"} would hash like {b: "b"}.
uint64_t term(uint64_t salt, uint64_t member) {
    return mix(salt ^ (member * 31));
}

// The hash of a value that is not a container; none for nil, data, dates and handles.
std::optional<uint64_t> ofScalar(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return mix(kNullSeed);
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double: {
        // Equal numbers have equal double values (0 and -0 included), whatever their kinds.
        double number = value.doubleValue();
        // -0.0 equals 0 but has its sign bit set, which bit_cast would carry into the hash.
        // Assigning 0 gives both the same bits.
        if (number == 0) {
            number = 0;
        }
        // Large integers may round to one double, such as 2^53 and 2^53 + 1. They then share a
        // hash, and contentEquals() tells them apart by comparing integers.
        return mix(std::bit_cast<uint64_t>(number) ^ kNumberSeed);
    }
    case Value::Kind::String:
        return ofText(value.string());
    default:
        // Containers would end here too, so callers send them to their own contentHash() first.
        return std::nullopt;
    }
}

// What a plain container keeps of its hash while it is unchanged: the sum of its scalar members' terms
// (or that one of them has no hash), and where its few container members are, with their salts. Those
// are asked again at each hash, as they may change on their own. Filled by the first thread to hash the
// container; others meanwhile work the hash out without keeping it.
struct Memo {
    static constexpr uint8_t kEmpty = 0;
    static constexpr uint8_t kFilling = 1;
    static constexpr uint8_t kReady = 2;
    // More container members than this and nothing is kept: each hash walks them all.
    static constexpr size_t kTracked = 3;

    // Guards the fields below: they are written only by the thread that moved state to kFilling,
    // and read only once state is seen as kReady.
    std::atomic<uint8_t> state{kEmpty};
    // False is a kept answer as well: a member such as a date leaves the container without a hash
    // until the container changes, so later calls can return at once.
    bool scalarsHashed = true;
    uint8_t tracked = 0;
    uint64_t scalars = 0;
    std::array<uint32_t, kTracked> positions{};
    std::array<uint64_t, kTracked> salts{};

    // Called by the owning thread before any change.
    void forget() { state.store(kEmpty, std::memory_order_relaxed); }
};

// The hash of a plain container of `count` members, `memberAt(i)` and `saltAt(i)` giving each member and
// its salt, from the memo when it is filled.
template <typename MemberAt, typename SaltAt>
std::optional<uint64_t> memoizedHash(Memo& memo, uint64_t base, size_t count, MemberAt memberAt, SaltAt saltAt) {
    // The acquire pairs with the release store of kReady below, so a thread that sees kReady also
    // sees the fields written before it.
    if (memo.state.load(std::memory_order_acquire) == Memo::kReady) {
        if (!memo.scalarsHashed) {
            return std::nullopt;
        }
        uint64_t sum = memo.scalars;
        for (size_t k = 0; k < memo.tracked; ++k) {
            // Asked again each time, because a change inside a member container does not pass
            // through this container's beginChange() and so does not clear this memo.
            const std::optional<uint64_t> member = memberAt(memo.positions[k]).contentHash();
            if (!member) {
                return std::nullopt;
            }
            // The salt was kept with the position, so a dictionary need not hash this key again.
            sum += term(memo.salts[k], *member);
        }
        return base ^ sum;
    }
    uint8_t empty = Memo::kEmpty;
    // Only one thread can move kEmpty to kFilling. One that loses goes on with filling false and
    // works in the locals below, leaving the memo alone.
    const bool filling = memo.state.compare_exchange_strong(empty, Memo::kFilling, std::memory_order_acquire);
    // Two sums, since only the scalar part may be kept. Adding them at the end gives the same
    // total as one sum, because unsigned addition does not depend on order, even when it wraps.
    uint64_t scalars = 0;
    uint64_t containers = 0;
    bool scalarsHashed = true;
    bool containersHashed = true;
    size_t tracked = 0;
    std::array<uint32_t, Memo::kTracked> positions{};
    std::array<uint64_t, Memo::kTracked> salts{};
    for (size_t i = 0; i < count; ++i) {
        const Value& member = memberAt(i);
        if (member.isContainer()) {
            if (tracked < Memo::kTracked) {
                positions[tracked] = static_cast<uint32_t>(i);
                salts[tracked] = saltAt(i);
            }
            // Goes on counting when the arrays are full, so that the end can tell there were too
            // many: 5 container members leave 5 here, above kTracked.
            ++tracked;
            // After one container without a hash the others need not be hashed, but their
            // positions and salts are still collected for the memo.
            if (containersHashed) {
                const std::optional<uint64_t> hash = member.contentHash();
                if (hash) {
                    containers += term(saltAt(i), *hash);
                } else {
                    containersHashed = false;
                }
            }
        } else if (const std::optional<uint64_t> hash = ofScalar(member)) {
            scalars += term(saltAt(i), *hash);
        } else {
            // No hash whatever the containers hold: nothing more to learn.
            scalarsHashed = false;
            break;
        }
        // A filling thread goes on to the end, as the scalar sum it keeps must cover the whole
        // container. Another thread can stop as soon as the answer is known to be none.
        if (!filling && !containersHashed) {
            break;
        }
    }
    if (filling) {
        // A scalar without a hash settles the answer whatever the number of containers, so it is
        // kept in any case. The loop then stopped early and its positions may be incomplete, which
        // is why tracked is stored as 0.
        if (!scalarsHashed || tracked <= Memo::kTracked) {
            memo.scalarsHashed = scalarsHashed;
            memo.scalars = scalars;
            memo.tracked = static_cast<uint8_t>(scalarsHashed ? tracked : 0);
            memo.positions = positions;
            memo.salts = salts;
            memo.state.store(Memo::kReady, std::memory_order_release);
        } else {
            // Given back, because a memo left at kFilling would shut later calls out until the
            // next change.
            memo.state.store(Memo::kEmpty, std::memory_order_release);
        }
    }
    if (!scalarsHashed || !containersHashed) {
        return std::nullopt;
    }
    // The same formula as for a filled memo, so the result does not depend on which way it was
    // reached.
    return base ^ (scalars + containers);
}

} // namespace contenthash

} // namespace

// For arrays that do not override it. Base, salts and terms are those of memoizedHash(), so an
// array of another class hashes like a PlainArray of equal contents. One member without a hash
// leaves the whole array without one.
std::optional<uint64_t> Array::contentHash() const {
    uint64_t sum = 0;
    size_t count = 0;
    bool hashed = true;
    enumerateObjects([&](const Value& member, size_t index, bool& stop) {
        const std::optional<uint64_t> hash = member.contentHash();
        if (!hash) {
            hashed = false;
            stop = true;
            return;
        }
        sum += contenthash::term(contenthash::positionSalt(index), *hash);
        ++count;
    });
    if (!hashed) {
        return std::nullopt;
    }
    return contenthash::arrayBase(count) ^ sum;
}

// The counterpart for dictionaries. The count is taken during the walk, so it and the sum describe
// the same entries.
std::optional<uint64_t> Dictionary::contentHash() const {
    uint64_t sum = 0;
    size_t count = 0;
    bool hashed = true;
    enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
        const std::optional<uint64_t> hash = member.contentHash();
        if (!hash) {
            hashed = false;
            stop = true;
            return;
        }
        sum += contenthash::term(contenthash::keySalt(key), *hash);
        ++count;
    });
    if (!hashed) {
        return std::nullopt;
    }
    return contenthash::dictionaryBase(count) ^ sum;
}

namespace {

class PlainArray final : public Array {
public:
    // Expects members without nil; makeArray() has filtered them out by then.
    PlainArray(std::vector<Value> members, bool isMutable) : members_(std::move(members)), mutable_(isMutable) {}

    bool isMutable() const override { return mutable_; }
    size_t count() const override { return members_.size(); }

    // error may be null. A nil result is enough to tell that the index was out of range, as no
    // member is nil.
    Value objectAtIndex(size_t index, ContainerError* error) const override {
        if (index >= members_.size()) {
            if (error) {
                *error = ContainerError::IndexOutOfRange;
            }
            return Value();
        }
        if (error) {
            *error = ContainerError::None;
        }
        return members_[index];
    }

    std::vector<Value> allObjects() const override { return members_; }

    void enumerateObjects(const ObjectVisitor& visitor) const override {
        // An immutable array refuses every change anyway, so its walks are not counted: one such array
        // may then be walked on several threads at once.
        std::optional<WalkGuard> guard;
        if (mutable_) {
            // While the walk is counted, changeRefusal() answers Enumerating. Without that, an
            // insertion by the visitor could move the vector's storage while the loop passes
            // references into it.
            guard.emplace(walks_);
        }
        bool stop = false;
        for (size_t i = 0; i < members_.size() && !stop; ++i) {
            visitor(members_[i], i, stop);
        }
    }

    // The members in place, for reads within this file that call out to nothing meanwhile.
    const std::vector<Value>& members() const { return members_; }

    std::optional<uint64_t> contentHash() const override {
        // The lambda states its const Value& return type because it would otherwise return a copy
        // of each member.
        return contenthash::memoizedHash(
            memo_, contenthash::arrayBase(members_.size()), members_.size(),
            [this](size_t i) -> const Value& { return members_[i]; },
            [](size_t i) { return contenthash::positionSalt(i); });
    }

    ContainerError addObject(const Value& value) override { return insertObject(value, members_.size()); }

    // The checks have a fixed order: an immutable array answers Immutable even for a nil value or
    // a bad index. When a later check refuses, the kept hash is already gone, which costs only
    // working it out again.
    ContainerError insertObject(const Value& value, size_t index) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        if (value.isNil()) {
            return ContainerError::NilValue;
        }
        // An index equal to the count appends, which addObject() relies on: with 3 members, 3 is
        // accepted and 4 is out of range.
        if (index > members_.size()) {
            return ContainerError::IndexOutOfRange;
        }
        members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(index), value);
        return ContainerError::None;
    }

    ContainerError replaceObjectAtIndex(size_t index, const Value& value) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        if (value.isNil()) {
            return ContainerError::NilValue;
        }
        if (index >= members_.size()) {
            return ContainerError::IndexOutOfRange;
        }
        Value replaced = std::move(members_[index]);
        members_[index] = value;
        return ContainerError::None; // `replaced` is released here, after the array is whole again
    }

    ContainerError removeObjectAtIndex(size_t index) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        if (index >= members_.size()) {
            return ContainerError::IndexOutOfRange;
        }
        // Moved out first, so that the member is released at return, after the erase. Releasing it
        // may run a destructor, which must not find the array half changed.
        Value removed = std::move(members_[index]);
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
        return ContainerError::None;
    }

    ContainerError removeObject(const Value& value) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        // Splits the members by operator==, so all equal ones go and not just the first: removing
        // 2 from [1, 2, 2.0] leaves [1]. The rest keep their order, and finding none is no error.
        // The dropped members live until the array has its new contents.
        std::vector<Value> removed;
        std::vector<Value> kept;
        kept.reserve(members_.size());
        for (Value& member : members_) {
            (member == value ? removed : kept).push_back(std::move(member));
        }
        members_.swap(kept);
        return ContainerError::None;
    }

    ContainerError removeLastObject() override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        // Checked before the call below, where size() - 1 would wrap on an empty array.
        if (members_.empty()) {
            return ContainerError::IndexOutOfRange;
        }
        return removeObjectAtIndex(members_.size() - 1);
    }

    ContainerError removeAllObjects() override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        // The swap empties the array at once; the old members are released at return.
        std::vector<Value> removed;
        removed.swap(members_);
        return ContainerError::None;
    }

private:
    // Why a change is refused now: an immutable snapshot, or a walk under way.
    ContainerError changeRefusal() const {
        if (!mutable_) {
            return ContainerError::Immutable;
        }
        return walks_ > 0 ? ContainerError::Enumerating : ContainerError::None;
    }

    // Every change starts here: refused, or the kept hash is forgotten.
    ContainerError beginChange() {
        const ContainerError refused = changeRefusal();
        if (refused == ContainerError::None) {
            memo_.forget();
        }
        return refused;
    }

    std::vector<Value> members_;
    const bool mutable_;
    // Changed by const walks, hence mutable. It is a plain counter and not an atomic one, so a
    // mutable array must not be walked on two threads at once.
    mutable unsigned walks_ = 0;
    mutable contenthash::Memo memo_;
};

class PlainDictionary final : public Dictionary {
public:
    // More entries, or repeated keys, go through store() one by one. That builds the index where
    // needed and lets a later duplicate replace the earlier value in its place: a=1, b=2, a=3
    // becomes a=3, b=2.
    PlainDictionary(std::vector<std::pair<std::string, Value>> entries, bool isMutable) : mutable_(isMutable) {
        if (entries.size() < kIndexedFrom && distinctKeys(entries)) {
            // The usual case (a reader's or a copy's entries): taken as they come.
            entries_ = std::move(entries);
            return;
        }
        entries_.reserve(entries.size());
        for (auto& [key, value] : entries) {
            store(std::move(key), std::move(value));
        }
    }

    bool isMutable() const override { return mutable_; }
    size_t count() const override { return entries_.size(); }

    Value objectForKey(std::string_view key) const override {
        const size_t position = find(key);
        return position == kAbsent ? Value() : entries_[position].second;
    }

    std::vector<std::string> allKeys() const override {
        std::vector<std::string> keys;
        keys.reserve(entries_.size());
        for (const auto& entry : entries_) {
            keys.push_back(entry.first);
        }
        return keys;
    }

    std::vector<Value> allValues() const override {
        std::vector<Value> values;
        values.reserve(entries_.size());
        for (const auto& entry : entries_) {
            values.push_back(entry.second);
        }
        return values;
    }

    std::vector<std::pair<std::string, Value>> allEntries() const override { return entries_; }

    void enumerateKeysAndObjects(const EntryVisitor& visitor) const override {
        // As for arrays: an immutable dictionary's walks are not counted.
        std::optional<WalkGuard> guard;
        if (mutable_) {
            guard.emplace(walks_);
        }
        bool stop = false;
        for (size_t i = 0; i < entries_.size() && !stop; ++i) {
            visitor(entries_[i].first, entries_[i].second, stop);
        }
    }

    // The entries in place, and the value under a key (null when absent), for reads within this file
    // that call out to nothing meanwhile.
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }
    // The pointer leads into entries_ and is good only until the next change.
    const Value* valueForKey(std::string_view key) const {
        const size_t position = find(key);
        return position == kAbsent ? nullptr : &entries_[position].second;
    }

    std::optional<uint64_t> contentHash() const override {
        return contenthash::memoizedHash(
            memo_, contenthash::dictionaryBase(entries_.size()), entries_.size(),
            [this](size_t i) -> const Value& { return entries_[i].second; },
            [this](size_t i) { return contenthash::keySalt(entries_[i].first); });
    }

    ContainerError setObject(const Value& value, std::string_view key) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        if (value.isNil()) {
            return ContainerError::NilValue;
        }
        // Holds the old value until return, when the dictionary is whole again. A key already
        // present keeps its place in the order.
        Value replaced = store(std::string(key), value);
        return ContainerError::None;
    }

    ContainerError setObjectForKeyedSubscript(const Value& value, std::string_view key) override {
        // Nil means removal here, while setObject() refuses it with NilValue.
        return value.isNil() ? removeObjectForKey(key) : setObject(value, key);
    }

    ContainerError removeObjectForKey(std::string_view key) override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        const size_t position = find(key);
        // Removing a key that is not there counts as success.
        if (position == kAbsent) {
            return ContainerError::None;
        }
        if (!index_.empty()) {
            index_.erase(index_.find(key));
            // Entries behind the removed one move down by one, and their index slots must follow:
            // with position 3 removed, 4 becomes 3 and 5 becomes 4. A removal from an indexed
            // dictionary therefore goes through the whole index.
            for (auto& slot : index_) {
                if (slot.second > position) {
                    --slot.second;
                }
            }
        }
        Value removed = std::move(entries_[position].second);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        return ContainerError::None;
    }

    ContainerError removeAllObjects() override {
        if (ContainerError refused = beginChange(); refused != ContainerError::None) {
            return refused;
        }
        std::vector<std::pair<std::string, Value>> removed;
        removed.swap(entries_);
        // Cleared along with the entries, or find() would return positions that no longer exist.
        // The dictionary then counts as small until it grows again.
        index_.clear();
        return ContainerError::None;
    }

private:
    // Why a change is refused now: an immutable snapshot, or a walk under way.
    ContainerError changeRefusal() const {
        if (!mutable_) {
            return ContainerError::Immutable;
        }
        return walks_ > 0 ? ContainerError::Enumerating : ContainerError::None;
    }

    // A small dictionary (most rows and records) is searched in order; a larger one keeps an index by
    // key, made when it grows past kIndexedFrom entries and kept from then on.
    static constexpr size_t kIndexedFrom = 16;
    static constexpr size_t kAbsent = static_cast<size_t>(-1);

    // Compares each pair without allocating. The constructor calls it for at most 15 entries,
    // which is 105 comparisons.
    static bool distinctKeys(const std::vector<std::pair<std::string, Value>>& entries) {
        for (size_t i = 1; i < entries.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (entries[i].first == entries[j].first) {
                    return false;
                }
            }
        }
        return true;
    }

    // The position of `key` among the entries, or kAbsent.
    size_t find(std::string_view key) const {
        // A filled index covers all entries, so a miss in it is final and no search in order
        // follows.
        if (!index_.empty()) {
            auto it = index_.find(key);
            return it == index_.end() ? kAbsent : it->second;
        }
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == key) {
                return i;
            }
        }
        return kAbsent;
    }

    // Stores and hands back the replaced value, so that the caller releases it after the store.
    Value store(std::string key, Value value) {
        // Mutability and nil are left to the callers, since the constructor also fills immutable
        // dictionaries this way.
        const size_t position = find(key);
        if (position != kAbsent) {
            Value replaced = std::move(entries_[position].second);
            entries_[position].second = std::move(value);
            return replaced;
        }
        if (!index_.empty()) {
            index_.emplace(key, entries_.size());
        } else if (entries_.size() + 1 >= kIndexedFrom) {
            // Reached with 15 entries present, when the one being stored is the sixteenth. The
            // present entries are indexed first, and the new one gets the current size() as the
            // position it is about to take.
            for (size_t i = 0; i < entries_.size(); ++i) {
                index_.emplace(entries_[i].first, i);
            }
            index_.emplace(key, entries_.size());
        }
        // The key is moved only now, because the index needed to copy it above.
        entries_.emplace_back(std::move(key), std::move(value));
        return Value();
    }

    // Every change starts here: refused, or the kept hash is forgotten.
    ContainerError beginChange() {
        const ContainerError refused = changeRefusal();
        if (refused == ContainerError::None) {
            memo_.forget();
        }
        return refused;
    }

    // In the order in which the keys were first stored. index_ holds positions in this vector, so
    // whatever moves an entry here must correct them there.
    std::vector<std::pair<std::string, Value>> entries_;
    // Empty while the dictionary is small.
    std::map<std::string, size_t, std::less<>> index_;
    const bool mutable_;
    mutable unsigned walks_ = 0;
    mutable contenthash::Memo memo_;
};

// Content equality of two containers, in place when both are plain; the other's members are asked
// about the receiver's, as Value::contentEquals states.
bool arraysHoldEqualContents(const Array& mine, const Array& theirs) {
    const size_t count = mine.count();
    if (count != theirs.count()) {
        return false;
    }
    // The exact class is compared because the casts below depend on it. Comparing in place spares
    // copying the members; arrays of other classes go through their virtual methods further down.
    if (typeid(mine) == typeid(PlainArray) && typeid(theirs) == typeid(PlainArray)) {
        const std::vector<Value>& own = static_cast<const PlainArray&>(mine).members();
        const std::vector<Value>& their = static_cast<const PlainArray&>(theirs).members();
        for (size_t i = 0; i < count; ++i) {
            if (!their[i].contentEquals(own[i])) {
                return false;
            }
        }
        return true;
    }
    bool equal = true;
    // The counts matched above, so each index of this walk also exists in mine.
    theirs.enumerateObjects([&](const Value& member, size_t index, bool& stop) {
        if (!member.contentEquals(mine.objectAtIndex(index))) {
            equal = false;
            stop = true;
        }
    });
    return equal;
}

bool dictionariesHoldEqualContents(const Dictionary& mine, const Dictionary& theirs) {
    const size_t count = mine.count();
    if (count != theirs.count()) {
        return false;
    }
    if (typeid(mine) == typeid(PlainDictionary) && typeid(theirs) == typeid(PlainDictionary)) {
        const auto& own = static_cast<const PlainDictionary&>(mine);
        const auto& ownEntries = own.entries();
        const auto& theirEntries = static_cast<const PlainDictionary&>(theirs).entries();
        for (size_t i = 0; i < count; ++i) {
            const auto& [key, member] = theirEntries[i];
            // Rows of one shape list their keys alike: the entry at the same place first.
            const Value* match = ownEntries[i].first == key ? &ownEntries[i].second : own.valueForKey(key);
            // One direction is enough: the counts are equal and keys are distinct, so when each of
            // their keys is found in mine, mine has none left over.
            if (match == nullptr || !member.contentEquals(*match)) {
                return false;
            }
        }
        return true;
    }
    bool equal = true;
    theirs.enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
        const Value match = mine.objectForKey(key);
        if (match.isNil() || !member.contentEquals(match)) {
            equal = false;
            stop = true;
        }
    });
    return equal;
}

// string() and bytes() return references, and these give them something lasting to refer to when
// the value is of another kind.
const std::string kEmptyString;
const std::vector<uint8_t> kEmptyBytes;

// Skips just these four characters; a text made up of them alone comes back empty.
std::string_view skipSpace(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
        ++i;
    }
    return text.substr(i);
}

// Looks at the first character after spaces, one sign and leading zeros: "007" comes down to "7"
// and is true, "-0" comes down to nothing and is false, and "no" is false.
bool textBool(std::string_view text) {
    text = skipSpace(text);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && text[0] == '0') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    char c = text[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads digits up to the first other character: " -42abc" gives -42, "3.9" gives 3 and a text
// without digits gives 0. Numbers out of range are clamped to the nearest limit.
int64_t textInteger(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // Tested before multiplying, so magnitude cannot wrap: at the bound, 1844674407370955160,
        // even a 9 still fits, as 18446744073709551609 is below 2^64.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - 9) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (overflow || magnitude > limit + 1) {
            return std::numeric_limits<int64_t>::min();
        }
        // The lowest int64_t has the magnitude 9223372036854775808, one more than the highest. It
        // cannot be made by negating a positive int64_t, so it is returned directly.
        return magnitude == limit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > limit) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(magnitude);
}

double textDouble(std::string_view text) {
    text = skipSpace(text);
    // std::from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    // Stays 0 when no number is found, as from_chars then leaves it alone. from_chars also ignores
    // the locale, so the decimal separator is '.' everywhere.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool isPlainWord(const std::string& text) {
    // An empty text would show as nothing at all, so it counts as needing quotes and appears as
    // "".
    if (text.empty()) {
        return false;
    }
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string quoted(const std::string& text) {
    if (isPlainWord(text)) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        // Other bytes go out as they are, those of UTF-8 sequences among them.
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

// Declared ahead because describeMember() and describeInto() call each other.
void describeInto(const Value& value, int depth, std::string& out);

// Strings are quoted only as members; description() gives a string on its own without quotes.
void describeMember(const Value& value, int depth, std::string& out) {
    if (value.isString()) {
        out += quoted(value.string());
    } else {
        describeInto(value, depth, out);
    }
}

void describeInto(const Value& value, int depth, std::string& out) {
    // A container that holds itself would never end; past this depth it is shown as "...".
    if (depth > 64 && value.isContainer()) {
        out += "...";
        return;
    }
    // indent places the closing bracket and inner the members, one step of four spaces further in:
    // at depth 1 that is 4 and 8 spaces.
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    const std::string inner(static_cast<size_t>(depth + 1) * 4, ' ');
    if (value.isArray()) {
        std::vector<Value> members = value.asArray()->allObjects();
        out += "(\n";
        for (size_t i = 0; i < members.size(); ++i) {
            out += inner;
            describeMember(members[i], depth + 1, out);
            // Array members are separated by commas with none after the last, while each
            // dictionary entry below ends in a semicolon.
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        out += indent + ")";
        return;
    }
    if (value.isDictionary()) {
        out += "{\n";
        for (const auto& [key, member] : value.asDictionary()->allEntries()) {
            out += inner + quoted(key) + " = ";
            describeMember(member, depth + 1, out);
            out += ";\n";
        }
        out += indent + "}";
        return;
    }
    // Containers have returned above, so description() cannot lead back into this function.
    out += value.description();
}

// Two digits for a byte, the high half first, so 0x0f gives "0f" with its leading zero.
void appendHex(std::string& out, const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

// Two values that are not doubles are compared as integers, because 2^53 and 2^53 + 1 would round
// to the same double. As soon as one is a double, both are compared as doubles.
bool numbersEqual(const Value& a, const Value& b) {
    if (!a.isDouble() && !b.isDouble()) {
        return a.integerValue() == b.integerValue();
    }
    return a.doubleValue() == b.doubleValue();
}

// Rebuilds containers at each level, even those that already have the wanted mutability, so the
// result shares none with the original. Other values are returned as they are: a handle still
// refers to the same object.
Value deepCopy(const Value& value, bool isMutable) {
    if (value.isArray()) {
        std::vector<Value> members = value.asArray()->allObjects();
        for (Value& member : members) {
            member = deepCopy(member, isMutable);
        }
        return Value(makeArray(std::move(members), isMutable));
    }
    if (value.isDictionary()) {
        std::vector<std::pair<std::string, Value>> entries = value.asDictionary()->allEntries();
        for (auto& entry : entries) {
            entry.second = deepCopy(entry.second, isMutable);
        }
        return Value(makeDictionary(std::move(entries), isMutable));
    }
    return value;
}

} // namespace

// Dropping nil closes the gap: [a, nil, b] becomes [a, b], with b at index 1. Positions in the
// result can therefore differ from those in members.
std::shared_ptr<Array> makeArray(std::vector<Value> members, bool isMutable) {
    // Members without a nil among them (the usual case: a reader's or a copy's) are taken as they come.
    if (std::none_of(members.begin(), members.end(), [](const Value& member) { return member.isNil(); })) {
        return std::make_shared<PlainArray>(std::move(members), isMutable);
    }
    std::vector<Value> kept;
    kept.reserve(members.size());
    for (Value& member : members) {
        if (!member.isNil()) {
            kept.push_back(std::move(member));
        }
    }
    return std::make_shared<PlainArray>(std::move(kept), isMutable);
}

// Entries with nil go before duplicate keys are settled, so a=1 followed by a=nil keeps a as 1.
std::shared_ptr<Dictionary> makeDictionary(std::vector<std::pair<std::string, Value>> entries, bool isMutable) {
    if (std::none_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.second.isNil(); })) {
        return std::make_shared<PlainDictionary>(std::move(entries), isMutable);
    }
    std::vector<std::pair<std::string, Value>> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
        if (!entry.second.isNil()) {
            kept.push_back(std::move(entry));
        }
    }
    return std::make_shared<PlainDictionary>(std::move(kept), isMutable);
}

Value::Value(bool value) : kind_(Kind::Bool) {
    number_.b = value;
}
Value::Value(int value) : Value(static_cast<long long>(value)) {}
Value::Value(long value) : Value(static_cast<long long>(value)) {}
Value::Value(long long value) : kind_(Kind::Integer) {
    number_.i = value;
}
// An unsigned fits into a long long, so no range check is needed. An unsigned long may not fit and
// takes the checked constructor below.
Value::Value(unsigned value) : Value(static_cast<long long>(value)) {}
Value::Value(unsigned long value) : Value(static_cast<unsigned long long>(value)) {}
Value::Value(unsigned long long value) {
    // Past the signed range the value is kept as a double, as the JSON reader does.
    if (value > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        kind_ = Kind::Double;
        // Low bits can be lost: 2^63 is kept exactly, while 2^63 + 1 becomes 2^63.
        number_.d = static_cast<double>(value);
    } else {
        kind_ = Kind::Integer;
        number_.i = static_cast<int64_t>(value);
    }
}
Value::Value(double value) : kind_(Kind::Double) {
    number_.d = value;
}
// A null pointer gives nil and not an empty text.
Value::Value(const char* text) {
    if (text) {
        kind_ = Kind::String;
        text_ = text;
    }
}
Value::Value(std::string text) : kind_(Kind::String), text_(std::move(text)) {}
Value::Value(std::string_view text) : kind_(Kind::String), text_(text) {}
// A null pointer gives nil, so a value made here with the kind Array does hold a container.
Value::Value(std::shared_ptr<Array> array) {
    if (array) {
        kind_ = Kind::Array;
        object_ = std::move(array);
    }
}
Value::Value(std::shared_ptr<Dictionary> dictionary) {
    if (dictionary) {
        kind_ = Kind::Dictionary;
        object_ = std::move(dictionary);
    }
}

Value Value::null() {
    Value value;
    value.kind_ = Kind::Null;
    return value;
}

Value Value::data(std::vector<uint8_t> bytes) {
    Value value;
    value.kind_ = Kind::Data;
    // Held by shared pointer, so copying the value does not copy the bytes.
    value.data_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    return value;
}

Value Value::data(std::string_view bytes) {
    return data(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

Value Value::date(double secondsSince1970) {
    Value value;
    value.kind_ = Kind::Date;
    // Shares number_.d with doubles; only kind_ tells a date from a number.
    value.number_.d = secondsSince1970;
    return value;
}

Value Value::array(std::initializer_list<Value> members) {
    return Value(makeArray(std::vector<Value>(members)));
}

Value Value::array(std::vector<Value> members) {
    return Value(makeArray(std::move(members)));
}

Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
    return Value(makeDictionary(std::vector<std::pair<std::string, Value>>(entries)));
}

bool Value::boolValue() const {
    switch (kind_) {
    case Kind::Bool:
        return number_.b;
    case Kind::Integer:
        return number_.i != 0;
    case Kind::Double:
        // NaN differs from 0 and so counts as true.
        return number_.d != 0;
    case Kind::String:
        return textBool(text_);
    default:
        return false;
    }
}

int64_t Value::integerValue() const {
    switch (kind_) {
    case Kind::Bool:
        return number_.b ? 1 : 0;
    case Kind::Integer:
        return number_.i;
    case Kind::Double: {
        double d = number_.d;
        // NaN compares false with both bounds below and would reach the cast, where a double
        // outside the int64_t range is undefined.
        if (std::isnan(d)) {
            return 0;
        }
        // The bound is 2^63, the first double past the range, as the highest int64_t has no exact
        // double. Between the bounds the cast cuts toward zero, so -2.7 gives -2.
        if (d >= 9.2233720368547758e18) {
            return std::numeric_limits<int64_t>::max();
        }
        if (d <= -9.2233720368547758e18) {
            return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(d);
    }
    case Kind::String:
        return textInteger(text_);
    default:
        return 0;
    }
}

double Value::doubleValue() const {
    switch (kind_) {
    case Kind::Bool:
        return number_.b ? 1 : 0;
    case Kind::Integer:
        return static_cast<double>(number_.i);
    case Kind::Double:
    // A date reads as its seconds since 1970 here, although integerValue() gives 0 for it.
    case Kind::Date:
        return number_.d;
    case Kind::String:
        return textDouble(text_);
    default:
        return 0;
    }
}

// Converts nothing: a number gives an empty text here and its decimal text from stringValue(). The
// reference leads into this value and must not outlive it.
const std::string& Value::string() const {
    return kind_ == Kind::String ? text_ : kEmptyString;
}

std::string Value::stringValue() const {
    return kind_ == Kind::String ? text_ : description();
}

const std::vector<uint8_t>& Value::bytes() const {
    return kind_ == Kind::Data ? *data_ : kEmptyBytes;
}

// A static cast is enough because kind_ records what object_ holds. The result shares ownership,
// so the container stays alive even if this value goes away.
std::shared_ptr<Array> Value::asArray() const {
    return kind_ == Kind::Array ? std::static_pointer_cast<Array>(object_) : nullptr;
}

std::shared_ptr<Dictionary> Value::asDictionary() const {
    return kind_ == Kind::Dictionary ? std::static_pointer_cast<Dictionary>(object_) : nullptr;
}

// The shortcuts and count() ask the container through this value's own reference, which holds it for the
// call: no count of the container is taken and dropped. (A value moved from keeps its kind without its
// container.)
Value Value::operator[](std::string_view key) const {
    if (kind_ != Kind::Dictionary || object_ == nullptr) {
        // Nil for the wrong kind lets lookups be chained: value["a"]["b"] is nil when "a" is
        // absent or is a number.
        return Value();
    }
    return static_cast<const Dictionary*>(object_.get())->objectForKey(key);
}

Value Value::operator[](size_t index) const {
    if (kind_ != Kind::Array || object_ == nullptr) {
        return Value();
    }
    return static_cast<const Array*>(object_.get())->objectAtIndex(index);
}

size_t Value::count() const {
    if (object_ == nullptr) {
        return 0;
    }
    if (kind_ == Kind::Array) {
        return static_cast<const Array*>(object_.get())->count();
    }
    if (kind_ == Kind::Dictionary) {
        return static_cast<const Dictionary*>(object_.get())->count();
    }
    // A handle has an object_ too, but no members to count.
    return 0;
}

// An immutable container is its own snapshot: it is asked through this value's reference as above.
Value Value::copy() const {
    if (object_ != nullptr && kind_ == Kind::Array) {
        const auto* array = static_cast<const Array*>(object_.get());
        // Only the outer container is copied: a mutable container among the members stays shared,
        // and its changes show in the snapshot. deepImmutableCopy() copies those as well.
        return array->isMutable() ? Value(makeArray(array->allObjects(), false)) : *this;
    }
    if (object_ != nullptr && kind_ == Kind::Dictionary) {
        const auto* dictionary = static_cast<const Dictionary*>(object_.get());
        return dictionary->isMutable() ? Value(makeDictionary(dictionary->allEntries(), false)) : *this;
    }
    return *this;
}

// Makes a new container even from a mutable one, so adding to the result does not change the
// original. Nested containers stay shared.
Value Value::mutableCopy() const {
    if (auto array = asArray()) {
        return Value(makeArray(array->allObjects(), true));
    }
    if (auto dictionary = asDictionary()) {
        return Value(makeDictionary(dictionary->allEntries(), true));
    }
    return *this;
}

Value Value::deepMutableCopy() const {
    return deepCopy(*this, true);
}

Value Value::deepImmutableCopy() const {
    return deepCopy(*this, false);
}

bool Value::operator==(const Value& other) const {
    // Tested before the kinds, so that an integer 1 equals a double 1.0.
    if (isNumber() && other.isNumber()) {
        return numbersEqual(*this, other);
    }
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
    case Kind::Nil:
    case Kind::Null:
        return true;
    case Kind::String:
        return text_ == other.text_;
    case Kind::Data:
        return *data_ == *other.data_;
    case Kind::Date:
        return number_.d == other.number_.d;
    case Kind::Array: {
        // The same container is equal without a look inside, even when it holds a NaN, which does
        // not equal itself.
        if (object_ == other.object_) {
            return true;
        }
        // Comparing the vectors checks their sizes first and then each pair of members with this
        // operator, which takes nested containers the same way.
        std::vector<Value> mine = asArray()->allObjects();
        std::vector<Value> theirs = other.asArray()->allObjects();
        return mine == theirs;
    }
    case Kind::Dictionary: {
        if (object_ == other.object_) {
            return true;
        }
        auto theirs = other.asDictionary();
        auto entries = asDictionary()->allEntries();
        if (entries.size() != theirs->count()) {
            return false;
        }
        for (const auto& [key, value] : entries) {
            // An absent key gives nil, which differs from any stored value, so it needs no test of
            // its own.
            if (theirs->objectForKey(key) != value) {
                return false;
            }
        }
        return true;
    }
    case Kind::Handle:
        return object_ == other.object_;
    default:
        return false;
    }
}

// Containers work out their own hash, and other kinds are hashed here. None means that the value
// cannot be a key by content.
std::optional<uint64_t> Value::contentHash() const {
    if (kind_ == Kind::Array) {
        return object_ ? static_cast<const Array*>(object_.get())->contentHash() : std::nullopt;
    }
    if (kind_ == Kind::Dictionary) {
        return object_ ? static_cast<const Dictionary*>(object_.get())->contentHash() : std::nullopt;
    }
    return contenthash::ofScalar(*this);
}

bool Value::contentEquals(const Value& other) const {
    switch (kind_) {
    case Kind::Null:
        return other.kind_ == Kind::Null;
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Double:
        // Numbers of different kinds can be equal here, and ofScalar() hashes them through their
        // double value to agree with that.
        return other.isNumber() && *this == other;
    case Kind::String:
        return other.kind_ == Kind::String && text_ == other.text_;
    case Kind::Array:
        return other.kind_ == Kind::Array && object_ && other.object_ &&
               arraysHoldEqualContents(*static_cast<const Array*>(object_.get()),
                                       *static_cast<const Array*>(other.object_.get()));
    case Kind::Dictionary:
        return other.kind_ == Kind::Dictionary && object_ && other.object_ &&
               dictionariesHoldEqualContents(*static_cast<const Dictionary*>(object_.get()),
                                             *static_cast<const Dictionary*>(other.object_.get()));
    default:
        // Nil, data, dates and handles are not content-equal even to themselves, which matches
        // their having no contentHash(). A container that holds one is not content-equal to itself
        // either.
        return false;
    }
}

// For containers and handles this asks for the same object: two separate arrays with equal members
// are equal but not identical. Other kinds have no identity of their own and are compared by
// value.
bool Value::isIdentical(const Value& other) const {
    if (isContainer() || isHandle()) {
        return kind_ == other.kind_ && object_ == other.object_;
    }
    return *this == other;
}

std::string Value::description() const {
    switch (kind_) {
    case Kind::Nil:
        return "(null)";
    case Kind::Null:
        return "<null>";
    case Kind::Bool:
        return number_.b ? "1" : "0";
    case Kind::Integer:
        return formatInteger(number_.i);
    case Kind::Double:
        return formatDouble(number_.d);
    case Kind::String:
        return text_;
    case Kind::Data: {
        const std::vector<uint8_t>& bytes = *data_;
        std::string out = "{length = " + std::to_string(bytes.size()) + ", bytes = 0x";
        // Long data shows its first 24 and last 8 bytes.
        if (bytes.size() <= 32) {
            appendHex(out, bytes.data(), bytes.size());
        } else {
            // From 33 bytes on the two runs cannot overlap, as 24 + 8 is 32: data of 40 bytes
            // leaves out the 8 in the middle.
            appendHex(out, bytes.data(), 24);
            out += " ... ";
            appendHex(out, bytes.data() + bytes.size() - 8, 8);
        }
        return out + "}";
    }
    case Kind::Date: {
        // Rounds down and not toward zero, so half a second before 1970 shows as 23:59:59 on 31
        // December 1969.
        std::time_t seconds = static_cast<std::time_t>(std::floor(number_.d));
        std::tm parts{};
        // Fills the local parts, where gmtime would use a buffer shared between threads.
        gmtime_r(&seconds, &parts);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        return buffer;
    }
    case Kind::Array:
    case Kind::Dictionary: {
        std::string out;
        describeInto(*this, 0, out);
        return out;
    }
    case Kind::Handle: {
        char buffer[40];
        // The address tells apart two handles with the same text_.
        std::snprintf(buffer, sizeof buffer, ": %p>", object_.get());
        return "<" + text_ + buffer;
    }
    }
    return "";
}

// The names are string literals, so the pointer stays good for the whole run and is not to be
// freed.
const char* Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::Nil:
        return "nil";
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return "bool";
    case Kind::Integer:
        return "integer";
    case Kind::Double:
        return "double";
    case Kind::String:
        return "string";
    case Kind::Data:
        return "data";
    case Kind::Date:
        return "date";
    case Kind::Array:
        return "array";
    case Kind::Dictionary:
        return "dictionary";
    case Kind::Handle:
        return "handle";
    }
    return "unknown";
}

Value Array::firstObject() const {
    return objectAtIndex(0);
}

Value Array::lastObject() const {
    size_t n = count();
    // Tested first because n - 1 would wrap for an empty array.
    return n == 0 ? Value() : objectAtIndex(n - 1);
}

bool Array::containsObject(const Value& value) const {
    return indexOfObject(value) != kNotFound;
}

// Searches a snapshot from the front with operator==, so the first of several equal members is
// found and numbers match across kinds: 2.0 in [1, 2, 2] gives 1.
size_t Array::indexOfObject(const Value& value) const {
    std::vector<Value> members = allObjects();
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i] == value) {
            return i;
        }
    }
    return kNotFound;
}

} // namespace platform
