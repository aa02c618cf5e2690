// One offline page package of the worker: its encrypted index (loaded from memory, the cache, the
// offline bundle or the server, in that order), its version file, the cache names of its
// resources, the descriptor map and the hand-over of the index's rules to its local proxy.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/central/RepoLink.h"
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
    void Prefetch(bool force) override;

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
    // Decrypts raw and checks the text member "url"; empty on failure (logged with prefix).
    Bytes decryptIndex(const Bytes& raw, const std::string& prefix, const char* invalid);
    // Bytes of the change fetch for a named index: the cached index file or the downloaded one.
    Result<Bytes> changedIndexBytes();
    // Removes cached resources whose bytes do not have their descriptor's hash.
    void dropTamperedResources();

    std::shared_ptr<RepoOwner> owner_;
    std::shared_ptr<resourceDesMap> resourceData_ = std::make_shared<resourceDesMap>();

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

// Creates the repository, applies its index and logs its version.
std::shared_ptr<Repo> NewRepo(const RepoEntry& entry, std::shared_ptr<RepoOwner> owner);

} // namespace worker
