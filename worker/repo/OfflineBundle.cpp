/*
 * Fills a repository's cache from content shipped with the app, either a zip archive or loose
 * files. checkOfflineBundle decides whether the shipped content makes the cache stale, by a stored
 * version hash for versioned repositories and by a missing index file for the others, and wipes
 * the cache if so. place then picks a source, copies it into the cache and unpacks it. A wipe also
 * deletes what place wrote, so the check belongs before it. The archive in the bundle folder is
 * only a working copy, which both entry points delete before they start.
 */
#include "worker/repo/OfflineBundle.h"

#include <memory>

#include <zip.h>

#include "worker/central/CentralFiles.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoFiles.h"
#include "worker/repo/RepoNames.h"

namespace worker {
namespace fs = std::filesystem;
namespace {

using ZipPtr = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Yields null when the archive is missing or unreadable. zip_discard closes it without writing
// anything back.
ZipPtr openZip(const fs::path& archive) {
    int error = 0;
    return ZipPtr(zip_open(archive.c_str(), ZIP_RDONLY, &error), zip_discard);
}

// An empty entry yields empty bytes; nullopt means a failure, with the reason in error. The entry
// handle is local, so it closes before the caller's archive does.
std::optional<Bytes> readIndex(zip_t* archive, zip_uint64_t index, std::string& error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        error = zip_strerror(archive);
        return std::nullopt;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!file) {
        error = zip_strerror(archive);
        return std::nullopt;
    }
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer, sizeof(buffer));
        if (n < 0) {
            error = zip_file_strerror(file.get());
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

} // namespace

OfflineBundle::OfflineBundle(Repo& repo) : repo_(repo) {}

std::string OfflineBundle::env(const std::string& key) {
    std::shared_ptr<Environ> environ = repo_.owner()->environ();
    return environ ? environ->GetEnv(key) : std::string();
}

std::string OfflineBundle::bundleName() const {
    return "repo_" + repo_.id() + ".dat";
}

// With a usable BundleDir the folder is a full path, otherwise just the repository id, which
// readAsset gets as a relative name.
std::string OfflineBundle::assetFolder() {
    std::string bundleDir = env("BundleDir");
    if (IsUsableDir(bundleDir)) {
        return (fs::path(bundleDir) / "assets" / repo_.id()).string();
    }
    return repo_.id();
}

fs::path OfflineBundle::bundleFile(const std::string& cacheDir) const {
    return fs::path(cacheDir) / "bundle" / bundleName();
}

void OfflineBundle::wipeCaches(const std::string& cacheDir) {
    if (!IsUsableDir(cacheDir)) {
        return;
    }
    std::error_code ec;
    // The folders are removed whole, including files of other repositories that use the same cache
    // directory. Errors are ignored, so a missing folder does no harm.
    for (const char* folder : {"metadata", "repos", "bundle"}) {
        fs::remove_all(fs::path(cacheDir) / folder, ec);
    }
}

// Returns nullopt when the archive cannot be opened, and otherwise the number of files written,
// which may be 0. An entry that fails is logged and skipped, so the rest are still unpacked.
std::optional<int> OfflineBundle::extract(const fs::path& archivePath, const fs::path& folder) {
    ZipPtr archive = openZip(archivePath);
    if (!archive) {
        return std::nullopt;
    }
    int written = 0;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        std::string name = rawName ? rawName : "";
        SW_TRACEF("Extracting %s:\n", name);
        if (!name.empty() && name.back() == '/') {
            continue; // folders come with their files
        }
        // Entry names come from the archive and may contain parts such as "..", so a name that
        // would leave the folder is refused.
        std::optional<fs::path> target = SafeJoin(folder, name);
        if (!target) {
            SW_ERROR("Skipping bundle entry outside the repository folder:", name);
            continue;
        }
        std::string error;
        std::optional<Bytes> bytes = readIndex(archive.get(), zip_uint64_t(i), error);
        if (!bytes) {
            SW_TRACE("Error in reading bundle file: " + error);
            continue;
        }
        if (Error err = writeRepoFile(*target, *bytes)) {
            SW_TRACE("Error in writing to cache: " + err.Message());
            continue;
        }
        ++written;
    }
    return written;
}

std::optional<Bytes> OfflineBundle::readEntry(const fs::path& archivePath, const std::string& name) {
    ZipPtr archive = openZip(archivePath);
    if (!archive) {
        return std::nullopt;
    }
    // Raw matching compares the stored name bytes without any character set conversion, in line
    // with how extract reads names.
    zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::nullopt;
    }
    std::string error;
    std::optional<Bytes> bytes = readIndex(archive.get(), zip_uint64_t(index), error);
    if (!bytes) {
        SW_TRACE("Error in reading " + name + " file: " + error);
    }
    return bytes;
}

