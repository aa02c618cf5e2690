// A bounded memory cache of decrypted resource files for the local proxy. An entry is keyed by the
// file's path and identity (device, inode, size, change and modification times), by the
// descriptor the file was checked against and by the cipher and key it was opened with, so an
// unchanged cache or asset file is read, checked and decrypted once, and a file that is rewritten,
// replaced or deleted, or whose descriptor changes, is never answered from memory again.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/repo/resourceDesMap.h"

namespace worker {

class DecryptedCache {
public:
    struct Identity {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;
        bool operator==(const Identity&) const = default;
    };
    // A file read whole, with the identity of what was read.
    struct FileRead {
        Result<Bytes> bytes;
        Identity identity;
    };

    // budget: bytes of decrypted content held in all; a file above a tenth of it is not kept.
    explicit DecryptedCache(size_t budget);

    // The process-wide cache of the proxies (64 MB).
    static DecryptedCache& Shared();

    // The decrypted bytes of file when the file, as it is now, is the one an entry was made of
    // with this cipher, key and descriptor, and has the descriptor's size; null otherwise.
    std::shared_ptr<const Bytes> find(const std::string& file, const std::string& alg, const Bytes& key,
                                      const resourceDes& des);
    // Reads file whole through one descriptor and names what it read.
    static FileRead read(const std::string& file);
    // Keeps plain as the decryption of the file read as identity and found to match des,
    // replacing what the path held.
    std::shared_ptr<const Bytes> put(const std::string& file, const Identity& identity, const std::string& alg,
                                     const Bytes& key, const resourceDes& des, Bytes plain);

private:
    struct Entry {
        Identity identity;
        std::string alg;
        Bytes key;
        resourceDes des;
        std::shared_ptr<const Bytes> plain;
        std::list<std::string>::iterator order;
    };

    const size_t budget_;
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    // Paths from the oldest entry to the newest; the oldest go first when the budget is spent.
    std::list<std::string> order_;
    size_t held_ = 0;
};

} // namespace worker
