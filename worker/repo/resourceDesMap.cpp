/*
 * Keeps resource descriptors by path behind a read-write lock and converts them to and from JSON.
 * The map itself is optional: absent and empty are different states, which show up as null and {}
 * in the JSON form. Readers take the shared lock and get copies, while writers take the exclusive
 * lock and create the map when they need one. The get-or-set methods look up under the shared lock
 * first and go through doSetWithLockCheck() on a miss, which decides again under the exclusive
 * lock.
 */
#include "worker/repo/resourceDesMap.h"

#include <mutex>

#include "worker/crypto/Envelope.h"
#include "worker/json/JsonDocument.h"
#include "worker/json/JsonValue.h"

namespace worker {
namespace {

// Folds ASCII letters alone, so the result does not depend on the locale; other bytes must be
// equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool MatchesDescriptor(std::string_view bytes, const resourceDes& des) {
    // The cheap size comparison comes first and spares the digest for bytes of the wrong length.
    // The cast to a signed type means a negative Size matches nothing.
    if (static_cast<std::int64_t>(bytes.size()) != des.Size) {
        return false;
    }
    return des.Hash.empty() || equalsIgnoringCase(hashSHA256(bytes), des.Hash);
}

// The callback must not call other methods of this map: the lock is not recursive, and a writing
// method would wait for the read lock held here.
void resourceDesMap::Iterator(const std::function<bool(const std::string&, const resourceDes&)>& callback) {
    std::shared_lock lock(*mu_);
    if (!data_) {
        return;
    }
    for (const auto& [path, des] : *data_) {
        if (!callback(path, des)) {
            return;
        }
    }
}

void resourceDesMap::FilterEmpty() {
    std::unique_lock lock(*mu_);
    if (!data_) {
        return;
    }
    // An entry goes only if its Hash, Size and Crc are all unset; one with just a Size stays.
    std::erase_if(*data_, [](const auto& entry) { return entry.second.isZero(); });
}

void resourceDesMap::Set(const std::string& path, const resourceDes& des) {
    std::unique_lock lock(*mu_);
    if (!data_) {
        data_.emplace();
    }
    (*data_)[path] = des;
}

void resourceDesMap::Sets(Map entries) {
    std::unique_lock lock(*mu_);
    if (!data_) {
        data_ = std::move(entries);
        return;
    }
    // Entries already present under the same path are overwritten, others are kept. Replace() is
    // the method that drops the old content.
    for (auto& [path, des] : entries) {
        (*data_)[path] = std::move(des);
    }
}

// Returns a copy, so the result stays usable after the lock is released. The flag tells a missing
// path from a stored descriptor that happens to be empty, which Get() cannot do.
std::pair<resourceDes, bool> resourceDesMap::Search(const std::string& path) {
    std::shared_lock lock(*mu_);
    if (!data_) {
        return {resourceDes{}, false};
    }
    auto it = data_->find(path);
    if (it == data_->end()) {
        return {resourceDes{}, false};
    }
    return {it->second, true};
}

resourceDes resourceDesMap::Get(const std::string& path) {
    return Search(path).first;
}

resourceDes resourceDesMap::doSetWithLockCheck(const std::string& path, const resourceDes& des) {
    std::unique_lock lock(*mu_);
    if (!data_) {
        data_.emplace();
    }
    // emplace leaves an existing entry untouched, so if another thread stored the path after the
    // caller's lookup, that descriptor wins and is returned in place of des.
    auto [it, inserted] = data_->emplace(path, des);
    return it->second;
}

resourceDes resourceDesMap::GetOrSet(const std::string& path, const resourceDes& des) {
    auto [found, present] = Search(path);
    if (present) {
        return found;
    }
    return doSetWithLockCheck(path, des);
}

resourceDes resourceDesMap::GetOrSetFunc(const std::string& path, const std::function<resourceDes()>& producer) {
    auto [found, present] = Search(path);
    if (present) {
        return found;
    }
    // The produced descriptor is discarded if another thread has stored the path in the meantime,
    // so a producer should not count on its result being the one kept.
    return doSetWithLockCheck(path, producer());
}

bool resourceDesMap::SetIfNotExist(const std::string& path, const resourceDes& des) {
    if (Contains(path)) {
        return false;
    }
    doSetWithLockCheck(path, des);
    return true;
}

bool resourceDesMap::SetIfNotExistFunc(const std::string& path, const std::function<resourceDes()>& producer) {
    if (Contains(path)) {
        return false;
    }
    doSetWithLockCheck(path, producer());
    return true;
}

void resourceDesMap::Removes(const std::vector<std::string>& paths) {
    std::unique_lock lock(*mu_);
    if (!data_) {
        return;
    }
    for (const auto& path : paths) {
        data_->erase(path);
    }
}

// Hands back the removed descriptor, or a default one when the path or the whole map is absent.
resourceDes resourceDesMap::Remove(const std::string& path) {
    std::unique_lock lock(*mu_);
    if (!data_) {
        return {};
    }
    auto it = data_->find(path);
    if (it == data_->end()) {
        return {};
    }
    resourceDes old = it->second;
    data_->erase(it);
    return old;
}

std::vector<std::string> resourceDesMap::Keys() {
    std::shared_lock lock(*mu_);
    std::vector<std::string> keys;
    if (data_) {
        for (const auto& entry : *data_) {
            keys.push_back(entry.first);
        }
    }
    return keys;
}

std::vector<resourceDes> resourceDesMap::Values() {
    std::shared_lock lock(*mu_);
    std::vector<resourceDes> values;
    if (data_) {
        for (const auto& entry : *data_) {
            values.push_back(entry.second);
        }
    }
    return values;
}

bool resourceDesMap::Contains(const std::string& path) {
    return Search(path).second;
}

size_t resourceDesMap::Size() {
    std::shared_lock lock(*mu_);
    return data_ ? data_->size() : 0;
}

void resourceDesMap::Clear() {
    std::unique_lock lock(*mu_);
    // Leaves an empty map, not an absent one, so MarshalJSON() gives {} afterwards instead of
    // null.
    data_.emplace();
}

void resourceDesMap::Replace(Map entries) {
    std::unique_lock lock(*mu_);
    data_ = std::move(entries);
}

// The callback gets the optional itself under the exclusive lock and may create, change or reset
// the map. Calling another method of this object from inside would lock the same mutex twice.
void resourceDesMap::LockFunc(const std::function<void(std::optional<Map>&)>& callback) {
    std::unique_lock lock(*mu_);
    callback(data_);
}

void resourceDesMap::RLockFunc(const std::function<void(const std::optional<Map>&)>& callback) {
    std::shared_lock lock(*mu_);
    callback(data_);
}

std::string resourceDesMap::String() {
    Result<std::string> json = MarshalJSON();
    return json.ok() ? json.value : std::string();
}

// A map with path "a" and Size 5 gives {"a":{"Hash":"","Size":5,"Crc":""}}. Unset fields are
// written too.
Result<std::string> resourceDesMap::MarshalJSON() {
    std::shared_lock lock(*mu_);
    if (!data_) {
        return {"null", {}};
    }
    std::string out = "{";
    bool first = true;
    for (const auto& [path, des] : *data_) {
        if (!first) {
            out += ",";
        }
        first = false;
        out += jsonQuote(path) + ":{\"Hash\":" + jsonQuote(des.Hash) + ",\"Size\":" + std::to_string(des.Size) +
               ",\"Crc\":" + jsonQuote(des.Crc) + "}";
    }
    out += "}";
    return {out, {}};
}

Error resourceDesMap::UnmarshalJSON(const std::string& json) {
    JsonDocument doc = JsonDocument::parse(json);
    if (!doc.valid()) {
        return Error::New(doc.error().empty() ? "invalid JSON" : doc.error());
    }
    JsonValue root = doc.root();
    // A JSON null counts as success and leaves the present content as it is.
    if (root.type() == JsonType::Null) {
        return {};
    }
    if (!root.isObject()) {
        return Error::New("json: cannot unmarshal " + std::string(root.raw().substr(0, 1)) +
                          " into the resource descriptor map");
    }
    Error first;
    auto note = [&](const std::string& text) {
        if (first.IsNil()) {
            first = Error::New(text);
        }
    };
    Map decoded;
    for (const auto& [path, value] : root.members()) {
        // Starts from defaults, so members missing in the JSON stay empty or 0. A null value adds
        // such a default descriptor without reporting an error; FilterEmpty() can remove it later.
        resourceDes des;
        if (value.isObject()) {
            for (const auto& [name, field] : value.members()) {
                if (equalsIgnoringCase(name, "Hash")) {
                    field.isString() ? void(des.Hash = field.getString())
                                     : note("json: cannot unmarshal the Hash of " + path + " (not a string)");
                } else if (equalsIgnoringCase(name, "Crc")) {
                    field.isString() ? void(des.Crc = field.getString())
                                     : note("json: cannot unmarshal the Crc of " + path + " (not a string)");
                } else if (equalsIgnoringCase(name, "Size")) {
                    field.type() == JsonType::Number
                        ? void(des.Size = field.getInt())
                        : note("json: cannot unmarshal the Size of " + path + " (not a number)");
                }
            }
        } else if (value.type() != JsonType::Null) {
            note("json: cannot unmarshal the descriptor of " + path + " (not an object)");
        }
        decoded[path] = des;
    }
    // Parsing and decoding ran without the lock, so readers are held up only for this merge.
    std::unique_lock lock(*mu_);
    if (!data_) {
        data_.emplace();
    }
    for (auto& [path, des] : decoded) {
        (*data_)[path] = std::move(des);
    }
    return first;
}

} // namespace worker
