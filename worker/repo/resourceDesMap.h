// The descriptors of one repository's resources (digest, size, checksum text) in a map that
// carries its own read-write lock, so proxy requests read it while refresh and prefetch reload it.
// Its JSON form is the index's "resource_metadata" object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "worker/base/Error.h"

namespace worker {

struct resourceDes {
    std::string Hash;
    std::int64_t Size = 0;
    std::string Crc;
    bool isZero() const { return Hash.empty() && Size == 0 && Crc.empty(); }
    friend bool operator==(const resourceDes&, const resourceDes&) = default;
};

// Whether bytes are the described file: the descriptor's Size, and its Hash (lower-case hex
// SHA-256, matched without regard to case) unless that is empty, which skips the digest.
bool MatchesDescriptor(std::string_view bytes, const resourceDes& des);

class resourceDesMap {
public:
    using Map = std::map<std::string, resourceDes>;

    // The callback runs under the read lock; returning false stops the walk.
    void Iterator(const std::function<bool(const std::string&, const resourceDes&)>& callback);
    void FilterEmpty();
    void Set(const std::string& path, const resourceDes& des);
    // On an absent map the given one is adopted whole.
    void Sets(Map entries);
    std::pair<resourceDes, bool> Search(const std::string& path);
    resourceDes Get(const std::string& path);
    resourceDes GetOrSet(const std::string& path, const resourceDes& des);
    // The producer runs without the lock, only when the path was not found.
    resourceDes GetOrSetFunc(const std::string& path, const std::function<resourceDes()>& producer);
    bool SetIfNotExist(const std::string& path, const resourceDes& des);
    bool SetIfNotExistFunc(const std::string& path, const std::function<resourceDes()>& producer);
    void Removes(const std::vector<std::string>& paths);
    resourceDes Remove(const std::string& path);
    std::vector<std::string> Keys();
    std::vector<resourceDes> Values();
    bool Contains(const std::string& path);
    size_t Size();
    bool IsEmpty() { return Size() == 0; }
    void Clear();
    void Replace(Map entries);
    void LockFunc(const std::function<void(std::optional<Map>&)>& callback);
    void RLockFunc(const std::function<void(const std::optional<Map>&)>& callback);
    std::string String();
    // Paths in ascending byte order; an absent map is null.
    Result<std::string> MarshalJSON();
    // Merges the object member by member (descriptor member names match without regard to case).
    // Invalid JSON leaves the map unchanged; a value of the wrong type is skipped and the first such
    // error is returned.
    Error UnmarshalJSON(const std::string& json);

private:
    resourceDes doSetWithLockCheck(const std::string& path, const resourceDes& des);

    std::shared_ptr<std::shared_mutex> mu_ = std::make_shared<std::shared_mutex>();
    std::optional<Map> data_;
};

} // namespace worker
