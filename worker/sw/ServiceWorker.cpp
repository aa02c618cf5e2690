/*
 * Builds the process's one worker and runs its life cycle, start-up chain and small services.
 * NewServiceWorker publishes the worker under a lock, then create fills its records in a fixed
 * order, because later steps read what earlier ones set. Startup waits for a central document,
 * takes its chain and pushes the first stage. Stage state, session values and records each have
 * their own mutex; record getters hand out shared pointers, so a caller can go on using a record
 * that has since been replaced. Replaceable steps come from WorkerParts, and one that is unset is
 * passed over.
 */
#include "worker/sw/ServiceWorker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <system_error>

#include "worker/base/Format.h"
#include "worker/base/Task.h"
#include "worker/base/UrlRef.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/env/EnvDirs.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/DeviceStore.h"
#include "worker/store/SecureStore.h"
#include "worker/store/SecureValues.h"
#include "worker/token/AuthToken.h"

namespace worker {

namespace {

// Guards the check and publication of the singleton, so a racing second call sees the first worker.
std::mutex& CreationMutex() {
    // Built on the first call, which C++ makes thread-safe, so the order of static initialisation
    // does not matter.
    static std::mutex mutex;
    return mutex;
}

Event MakeEvent(std::string_view command, std::string id, std::string name, std::string module) {
    Event e;
    e.Command = std::string(command);
    e.ID = std::move(id);
    e.Name = std::move(name);
    e.Module = std::move(module);
    return e;
}

} // namespace

// Takes only the environment: inside a constructor there is no shared pointer to the worker yet,
// and the proxy, the device store and others need one. They are added once make_shared has
// returned.
ServiceWorker::ServiceWorker(std::shared_ptr<Environ> environ) : environ_(std::move(environ)) {}

std::shared_ptr<ServiceWorker> NewServiceWorker(std::shared_ptr<Environ> environ) {
    // The worker's tasks each run on their own thread, so there is no processor limit to set here.
    if (!environ) {
        environ = NewEnviron(nullptr);
    }
    WorkerParts parts = Runtime::Get().parts();
    // Comes before the singleton check, so it also runs on a repeated call, with that call's
    // environment.
    if (parts.storageLogger) {
        parts.storageLogger(environ);
    }
    std::shared_ptr<ServiceWorker> sw;
    {
        std::lock_guard lock(CreationMutex());
        if (auto existing = Runtime::Get().defaultSW()) {
            SW_ERROR("ServiceWorker is already initialized，Please do not repeat the call");
            return existing;
        }
        Runtime::Get().setCacheDir(environ->GetEnv("CacheDir"));
        // Writes to closed sockets must return errors rather than end the process.
        std::signal(SIGPIPE, SIG_IGN);
        detectDeviceInfo();
        sw = std::make_shared<ServiceWorker>(environ);
        // The own proxy record and the OEM defaults exist before the worker is published, so a
        // racing second call never sees a worker without them.
        sw->proxy_ = NewProxy("", "", sw);
        sw->oem_ = NewOEM();
        Runtime::Get().setDefaultSW(sw);
    }
    // Runs outside the creation lock. A second caller may therefore get the worker while this is
    // still going on and must expect records that are null.
    sw->create();
    return sw;
}

void ServiceWorker::create() {
    WorkerParts parts = Runtime::Get().parts();
    if (parts.newRegistry) {
        // The first load comes before the secure store, which is opened with a key from the
        // registry.
        setRegistry(parts.newRegistry(*this));
    }
    if (parts.newSecureStore) {
        setSecure(parts.newSecureStore(*this));
    }
    setAuthToken(std::make_shared<AuthToken>(weak_from_this()));
    setDevice(NewDeviceStore(shared_from_this()));
    // Needs the secure store set above; without one, SecureGetString gives empty text and "env"
    // becomes empty.
    environ_->SetEnv("env", SecureGetString("__Env"));
    // The second load applies the rules keyed on the environment chosen just above.
    if (parts.newRegistry) {
        setRegistry(parts.newRegistry(*this));
    }
    if (parts.applyClientSettings) {
        parts.applyClientSettings(*this);
    }
    // Only the exact text "yes" counts. The folder is emptied before the central configuration is
    // created and the own proxy starts. When WritableEnvDir gives no folder, nothing is deleted,
    // yet the flag is still cleared, so the next start does not ask for the rebuild again.
    if (SecureGetString("__RebuildCache") == "yes") {
        SW_TRACE("Rebuilding cache from bundle...");
        std::string dir = WritableEnvDir(*environ_, "CacheDir", "rebuilding the cache");
        if (!dir.empty()) {
            // Errors of the rebuild are ignored: the flag is cleared in any case.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            std::filesystem::create_directories(dir, ec);
            std::filesystem::permissions(dir, std::filesystem::perms::all, ec);
        }
        SecureSetString("__RebuildCache", "");
    }
    // GetMappedUrl probes the proxy only when this text is exactly "true".
    Runtime::Get().setPortSwitch(environ_->GetEnv("usePortService"));
    if (parts.newCentral) {
        setCentral(parts.newCentral(*this));
    }
    // The task holds the proxy itself, not the worker, so the proxy lives at least until Start
    // returns.
    std::shared_ptr<Proxy> own = proxy_;
    Go("sw-proxy", [own] { own->Start(); });
    SW_LOG("Starting Service Worker...");
    SW_LOG("Build " + oem_.Build);
    std::shared_ptr<CentralLink> c = central();
    if (c && !c->GatewayUrl().empty()) {
        DeviceRecord();
    }
    if (parts.handleLog) {
        // The shared pointer keeps the worker alive while the task runs; the step is copied
        // because parts ends with this method.
        std::shared_ptr<ServiceWorker> self = shared_from_this();
        auto handleLog = parts.handleLog;
        Go("sw-logs", [self, handleLog] { handleLog(*self); });
    }
}

void detectDeviceInfo() {
    const char* logname = std::getenv("LOGNAME");
    // The null test comes first, since a std::string cannot be built from a null pointer. An unset
    // LOGNAME gives macOS.
    std::string os = (logname != nullptr && std::string(logname) == "mobile") ? "iOS" : "macOS";
    Runtime::Get().setOsType(os);
    SW_TRACE("DeviceInfo: osType = " + os);
}

// Blocks the caller while it polls for the central document. A missing document and an empty chain
// end in the same fatal event for the host; only the former also writes an error to the log here.
void ServiceWorker::Startup() {
    SW_TRACE("Starting up...");
    const bool loaded = PollUntil(
        [this] {
            std::shared_ptr<CentralLink> c = central();
            return c && c->HasDocument();
        },
        kPollWait);
    if (!loaded) {
        SW_ERROR("Startup: no central configuration is loaded, no startup chain to run.");
        FatalError(std::string(fatal::NoStartupChainCode), std::string(fatal::NoStartupChainMessage));
        return;
    }
    {
        // The start flag is set before the chain is known, so RestartApp can try again even after
        // an empty chain.
        std::lock_guard lock(stageMutex_);
        chainStarted_ = 1;
        chainpos_ = 0;
        chainposAuth_ = 0;
    }
    // Called without the stage lock: if the central configuration called setChain from here, it
    // would block on a mutex this thread already held.
    std::vector<Event> chain = central()->GetChain("startup");
    for (Event& e : chain) {
        // The context gets a weak pointer because the worker stores these events itself; a shared
        // one would form a cycle that keeps the worker alive.
        e.context = Context(e.params, weak_from_this(), e.extra);
    }
    {
        std::lock_guard lock(stageMutex_);
        // Chain and first stage go in under one lock, so other stage calls do not see the new
        // chain without its first stage.
        chain_ = chain;
        if (!chain.empty()) {
            navigationPushLocked(chain.front());
            return;
        }
    }
    // Must stay outside the block above: FatalError clears the navigation, which takes the same
    // non-recursive mutex.
    FatalError(std::string(fatal::NoStartupChainCode), std::string(fatal::NoStartupChainMessage));
}

void ServiceWorker::RestartApp() {
    SW_TRACE("Restarting app...");
    // Before a first Startup has got as far as its chain there is nothing to restart, and the host
    // gets no event.
    if (chainStarted() == 0) {
        return;
    }
    clearNavigation();
    // Queued before Startup, so the restart event goes out ahead of the first stage of the new
    // run.
    QueueEvent(MakeEvent(command::RestartApp, "restart", "应用重启", "RestartApp"));
    Startup();
}

void ServiceWorker::Shutdown() {
    clearNavigation();
    QueueEvent(MakeEvent(command::Shutdown, "shutdown", "系统关闭", "Shutdown"));
}

void ServiceWorker::FatalError(const std::string& code, const std::string& message) {
    clearNavigation();
    // The code travels as the event's ID and the message as its Name. The stack is already empty
    // when the event is queued.
    QueueEvent(MakeEvent(command::FatalError, code, message, "FatalError"));
}

void ServiceWorker::WillSleep() {
    SW_TRACE("LIFECYCLE: App will enter sleep");
    slept_.store(true);
}

void ServiceWorker::WillWakeup() {
    // The flag is cleared only at the end, so a wake-up that returns early for want of a central
    // configuration or repositories leaves it set. A later WillWakeup then still restarts the
    // proxies, without another WillSleep.
    if (!slept_.load()) {
        SW_TRACE("not slept");
        return;
    }
    SW_TRACE("LIFECYCLE: App will wake up");
    std::shared_ptr<CentralLink> c = central();
    if (!c) {
        SW_TRACE("w.central is a null pointer");
        return;
    }
    if (!c->HasRepos()) {
        SW_TRACE("w.central.repos is a null pointer");
        return;
    }
    auto restart = Runtime::Get().parts().wakeupRestart;
    for (const std::string& id : c->RepoIds()) {
        std::shared_ptr<Proxy> p = c->RepoProxy(id);
        if (p && restart) {
            // One task per proxy, so a slow restart does not hold up the others or the host's
            // call.
            Go("sw-wakeup", [p, restart] { restart(*p); });
        }
    }
    slept_.store(false);
}

void ServiceWorker::setChain(std::vector<Event> chain) {
    std::lock_guard lock(stageMutex_);
    // Only the chain changes; the positions, the start flag and the open stages stay as they are.
    chain_ = std::move(chain);
}

int ServiceWorker::chainStarted() {
    std::lock_guard lock(stageMutex_);
    return chainStarted_;
}

void ServiceWorker::navigationPush(Event event) {
    std::lock_guard lock(stageMutex_);
    // Split in two because Startup pushes while it already holds the lock, which cannot be taken
    // twice by one thread.
    navigationPushLocked(std::move(event));
}

void ServiceWorker::clearNavigation() {
    // Takes the lock itself, so a caller must not hold it. The chains and their positions are
    // kept, and the host is told nothing here: the callers queue their own event.
    std::lock_guard lock(stageMutex_);
    navigation_.clear();
}

int ServiceWorker::NavigationGetDepth() {
    std::lock_guard lock(stageMutex_);
    return static_cast<int>(navigation_.size());
}

std::vector<std::string> ServiceWorker::navigationTags() {
    std::lock_guard lock(stageMutex_);
    std::vector<std::string> tags;
    for (const Event& e : navigation_) {
        tags.push_back(e.Tag);
    }
    return tags;
}

// Records.

std::shared_ptr<Registry> ServiceWorker::registry() const {
    std::shared_lock lock(recordsMutex_);
    return registry_;
}

void ServiceWorker::setRegistry(std::shared_ptr<Registry> registry) {
    std::lock_guard lock(recordsMutex_);
    // If this was the last reference, the old registry is destroyed here under the lock, so its
    // destructor must not call a record getter. The same holds for the other setters.
    registry_ = std::move(registry);
}

std::shared_ptr<SecureValues> ServiceWorker::secure() const {
    std::shared_lock lock(recordsMutex_);
    return secure_;
}

void ServiceWorker::setSecure(std::shared_ptr<SecureValues> secure) {
    std::lock_guard lock(recordsMutex_);
    secure_ = std::move(secure);
}

std::shared_ptr<CentralLink> ServiceWorker::central() const {
    std::shared_lock lock(recordsMutex_);
    return central_;
}

void ServiceWorker::setCentral(std::shared_ptr<CentralLink> central) {
    std::lock_guard lock(recordsMutex_);
    central_ = std::move(central);
}

std::shared_ptr<AuthToken> ServiceWorker::authtoken() const {
    std::shared_lock lock(recordsMutex_);
    return authtoken_;
}

void ServiceWorker::setAuthToken(std::shared_ptr<AuthToken> token) {
    std::lock_guard lock(recordsMutex_);
    authtoken_ = std::move(token);
}

std::shared_ptr<DeviceStore> ServiceWorker::device() const {
    std::shared_lock lock(recordsMutex_);
    return device_;
}

void ServiceWorker::setDevice(std::shared_ptr<DeviceStore> device) {
    std::lock_guard lock(recordsMutex_);
    device_ = std::move(device);
}

std::map<std::string, std::string> ServiceWorker::mappedFiles() {
    std::shared_lock lock(recordsMutex_);
    // A copy, so the caller can walk it without the lock and does not see files added later.
    return mappedfiles_;
}

void ServiceWorker::addMappedFile(const std::string& hash, const std::string& path) {
    std::lock_guard lock(recordsMutex_);
    // A hash added again takes the newer path.
    mappedfiles_[hash] = path;
}

// Session, secure and environment values.

std::string ServiceWorker::SessionGetString(const std::string& key) {
    std::lock_guard lock(sessionMutex_);
    auto it = session_.find(key);
    // An unknown key and a stored empty text look the same to the caller. The lookup avoids
    // operator[], which would add an entry for each key asked for.
    return it == session_.end() ? std::string() : it->second;
}

void ServiceWorker::SessionSetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(sessionMutex_);
    session_[key] = value;
}

