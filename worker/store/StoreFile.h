// Whole-file storage of the encrypted stores: read, write atomically (a temp file renamed over the
// old one, mode 0600), and keep an unreadable file aside as "<name>.bad" before it is replaced.
#pragma once

#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

struct StoreRead {
    enum class State { Ok, Missing, Failed };
    State state = State::Missing;
    Bytes data;
    Error err; // why it is Missing or Failed
};

StoreRead ReadStoreFile(const std::string& path);
// Creates the folder (0777 under the umask) and replaces the file with data, mode 0600.
Error WriteStoreFile(const std::string& path, const Bytes& data);
// Renames path to path + ".bad", replacing an older copy.
void KeepStoreFileAside(const std::string& path);

} // namespace worker
