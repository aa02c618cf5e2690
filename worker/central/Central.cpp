/*
 * Loads the central configuration document, keeps it in memory and answers lookups, stage ids and
 * chains from it. Reads go through getData, which lets one caller run loadDocument while others
 * wait for its result. That load tries the server, a backup URL, the user's answer and then local
 * copies, and each candidate must pass loadData before it replaces data_ and doc_. urlLock_ guards
 * the document, URLs, default repository and tables; loadMutex_ guards only the state of the load.
 * Neither lock is held while calling the owner for a fetch or a question, or while calling a
 * repository.
 */
#include "worker/central/Central.h"

#include <filesystem>
#include <system_error>

#include "worker/base/Text.h"
#include "worker/central/CentralEtag.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/rules/Rules.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}

CentralHooks& hooksSlot() {
    static CentralHooks hooks;
    return hooks;
}

JsonValue findPath(const JsonDocument& doc, const std::vector<std::string>& path) {
    return doc.root().find(path);
}

} // namespace

// Returns a copy, so a caller runs the hooks without holding the mutex, and a hook may itself call
// setCentralHooks.
CentralHooks centralHooks() {
    std::lock_guard lock(hooksMutex());
    return hooksSlot();
}

void setCentralHooks(CentralHooks hooks) {
    std::lock_guard lock(hooksMutex());
    hooksSlot() = std::move(hooks);
}

Central::Central(std::string url, std::shared_ptr<CentralOwner> owner)
    : owner_(std::move(owner)), url_(std::move(url)) {}

std::string Central::cacheDir() {
    std::shared_ptr<Environ> env = owner_->environ();
    return env ? env->GetEnv("CacheDir") : std::string();
}

// Loading.

Result<Bytes> Central::getData() {
    std::uint64_t seen = 0;
    {
        std::unique_lock lock(loadMutex_);
        {
            // Lock order: urlLock_ is taken inside loadMutex_ here, so code that holds urlLock_
            // must not call getData.
            std::shared_lock read(urlLock_);
            if (!data_.empty()) {
                return {data_, {}};
            }
        }
        if (loading_) {
            // Another caller is loading (perhaps waiting for the user's answer): share its result.
            seen = loadsFinished_;
            // Waits on the count, not on loading_: a new load may begin before this thread wakes,
            // and loading_ would then read true again. With seen = 4, any later count ends the
            // wait.
            loadDone_.wait(lock, [&] { return loadsFinished_ != seen; });
            return lastLoad_;
        }
        // Set under the same lock as the test above, so two callers cannot both start a load.
        loading_ = true;
    }
    // Runs without loadMutex_, as it may block for long on the network or the user. Code reached
    // from here must not call getData on this thread while data_ is empty: it would wait for its
    // own load to finish.
    Result<Bytes> result = loadDocument();
    {
        std::lock_guard lock(loadMutex_);
        loading_ = false;
        ++loadsFinished_;
        lastLoad_ = result;
    }
    loadDone_.notify_all();
    return result;
}

// Each round fetches from the current URL. A failed round either changes the URL, asks the user,
// or ends the loop with the local copies.
Result<Bytes> Central::loadDocument() {
    for (;;) {
        Result<bool> fetched = getChanges();
        if (fetched.ok()) {
            std::shared_lock read(urlLock_);
            return {data_, {}};
        }
        std::int64_t failures = 0;
        {
            std::unique_lock write(urlLock_);
            // Counts failures across calls, not per load. With a backup URL set, failure 1
            // switches to it and failure 2 leads to the question; without one, failure 1 already
            // asks.
            failures = ++retry_;
        }
        std::shared_ptr<Environ> env = owner_->environ();
        std::string backup = env ? env->GetEnv("central_backup") : std::string();
        if (!backup.empty() && failures == 1) {
            setUrl(backup);
            SW_INFO("change central url to", backup);
            continue;
        }
        Event question;
        question.Command = std::string(command::UpdateError);
        question.ID = "central";
        question.Name = "中心服务器更新发生错误:" + fetched.err.Message();
        question.Module = "UpdateError";
        // True means try the server again; false gives up on it for this load and turns to the
        // local copies.
        if (owner_->ask(question)) {
            SW_INFO("will retry");
            continue;
        }
        loadFallbacks();
        std::shared_lock read(urlLock_);
        // Carries no error even when no local copy was accepted. data_ is then still empty, so the
        // next getData starts a new load.
        return {data_, {}};
    }
}