std::string ServiceWorker::SecureGetString(const std::string& key) {
    // The local pointer keeps the store alive through the call even if setSecure replaces it
    // meanwhile.
    auto s = secure();
    return s ? s->GetKeyString(key, AES_CFB) : std::string();
}

void ServiceWorker::SecureSetString(const std::string& key, const std::string& value) {
    if (auto s = secure()) {
        s->SetKeyString(key, value, AES_CFB);
    }
}

// AES and SM4 values are separate sets: a key written with SecureSetString is not found here.
std::string ServiceWorker::SecureGetSm4(const std::string& key) {
    auto s = secure();
    return s ? s->GetKeyString(key, SM4) : std::string();
}

void ServiceWorker::SecureSetSm4(const std::string& key, const std::string& value) {
    if (auto s = secure()) {
        s->SetKeyString(key, value, SM4);
    }
}

std::string ServiceWorker::EnvGet(const std::string& key) {
    return environ_->GetEnv(key);
}

void ServiceWorker::EnvSet(const std::string& key, const std::string& value) {
    environ_->SetEnv(key, value);
}

// Clears the secure store only; session and environment values stay.
void ServiceWorker::ClearData() {
    if (auto s = secure()) {
        s->ClearData();
    }
}

// Local proxy and local token.

std::string ServiceWorker::ProxyGetAddress() {
    std::string url;
    // The worker's own proxy always gets an address: its start takes a free port or picks one.
    PollUntilDone([&] {
        url = proxy_->Url();
        return !url.empty();
    });
    return url;
}

