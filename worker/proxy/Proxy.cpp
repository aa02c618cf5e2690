/*
 * Keeps one proxy's address, rules, router and server behind a shared mutex: getters copy values
 * out under the read lock and setters replace them under the write lock. Start reserves a port,
 * publishes the address and, for a repository proxy, runs the installed serving function. That
 * function hands router and server back through setServing, which waitRouter polls for.
 */
#include "worker/proxy/Proxy.h"

#include <mutex>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "worker/log/Log.h"
#include "worker/proxy/ProxyRouter.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/WorkerParts.h"

namespace worker {

// Members are initialised in declaration order, so proxyType tests targetUrl before target moves
// it away.
Proxy::Proxy(std::string id, std::string targetUrl, std::weak_ptr<ServiceWorker> owner)
    : sw(std::move(owner)), proxyType(targetUrl.empty() ? ProxyTypeTransactional : ProxyTypeResource),
      repoid(std::move(id)), target(std::move(targetUrl)) {}

std::shared_ptr<Proxy> NewProxy(const std::string& repoid, const std::string& targeturl,
                                const std::shared_ptr<ServiceWorker>& sw) {
    return std::make_shared<Proxy>(repoid, targeturl, sw);
}

std::string Proxy::Url() {
    std::shared_lock lock(mutex_);
    return url;
}

int Proxy::Port() {
    std::shared_lock lock(mutex_);
    return port;
}

void Proxy::setPort(int next) {
    std::unique_lock lock(mutex_);
    port = next;
    url = "127.0.0.1:" + std::to_string(next);
}

std::shared_ptr<ProxyRouter> Proxy::Router() {
    std::shared_lock lock(mutex_);
    return router_;
}

std::shared_ptr<ProxyServer> Proxy::Server() {
    std::shared_lock lock(mutex_);
    return server_;
}

void Proxy::setServing(std::shared_ptr<ProxyRouter> router, std::shared_ptr<ProxyServer> server) {
    std::unique_lock lock(mutex_);
    router_ = std::move(router);
    server_ = std::move(server);
}

std::shared_ptr<ProxyRouter> Proxy::waitRouter() {
    std::shared_ptr<ProxyRouter> router;
    // Router() takes and releases the read lock on each try, so setServing can get in between
    // tries.
    pollFor([&] { return (router = Router()) != nullptr; }, kServeWait);
    return router;
}

bool pollFor(const std::function<bool()>& cond, std::chrono::nanoseconds bound) {
    if (cond()) {
        return true;
    }
    std::shared_ptr<Clock> clock = Runtime::Get().clock();
    const Clock::TimePoint deadline = clock->Now() + bound;
    // The condition is tested after every sleep, even one that ends past the deadline; a zero
    // bound leaves just the first test.
    while (clock->Now() < deadline) {
        clock->Sleep(std::chrono::milliseconds(10));
        if (cond()) {
            return true;
        }
    }
    return false;
}

void Proxy::setRules(ProxyRules next) {
    std::unique_lock lock(mutex_);
    rules_ = std::move(next);
}

ProxyRules Proxy::rules() {
    std::shared_lock lock(mutex_);
    return rules_;
}

void Proxy::setRepo(const std::string& id, const std::string& targetUrl) {
    std::unique_lock lock(mutex_);
    repoid = id;
    target = targetUrl;
}

void Proxy::Start() {
    int type;
    {
        std::unique_lock lock(mutex_);
        // A non-empty url marks a started proxy. Test and reservation share one write lock, so two
        // concurrent calls cannot both start it.
        if (!url.empty()) {
            lock.unlock();
            SW_TRACE("PROXY: Already started.");
            return;
        }
        port = GetFreePort();
        url = "127.0.0.1:" + std::to_string(port);
        type = proxyType;
    }
    if (type != ProxyTypeResource) {
        return;
    }
    auto serve = Runtime::Get().parts().startResourceServer;
    if (serve) {
        // Called with the lock released, because the serving function locks this mutex itself.
        // With the port service on it blocks until the server stops, and Start returns only then.
        serve(*this);
    }
}

// The port is found, not held: its socket is closed before the return, so a later bind can still
// find it taken and must be ready to move on.
int GetFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof(addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            ::close(fd);
            return ntohs(addr.sin_port);
        }
        ::close(fd);
    }
    auto seed = static_cast<std::uint64_t>(Now().time_since_epoch().count());
    std::mt19937_64 gen(seed);
    return static_cast<int>(gen() % 50000) + 10000;
}

} // namespace worker
