// Whole-file storage of the encrypted stores: read, write atomically (a temp file renamed over the
// old one, mode 0600), and keep an unreadable file aside as "<name>.bad" before it is replaced
// (earlier copies as "<name>.bad.1", "<name>.bad.2").
#pragma once

#include <string>
#include <vector>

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
// How many unreadable copies of one store file are kept.
inline constexpr int kStoreFileAsideCopies = 3;
// The names of the kept copies, newest first: path + ".bad", then ".bad.1", ".bad.2".
std::vector<std::string> StoreFileAsideNames(const std::string& path);
// Renames path to path + ".bad"; the copies kept before move one place down and the oldest goes.
void KeepStoreFileAside(const std::string& path);

} // namespace worker
