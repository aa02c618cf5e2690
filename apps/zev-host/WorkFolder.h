// The host's work folder. Every run starts as a fresh install, so the folder is emptied first; to
// never empty someone else's folder, only a new or empty folder, or one marked as made by zev-host,
// is taken. The previous run's files are moved aside at once and deleted off the start-up path.
#pragma once

#include <filesystem>
#include <future>
#include <string>

namespace zevhost {

struct WorkFolder {
    std::filesystem::path root;
    // The packed app: bundle/ (the app's main bundle, the worker's "BundleDir") and server/ (served by
    // the double).
    std::filesystem::path app;
    // The platform's home folder: Documents, Library (caches, keychain) and tmp.
    std::filesystem::path home;
    std::filesystem::path eventLog;
    // Ready once the files moved aside (this run's and any an earlier run left there) are deleted.
    std::shared_future<void> emptied;
};

// The folder, inside the work folder, where the previous run's files wait to be deleted.
inline constexpr const char* kEmptiedFolder = ".emptied";

// The file whose presence marks a folder as made by zev-host.
inline constexpr const char* kWorkFolderMark = ".zev-host";

// Makes root an empty, marked work folder with its sub-folders; an error text when root is
// something else than a new, empty or marked folder, or cannot be made.
std::string prepareWorkFolder(const std::filesystem::path& root, WorkFolder& folder);

// Writes text to file through a temp name renamed into place; an error text when it could not.
std::string writeTextFile(const std::filesystem::path& file, const std::string& text);

} // namespace zevhost