// One step of loadFallbacks; true ends the search. A null versionMessage marks a source whose
// version file is not taken over, as with the cache itself.
bool Central::tryCopy(const Result<Bytes>& central, const Result<Bytes>& version, bool writeCache,
                      const char* versionMessage, const char* usingMessage, const char* invalidMessage) {
    if (!central.ok()) {
        // A missing or unreadable copy is skipped without a message.
        return false;
    }
    if (versionMessage != nullptr && version.ok()) {
        SW_TRACE(versionMessage);
        updateCacheVersion(version.value);
    }
    if (loadData(central.value, writeCache)) {
        SW_TRACE(usingMessage);
        return true;
    }
    SW_TRACE(invalidMessage);
    return false;
}

// Tries the sources in a fixed order, and the first that loadData accepts wins: cache, new bundle,
// assets, then the bundle and framework folders. The cache is not written back to itself; the
// other sources pass true, so an accepted copy is also written to the cache for later loads.
bool Central::loadFallbacks() {
    std::string cache = cacheDir();
    std::shared_ptr<Environ> env = owner_->environ();
    if (tryCopy(readWholeFile(centralMetadataPath(cache, kCentralFile)), {}, false, nullptr,
                "Using central file in cache directory.", "Cached central file is invalid. Skipped.")) {
        return true;
    }
    std::string newBundle = owner_->secureString("worker_newbundledir");
    std::error_code ec;
    if (!newBundle.empty() && std::filesystem::is_directory(newBundle, ec)) {
        std::filesystem::path dir(newBundle);
        if (tryCopy(readWholeFile(dir / kCentralFile), readWholeFile(dir / kCentralVersionFile), true,
                    "Using central_version.dat file in new bundle.", "Using central file in new bundle.",
                    "new bundle central file is invalid. Skipped.")) {
            return true;
        }
    }
    // NewCentral sets this after it clears the cache for a new bundle. It rules out the assets and
    // both folders below, leaving the cache and the new bundle as sources.
    bool ignoreBundle = env && env->GetEnv("__IgnoreBundle") == "yes";
    if (!ignoreBundle) {
        if (tryCopy(owner_->readAsset(kCentralFile), owner_->readAsset(kCentralVersionFile), true,
                    "Using central_version.dat file in assets.", "Using central file in assets.",
                    "Assets central file is invalid. Skipped.")) {
            return true;
        }
        struct Place {
            const char* key;
            const char* versionMessage;
            const char* usingMessage;
        };
        for (const Place& place : {Place{"BundleDir", "Using central_version.dat file in bundle directory.",
                                         "Using central file in bundle directory."},
                                   Place{"FrameworkDir", "Using central_version.dat file in framework directory.",
                                         "Using central file in framework directory."}}) {
            std::string base = env ? env->GetEnv(place.key) : std::string();
            if (base.empty()) {
                continue;
            }
            std::filesystem::path assets = std::filesystem::path(base) / "assets";
            if (tryCopy(readWholeFile(assets / kCentralFile), readWholeFile(assets / kCentralVersionFile), true,
                        place.versionMessage, place.usingMessage, "Assets central file is invalid. Skipped.")) {
                return true;
            }
        }
    }
    SW_ERROR("No central file found.");
    return false;
}

// On success the value tells whether the fetched bytes differ from the cached file; loadDocument
// looks only at success or failure.
Result<bool> Central::getChanges() {
    std::string fetchUrl = getUrl();
    Result<Bytes> fetched = owner_->centralGet(fetchUrl);
    if (!fetched.ok()) {
        SW_ERROR("Get central file error:", fetched.err);
        return {false, fetched.err};
    }
    std::string cache = cacheDir();
    // Without a usable cache folder the fetched bytes are dropped and the round counts as failed.
    if (!IsUsableDir(cache)) {
        SW_TRACE("PREFETCH: Cannot get cache dir");
        return {false, Error::New("cannot get cache dir")};
    }
    // Stays true when the cached file is missing or unreadable, so that loadData writes a new one.
    bool changed = true;
    std::filesystem::path cached = centralMetadataPath(cache, kCentralFile);
    std::error_code ec;
    if (std::filesystem::exists(cached, ec)) {
        Result<Bytes> old = readWholeFile(cached);
        if (!old.ok()) {
            SW_TRACE("PREFETCH: Error in reading central cache: ", old.err);
        } else {
            // Compares the bytes as received, before decryption, which is also the form the cache
            // holds.
            changed = old.value != fetched.value;
            if (changed) {
                SW_TRACE("PREFETCH: central " + fetchUrl + " data changed.");
            }
        }
    }
    // Runs for unchanged bytes too, because the document in memory may be empty; only the cache
    // write is then left out.
    if (loadData(fetched.value, changed)) {
        // Only now, with the bytes checked and cached (or equal to the cache), does their ETag count.
        commitCentralEtag(cache, fetched.value);
        return {changed, {}};
    }
    // Rejected bytes may be the cache behind a 304: without the ETag the next GET downloads afresh.
    forgetCentralEtag(cache);
    SW_TRACE("PREFETCH: Failed to fetch central data. Will try aggin.");
    return {false, Error::New("Failed to fetch central data. Will try aggin. ")};
}

