// One offline page package of the worker: its encrypted index (loaded from memory, the cache, the
// offline bundle or the server, in that order), its version file, the cache names of its
// resources, the descriptor map, the hand-over of the index's rules to its local proxy, and the
// prefetch passes that keep its cache current (change fetch, comparison, downloads, clean-up).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/central/RepoLink.h"
#include "worker/repo/ChangeList.h"
#include "worker/repo/CompareSignal.h"
#include "worker/repo/RepoOwner.h"
#include "worker/repo/resourceDesMap.h"

namespace worker {

class Proxy;

// The creation values of a repository, from its entry in the central configuration.
struct RepoEntry {
    std::string id;
    std::string name;
    std::string url;
    std::string alg;
    std::string key; // standard Base64
    std::string salg;
    std::string skey;
    std::string fileName;
};

// What one change fetch found: the index bytes as received (empty when none could be had), whether
// they differ from the cached copy, and for a versioned index the version copy as it was before
// the check replaced it.
struct IndexChange {
    Bytes data;
    bool changed = false;
    Bytes oldVersion;
    bool versionReplaced = false;
};

// The version check of a versioned index.
struct VersionCheck {
    // The version copy as it was cached before the check.
    Bytes previous;
    // A new release (or a version file that could not be had).
    bool changed = false;
    // The check wrote the downloaded version file over the cached copy.
    bool replaced = false;
};

class Repo : public RepoLink, public std::enable_shared_from_this<Repo> {
public:
    Repo(const RepoEntry& entry, std::shared_ptr<RepoOwner> owner);

    // Overwrites the creation values in place (a repository the central configuration already has).
    void reinit(const RepoEntry& entry);

    // Applies the index: loads it, sets the base URL and preview mode, hands its rules to the proxy
    // and starts the proxy when the signature holds.
    void refresh();
    // The index; with bypass the cached copy is skipped.
    Result<Bytes> getData(bool bypass);
    bool loadData(const Bytes& raw, bool write);
    bool updateCache(const Bytes& raw, bool trusted);
    bool updateCacheVersion(const Bytes& raw, bool trusted);
    Error GetRemote();

    std::string GetString(const std::vector<std::string>& path);
    std::int64_t GetInt(const std::vector<std::string>& path);
    bool GetBool(const std::vector<std::string>& path);
    static std::string GetDataString(const Bytes& data, const std::vector<std::string>& path);
    static std::string GetUnKnownDataString(const Bytes& data, const std::vector<std::string>& path);

    // The cache name (remote off) or remote name of a resource; empty when a named index lists no
    // CRC for it.
    std::string getRepoFilename(const std::string& path, bool remote);
    // Whether the signature of the last applied index held.
    bool signatureValid();

    // RepoLink.
    Result<Event> GetStage(const std::string& stageId) override;
    std::shared_ptr<Proxy> proxy() override;
    // Without force the periodic task: passes every interval until the interval is below 1, after
    // one pass in the "ABSYNC" launch model, or without a cache folder. With force one pass.
    // Passes of one repository never run at the same time.
    void Prefetch(bool force) override;
    void setPrefetchInterval(std::int64_t seconds) override;

    // Prefetch with its result: "cannot get cache dir" ends the loop.
    Error prefetch(bool force);
    // The change check of one pass: fetch, load and cache a changed index, decode its descriptors
    // and compare (as a task of its own for a named index). Always returns no error.
    Error loadChanges();
    // The change fetch with its 30-second deadline and the UpdateError questions:
    // (index bytes as received, changed).
    std::pair<Bytes, bool> getChanges();
    VersionCheck getVersionFile(const std::string& cacheDir, bool force);
    // Puts what must be fetched again on the change list and removes stale cached files, then
    // starts the clean-up as a task. Nothing happens in preview mode.
    void compare(const Bytes& oldIndex, bool updated);
    // Removes every file of the cache folder that no descriptor names.
    void handleCache();
    bool shouldPrefetch(const std::string& path);
    ChangeList& changelist() { return changelist_; }

