// The comparison of a repository's descriptors with the old index and the cached files, which
// fills the change list and removes stale copies, and the clean-up of files no descriptor names.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "worker/base/Task.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/Envelope.h"
#include "worker/env/Environ.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/repo/PrefetchRules.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoFiles.h"
#include "worker/repo/RepoNames.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// Copies the pairs out first, so the callers do their file work over a vector of their own and not
// inside Iterator's callback. A descriptor added to the map after the copy is not seen by that
// walk.
std::vector<std::pair<std::string, resourceDes>> descriptors(resourceDesMap& map) {
    std::vector<std::pair<std::string, resourceDes>> out;
    map.Iterator([&](const std::string& path, const resourceDes& des) {
        out.emplace_back(path, des);
        return true;
    });
    return out;
}

// False when the file is there and could not be removed (logged as "Will remove file:").
bool removeStale(const fs::path& file) {
    SW_TRACE("Will remove file:", file.string());
    std::error_code ec;
    // Removing a file that does not exist sets no error, so a missing copy counts as removed.
    fs::remove(file, ec);
    if (ec) {
        SW_ERROR("failed to invalid cache: " + ec.message());
        return false;
    }
    return true;
}

// A name ending in "/" gives an empty string; "js/a.js" gives "a.js".
std::string baseName(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name a file of this process's own writes carries until it is renamed into place (see
// writeWholeFile), or empty for any other file.
std::string renamedTo(const std::string& name) {
    // With process id 42, "a.js.tmp42.7" gives "a.js", while "a.js.tmp42." and "a.js.tmp42.7x"
    // give an empty string because digits must follow the mark up to the end. A temp file left by
    // a process with another id does not match either, so handleCache treats it as stale.
    const std::string mark = ".tmp" + std::to_string(::getpid()) + ".";
    size_t at = name.rfind(mark);
    if (at == std::string::npos || at + mark.size() == name.size() ||
        name.find_first_not_of("0123456789", at + mark.size()) != std::string::npos) {
        return {};
    }
    return name.substr(0, at);
}

} // namespace

bool Repo::shouldPrefetch(const std::string& path) {
    // The qualifier is needed: inside the class the member hides the free function of the same
    // name.
    return worker::shouldPrefetch(path, prefetchIncludes(), prefetchExcludes());
}

