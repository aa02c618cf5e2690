// The files of the central configuration below the cache folder ("metadata/central.dat",
// "metadata/central_version.dat", "metadata/etag.dat") and the whole-file reads and writes they use.
#pragma once

#include <filesystem>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

inline constexpr const char* kCentralFile = "central.dat";
inline constexpr const char* kCentralVersionFile = "central_version.dat";
inline constexpr const char* kEtagFile = "etag.dat";

// cacheDir/"metadata"/name; a relative "metadata" folder when cacheDir is empty or the root.
std::filesystem::path centralMetadataPath(const std::string& cacheDir, const std::string& name);

// The whole file; an error naming the path when it cannot be opened or read.
Result<Bytes> readWholeFile(const std::filesystem::path& path);
// Replaces the file with data through a temp file renamed over it, creating the folders; the file
// gets mode 0644 under the umask.
Error writeWholeFile(const std::filesystem::path& path, const Bytes& data);

} // namespace worker
