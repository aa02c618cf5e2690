// Names of a repository's files: the version file beside an index, the cache and remote names of
// resources, and the check that a name coming from a server or a bundle stays inside its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace worker {

// The base name's first "."-part + "_version." + its second part (or + "_version" without a "."),
// put in place of the first occurrence of the old base name.
std::string GetVersionFileName(const std::string& path);

// The name of a resource path: the path itself without fnkey, else the hex SHA-256 of
// fnkey + path + fnkey; a CRC is joined with "_"; hashed names end in "." + extension, or ".dat".
std::string hashRepoFilename(const std::string& path, const std::string& fnkey, const std::string& extension,
                             const std::string& crc);

// False for a name that is empty, absolute, holds a backslash or NUL, or has a ".." segment;
// "lib..min.js" is valid.
bool IsSafeRelativeName(const std::string& name);

// True for a name that is one safe path segment of its own (not "." and without "/"), the form of
// names that become folders: repository ids, gray-release versions.
bool IsSafeFolderName(const std::string& name);

// folder/name when the name is safe, else nothing.
std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& folder, const std::string& name);

} // namespace worker
