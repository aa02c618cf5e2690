// A file written under a temp name beside its path and renamed into place only once whole, so a
// broken write never leaves a file that a later reader would take for a complete one; it may be
// filled piece by piece (a download streamed to disk).
#pragma once

#include <filesystem>
#include <string_view>

#include "worker/base/Error.h"

namespace worker {

class StagedFile {
public:
    // mode: of the file once created, under the umask.
    explicit StagedFile(std::filesystem::path path, unsigned mode = 0644);
    // Removes a temp file that was not committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temp file, or truncates it when it is open already.
    Error open();
    bool opened() const { return fd_ >= 0; }
    // Writes the whole piece; a failed or short write is the error.
    Error write(std::string_view piece);
    // Closes the temp file and renames it over the path.
    Error commit();
    // Closes and removes the temp file.
    void discard();

private:
    std::filesystem::path path_;
    std::filesystem::path tmp_;
    unsigned mode_;
    int fd_ = -1;
};

// The whole file at once, through a StagedFile.
Error writeStagedFile(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

} // namespace worker
