/*
 * Builds what a repository proxy serves with and runs its loopback server. addProxyParts installs
 * the entry points; startResourceServer prepares cache folder, error pages and working keys, then
 * builds handler and router and publishes them through setServing. With the port service on it
 * goes on to listen, holding its thread until the server is stopped. Requests served in process
 * wait for the same router and need no socket. Started servers are also listed weakly in a
 * registry, through which stopProxyServers reaches them.
 */
#include "worker/proxy/ProxyParts.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/Immortal.h"
#include "worker/api/ResourceApi.h"
#include "worker/assets/AssetServer.h"
#include "worker/base/UrlRef.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/http/Request.h"
#include "worker/jsapi/ScriptApi.h"
#include "worker/log/Log.h"
#include "worker/proxy/MappedHosts.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/proxy/ProxySteps.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoOwner.h"
#include "worker/retry/Client.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/sw/WorkerParts.h"
#include "worker/token/AuthToken.h"
#include "worker/token/TokenHandler.h"
#include "worker/transport/WorkingKeys.h"

namespace worker {

namespace {

// The servers started, so they can be stopped together. Proxy tasks run on detached threads for the
// life of the process and may start a server while static destructors run at exit, so the registry is
// never destroyed.
struct ServerRegistry {
    std::mutex mutex;
    // Weak entries, so the registry does not keep a replaced server alive; guarded by mutex.
    std::vector<std::weak_ptr<ProxyServer>> list;
};
ServerRegistry& registry() {
    static platform::Immortal<ServerRegistry> servers;
    return servers.get();
}
std::mutex& serversMutex() {
    return registry().mutex;
}
std::vector<std::weak_ptr<ProxyServer>>& servers() {
    return registry().list;
}
// The server's bounds; the body limit may be set by the host as the environment value
// "proxyBodyLimit" (bytes in decimal), anything else there leaves the default.
ProxyServerLimits limitsOf(const std::shared_ptr<ServiceWorker>& sw) {
    ProxyServerLimits limits;
    std::string text = sw && sw->environ() ? sw->environ()->GetEnv("proxyBodyLimit") : std::string();
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull below
    // cannot overflow and throw. An empty value counts as unset and gives no warning.
    if (!text.empty() && text.size() <= 19 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        limits.bodyBytes = std::stoull(text);
    } else if (!text.empty()) {
        SW_WARNING("PROXY: proxyBodyLimit is not a byte count, the default stays:", text);
    }
    return limits;
}

std::shared_ptr<ProxyServer> newServer(std::shared_ptr<ProxyRouter> router, const std::shared_ptr<ServiceWorker>& sw) {
    // Made before the registry lock is taken, so reading the environment does not hold up other
    // starts or a stop.
    auto server = std::make_shared<ProxyServer>(std::move(router), limitsOf(sw));
    std::lock_guard lock(serversMutex());
    // Entries of destroyed servers go whenever a new one is added, so repeated restarts do not let
    // the list grow.
    std::erase_if(servers(), [](const auto& w) { return w.expired(); });
    servers().push_back(server);
    return server;
}

// The repository record as the resource handler reads it.
class RepoView : public ResourceRepo {
public:
    // The view shares ownership, so the repository record lives at least as long as a request that
    // uses the view.
    explicit RepoView(std::shared_ptr<Repo> repo) : repo_(std::move(repo)) {}
    std::string cacheName(const std::string& path, bool remote) override {
        return repo_->getRepoFilename(path, remote);
    }
    std::optional<resourceDes> descriptor(const std::string& path) override {
        auto [des, found] = repo_->resourceData().Search(path);
        return found ? std::optional<resourceDes>(des) : std::nullopt;
    }
    std::string assetPath(const std::string& name) override {
        std::shared_ptr<RepoOwner> owner = repo_->owner();
        // Without an owner the name is returned unchanged.
        return owner ? owner->assetPath(name) : name;
    }
    bool preview() override { return repo_->preview(); }
    bool changed(const std::string& path) override { return repo_->changelist().contains(path); }
    void clearChanged(const std::string& path) override { repo_->changelist().remove(path); }

private:
    std::shared_ptr<Repo> repo_;
};

// Null when the worker is gone, holds no central record yet, or holds one of another type.
std::shared_ptr<Central> centralOf(const std::shared_ptr<ServiceWorker>& sw) {
    return sw ? std::dynamic_pointer_cast<Central>(sw->central()) : nullptr;
}

// The central configuration record, waiting for it as a repository's names do: the proxy of a
// repository may start before the worker holds the record that created it.
std::shared_ptr<Central> waitCentral(const std::weak_ptr<ServiceWorker>& weak) {
    std::shared_ptr<Central> central;
    pollFor(
        [&] {
            // The worker is locked anew for each try, so waiting does not keep it alive; once it
            // is gone the wait ends early and the result is null.
            auto sw = weak.lock();
            central = centralOf(sw);
            return central != nullptr || !sw;
        },
        kServeWait);
    return central;
}

std::shared_ptr<Repo> repoOf(const std::weak_ptr<ServiceWorker>& weak, Proxy& proxy) {
    std::string id;
    {
        // The id is copied and the lock released before the wait below, which can last kServeWait
        // and would otherwise block every writer of the proxy.
        std::shared_lock lock(proxy.mutex());
        id = proxy.repoid;
    }
    auto central = waitCentral(weak);
    return central ? std::dynamic_pointer_cast<Repo>(central->repo(id)) : nullptr;
}

std::string cacheFolderOf(const std::shared_ptr<ServiceWorker>& sw, const std::string& repoid) {
    std::string cacheDir = sw && sw->environ() ? sw->environ()->GetEnv("CacheDir") : std::string();
    // No separator is put after CacheDir, so it must end in "/": "/data/" and "r1" give
    // "/data/repos/r1". An unset CacheDir gives an empty string, which callers take as having no
    // cache folder.
    return cacheDir.empty() ? std::string() : cacheDir + "repos/" + repoid;
}

bool portServiceOn(const std::shared_ptr<ServiceWorker>& sw) {
    return sw && sw->environ() && sw->environ()->GetEnv("usePortService") == "true";
}

Result<HttpResponse> netFetch(const HttpRequest& request) {
    auto req = request.body.empty() ? retry::NewRequest(request.method, request.url)
                                    : retry::NewRequest(request.method, request.url, request.body);
    if (!req.ok()) {
        // A request that cannot be built returns its error here, before anything is sent.
        return {{}, req.err};
    }
    for (const auto& [k, v] : request.headers) {
        req.value.http.headers.emplace_back(k, v);
    }
    return Clients::Get().netClient.Do(std::move(req.value));
}

// The steps hold the worker weakly and the proxy by plain pointer, so the proxy must outlive the
// handler. A shared pointer would form a cycle, since the proxy owns the router and the router
// owns this handler.
ResourceHandler handlerFor(Proxy& proxy) {
    std::weak_ptr<ServiceWorker> weak = proxy.sw;
    Proxy* p = &proxy;
    auto settings = [weak, p] {
        ResourceSettings s;
        // rules() locks the mutex itself, so it is called before the block below; a thread must
        // not lock a shared_mutex it already holds.
        s.rules = p->rules();
        {
            std::shared_lock lock(p->mutex());
            s.repoid = p->repoid;
            s.targetUrl = p->target;
        }
        if (auto sw = weak.lock()) {
            // The environment is taken once for the request's three settings from it.
            if (auto env = sw->environ()) {
                const std::string cacheDir = env->GetEnv("CacheDir");
                s.cacheFolder = cacheDir.empty() ? std::string() : cacheDir + "repos/" + s.repoid;
                s.bundleDir = env->GetEnv("BundleDir");
                s.portService = env->GetEnv("usePortService") == "true";
            }
            if (auto token = sw->authtoken()) {
                s.sessionToken = token->Text();
            }
            // Taken without waiting: while there is no central record both host lists stay empty.
            if (auto central = centralOf(sw)) {
                // The shared pointer keeps this set of tables alive while both lists are copied,
                // so they come from the same state of the configuration.
                std::shared_ptr<const CentralTables> t = central->sharedTables();
                s.trustedHosts = t->hostsTrusted;
                s.allowedHosts = t->hostsAllowed;
            }
        }
        return s;
    };
    auto repo = [weak, p]() -> std::shared_ptr<ResourceRepo> {
        // This may wait up to kServeWait for the central record; null tells the handler that there
        // is no repository.
        auto r = repoOf(weak, *p);
        return r ? std::make_shared<RepoView>(r) : nullptr;
    };
    ResourceSteps steps;
    steps.redirects = [weak](httplib::Request& req, httplib::Response& res) {
        auto central = centralOf(weak.lock());
        // False without a central record, so the request counts as not redirected.
        return central && processRedirectHosts(central->sharedTables()->hostsRedirect, req, res);
    };
    steps.mappedFiles = [weak](httplib::Request& req, httplib::Response& res) {
        auto sw = weak.lock();
        return sw && processMappedFiles(sw->mappedFiles(), req, res);
    };
    steps.mappedHosts = mappedHostsStep(proxy);
    steps.point = sendPoint;
    return ResourceHandler(settings, repo, netFetch, std::move(steps));
}

void startResourceServer(Proxy& proxy) {
    auto sw = proxy.sw.lock();
    std::string repoid, target;
    {
        // Copied out so that no lock is held during the file work and the long listening below;
        // setPort, called while listening, needs the write lock.
        std::shared_lock lock(proxy.mutex());
        repoid = proxy.repoid;
        target = proxy.target;
    }
    std::string targetPath;
    // Returning here leaves the router null, so an in-process request waits out kServeWait and
    // then gets an error.
    if (!UrlPath(target, targetPath)) {
        // The proxy keeps its address but never serves.
        SW_ERROR("ERROR: Failed to parse target url:" + target);
        return;
    }
    const std::string cacheFolder = cacheFolderOf(sw, repoid);
    if (!cacheFolder.empty()) {
        std::error_code ec;
        // The error code overload does not throw; if the folder cannot be made, the start goes on
        // regardless.
        std::filesystem::create_directories(cacheFolder, ec);
    }
    ErrorPageSource pages;
    pages.repoid = repoid;
    pages.cacheFolder = cacheFolder;
    std::weak_ptr<ServiceWorker> weak = proxy.sw;
    pages.cacheName = [weak, &proxy](const std::string& path) {
        auto repo = repoOf(weak, proxy);
        return repo ? repo->getRepoFilename(path, false) : std::string();
    };
    pages.asset = [weak](const std::string& name) {
        auto owner = weak.lock();
        return owner ? owner->assetsOpen(name) : Bytes();
    };
    // Error pages and keys are prepared before setServing, because from then on waitRouter hands
    // the router to waiting requests.
    loadErrorPages(proxy.rules(), pages);
    initGenKey(proxy);

    auto handler = handlerFor(proxy);
    auto router = buildProxyRouter(std::move(handler));
    SW_TRACE("Starting resource proxy at " + proxy.Url() + " for target " + target);
    if (!portServiceOn(sw)) {
        // The router is published even without a port, so in-process requests are still served;
        // the null server shows that nothing listens.
        proxy.setServing(router, nullptr);
        SW_TRACE("PROXY: Resource proxy port closed.");
        return;
    }
    // Must come before listening: the server derives its connection bound from the descriptor
    // limit in force when it starts serving.
    RaiseDescriptorLimit();
    auto server = newServer(router, sw);
    // Published before listenAndServe, which returns only after a stop or a failed bind; later,
    // waiting requests would not find the router and a restart would not find the server.
    proxy.setServing(router, server);
    // Called before each bind attempt after the first. If 40000 is taken, the address already
    // reads 40001 when that port is tried, so a page that reaches the new port finds the address
    // up to date.
    auto moved = [&proxy, target](int port) {
        proxy.setPort(port);
        SW_TRACE("Restarting resource proxy at " + proxy.Url() + " for target " + target);
    };
    // False means that no port could be bound; an ordinary stop returns true and logs no error.
    if (!server->listenAndServe(proxy.Port(), ProxyServer::kListenTries, GetFreePort, moved)) {
        SW_ERROR("PROXY: Error: no port could be bound for " + target);
    }
}

bool isServerAlive(Proxy& proxy) {
    return probeServer(proxy.Url());
}

void wakeupRestart(Proxy& proxy) {
    auto router = proxy.Router();
    // Without the port service nothing listens, and a proxy that never built its router has
    // nothing to serve.
    if (!router || !portServiceOn(proxy.sw.lock()) || isServerAlive(proxy)) {
        return;
    }
    // The old server no longer answers; it gives up its address so the new one can take it.
    if (auto old = proxy.Server()) {
        old->stop();
    }
    // The router is reused with its handler, so error pages and keys are not prepared again.
    auto server = newServer(router, proxy.sw.lock());
    proxy.setServing(router, server);
    // The old address first; one that cannot be bound any more gives way to a fresh port.
    auto moved = [&proxy](int port) {
        proxy.setPort(port);
        SW_TRACE("Restarting resource proxy at " + proxy.Url());
    };
    // One try on the old port, then one on a port from GetFreePort. As at the first start, the
    // calling thread is held until the new server stops.
    if (!server->listenAndServe(proxy.Port(), 1, GetFreePort, moved)) {
        SW_ERROR("PROXY: Error: no port could be bound on restart");
    }
}

} // namespace

std::shared_ptr<ProxyRouter> buildProxyRouter(ResourceHandler handler) {
    auto router = std::make_shared<ProxyRouter>();
    // The path and the body "alive" must stay as probeServer expects them, otherwise a running
    // server looks dead and wakeupRestart replaces it.
    router->handle("/Norbit/getServerStatus", [](httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("alive", "text/plain; charset=utf-8");
    });
    // The script API checks the local token itself; the assets are served behind the token check.
    router->handle("/__jsapi/", jsapi);
    router->handle("/__jsassets/", tokenHandler(assetServer()));
    // "/" matches every rooted path but is the shortest pattern, so it receives what the three
    // routes above do not take.
    router->handle("/", [h = std::move(handler)](httplib::Request& req, httplib::Response& res) { h(req, res); });
    return router;
}

void stopProxyServers() {
    // Strong references are gathered under the lock and stopped after it is released: stop waits
    // for threads to end, and a handler or a new start must not be blocked on the registry
    // meanwhile.
    std::vector<std::shared_ptr<ProxyServer>> live;
    {
        std::lock_guard lock(serversMutex());
        for (const auto& w : servers()) {
            if (auto s = w.lock()) {
                live.push_back(s);
            }
        }
        servers().clear();
    }
    for (const auto& s : live) {
        s->stop();
    }
}

void addProxyParts(WorkerParts& parts) {
    parts.startResourceServer = startResourceServer;
    parts.isServerAlive = isServerAlive;
    parts.wakeupRestart = wakeupRestart;
    // A null proxy fails at once; otherwise the call waits for a start still under way on another
    // thread. The local shared pointer keeps the router alive until the answer is complete.
    setLocalServe([](const std::shared_ptr<Proxy>& proxy, const HttpRequest& req) -> Result<HttpResponse> {
        auto router = proxy ? proxy->waitRouter() : nullptr;
        if (!router) {
            return {{}, Error::New("local proxy has no router")};
        }
        return serveInProcess(*router, req);
    });
}

} // namespace worker
