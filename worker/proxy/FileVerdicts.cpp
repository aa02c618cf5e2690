/*
 * Checks bytes against a descriptor and remembers the outcome, good or bad, under path, hash and
 * size together with the file's stat identity. A remembered verdict counts only while a fresh stat
 * gives that same identity; otherwise the bytes are checked again and the new verdict replaces the
 * old. The map is shared between threads, and its lock is not held during stat or hashing.
 */
#include "worker/proxy/FileVerdicts.h"

#include <mutex>

#include <sys/stat.h>

namespace worker {

namespace {

// A long-running process meets few distinct files; past this the memory is simply started again.
constexpr size_t kMaxVerdicts = 8192;

std::string keyOf(const std::filesystem::path& file, const resourceDes& des) {
    return file.lexically_normal().string() + '\n' + des.Hash + '\n' + std::to_string(des.Size);
}

} // namespace

FileVerdicts& FileVerdicts::Get() {
    static FileVerdicts verdicts;
    return verdicts;
}

bool FileVerdicts::identityOf(const std::filesystem::path& file, Identity& out) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return false;
    }
    out.dev = static_cast<std::uint64_t>(st.st_dev);
    out.ino = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

void FileVerdicts::store(const std::string& key, const Identity& id, bool good) {
    std::unique_lock lock(mutex_);
    // Overwriting a known key does not grow the map, so only a new key at the limit empties it.
    if (verdicts_.size() >= kMaxVerdicts && verdicts_.count(key) == 0) {
        verdicts_.clear();
    }
    verdicts_[key] = Verdict{id, good};
}

bool FileVerdicts::matches(const std::filesystem::path& file, std::string_view bytes, const resourceDes& des) {
    if (static_cast<std::int64_t>(bytes.size()) != des.Size) {
        return false;
    }
    if (des.Hash.empty()) {
        return true;
    }
    const std::string key = keyOf(file, des);
    Identity id;
    const bool known = identityOf(file, id);
    if (known) {
        std::shared_lock lock(mutex_);
        auto it = verdicts_.find(key);
        if (it != verdicts_.end() && it->second.id == id) {
            return it->second.good;
        }
    }
    // Two threads may both get here for one file; each stores its verdict with the identity it
    // saw.
    const bool good = MatchesDescriptor(bytes, des);
    // Only a file that is still the one read (same size as the bytes) is remembered.
    if (known && id.size == static_cast<std::int64_t>(bytes.size())) {
        store(key, id, good);
    }
    return good;
}

void FileVerdicts::remember(const std::filesystem::path& file, const resourceDes& des) {
    Identity id;
    // With an empty hash, matches answers before it consults the map, so nothing is stored.
    if (!des.Hash.empty() && identityOf(file, id) && id.size == des.Size) {
        store(keyOf(file, des), id, true);
    }
}

void FileVerdicts::clearForTest() {
    std::unique_lock lock(mutex_);
    verdicts_.clear();
}

} // namespace worker
