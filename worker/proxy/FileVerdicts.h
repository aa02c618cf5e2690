// Whether a cached or shipped resource file still holds the bytes its descriptor names. Hashing a
// file costs a pass over all of it, so the verdict is kept per file identity (path, device, inode,
// size, change and modification times) and expected digest: a file is hashed once per process
// until it is replaced or altered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "worker/repo/resourceDesMap.h"

namespace worker {

class FileVerdicts {
public:
    static FileVerdicts& Get();

    // True when bytes, just read from file, have the descriptor's size and (unless its Hash is
    // empty) its SHA-256. A file whose identity changed while it was read is checked afresh next time.
    bool matches(const std::filesystem::path& file, std::string_view bytes, const resourceDes& des);
    // Records that file, just written with bytes of des, matches: the next hit needs no hashing.
    void remember(const std::filesystem::path& file, const resourceDes& des);
    void clearForTest();

private:
    struct Identity {
        std::uint64_t dev = 0, ino = 0;
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0, ctimeNs = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Verdict {
        Identity id;
        bool good = false;
    };
    static bool identityOf(const std::filesystem::path& file, Identity& out);
    void store(const std::string& key, const Identity& id, bool good);

    // Every cache hit looks a verdict up; only a first check or a new file writes one.
    std::shared_mutex mutex_;
    std::map<std::string, Verdict> verdicts_;
};

} // namespace worker
