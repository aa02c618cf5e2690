// Writes of the repository caches: folders 0755 and files 0644 (both under the umask), each file
// through a temp file renamed over it.
#pragma once

#include <filesystem>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// Creates the folder and its missing parents with mode 0755.
Error makeRepoFolders(const std::filesystem::path& dir);
Error writeRepoFile(const std::filesystem::path& path, const Bytes& data);

} // namespace worker