// Checks each descriptor in a fixed order: against the old index if a new one was loaded, then the
// copy's presence and size, then its bytes on the first pass. The first check that fails settles
// the descriptor, and the rest are skipped. oldIndex is the decrypted text of the previous index,
// as loadChanges passes it.
void Repo::compare(const Bytes& oldIndex, bool updated) {
    if (preview()) {
        return;
    }
    const std::string folder = repoCacheFolder();
    if (folder.empty()) {
        return;
    }
    std::shared_ptr<Environ> env = owner_->environ();
    const std::string bundleDir = env ? env->GetEnv("BundleDir") : std::string();
    // With BundleDir "b" and id "r" the assets are looked up under "b/assets/r", without BundleDir
    // under "r".
    const std::string assetFolder = bundleDir.empty() ? id() : bundleDir + "/assets/" + id();
    const JsonDocument old = JsonDocument::parse(ByteToStr(oldIndex));
    const bool firstPass = prefetchCount.load() == 1;
    const bool named = !versioned();
    // The prefetch rules limit what is listed, not what is removed: a stale copy of an excluded
    // path is still deleted below.
    auto add = [this](const std::string& path) {
        if (shouldPrefetch(path)) {
            changelist_.add(path);
        }
    };

    for (const auto& [path, des] : descriptors(*resourceData_)) {
        const std::string name = getRepoFilename(path, false);
        if (name.empty()) {
            continue;
        }
        // A name such as "../x" from the index is refused here, and only that descriptor is
        // skipped.
        std::optional<fs::path> joined = SafeJoin(folder, name);
        if (!joined) {
            SW_ERROR("PREFETCH: refusing cache name", name);
            continue;
        }
        const fs::path file = *joined;
        makeRepoFolders(file.parent_path());
        if (updated) {
            JsonValue before = old.find({"resource_metadata", path});
            std::int64_t oldSize = before.get("size").getInt();
            std::string oldHash = before.get("hash").getString();
            // Either value differing is enough: size 10 with hash "h1" against size 10 with hash
            // "h2" invalidates the copy. When both agree, the checks of the file itself still
            // follow, since the copy may be missing or damaged.
            if (des.Size != oldSize || des.Hash != oldHash) {
                // Size 0 with an empty hash is taken as no old entry, so the path is added without
                // a removal. A failed removal here is logged and the path is still added, whereas
                // a failed removeStale below ends the loop.
                if (oldSize != 0 || !oldHash.empty()) {
                    SW_TRACE("hash not matching，will remove file:", file.string());
                    std::error_code ec;
                    fs::remove(file, ec);
                    if (ec) {
                        SW_TRACE("failed to invalid cache: " + ec.message());
                    }
                }
                add(path);
                SW_TRACE("Invalidated: Metadata mismatch " + file.string());
                continue;
            }
        }
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            // Without a cached copy, a bundled asset of the right size can stand in for it, and
            // the path is not listed unless the first pass finds other bytes.
            Result<Bytes> asset = owner_->readAsset(assetFolder + "/" + name);
            if (!asset.ok()) {
                // An excluded path without an asset falls through; on the first pass both reads
                // below then fail and it is left alone.
                if (shouldPrefetch(path)) {
                    // A versioned index fetches what it has no copy of on first use instead.
                    if (named) {
                        changelist_.add(path);
                    }
                    continue;
                }
            } else if (static_cast<std::int64_t>(asset.value.size()) != des.Size) {
                add(path);
                SW_TRACE("Invalidated: File info size mismatch " + file.string());
                continue;
            }
        } else {
            std::int64_t size = static_cast<std::int64_t>(fs::file_size(file, ec));
            // On failure file_size returns a value that casts to -1, so ec is tested first; an
            // unknown size is not a mismatch.
            if (!ec && size != des.Size) {
                // A copy that cannot be removed ends the walk for the remaining descriptors too,
                // but the clean-up after the loop still starts.
                if (!removeStale(file)) {
                    break;
                }
                add(path);
                SW_TRACEF("Invalidated: File info size mismatch %s, expect %d, but file size is %d", file.string(),
                          des.Size, size);
                continue;
            }
        }
        // Only the first pass of a process checks the bytes of what it keeps; a descriptor without
        // a hash is checked by its size alone.
        if (!firstPass) {
            continue;
        }
        Result<Bytes> cached = readWholeFile(file);
        if (!cached.ok()) {
            Result<Bytes> asset = owner_->readAsset(assetFolder + "/" + name);
            // The asset is no cache file, so a mismatch removes nothing and only lists the path.
            if (!asset.ok() || MatchesDescriptor(AsText(asset.value), des)) {
                continue;
            }
            add(path);
            SW_TRACE("Invalidated: Hash mismatch " + file.string());
            continue;
        }
        if (MatchesDescriptor(AsText(cached.value), des)) {
            continue;
        }
        if (!removeStale(file)) {
            break;
        }
        add(path);
        SW_TRACE("Invalidated: Hash mismatch " + file.string());
    }

    if (std::shared_ptr<Repo> self = weak_from_this().lock()) {
        // The task holds self, which keeps the repository alive until the clean-up ends. An object
        // without a shared owner cannot be held that way, so it cleans up before compare returns.
        Go("repo cleanup " + id(), [self] { self->handleCache(); });
    } else {
        handleCache();
    }
}

// Works in two steps, first collecting the stale paths and then removing them, so the folder does
// not change under the iterator. Files are matched by base name alone: "old/a.js" stays as long as
// some descriptor's name ends in "/a.js".
void Repo::handleCache() {
    const std::string folder = repoCacheFolder();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return;
    }
    std::set<std::string> kept;
    // The index's own file lies in this folder for a named index and has no descriptor, so without
    // this it would be deleted.
    kept.insert(fileName());
    for (const auto& entry : descriptors(*resourceData_)) {
        // Must be the same call as in compare, or copies that compare accepts would be removed
        // here.
        std::string name = getRepoFilename(entry.first, false);
        if (!name.empty()) {
            kept.insert(baseName(name));
        }
    }
    std::vector<fs::path> stale;
    fs::recursive_directory_iterator it(folder, ec);
    // increment(ec) reports a failure through ec, where ++ would throw.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate code, so that a failed type test of one entry does not end the walk.
        std::error_code kind;
        if (it->is_directory(kind)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // A copy that a download or the proxy is writing right now is no stale file.
        if (kept.count(name) == 0 && kept.count(renamedTo(name)) == 0) {
            stale.push_back(it->path());
        }
    }
    // After a broken walk nothing is removed, not even the stale files already found.
    if (ec) {
        SW_ERROR("CACHE Cleanup:", ec.message());
        return;
    }
    for (const fs::path& file : stale) {
        SW_TRACEF("HandleCache: will remove file : %s, because of %s's mismatch!", file.filename().string(),
                  file.string());
        // Each removal sets ec anew, so one failure is logged and the others go on.
        fs::remove(file, ec);
        if (ec) {
            SW_ERROR("CACHE Cleanup：Fail to remove", ec.message());
        }
    }
}

} // namespace worker
