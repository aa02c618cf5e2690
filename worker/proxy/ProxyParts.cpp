#include "worker/proxy/ProxyParts.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "worker/api/ResourceApi.h"
#include "worker/assets/AssetServer.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/http/Request.h"
#include "worker/jsapi/ScriptApi.h"
#include "worker/log/Log.h"
#include "worker/proxy/MappedHosts.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/repo/Repo.h"
#include "worker/retry/Client.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/sw/WorkerParts.h"
#include "worker/token/AuthToken.h"
#include "worker/token/TokenHandler.h"
#include "worker/transport/WorkingKeys.h"

namespace worker {

namespace {

std::mutex& serversMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::weak_ptr<ProxyServer>>& servers() {
    static std::vector<std::weak_ptr<ProxyServer>> list;
    return list;
}
std::shared_ptr<ProxyServer> newServer(std::shared_ptr<ProxyRouter> router) {
    auto server = std::make_shared<ProxyServer>(std::move(router));
    std::lock_guard lock(serversMutex());
    std::erase_if(servers(), [](const auto& w) { return w.expired(); });
    servers().push_back(server);
    return server;
}

// The repository record as the resource handler reads it.
class RepoView : public ResourceRepo {
public:
    explicit RepoView(std::shared_ptr<Repo> repo) : repo_(std::move(repo)) {}
    std::string cacheName(const std::string& path, bool remote) override {
        return repo_->getRepoFilename(path, remote);
    }
    std::int64_t descriptorSize(const std::string& path) override { return repo_->resourceData().Get(path).Size; }
    bool preview() override { return repo_->preview(); }
    bool changed(const std::string& path) override { return repo_->changelist().contains(path); }
    void clearChanged(const std::string& path) override { repo_->changelist().remove(path); }

private:
    std::shared_ptr<Repo> repo_;
};

std::shared_ptr<Central> centralOf(const std::shared_ptr<ServiceWorker>& sw) {
    return sw ? std::dynamic_pointer_cast<Central>(sw->central()) : nullptr;
}

Result<HttpResponse> netFetch(const HttpRequest& request) {
    auto req = request.body.empty() ? retry::NewRequest(request.method, request.url)
                                    : retry::NewRequest(request.method, request.url, request.body);
    if (!req.ok()) {
        return {{}, req.err};
    }
    for (const auto& [k, v] : request.headers) {
        req.value.http.headers.emplace_back(k, v);
    }
    return Clients::Get().netClient.Do(std::move(req.value));
}

ResourceHandler handlerFor(Proxy& proxy) {
    std::weak_ptr<ServiceWorker> weak = proxy.sw;
    Proxy* p = &proxy;
    auto settings = [weak, p] {
        ResourceSettings s;
        s.rules = p->rules();
        {
            std::shared_lock lock(p->mutex());
            s.repoid = p->repoid;
            s.targetUrl = p->target;
        }
        if (auto sw = weak.lock()) {
            auto env = sw->environ();
            std::string cacheDir = env ? env->GetEnv("CacheDir") : std::string();
            s.cacheFolder = cacheDir.empty() ? std::string() : cacheDir + "repos/" + s.repoid;
            s.bundleDir = env ? env->GetEnv("BundleDir") : std::string();
            s.portService = env && env->GetEnv("usePortService") == "true";
            if (auto token = sw->authtoken()) {
                s.sessionToken = token->Text();
            }
            if (auto central = centralOf(sw)) {
                CentralTables t = central->tables();
                s.trustedHosts = t.hostsTrusted;
                s.allowedHosts = t.hostsAllowed;
                s.launchModel = central->getString({"launch_model"});
            }
        }
        return s;
    };
    auto repo = [weak, p]() -> std::shared_ptr<ResourceRepo> {
        std::string id;
        {
            std::shared_lock lock(p->mutex());
            id = p->repoid;
        }
        auto central = centralOf(weak.lock());
        auto r = central ? std::dynamic_pointer_cast<Repo>(central->repo(id)) : nullptr;
        return r ? std::make_shared<RepoView>(r) : nullptr;
    };
    ResourceSteps steps;
    steps.mappedHosts = mappedHostsStep(proxy);
    return ResourceHandler(settings, repo, netFetch, steps);
}

void startResourceServer(Proxy& proxy) {
    initGenKey(proxy);
    auto handler = handlerFor(proxy);
    auto router = buildProxyRouter(std::move(handler));
    std::string cacheDir;
    bool portService = false;
    if (auto sw = proxy.sw.lock(); sw && sw->environ()) {
        cacheDir = sw->environ()->GetEnv("CacheDir");
        portService = sw->environ()->GetEnv("usePortService") == "true";
    }
    if (!cacheDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(cacheDir + "repos/" + proxy.repoid, ec);
    }
    SW_TRACE("Starting resource proxy at " + proxy.Url() + " for target " + proxy.target);
    if (!portService) {
        proxy.setServing(router, nullptr);
        SW_TRACE("PROXY: Resource proxy port closed.");
        return;
    }
    auto server = newServer(router);
    proxy.setServing(router, server);
    if (!server->listenAndServe(proxy.Port(), GetFreePort, [&proxy](int port) { proxy.setPort(port); })) {
        SW_ERROR("PROXY: Error: no port could be bound for " + proxy.target);
    }
}

bool isServerAlive(Proxy& proxy) {
    return probeServer(proxy.Url());
}

void wakeupRestart(Proxy& proxy) {
    auto router = proxy.Router();
    if (!router || isServerAlive(proxy)) {
        return;
    }
    auto server = newServer(router);
    proxy.setServing(router, server);
    // The old address first; a port that cannot be bound any more moves on.
    if (!server->listenAndServe(proxy.Port(), GetFreePort, [&proxy](int port) {
            proxy.setPort(port);
            SW_TRACE("Restarting resource proxy at " + proxy.Url());
        })) {
        SW_ERROR("PROXY: Error: no port could be bound on restart");
    }
}

} // namespace

std::shared_ptr<ProxyRouter> buildProxyRouter(ResourceHandler handler) {
    auto router = std::make_shared<ProxyRouter>();
    router->handle("/Norbit/getServerStatus", [](httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("alive", "text/plain; charset=utf-8");
    });
    // The script API checks the local token itself; the assets are served behind the token check.
    router->handle("/__jsapi/", jsapi);
    router->handle("/__jsassets/", tokenHandler(assetServer()));
    router->handle("/", [h = std::move(handler)](httplib::Request& req, httplib::Response& res) { h(req, res); });
    return router;
}

void stopProxyServers() {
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
    setLocalServe([](const std::shared_ptr<Proxy>& proxy, const HttpRequest& req) -> Result<HttpResponse> {
        auto router = proxy ? proxy->Router() : nullptr;
        if (!router) {
            return {{}, Error::New("local proxy has no router")};
        }
        return serveInProcess(*router, req);
    });
}

} // namespace worker
