/*
 * Makes folders level by level and writes a file after making its parents, stopping at the first
 * error.
 */
#include "worker/repo/RepoFiles.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "worker/central/CentralFiles.h"

namespace worker {

Error makeRepoFolders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // For "a/b" this makes "a", then "a/b"; EEXIST passes, so repeated or concurrent calls for
        // the same folder succeed.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            return Error::New("mkdir " + partial.string() + ": " + std::strerror(errno));
        }
    }
    return {};
}

Error writeRepoFile(const std::filesystem::path& path, const Bytes& data) {
    if (path.has_parent_path()) {
        if (Error err = makeRepoFolders(path.parent_path())) {
            return err;
        }
    }
    return writeWholeFile(path, data);
}

} // namespace worker
