/*
 * Builds a resource's stored name, readable without a key and hashed with one.
 */
#include "tools/zev-pack/CacheNames.h"

#include "worker/crypto/Envelope.h"

namespace zevpack {

std::string hashRepoFilename(const std::string& path, const std::string& fnkey, const std::string& extension,
                             const std::string& crc) {
    if (fnkey.empty()) {
        // The extension plays no part here: "a/b.png" with CRC "1f" gives "a/b.png_1f".
        return crc.empty() ? path : path + "_" + crc;
    }
    std::string name = worker::hashSHA256(fnkey + path + fnkey);
    if (!crc.empty()) {
        name += "_" + crc;
    }
    return name + "." + (extension.empty() ? std::string("dat") : extension);
}

} // namespace zevpack