    // The embedded lock guarding the index, offered to the host.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void RLock() { mutex_.lock_shared(); }
    void RUnlock() { mutex_.unlock_shared(); }

    // Read under the lock.
    std::string id();
    std::string url();
    std::string baseurl();
    std::string fileName();
    bool preview();
    bool versioned();
    std::int64_t prefetchInterval();
    std::string fnkey();
    std::string fnformat();
    std::vector<std::string> prefetchIncludes();
    std::vector<std::string> prefetchExcludes();
    Bytes data();

    resourceDesMap& resourceData() { return *resourceData_; }
    std::shared_ptr<RepoOwner> owner() const { return owner_; }
    // "CacheDir" when usable, else empty.
    std::string cacheDir();
    // "CacheDir"/"repos"/id.
    std::string repoCacheFolder();
    std::string alg();
    Bytes key();

    std::atomic<std::int64_t> prefetchCount{0};
    std::atomic<bool> isRepoChange{false};

private:
    // One pass; an error ends the periodic loop.
    Error onePass(bool force);
    // The change fetch, keeping what the version check replaced.
    IndexChange fetchChanges();
    // One attempt of the change fetch; err is set when it failed. versionChecked is told what the
    // version check replaced; when it answers false (the attempt was abandoned meanwhile) the
    // attempt puts the version copy back and stops.
    IndexChange changeAttempt(Error& err, const std::function<bool(const Bytes&, bool)>& versionChecked = nullptr);
    // Puts the version copy back as it was before a check replaced it (removing it when there was
    // none), so that the next check sees the release as new again.
    void restoreVersionCopy(const Bytes& oldVersion, bool replaced);
    // Decodes "resource_metadata" of the loaded index into the descriptor map (a preview index
    // without it empties the cache's "repos" folder); the decoding error, if any.
    Error readDescriptors(const std::string& cacheDir);
    // Downloads every entry of the change list that matches its descriptor.
    void downloadChanges();
    bool hasIndex();
    // Decrypts raw and checks the text member "url"; empty on failure (logged with prefix).
    Bytes decryptIndex(const Bytes& raw, const std::string& prefix, const char* invalid);
    // Removes cached resources whose bytes do not have their descriptor's hash.
    void dropTamperedResources();

    std::shared_ptr<RepoOwner> owner_;
    std::shared_ptr<resourceDesMap> resourceData_ = std::make_shared<resourceDesMap>();
    ChangeList changelist_;
    CompareSignal compared_;
    // Held for a whole prefetch pass.
    std::mutex passMutex_;

    std::shared_mutex mutex_;
    std::shared_ptr<Proxy> proxy_;
    bool preview_ = false;
    bool signatureValid_ = false;
    std::int64_t prefetchInterval_ = 0;
    std::string id_;
    std::string name_;
    std::string url_;
    std::string baseurl_;
    std::string alg_;
    std::string salg_;
    std::string skey_;
    std::string fnkey_;
    std::string fnformat_;
    Bytes key_;
    Bytes data_;
    std::vector<std::string> prefetchIncludes_;
    std::vector<std::string> prefetchExcludes_;
    std::string fileName_;
};

// Whether a repository sent the GetChangeList "Start" notice in this process.
bool changeListStartSent();
// Forgets that the notice was sent (tests only: it goes out once per process).
void resetChangeListStartForTest();
// Sends the GetChangeList "Start" notice once per process, in the "SYNC" launch model before the
// first pass has begun.
void sendChangeListStart(RepoOwner& owner, std::int64_t passesBegun);

// Creates the repository, applies its index, runs the change check once in the "SYNC" launch
// model, starts the periodic prefetch task (not for a named index in the "SYNC" model) and logs
// the index's version.
std::shared_ptr<Repo> NewRepo(const RepoEntry& entry, std::shared_ptr<RepoOwner> owner);

} // namespace worker
