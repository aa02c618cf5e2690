// The names under which a repository's resources are stored: in the cache and offline bundles
// (the cache name) and on the repository server (the remote name, with the index's "fnformat").
#pragma once

#include <string>

namespace zevpack {

// The name of a resource path: the path itself without fnkey, else the hex SHA-256 of
// fnkey + path + fnkey; a CRC is joined with "_"; hashed names end in "." + extension, or ".dat"
// without one.
std::string hashRepoFilename(const std::string& path, const std::string& fnkey, const std::string& extension,
                             const std::string& crc);

} // namespace zevpack
