/*
 * Loads one repository's encrypted index, applies it and keeps copies of it in the cache folder.
 * NewRepo builds the object and calls refresh, which gets the index through getData, passes its
 * rules to the proxy and starts the proxy once the signature check succeeds. getData goes from
 * memory to the cached copy, then to the placed bundle or the server, and asks the owner before it
 * tries again. The index copies on disk hold the bytes as received, while data_ holds them
 * decrypted. The locking getters must not be called by a thread that already holds mutex_.
 */
#include "worker/repo/Repo.h"

#include <filesystem>

#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/base/UrlRef.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/proxy/Proxy.h"
#include "worker/repo/IndexSignature.h"
#include "worker/repo/OfflineBundle.h"
#include "worker/repo/RepoFiles.h"
#include "worker/repo/RepoNames.h"
#include "worker/stage/RepoStages.h"

namespace worker {
namespace {

// The GetChangeList "Start" notice goes out once per process.
std::atomic<bool> changeEvent{false};

// Elements that are not strings are kept as their raw JSON text, so ["a", 5] gives "a" and "5".
std::vector<std::string> stringList(const JsonDocument& doc, std::initializer_list<std::string_view> path) {
    std::vector<std::string> out;
    for (const JsonValue& element : doc.find(path).elements()) {
        out.push_back(element.isString() ? element.getString() : std::string(element.raw()));
    }
    return out;
}

bool endsWith(const std::string& text, std::string_view tail) {
    // The size test must come first: with "a.js" and ".json" the subtraction 4 - 5 would wrap
    // around as an unsigned value and compare would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool changeListStartSent() {
    return changeEvent.load();
}

void resetChangeListStartForTest() {
    changeEvent.store(false);
}

void sendChangeListStart(RepoOwner& owner, std::int64_t passesBegun) {
    // A cheap early exit; the flag stays unset when the launch model or pass count rules the
    // notice out, so a later call may still send it.
    if (changeEvent.load() || owner.launchModel() != "SYNC" || passesBegun != 0) {
        return;
    }
    // The exchange settles a race between repositories that both passed the test above: one of
    // them sees false and queues the notice, the others see true.
    if (!changeEvent.exchange(true)) {
        Event notice;
        notice.Command = std::string(command::GetChangeList);
        notice.ID = "Start";
        notice.Name = "获取更新列表";
        owner.queueEvent(notice);
    }
}

// Loads nothing: data_ and proxy_ stay empty until refresh runs.
Repo::Repo(const RepoEntry& entry, std::shared_ptr<RepoOwner> owner) : owner_(std::move(owner)) {
    reinit(entry);
}

// Replaces the creation values under one exclusive lock, so no getter sees a half-written set. The
// loaded index, descriptors and proxy stay as they are; new values such as the URL reach the proxy
// at the next refresh.
void Repo::reinit(const RepoEntry& entry) {
    std::unique_lock lock(mutex_);
    id_ = entry.id;
    name_ = entry.name;
    url_ = entry.url;
    alg_ = entry.alg;
    // A decoding fault keeps the bytes decoded before it.
    key_ = Base64StdDecodePrefix(entry.key);
    salg_ = entry.salg;
    skey_ = entry.skey;
    fileName_ = entry.fileName;
}

// The order matters: refresh loads the index first, the "SYNC" change check then runs before the
// caller gets the repository, and the periodic task starts after both.
std::shared_ptr<Repo> NewRepo(const RepoEntry& entry, std::shared_ptr<RepoOwner> owner) {
    auto repo = std::make_shared<Repo>(entry, std::move(owner));
    repo->refresh();
    const bool sync = repo->owner()->launchModel() == "SYNC";
    if (sync) {
        SW_TRACE("===============SYNC================");
        repo->loadChanges();
    }
    // A named index in the "SYNC" model changes only with a new central document, whose apply
    // forces a pass of every repository.
    if (!(sync && !repo->versioned())) {
        // The task captures the shared pointer, which keeps the repository alive while the task
        // runs even if the caller drops it.
        Go("prefetch " + entry.id, [repo] { repo->Prefetch(false); });
    }
    std::string version = repo->GetString({"version"});
    if (!version.empty()) {
        SW_INFO("REPO VERSION:", version);
    }
    return repo;
}

// Defines a getter that returns a copy made under a shared lock. std::shared_mutex is not
// recursive, so calling such a getter from a block that holds mutex_ can deadlock; code inside
// those blocks uses the fields directly.
#define REPO_FIELD(type, getter, field)                                                                                \
    type Repo::getter() {                                                                                              \
        std::shared_lock lock(mutex_);                                                                                 \
        return field;                                                                                                  \
    }
REPO_FIELD(std::string, id, id_)
REPO_FIELD(std::string, url, url_)
REPO_FIELD(std::string, baseurl, baseurl_)
REPO_FIELD(std::string, fileName, fileName_)
REPO_FIELD(bool, preview, preview_)
REPO_FIELD(std::int64_t, prefetchInterval, prefetchInterval_)
REPO_FIELD(std::string, fnkey, fnkey_)
REPO_FIELD(std::string, fnformat, fnformat_)
REPO_FIELD(std::vector<std::string>, prefetchIncludes, prefetchIncludes_)
REPO_FIELD(std::vector<std::string>, prefetchExcludes, prefetchExcludes_)
REPO_FIELD(Bytes, data, data_)
REPO_FIELD(std::string, alg, alg_)
REPO_FIELD(Bytes, key, key_)
REPO_FIELD(bool, signatureValid, signatureValid_)
REPO_FIELD(std::shared_ptr<Proxy>, proxy, proxy_)
#undef REPO_FIELD

bool Repo::versioned() {
    // The file name alone decides this. An index under another name is a named one, whose cached
    // resources get their names with the help of a CRC.
    return fileName() == "repo.dat";
}

// An empty result means no disk cache can be used, either because the owner has no environment or
// because the folder is unusable. Callers must test for it before building paths.
std::string Repo::cacheDir() {
    std::shared_ptr<Environ> env = owner_->environ();
    if (!env) {
        return {};
    }
    std::string dir = env->GetEnv("CacheDir");
    return IsUsableDir(dir) ? dir : std::string();
}

std::string Repo::repoCacheFolder() {
    std::string dir = cacheDir();
    // The empty case is passed on, since joining it would give the relative path "repos"/id under
    // the working directory.
    return dir.empty() ? std::string() : (std::filesystem::path(dir) / "repos" / id()).string();
}

void Repo::refresh() {
    std::shared_ptr<Environ> env = owner_->environ();
    std::string versionCode = env ? env->GetEnv("versionCode") : std::string();
    std::string stored = owner_->secureString("x-norbitAppVersion");
    SW_TRACE("当前版本 :", versionCode);
    SW_TRACE("之前版本 :", stored);
    // A prefix match counts as the same application version: stored "1.2" with current "1.2.3"
    // uses the cache, while stored "1.2.3" with current "1.3.0" bypasses it and stores the new
    // version.
    if (!stored.empty() && versionCode.starts_with(stored)) {
        getData(false);
    } else {
        getData(true);
        owner_->setSecureString("x-norbitAppVersion", versionCode);
    }

    JsonDocument doc = JsonDocument::parse(ByteToStr(data()));
    std::string indexUrl = doc.getString({"url"});
    std::string base = ResolveReference(url(), indexUrl);
    std::shared_ptr<Proxy> proxy;
    {
        std::unique_lock lock(mutex_);
        baseurl_ = base;
        // Preview needs both signs: no descriptors in the index and a ".json" file name.
        // getRepoFilename then builds names without asking for a CRC.
        if (!doc.find({"resource_metadata"}).exists() && endsWith(fileName_, ".json")) {
            preview_ = true;
        }
        // Copied out so that the calls on the proxy and the owner, and the id() getter, run after
        // the lock is released.
        proxy = proxy_;
    }
    // A repository applied again keeps its proxy and just gives it the new base URL; the first
    // apply asks the owner for one.
    if (proxy) {
        SW_TRACE("Repo Proxy: " + proxy->Url());
        proxy->setRepo(id(), base);
    } else {
        proxy = owner_->newProxy(id(), base);
        std::unique_lock lock(mutex_);
        proxy_ = proxy;
    }

    ProxyRules rules;
    rules.cacheIncludes = stringList(doc, {"resource_rules", "cache_includes"});
    rules.cacheExcludes = stringList(doc, {"resource_rules", "cache_excludes"});
    rules.repoIncludes = stringList(doc, {"resource_rules", "repo_includes"});
    rules.repoExcludes = stringList(doc, {"resource_rules", "repo_excludes"});
    rules.alg = doc.getString({"resource_rules", "alg"});
    rules.key = Base64StdDecodePrefix(doc.getString({"resource_rules", "key"}));
    rules.webErrPath = doc.getString({"defaultglobal_rules", "web_error_path"});
    rules.vellErrPath = doc.getString({"defaultglobal_rules", "vell_error_path"});
    if (proxy) {
        proxy->setRules(std::move(rules));
    }

    std::int64_t interval = doc.getInt({"resource_rules", "prefetch_interval"});
    // Short intervals are raised outside debug builds: 60 becomes 300 and 300 stays. Zero and
    // negative values are left alone because they end the periodic prefetch.
    if (!owner_->debugBuild() && interval >= 1 && interval <= 299) {
        interval = 300;
    }
    std::string salg, skey;
    {
        std::unique_lock lock(mutex_);
        // Replaced, not appended: an index applied again must not repeat its own entries.
        prefetchIncludes_ = stringList(doc, {"resource_rules", "prefetch_includes"});
        prefetchExcludes_ = stringList(doc, {"resource_rules", "prefetch_excludes"});
        fnkey_ = doc.getString({"resource_rules", "fnkey"});
        fnformat_ = doc.getString({"resource_rules", "fnformat"});
        prefetchInterval_ = interval;
        // Local copies let the signature step below work without the signature fields being read
        // under a second lock.
        salg = salg_;
        skey = skey_;
    }

    Error verified;
    {
        std::unique_lock lock(mutex_);
        // Splitting and replacing happen under one exclusive lock, so readers get either the index
        // with its signature or the bare body, and no other load can slip in between.
        SplitIndex split = splitIndexSignature(ByteToStr(data_));
        if (split.hadSignature) {
            data_ = StrToByte(split.body);
        }
        verified = VerifyIndexSignature(salg, skey, split.body, split.signature);
        signatureValid_ = verified.IsNil();
    }
    // The base URL and rules are already set at this point; what a failed check prevents is the
    // start of the proxy below.
    if (verified) {
        SW_TRACE("REPO " + id() + ": Invalid digital signature.");
        SW_ERROR("REPO", id(), "signature check:", verified.Message());
        return;
    }
    if (proxy) {
        owner_->startProxy(proxy);
    }
}

// Takes alg and key through the getters, so the caller must not hold mutex_. The test for a text
// "url" also catches bytes that decrypt without an error but are no index. Empty can safely mean
// failure, because an index with that member has at least some bytes.
Bytes Repo::decryptIndex(const Bytes& raw, const std::string& prefix, const char* invalid) {
    Result<Bytes> plain = Decrypt(alg(), key(), raw);
    if (!plain.ok()) {
        SW_ERROR(prefix + " Failed to decrypt data,", plain.err.Message());
        return {};
    }
    JsonDocument doc = JsonDocument::parse(ByteToStr(plain.value));
    if (!doc.find({"url"}).isString()) {
        SW_ERROR(invalid);
        return {};
    }
    return plain.value;
}

// Decrypts before taking the lock and swaps data_ only on success, so a bad download or file
// leaves the index in memory untouched.
bool Repo::loadData(const Bytes& raw, bool write) {
    Bytes plain = decryptIndex(raw, "REPO loadData:", "REPO: Failed to load data. Invalid data.");
    if (plain.empty()) {
        return false;
    }
    {
        std::unique_lock lock(mutex_);
        data_ = std::move(plain);
    }
    if (write) {
        // Writes raw rather than the plain bytes, since a later load decrypts the file again;
        // trusted is true because the same bytes were just decrypted.
        updateCache(raw, true);
    }
    return true;
}

// False means the bytes were rejected. A missing cache folder or a failed write still gives true,
// so callers cannot take true as proof that a file exists.
bool Repo::updateCache(const Bytes& raw, bool trusted) {
    if (!trusted && decryptIndex(raw, "REPO updateCache:", "REPO: Failed to update cache. Invalid data.").empty()) {
        return false;
    }
    std::string dir = cacheDir();
    if (dir.empty()) {
        SW_TRACE("REPO: Couldn't locate cache directory.");
        return true;
    }
    std::string name = fileName();
    // The file name comes from the configuration, so it is joined with a check; a refused name
    // still leaves the metadata copy written.
    std::optional<std::filesystem::path> copy = SafeJoin(std::filesystem::path(dir) / "repos" / id(), name);
    Error err = writeRepoFile(std::filesystem::path(dir) / "metadata" / (id() + "_repo.dat"), raw);
    if (copy) {
        Error second = writeRepoFile(*copy, raw);
        // Both copies are attempted, and the first error is the one reported.
        err = err ? err : second;
    } else {
        SW_ERROR("REPO: refusing index file name", name);
    }
    if (err) {
        SW_ERROR("REPO updateCache:", err.Message());
    }
    return true;
}

// Same contract as updateCache, but with one copy, in "metadata". An untrusted version file must
// decrypt and carry "url" just as an index does.
bool Repo::updateCacheVersion(const Bytes& raw, bool trusted) {
    if (!trusted &&
        decryptIndex(raw, "REPO updateCacheVersion:", "REPO: Failed to update cache. Invalid version data.").empty()) {
        return false;
    }
    std::string dir = cacheDir();
    if (dir.empty()) {
        SW_TRACE("REPO: Couldn't locate cache directory.");
        return true;
    }
    Error err = writeRepoFile(std::filesystem::path(dir) / "metadata" / (id() + "_repo_version.dat"), raw);
    if (err) {
        SW_ERROR("REPO updateCacheVersion:", err.Message());
    }
    return true;
}

Error Repo::GetRemote() {
    sendChangeListStart(*owner_, prefetchCount.load());
    std::string indexUrl = url();
    if (versioned()) {
        // The version file is optional here: a failed download or rejected bytes do not stop the
        // index download below.
        Result<Bytes> version = owner_->download(GetVersionFileName(indexUrl));
        if (version.ok()) {
            updateCacheVersion(version.value, false);
        }
    }
    Result<Bytes> fetched = owner_->download(indexUrl);
    if (!fetched.ok()) {
        SW_TRACE("Can not get remote repo data,", fetched.err.Message());
        return fetched.err;
    }
    // On success this also replaces both cached index copies; the downloaded bytes are checked
    // inside.
    if (!loadData(fetched.value, true)) {
        return Error::New("Failed to get remote repo data ");
    }
    return {};
}

// Compares cached files with the hashes in the descriptor map, so the descriptors must be decoded
// first. Entries without a hash are not checked, and a file that is absent is left to be fetched
// later.
void Repo::dropTamperedResources() {
    std::string folder = repoCacheFolder();
    if (folder.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> listed;
    // The entries are gathered first, so the slow file reading and hashing happen after the
    // iteration has ended.
    resourceData_->Iterator([&](const std::string& path, const resourceDes& des) {
        if (!des.Hash.empty()) {
            listed.emplace_back(path, des.Hash);
        }
        return true;
    });
    // Runs before the index is applied, so the naming key comes from the loaded index itself.
    JsonDocument doc = JsonDocument::parse(ByteToStr(data()));
    const std::string key = doc.getString({"resource_rules", "fnkey"});
    const bool named = !versioned();
    for (const auto& [path, hash] : listed) {
        std::string crc = named ? resourceData_->Get(path).Crc : std::string();
        // Follows the naming of getRepoFilename for local names. In a named index an entry without
        // a CRC has no cache name, so it is skipped.
        std::string name = named && crc.empty() ? std::string() : hashRepoFilename(path, key, "", crc);
        std::optional<std::filesystem::path> file = name.empty() ? std::nullopt : SafeJoin(folder, name);
        if (!file || !std::filesystem::exists(*file)) {
            continue;
        }
        Result<Bytes> bytes = readWholeFile(*file);
        // A file that cannot be read is treated like one with the wrong hash and removed. The
        // hashes are compared as exact text.
        if (!bytes.ok() || hashSHA256(AsText(bytes.value)) != hash) {
            SW_ERROR("REPO: resource does not match its hash, removed:", path);
            std::error_code ec;
            std::filesystem::remove(*file, ec);
        }
    }
}

// Returns the first usable index in a fixed order. The index in memory wins even with bypass,
// which affects the cached copy alone. The call may download, and may block on a question to the
// owner, so mutex_ must not be held.
Result<Bytes> Repo::getData(bool bypass) {
    {
        std::shared_lock lock(mutex_);
        if (!data_.empty()) {
            return {data_, {}};
        }
    }
    OfflineBundle bundle(*this);
    std::string dir = cacheDir();
    // Runs before the cached copy is read, because it may wipe the caches when the application
    // ships a different bundle.
    bundle.checkOfflineBundle(dir);
    const std::string repoId = id();
    if (!dir.empty()) {
        std::filesystem::path metadata = std::filesystem::path(dir) / "metadata" / (repoId + "_repo.dat");
        Result<Bytes> cached = readWholeFile(metadata);
        if (cached.ok()) {
            // A named index is current while its file is in the cache; the change fetch gives
            // that copy, or downloads the index of a new file name.
            Bytes raw = versioned() ? cached.value : getChanges().first;
            // With bypass the copy is loaded but not used, and control falls through to the
            // clearing below. Otherwise a descriptor error is returned together with the index,
            // not instead of it.
            if (loadData(raw, false) && !bypass) {
                Error decoded = readDescriptors(dir);
                SW_TRACE("Using " + repoId + " repo file in cache directory.");
                return {data(), decoded};
            }
            {
                std::unique_lock lock(mutex_);
                // Without this the passed-over index would stay in memory, and the check at the
                // top would return it on the next call.
                data_.clear();
            }
            SW_TRACE("Cached repo file is invalid. Skipped.");
        }
    }
    bundle.place();
    // Each round tries the placed file or the server again; the loop ends with an index or when
    // the owner declines to retry. Without a cache folder it goes straight to the question.
    for (;;) {
        if (!dir.empty()) {
            std::filesystem::path folder = std::filesystem::path(dir) / "repos" / repoId;
            if (versioned()) {
                Result<Bytes> version = readWholeFile(folder / "repo_version.dat");
                if (version.ok()) {
                    updateCacheVersion(version.value, true);
                    SW_TRACE("Using " + repoId + " repo_version.dat file in bundle cache directory.");
                }
            }
            std::optional<std::filesystem::path> indexFile = SafeJoin(folder, fileName());
            if (indexFile && std::filesystem::exists(*indexFile)) {
                Result<Bytes> raw = readWholeFile(*indexFile);
                // Loading with write on also refreshes the "metadata" copy, which the next start
                // reads first.
                if (raw.ok() && loadData(raw.value, true)) {
                    JsonDocument doc = JsonDocument::parse(ByteToStr(data()));
                    JsonValue metadataMember = doc.find({"resource_metadata"});
                    if (metadataMember.exists()) {
                        // A decoding error is logged and the index is still returned, unlike the
                        // cached path above, which hands the error back.
                        if (Error err = resourceData_->UnmarshalJSON(std::string(metadataMember.raw()))) {
                            SW_ERROR(err.Message());
                        }
                    }
                    dropTamperedResources();
                    SW_TRACE("Using " + repoId + " repo file in bundle cache directory.");
                    return {data(), {}};
                }
            } else if (GetRemote().IsNil()) {
                return {data(), {}};
            }
        }
        std::string text = "No repo file found for " + repoId + ".";
        SW_TRACE(text);
        Event question;
        question.Command = std::string(command::UpdateError);
        question.ID = "repo";
        question.Name = "无法连接到" + repoId + "仓库服务器，请检查网络后重试";
        question.Module = "UpdateError";
        if (!owner_->ask(question)) {
            return {{}, Error::New(text)};
        }
    }
}

// Loads the index on first use, so the call may block as getData does. The result is ignored:
// after a failure data() is empty and the text comes back empty.
std::string Repo::GetString(const std::vector<std::string>& path) {
    getData(false);
    return GetDataString(data(), path);
}

std::int64_t Repo::GetInt(const std::vector<std::string>& path) {
    getData(false);
    return JsonDocument::parse(ByteToStr(data())).root().find(path).getInt();
}

bool Repo::GetBool(const std::vector<std::string>& path) {
    getData(false);
    return JsonDocument::parse(ByteToStr(data())).root().find(path).getBool();
}

std::string Repo::GetDataString(const Bytes& bytes, const std::vector<std::string>& path) {
    if (bytes.empty()) {
        return {};
    }
    return JsonDocument::parse(ByteToStr(bytes)).root().find(path).getString();
}

std::string Repo::GetUnKnownDataString(const Bytes& bytes, const std::vector<std::string>& path) {
    if (bytes.empty()) {
        return {};
    }
    JsonValue value = JsonDocument::parse(ByteToStr(bytes)).root().find(path);
    // A string comes back without quotes and another value as its raw JSON text, so "ab" gives ab
    // and {"n":1} gives {"n":1}.
    return value.isString() ? value.getString() : std::string(value.raw());
}

// An empty name tells the caller that a named index has no CRC for the path. Versioned and preview
// repositories skip that lookup and hash with an empty CRC; the remote name differs by using
// fnformat.
std::string Repo::getRepoFilename(const std::string& path, bool remote) {
    std::string crc;
    if (!versioned() && !preview()) {
        crc = resourceData_->Get(path).Crc;
        if (crc.empty()) {
            return {};
        }
    }
    return hashRepoFilename(path, fnkey(), remote ? fnformat() : std::string(), crc);
}

Result<Event> Repo::GetStage(const std::string& stageId) {
    return GetRepoStage(*this, stageId);
}

// A missing "resource_metadata" is logged but counts as no error; a non-nil result means the
// member was there and could not be decoded.
Error Repo::readDescriptors(const std::string& cacheDir) {
    JsonDocument doc = JsonDocument::parse(ByteToStr(data()));
    JsonValue metadataMember = doc.find({"resource_metadata"});
    if (!metadataMember.exists()) {
        if (endsWith(url(), ".json")) {
            std::error_code ec;
            // This removes the whole "repos" folder, not just the subfolder of this id; the error
            // code overload keeps a failed removal from throwing.
            std::filesystem::remove_all(std::filesystem::path(cacheDir) / "repos", ec);
            SW_ERROR("REPO Preview: Delete cache repo complete");
        } else {
            SW_ERROR("REPO Compare: Error in parsing new data: ", "no resource_metadata");
        }
        return {};
    }
    Error decoded = resourceData_->UnmarshalJSON(std::string(metadataMember.raw()));
    if (decoded) {
        SW_ERROR(decoded.Message());
    }
    return decoded;
}

} // namespace worker
