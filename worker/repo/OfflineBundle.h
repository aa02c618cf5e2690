// The offline bundle of one repository: the zip archive "repo_" + id + ".dat" shipped with the
// application or left by a gray release, or loose files in an asset folder. Finds and places it,
// extracts it into the repository's cache folder, and wipes the caches when the application ships
// a different bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "worker/base/Bytes.h"

namespace worker {

class Repo;

class OfflineBundle {
public:
    explicit OfflineBundle(Repo& repo);

    // Placement and extraction into "repos"/id.
    void place();
    // The offline-bundle check run before every index load that does not find it in memory.
    void checkOfflineBundle(const std::string& cacheDir);
    // The fingerprint comparison of a bundle version file.
    void loadOfflineBundleVersion(const std::string& cacheDir, const Bytes& version);
    // Copies the offline bundle to target from the first source that has it.
    bool getAssetsZIP(const std::filesystem::path& target);
    // 0 when the application ships the repository as a zip bundle, else 1.
    int getAssetsMode();
    std::string getAssetsDir();
    bool isExist(const std::string& path);

    // Writes each entry of the archive below folder; entries leading outside it are skipped.
    // Returns the number of entries written; false-y when the file is not an archive.
    static std::optional<int> extract(const std::filesystem::path& archive, const std::filesystem::path& folder);
    // The bytes of the entry named exactly name.
    static std::optional<Bytes> readEntry(const std::filesystem::path& archive, const std::string& name);

private:
    std::string bundleName() const;
    // The asset folder: "BundleDir"/"assets"/id, or id for the application-asset lookup.
    std::string assetFolder();
    std::filesystem::path bundleFile(const std::string& cacheDir) const;
    void wipeCaches(const std::string& cacheDir);
    std::string env(const std::string& key);

    Repo& repo_;
};

} // namespace worker
