#pragma once
// Files and folders: existence, creation, listing, sizes and dates, moves and copies, atomic writes, and a
// recursive removal that refuses the file system's root and the app's home. Failures come back as errors
// in the platform's general domain with the path in the user info.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

class FileManager {
public:
    // The platform's file error codes (general domain).
    static constexpr int64_t kNoSuchFileError = 4;
    static constexpr int64_t kReadUnknownError = 256;
    static constexpr int64_t kReadNoPermissionError = 257;
    static constexpr int64_t kReadNoSuchFileError = 260;
    static constexpr int64_t kWriteUnknownError = 512;
    static constexpr int64_t kWriteNoPermissionError = 513;
    static constexpr int64_t kWriteFileExistsError = 516;
    static constexpr int64_t kWriteOutOfSpaceError = 640;
    // The user-info key of the path an error is about.
    static constexpr const char* kFilePathErrorKey = "NSFilePath";

    struct Attributes {
        bool isDirectory = false;
        uint64_t size = 0;
        double creationDate = 0;     // seconds since 1970 (the birth time where the file system keeps one)
        double modificationDate = 0; // seconds since 1970
        uint32_t posixPermissions = 0;
    };

    static bool fileExists(const std::string& path);
    // Sets `isDirectory` when something exists at the path.
    static bool fileExists(const std::string& path, bool& isDirectory);

    // Creates the folder (and, with `intermediates`, missing parents). An existing folder is no error when
    // `intermediates` is set, as on the platform.
    static Error createDirectory(const std::string& path, bool intermediates = true);
    // The names in a folder, sorted; none with `error` set when it cannot be read.
    static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Error* error = nullptr);
    static std::optional<Attributes> attributesOfItem(const std::string& path, Error* error = nullptr);
    // The size of a file in bytes; none when it does not exist.
    static std::optional<uint64_t> fileSize(const std::string& path);

    // Moves a file or folder; the destination must not exist.
    static Error moveItem(const std::string& from, const std::string& to);
    // Copies a file or a folder with everything in it; the destination must not exist.
    static Error copyItem(const std::string& from, const std::string& to);
    // Removes a file, or a folder with everything in it. Refuses "/", the app's home and an empty path.
    static Error removeItem(const std::string& path);

    // The whole file; none when it cannot be read.
    static std::optional<std::string> contentsAtPath(const std::string& path, Error* error = nullptr);
    // Writes through a temporary file in the same folder that is flushed and then renamed over the target,
    // so readers see the old or the new contents, never a part. The file gets `mode`.
    static Error writeAtomically(const std::string& path, std::string_view contents, mode_t mode = 0644);
};

} // namespace platform