std::string ServiceWorker::ProxyGetHost() {
    return "127.0.0.1";
}

int ServiceWorker::ProxyGetPort() {
    int port = 0;
    // Port 0 means that the proxy has none yet. The caller blocks until the task begun in create
    // has given it one.
    PollUntilDone([&] {
        port = proxy_->Port();
        return port != 0;
    });
    return port;
}

std::string ServiceWorker::GetAuthToken() {
    // Comes from the process-wide local tokens, not from the record that authtoken() returns.
    return Runtime::Get().localTokens()->Current();
}

std::string ServiceWorker::GetMappedUrl(const std::string& path) {
    std::shared_ptr<CentralLink> c = central();
    std::shared_ptr<Proxy> p = c ? c->RepoProxy(c->DefaultRepoId()) : nullptr;
    if (!p) {
        // Without a central configuration there is no default repository to map onto.
        SW_ERROR("GetMappedUrl: no default repository proxy for " + path);
        return {};
    }
    auto alive = Runtime::Get().parts().isServerAlive;
    bool first = true;
    const bool serving = PollUntil(
        [&] {
            // Every look after a wait says so.
            if (!first) {
                SW_TRACE("waiting for Server");
            }
            first = false;
            // Each look decides anew: any switch other than "true", or no isServerAlive step,
            // counts as serving at once; otherwise the probe decides. A switch changed during the
            // wait thus ends it.
            return Runtime::Get().portSwitch() != "true" || !alive || alive(*p);
        },
        kPollWait);
    if (!serving) {
        SW_ERROR("GetMappedUrl: the default repository's proxy does not answer; mapping " + path + " anyway");
    }
    return ResolveReference("http://" + p->Url() + "/", path);
}