bool OfflineBundle::getAssetsZIP(const fs::path& target) {
    auto copyFrom = [&](const Result<Bytes>& source) {
        // writeRepoFile returns an Error that tests true on failure, so a failed write counts as
        // no copy and the next source is tried.
        if (!source.ok() || writeRepoFile(target, source.value)) {
            return false;
        }
        SW_TRACE("Bundle copied to " + target.string());
        return true;
    };
    // Sources are tried in a fixed order, the owner's asset first, then BundleDir, then
    // FrameworkDir, and the first one that can be read and written wins.
    if (copyFrom(repo_.owner()->readAsset(bundleName()))) {
        return true;
    }
    std::string bundleDir = env("BundleDir");
    if (IsUsableDir(bundleDir) && copyFrom(readWholeFile(fs::path(bundleDir) / "assets" / bundleName()))) {
        return true;
    }
    std::string frameworkDir = env("FrameworkDir");
    return IsUsableDir(frameworkDir) && copyFrom(readWholeFile(fs::path(frameworkDir) / "assets" / bundleName()));
}

std::string OfflineBundle::getAssetsDir() {
    std::string platform = repo_.owner()->platformType();
    if (platform == "iOS" || platform == "macOS") {
        return (fs::path(env("BundleDir")) / "assets").string();
    }
    return {};
}

// Returns 0 when the zip archive is shipped and 1 when loose files are to be expected. For the id
// "main" it looks for "repo_main.dat", under the assets folder on iOS and macOS and by its bare
// name elsewhere.
int OfflineBundle::getAssetsMode() {
    return isExist((fs::path(getAssetsDir()) / bundleName()).string()) ? 0 : 1;
}

// A regular file on disk is enough; only then is the path tried as a packaged asset on iOS and
// Android, or read as a file on other platforms.
bool OfflineBundle::isExist(const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        return true;
    }
    std::string platform = repo_.owner()->platformType();
    if (platform == "iOS" || platform == "Android") {
        return repo_.owner()->readAsset(path).ok();
    }
    return readWholeFile(path).ok();
}

void OfflineBundle::checkOfflineBundle(const std::string& cacheDir) {
    if (!IsUsableDir(cacheDir)) {
        return;
    }
    fs::path bundle = bundleFile(cacheDir);
    std::error_code ec;
    makeRepoFolders(bundle.parent_path());
    fs::remove(bundle, ec);
    if (repo_.versioned()) {
        // A loose version file is preferred, since it spares copying the archive just to read one
        // entry.
        Result<Bytes> loose = repo_.owner()->readAsset(assetFolder() + "/repo_version.dat");
        if (loose.ok()) {
            loadOfflineBundleVersion(cacheDir, loose.value);
            return;
        }
        if (!getAssetsZIP(bundle)) {
            return;
        }
        std::optional<Bytes> version = readEntry(bundle, "repo_version.dat");
        if (version) {
            loadOfflineBundleVersion(cacheDir, *version);
        }
        return;
    }
    std::string name = repo_.fileName();
    // Without a version, a cached index means the cache is in use, and it is left alone.
    if (isExist((fs::path(cacheDir) / "repos" / repo_.id() / name).string())) {
        return;
    }
    if (getAssetsMode() == 0) {
        // The index must be readable from the archive before anything is wiped, so an archive
        // without it cannot cost the user the cache.
        if (getAssetsZIP(bundle) && readEntry(bundle, name)) {
            wipeCaches(cacheDir);
        }
        fs::remove(bundle, ec);
    } else if (repo_.owner()->readAsset(assetFolder() + "/" + name).ok()) {
        wipeCaches(cacheDir);
    }
}

// Compares the shipped version's hash with the one recorded at an earlier start and wipes the
// caches when they differ. With "a" stored and "b" shipped, the caches go and "b" is stored; the
// next start finds them equal and returns.
void OfflineBundle::loadOfflineBundleVersion(const std::string& cacheDir, const Bytes& version) {
    Result<Bytes> plain = Decrypt(repo_.alg(), repo_.key(), version);
    if (!plain.ok()) {
        // There is no return here; without a string "hash" the next check ends the call and the
        // caches stay.
        SW_ERROR("REPO loadOfflineBundleVersion: Failed to decrypt data,", plain.err.Message());
    }
    JsonValue hashValue = JsonDocument::parse(ByteToStr(plain.value)).find({"hash"});
    if (!hashValue.isString()) {
        SW_ERROR("REPO: Failed to offline bundle load data. Invalid data.hash");
        return;
    }
    std::string hash = hashValue.getString();
    SW_TRACE("REPO: client assetOfflineBundleVersion is " + hash);
    const std::string key = repo_.id() + "-assetOfflineBundleVersion";
    std::string stored = repo_.owner()->secureString(key);
    std::string shared = repo_.owner()->secureString("assetOfflineBundleVersion");
    SW_TRACE("REPO: secure assetOfflineBundleVersion is " + stored);
    if (hash.empty()) {
        return;
    }
    // With no hash recorded for this repository, the one under the shared key stands in: if that
    // is empty or equal, the new hash is just recorded, and if it differs, the caches are wiped as
    // well.
    if (stored.empty()) {
        repo_.owner()->setSecureString(key, hash);
        if (shared.empty() || shared == hash) {
            return;
        }
    } else if (hash == stored) {
        return;
    }
    SW_TRACE("REPO: assetOfflineBundleVersion change , remove metadata dir , repos dir , bundle dir");
    wipeCaches(cacheDir);
    repo_.owner()->setSecureString(key, hash);
}