// A single fetch that replaces the document and rewrites the cache without comparing. It neither
// retries, asks the user nor falls back; on an error the document held so far stays.
Error Central::GetRemote() {
    Result<Bytes> fetched = owner_->centralGet(getUrl());
    if (!fetched.ok()) {
        return fetched.err;
    }
    if (!loadData(fetched.value, true)) {
        return Error::New("Failed to get remote central data ");
    }
    commitCentralEtag(cacheDir(), fetched.value);
    return {};
}

// Decrypts, parses and checks the bytes before touching any field, so a rejected candidate leaves
// the current document in place.
bool Central::loadData(const Bytes& raw, bool writeCache) {
    Result<Bytes> plain = Decrypt(owner_->centralAlg(), owner_->centralKey(), raw);
    if (!plain.ok()) {
        SW_ERROR("CENTRAL loadData: Failed to decrypt data:", plain.err);
        return false;
    }
    JsonDocument doc = JsonDocument::parse(ByteToStr(plain.value));
    // A string "app_name" is the test for a real central document; bytes that decrypt to something
    // else stop here.
    if (!doc.find({"app_name"}).isString()) {
        SW_ERROR("CENTRAL: Failed to load data. Invalid data.");
        return false;
    }
    {
        // Both fields change under one exclusive lock, so a reader never pairs the bytes of one
        // document with the parsed form of another.
        std::unique_lock write(urlLock_);
        data_ = std::move(plain.value);
        doc_ = std::move(doc);
    }
    if (writeCache) {
        // Writes the bytes as received, since loadFallbacks passes the cached file through Decrypt
        // again. Done after the lock is released, so readers do not wait for the disk.
        updateCache(raw);
    }
    return true;
}

bool Central::updateCache(const Bytes& raw) {
    std::string cache = cacheDir();
    if (!IsUsableDir(cache)) {
        SW_TRACE("CENTRAL: Couldn't locate cache directory.");
    }
    if (Error err = writeWholeFile(centralMetadataPath(cache, kCentralFile), raw)) {
        SW_ERROR("CENTRAL: writing the cache failed:", err);
    }
    return true;
}

bool Central::updateCacheVersion(const Bytes& raw) {
    if (Error err = writeWholeFile(centralMetadataPath(cacheDir(), kCentralVersionFile), raw)) {
        SW_ERROR("CENTRAL: writing the version cache failed:", err);
    }
    return true;
}

std::string Central::getUrl() {
    std::string fetchUrl = url();
    if (owner_->registryString("TimeStamp") == "true") {
        // Adds the time as a query value: "/c" becomes "/c?_=1000" and "/c?a=1" becomes
        // "/c?a=1&_=1000". The URL thus changes every second, and a cache keyed by URL does not
        // answer for it.
        fetchUrl += fetchUrl.find('?') == std::string::npos ? "?_=" : "&_=";
        fetchUrl += std::to_string(Runtime::Get().clock()->UnixSeconds());
    }
    return fetchUrl;
}

// Reading the document.

JsonDocument Central::document() {
    // Called for its effect of loading the document when none is held, and before the lock below,
    // since loadData needs that lock exclusively.
    getData();
    std::shared_lock read(urlLock_);
    return doc_;
}

std::string Central::getString(const std::vector<std::string>& path) {
    // The temporary document lives until the end of the full expression, so it still exists while
    // the value is read.
    return findPath(document(), path).getString();
}

std::string Central::get(const std::vector<std::string>& path) {
    // A named copy, because the value is used in later statements and its document must outlive
    // it.
    JsonDocument doc = document();
    JsonValue value = findPath(doc, path);
    return std::string(value.isString() ? value.rawString() : value.raw());
}

std::int64_t Central::getInt(const std::vector<std::string>& path) {
    return findPath(document(), path).getInt();
}

// Stage ids and chains.