// Other services.

bool ServiceWorker::IsDebugBuild() {
    return isDebugBuild();
}

void ServiceWorker::Reload() {
    // The navigation stack is left alone, unlike in RestartApp.
    QueueEvent(MakeEvent(command::Reload, "reload", "重新加载", ""));
}

bool ServiceWorker::ClearCache() {
    std::string cacheDir = Runtime::Get().cacheDir();
    if (!IsUsableDir(cacheDir)) {
        // An unset cache folder is stored as "/": never delete below the root.
        SW_ERROR("clearing cache failed:", Errorf("cache folder %q is unset", cacheDir));
        return false;
    }
    std::error_code ec;
    // Only "repos" goes, other cache contents stay. A folder that does not exist is no error for
    // remove_all, so clearing twice succeeds.
    std::filesystem::remove_all(std::filesystem::path(cacheDir) / "repos", ec);
    if (ec) {
        SW_ERROR("clearing cache failed:", ec.message());
        return false;
    }
    // Emptied only after the delete has worked; a failed clearing leaves the stored value
    // unchanged.
    SecureSetString("x-norbitAppVersion", "");
    return true;
}

int ServiceWorker::RefreshRepo(const std::string& repoId) {
    std::shared_ptr<CentralLink> c = central();
    std::string id = repoId;
    // An empty id stands for the default repository.
    if (id.empty() && c) {
        id = c->DefaultRepoId();
    }
    if (!c || !c->RepoProxy(id)) {
        SW_ERROR("RefreshRepo: No such repo found: " + id);
        return 1;
    }
    SW_TRACE("RefreshRepo: Refreshing repo " + id + "...");
    // The result 0 means that the pass was started, not that it succeeded. The task holds the
    // central configuration, which therefore outlives a replacement by setCentral.
    Go("sw-refresh-repo", [c, id] { c->Prefetch(id, true); });
    return 0;
}