void OfflineBundle::place() {
    std::string cacheDir = repo_.cacheDir();
    if (cacheDir.empty()) {
        return;
    }
    fs::path bundle = bundleFile(cacheDir);
    std::error_code ec;
    makeRepoFolders(bundle.parent_path());
    fs::remove(bundle, ec);
    // "yes" turns off the packaged sources, archive and loose alike, but not the staged directory
    // read just below.
    const bool ignore = env("__IgnoreBundle") == "yes";
    bool placed = false;
    std::shared_ptr<RepoOwner> owner = repo_.owner();

    std::string newDir = owner->secureString("worker_newbundledir");
    if (!newDir.empty()) {
        Result<Bytes> fresh = readWholeFile(fs::path(newDir) / bundleName());
        if (fresh.ok() && !writeRepoFile(bundle, fresh.value)) {
            SW_TRACE("New bundle copied to " + bundle.string());
            // The staged directory is forgotten only after its copy has been written, so a failed
            // copy is tried again next time.
            owner->setSecureString("worker_newbundledir", "");
            placed = true;
        }
    }
    // A packaged bundle never replaces the newer one a staged release placed.
    if (!placed && !ignore) {
        Result<Bytes> packaged = owner->readAsset(bundleName());
        if (packaged.ok() && !writeRepoFile(bundle, packaged.value)) {
            SW_TRACE("Bundle copied to " + bundle.string());
            placed = true;
        }
    }
    const std::string name = repo_.fileName();
    const std::string folder = assetFolder();
    Result<Bytes> loose =
        ignore ? Result<Bytes>{{}, Error::New("bundles are ignored")} : owner->readAsset(folder + "/" + name);
    // The file name is derived from a configured URL, so it passes through SafeJoin before it
    // becomes a path in the cache.
    std::optional<fs::path> looseTarget = SafeJoin(fs::path(cacheDir) / "repos" / repo_.id(), name);
    if (loose.ok() && looseTarget) {
        writeRepoFile(*looseTarget, loose.value);
        // The index is stored a second time under metadata, with the repository id in its name,
        // for example "main_repo.dat".
        writeRepoFile(fs::path(cacheDir) / "metadata" / (repo_.id() + "_repo.dat"), loose.value);
        if (repo_.versioned()) {
            Result<Bytes> version = owner->readAsset(folder + "/repo_version.dat");
            if (version.ok()) {
                writeRepoFile(fs::path(cacheDir) / "metadata" / (repo_.id() + "_repo_version.dat"), version.value);
            }
        }
        placed = true;
    } else {
        SW_INFO("REPO:GetData error from", repo_.id(), "dir:", loose.err.Message());
    }
    std::string bundleDir = env("BundleDir");
    // The two directories are fallbacks, read only when no earlier source has set placed.
    if (!placed && !ignore && IsUsableDir(bundleDir)) {
        Result<Bytes> shipped = readWholeFile(fs::path(bundleDir) / "assets" / bundleName());
        if (shipped.ok() && !writeRepoFile(bundle, shipped.value)) {
            SW_TRACE("Bundle copied to " + bundle.string());
            placed = true;
        }
    }
    std::string frameworkDir = env("FrameworkDir");
    if (!placed && !ignore && IsUsableDir(frameworkDir)) {
        Result<Bytes> shipped = readWholeFile(fs::path(frameworkDir) / "assets" / bundleName());
        if (shipped.ok() && !writeRepoFile(bundle, shipped.value)) {
            SW_TRACE("Bundle copied to " + bundle.string());
        }
    }
    // The test is whether the archive opened, not how many files were written: an archive that
    // yields 0 files is deleted too, while a missing one skips the removal.
    if (extract(bundle, fs::path(cacheDir) / "repos" / repo_.id())) {
        fs::remove(bundle, ec);
    }
}

} // namespace worker