std::pair<std::string, std::string> Central::parseStageID(const std::string& id,
                                                          const std::optional<std::string>& fallback) {
    // Drops a query, then splits at the dots. "r1.home?x=1" gives stage "home" in repository "r1";
    // "home" alone, or an id with three or more parts, gives the last part with the fallback or
    // default repository.
    std::vector<std::string> parts = splitAt(id.substr(0, id.find('?')), '.');
    // One exclusive section: the default is read and replaced as one step.
    std::unique_lock write(urlLock_);
    if (parts.size() == 2) {
        // Parsing has a side effect: the repository named here serves later ids that name none.
        defaultRepoid_ = parts[0];
        return {parts[1], parts[0]};
    }
    std::string repoId = fallback ? *fallback : defaultRepoid_;
    defaultRepoid_ = repoId;
    // splitAt returns at least one piece, so back() is valid even for an empty id.
    return {parts.back(), repoId};
}

Result<Event> Central::GetStage(const std::string& id) {
    // The repository id is empty when the id names none and no default has been set; that ends in
    // the second error below.
    auto [stage, repoId] = parseStageID(id);
    if (!stage.empty() && !repoId.empty()) {
        if (std::shared_ptr<RepoLink> r = repo(repoId)) {
            // Called without the record's lock: the repository reads the record back.
            return r->GetStage(id);
        }
        std::string text = "ERROR: No such repo found: " + repoId;
        SW_ERROR(text);
        return {{}, Error::New(text)};
    }
    std::string text = "ERROR: No such repo or stage found: " + id;
    SW_ERROR(text);
    return {{}, Error::New(text)};
}

// Reads the ids of one chain from "chains" after the rules have been applied. Any failure is
// logged and gives an empty list.
std::vector<std::string> Central::getChainStageIDs(const std::string& name) {
    SW_TRACE("CENTRAL: Getting chain IDs for " + name);
    Result<Bytes> held = getData();
    JsonDocument doc;
    {
        std::shared_lock read(urlLock_);
        doc = doc_;
    }
    JsonValue raw = doc.find({"chains"});
    if (!held.ok() || !raw.exists()) {
        Error err = held.ok() ? Error::New("no \"chains\" in the central document") : held.err;
        SW_ERROR("CENTRAL: Get chain failed: ", err);
        return {};
    }
    // The rules work on the JSON text of all chains, so the result is parsed anew. This happens on
    // each call, with the rule context of that moment.
    JsonDocument chains = JsonDocument::parse(processRules(raw.raw(), owner_->ruleContext()));
    JsonValue chain = chains.find({name});
    // Declared outside the if, so that it outlives chain, which is read in the loop below.
    JsonDocument overridden;
    if (chain.isString()) {
        // A rule override writes a whole chain as the text of its array.
        overridden = JsonDocument::parse(chain.getString());
        chain = overridden.root();
    }
    std::vector<std::string> ids;
    for (const JsonValue& element : chain.elements()) {
        if (!element.isString()) {
            continue;
        }
        ids.push_back(element.getString());
        SW_TRACE("Chain Stage ID: " + ids.back());
    }
    return ids;
}

std::vector<Event> Central::GetChain(const std::string& name) {
    std::vector<Event> events;
    // Order matters, as each id can set the default repository: in "r1.a", "b" the second stage is
    // looked up in r1. Ids whose stage fails are left out, so the result may be shorter than the
    // chain.
    for (const std::string& id : getChainStageIDs(name)) {
        Result<Event> stage = GetStage(id);
        if (stage.ok()) {
            events.push_back(std::move(stage.value));
        }
    }
    return events;
}

// What the service worker reads.

bool Central::HasDocument() {
    // Looks only at memory and starts no load, unlike the lookups that go through document().
    std::shared_lock read(urlLock_);
    return !data_.empty();
}

bool Central::HasRepos() {
    std::shared_lock read(urlLock_);
    // Tells that installTables has run, even if the table it installed was empty.
    return reposSet_;
}

std::vector<std::string> Central::RepoIds() {
    std::shared_lock read(urlLock_);
    std::vector<std::string> ids;
    for (const auto& entry : tables_->repos) {
        ids.push_back(entry.first);
    }
    return ids;
}

std::shared_ptr<Proxy> Central::RepoProxy(const std::string& id) {
    std::shared_ptr<RepoLink> r = repo(id);
    return r ? r->proxy() : nullptr;
}

std::string Central::DefaultRepoId() {
    return defaultRepoid();
}

std::string Central::GetCentralString(const std::string& key) {
    // The key is one path element and is not split. The call may load the document first, and so
    // block on the network or the user.
    return get({key});
}

std::string Central::GatewayUrl() {
    return gateurl();
}