int ServiceWorker::RefreshCentral() {
    SW_TRACE("RefreshCentral: Refreshing central...");
    if (auto pass = Runtime::Get().parts().refreshCentralPass) {
        std::shared_ptr<ServiceWorker> self = shared_from_this();
        Go("sw-refresh-central", [self, pass] { pass(*self); });
    }
    return 0;
}

std::string ServiceWorker::GetCentralString(const std::string& key) {
    std::shared_ptr<CentralLink> c = central();
    return c ? c->GetCentralString(key) : std::string();
}

std::string ServiceWorker::GetDNS(const std::string& host) {
    auto found = Runtime::Get().resolver()->Lookup(host);
    if (!found.ok()) {
        SW_TRACE(found.err);
        return {};
    }
    std::string out;
    for (const std::string& addr : found.value) {
        // The comma goes before each address but the first: "a" and "b" give "a,b", and a single
        // address has none.
        if (!out.empty()) {
            out += ',';
        }
        out += addr;
    }
    return out;
}

Bytes ServiceWorker::GetUserGroup() {
    auto list = Runtime::Get().parts().userGroupList;
    return list ? list(*this) : Bytes();
}

int ServiceWorker::RegistryCustomEncryption(std::shared_ptr<CustomEncryptioner> encryptor, int type) {
    if (!encryptor) {
        SW_ERROR("CustomEncryptioner is nil registry fail.");
        return 0;
    }
    // Only the repositories there now get it; ones a later refresh adds do not.
    std::shared_ptr<CentralLink> c = central();
    if (c) {
        for (const std::string& id : c->RepoIds()) {
            if (std::shared_ptr<Proxy> p = c->RepoProxy(id)) {
                // The three fields change under the proxy's lock, so a reader that takes it does
                // not see the status on without its encryptor. All proxies share the one object.
                // The final result is 1 even when there was no repository to set.
                std::unique_lock lock(p->mutex());
                p->customEncryptionStatus = true;
                p->customEncryption = encryptor;
                p->customEncryptionType = type;
            }
        }
    }
    return 1;
}

int ServiceWorker::CancelCustomEncryption() {
    std::shared_ptr<CentralLink> c = central();
    if (c) {
        for (const std::string& id : c->RepoIds()) {
            if (std::shared_ptr<Proxy> p = c->RepoProxy(id)) {
                std::unique_lock lock(p->mutex());
                // Status and encryptor go together under the same lock; the type keeps its last
                // value.
                p->customEncryptionStatus = false;
                p->customEncryption.reset();
            }
        }
    }
    return 1;
}

Bytes ServiceWorker::assetsOpen(const std::string& name) {
    std::string bundle = environ_->GetEnv("BundleDir");
    // With BundleDir "/app", the name "x.json" opens "/app/assets/x.json"; without one, the name
    // is taken from the current folder.
    std::filesystem::path file =
        bundle.empty() ? std::filesystem::path(name) : std::filesystem::path(bundle) / "assets" / name;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        SW_ERROR("can not find file in assets:", Errorf("open %s: %s", file.string(), std::strerror(errno)));
        return {};
    }
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(), only a read error does; what was read until
    // then is dropped rather than returned as a whole file.
    if (in.bad()) {
        SW_ERROR("can not read from file:", Errorf("read %s: %s", file.string(), std::strerror(errno)));
        return {};
    }
    return data;
}

} // namespace worker
