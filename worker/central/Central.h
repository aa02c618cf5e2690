// The central configuration: the one encrypted JSON document naming the repositories, hosts,
// chains and intervals of the app. Central fetches it (conditional GET, change detection), checks
// and caches it, falls back to the cache and the shipped copies after asking the user, resolves
// stage ids and chains, offers the document and the applied tables to the rest of the worker, and
// keeps it fresh (refresh loop, forced passes, switch of URL, time sync).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/central/CentralOwner.h"
#include "worker/central/RepoLink.h"
#include "worker/json/JsonDocument.h"
#include "worker/sw/CentralLink.h"

namespace worker {

// One mapped host of "hosts"/"map".
struct HostsMapEntry {
    std::string url;
    std::string tlsType;
    std::string bodyType;
};

// The values an apply of the document installs together.
struct CentralTables {
    std::map<std::string, std::shared_ptr<RepoLink>> repos;
    std::vector<std::string> hostsTrusted;
    std::vector<std::string> hostsAllowed;
    std::map<std::string, HostsMapEntry> hostsMap;
    std::map<std::string, std::string> hostsKey;
    std::map<std::string, std::string> hostsAlg;
    std::map<std::string, std::string> hostsRedirect;
    std::int64_t prefetchInterval = 0;
};

class Central : public CentralLink, public std::enable_shared_from_this<Central> {
public:
    Central(std::string url, std::shared_ptr<CentralOwner> owner);

    // The held document, loading it first when none is held: fetch, backup URL, the UpdateError
    // question, then the fall-back copies. Concurrent callers share one load and one question.
    // Nothing found anywhere gives empty bytes and no error.
    Result<Bytes> getData();
    // The string at a key path (empty when unavailable, absent or not a string).
    std::string getString(const std::vector<std::string>& path);
    // The raw JSON text at a key path, a string without its quotes and with its escapes as written.
    std::string get(const std::vector<std::string>& path);
    std::int64_t getInt(const std::vector<std::string>& path);

    // Fetches from the URL and loads with a cache write.
    Error GetRemote();
    // Decrypts with the registry's central cipher, checks "app_name" and holds the document; with
    // writeCache the raw bytes become the cached "central.dat".
    bool loadData(const Bytes& raw, bool writeCache);
    bool updateCache(const Bytes& raw);
    bool updateCacheVersion(const Bytes& raw);
    // The fetch URL, with "_=" and the Unix seconds when the registry's "TimeStamp" is "true".
    std::string getUrl();
    // Fetches and loads the document; changed tells whether its raw bytes differ from the cache.
    Result<bool> getChanges();

    // Refresh.
    // Applies the held document (loading it first) through the apply step of CentralHooks, then
    // measures the clock offset as a task; applies run one at a time. Without an apply step, or
    // for a record no shared pointer holds, it only loads the document.
    void refresh();
    // Force off: the refresh loop, one cycle every interval while the interval is above 0 (read
    // at the end of each cycle). Force on: one cycle at once. A changed document is applied, the
    // start-up chain resolved again and every repository gets a forced pass. Always no error.
    Error prefetch(bool force);
    // Switches to the central configuration at url: the repositories are dropped (their periodic
    // passes end, their proxy servers close), the document is forgotten and the one of url applied.
    void switchURL(const std::string& url);
    // GETs url, whose body must be the server's Unix seconds in decimal, and stores server time
    // minus device time as the worker's clock offset; a failure keeps the old offset.
    void syncTime(const std::string& url);
    std::int64_t prefetchInterval();

    // Stage ids and chains.
    // (stage, repository) of a stage id; fallback replaces the default repository when given.
    std::pair<std::string, std::string> parseStageID(const std::string& id,
                                                     const std::optional<std::string>& fallback = std::nullopt);
    Result<Event> GetStage(const std::string& id) override;
    std::vector<std::string> getChainStageIDs(const std::string& name);

    // What the service worker reads.
    bool HasDocument() override;
    bool HasRepos() override;
    std::vector<std::string> RepoIds() override;
    std::shared_ptr<Proxy> RepoProxy(const std::string& id) override;
    std::string DefaultRepoId() override;
    std::vector<Event> GetChain(const std::string& name) override;
    std::string GetCentralString(const std::string& key) override;
    std::string GatewayUrl() override;
    void Prefetch(const std::string& repoId, bool force) override;

    // Fields for the apply, the refresh and the readers of the tables.
    std::string url();
    void setUrl(std::string url);
    std::int64_t retry();
    std::string defaultRepoid();
    void setDefaultRepoid(std::string id);
    std::string appid();
    std::string gateurl();
    std::string versionCode();
    // Each is replaced only by a non-empty value.
    void setAppInfo(const std::string& appid, const std::string& gateurl, const std::string& versionCode);
    std::shared_ptr<RepoLink> repo(const std::string& id);
    CentralTables tables();
    // The installed tables without a copy; an apply installs new ones and leaves these as they are.
    std::shared_ptr<const CentralTables> sharedTables();
    // Installs the tables of an apply at once.
    void installTables(CentralTables tables);
    // Forgets the held document (a switch of URL).
    void clearData();
    std::shared_ptr<CentralOwner> owner() const { return owner_; }

private:
    // The apply; the caller holds applyMutex_.
    void applyLocked();
    // One load: fetch with the backup switch and the question, then the fall-backs.
    Result<Bytes> loadDocument();
    bool loadFallbacks();
    bool tryCopy(const Result<Bytes>& central, const Result<Bytes>& version, bool writeCache,
                 const char* versionMessage, const char* usingMessage, const char* invalidMessage);
    JsonDocument document();
    std::string cacheDir();

    std::shared_ptr<CentralOwner> owner_;

    // Held for a whole apply or switch, so that two of them never build repositories at once.
    std::mutex applyMutex_;

    // urlLock: guards every field below; never held across a fetch, a file read or a question.
    std::shared_mutex urlLock_;
    std::int64_t retry_ = 0;
    std::string url_;
    std::string appid_;
    std::string defaultRepoid_;
    std::string gateurl_;
    std::string versionCode_;
    Bytes data_;
    JsonDocument doc_;
    std::shared_ptr<const CentralTables> tables_ = std::make_shared<const CentralTables>();
    bool reposSet_ = false;

    // The one running load and its result, shared by the callers that waited for it.
    std::mutex loadMutex_;
    std::condition_variable loadDone_;
    bool loading_ = false;
    std::uint64_t loadsFinished_ = 0;
    Result<Bytes> lastLoad_;
};

// The later steps NewCentral starts, each filled by the part that owns it; unset ones are skipped.
struct CentralHooks {
    // Applies the held document (loads it first); unset, NewCentral only loads it.
    std::function<void(const std::shared_ptr<Central>&)> apply;
    // Starts the refresh loop as a task.
    std::function<void(const std::shared_ptr<Central>&)> startRefresh;
    // Starts the start-up gray check for a user id at call position 0 as a task.
    std::function<void(const std::shared_ptr<Central>&, const std::string& uid)> startGrayCheck;
};
CentralHooks centralHooks();
void setCentralHooks(CentralHooks hooks);

// Chooses the URL (a "worker_newcentral" secure value replaces it; with "worker_newbundledir" the
// cache folder is emptied and the shipped copies are skipped), loads and applies the document,
// and starts the refresh loop and the start-up gray check.
std::shared_ptr<Central> NewCentral(std::string url, std::shared_ptr<CentralOwner> owner);

} // namespace worker