void Central::Prefetch(const std::string& repoId, bool force) {
    // repo() has released the lock and returned a shared pointer, so the repository survives a
    // table change during the call. An unknown id does nothing.
    if (std::shared_ptr<RepoLink> r = repo(repoId)) {
        r->Prefetch(force);
    }
}

// Fields.

std::string Central::url() {
    std::shared_lock read(urlLock_);
    return url_;
}

void Central::setUrl(std::string url) {
    std::unique_lock write(urlLock_);
    // Takes effect at the next fetch; the document already held stays.
    url_ = std::move(url);
}

std::int64_t Central::retry() {
    std::shared_lock read(urlLock_);
    return retry_;
}

std::string Central::defaultRepoid() {
    std::shared_lock read(urlLock_);
    return defaultRepoid_;
}

void Central::setDefaultRepoid(std::string id) {
    std::unique_lock write(urlLock_);
    defaultRepoid_ = std::move(id);
}

std::string Central::appid() {
    std::shared_lock read(urlLock_);
    return appid_;
}

std::string Central::gateurl() {
    std::shared_lock read(urlLock_);
    return gateurl_;
}

std::string Central::versionCode() {
    std::shared_lock read(urlLock_);
    return versionCode_;
}

void Central::setAppInfo(const std::string& appid, const std::string& gateurl, const std::string& versionCode) {
    // One lock for all three, so a reader cannot see a half-made change. An empty argument keeps
    // the old value.
    std::unique_lock write(urlLock_);
    if (!appid.empty()) {
        appid_ = appid;
    }
    if (!gateurl.empty()) {
        gateurl_ = gateurl;
    }
    if (!versionCode.empty()) {
        versionCode_ = versionCode;
    }
}

std::shared_ptr<RepoLink> Central::repo(const std::string& id) {
    std::shared_lock read(urlLock_);
    // tables_ is used without a null test here, in RepoIds and in tables(), so it must always
    // point to a table.
    auto it = tables_->repos.find(id);
    return it == tables_->repos.end() ? nullptr : it->second;
}

CentralTables Central::tables() {
    // Copies the whole table set; sharedTables gives the same snapshot without the copy.
    return *sharedTables();
}

std::shared_ptr<const CentralTables> Central::sharedTables() {
    std::shared_lock read(urlLock_);
    return tables_;
}

void Central::installTables(CentralTables tables) {
    // Built before the lock is taken, then swapped in as a pointer. Installed tables are const, so
    // holders of an older snapshot can go on reading it.
    auto installed = std::make_shared<const CentralTables>(std::move(tables));
    std::unique_lock write(urlLock_);
    tables_ = std::move(installed);
    reposSet_ = true;
}

void Central::clearData() {
    std::unique_lock write(urlLock_);
    // Emptying data_ makes the next getData load again; doc_ is emptied with it to keep the pair
    // in step.
    data_.clear();
    doc_ = JsonDocument();
}

// Creation.

std::shared_ptr<Central> NewCentral(std::string url, std::shared_ptr<CentralOwner> owner) {
    std::shared_ptr<Environ> env = owner->environ();
    std::string newUrl = owner->secureString("worker_newcentral");
    if (!newUrl.empty()) {
        SW_TRACE("Found central url from secure, URL:", newUrl);
        // A stored URL takes precedence over the one passed in.
        url = newUrl;
        if (!owner->secureString("worker_newbundledir").empty()) {
            SW_TRACE("Found new version from secure.Clear cache.");
            // Through the root-folder guard: an unset cache folder reads as "/".
            std::string dir = env ? WritableEnvDir(*env, "CacheDir", "clearing the cache for a new bundle") : "";
            // An empty path means there is no environment or the guard refused the folder; nothing
            // is removed then.
            if (!dir.empty()) {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
                // remove_all deletes the folder itself too, so it is made again. The error_code
                // forms keep a file system failure from throwing.
                std::filesystem::create_directories(dir, ec);
                std::filesystem::permissions(dir, std::filesystem::perms::all, ec);
            }
            if (env) {
                env->SetEnv("__IgnoreBundle", "yes");
            }
        }
    }
    auto central = std::make_shared<Central>(url, owner);
    // Comes before the hooks, which get the object only once this call has returned.
    central->refresh();
    CentralHooks hooks = centralHooks();
    if (hooks.startRefresh) {
        hooks.startRefresh(central);
    }
    if (hooks.startGrayCheck) {
        hooks.startGrayCheck(central, owner->secureString("worker_uid"));
    }
    return central;
}

} // namespace worker
