// A local proxy record: the loopback address it reserves, its kind, and the host's custom
// encryption installed on it. The service worker owns one without a target; every repository owns
// one with its base URL as target. Serving a repository is added by the proxy server.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/host/HostInterfaces.h"

namespace worker {

class ServiceWorker;
class ProxyRouter;
class ProxyServer;

// What a repository hands to its proxy at every apply of its index: the rule lists deciding
// caching and asset-folder use, the resource cipher and the error-page paths.
struct ProxyRules {
    std::vector<std::string> cacheIncludes;
    std::vector<std::string> cacheExcludes;
    std::vector<std::string> repoIncludes;
    std::vector<std::string> repoExcludes;
    std::string alg;
    Bytes key;
    std::string webErrPath;
    std::string vellErrPath;
};

inline constexpr int ProxyTypeTransactional = 1;
inline constexpr int ProxyTypeResource = 2;

class Proxy {
public:
    Proxy(std::string repoid, std::string target, std::weak_ptr<ServiceWorker> sw);

    // Reserves a loopback address; a repository proxy then serves through startResourceServer.
    // A second call only logs.
    void Start();

    // The embedded read-write lock, offered to the host; it guards the address, the custom
    // encryption fields and the working keys below.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void RLock() { mutex_.lock_shared(); }
    void RUnlock() { mutex_.unlock_shared(); }
    std::shared_mutex& mutex() { return mutex_; }

    // Fields, read and written under the lock.
    std::weak_ptr<ServiceWorker> sw;
    std::shared_ptr<CustomEncryptioner> customEncryption;
    bool customEncryptionStatus = false;
    int proxyType = ProxyTypeTransactional;
    int customEncryptionType = 0;
    int port = 0;
    std::string url;
    std::string repoid;
    std::string target;
    // Per mapped-host prefix: the working key, and that key wrapped under the server's public key
    // (standard Base64). Made at start, or at a host's first request (worker/transport).
    std::map<std::string, Bytes> commKeys;
    std::map<std::string, std::string> commKeysEncrypted;
    // The algorithm and public key each working key was made for: a refresh that gives a host
    // another public key makes its next request make a new key.
    std::map<std::string, std::string> commKeysSource;

    // Replaces the handed-over values as a whole under the lock, so each apply of an index sets
    // the lists anew instead of adding to the previous ones.
    void setRules(ProxyRules next);
    ProxyRules rules();
    void setRepo(const std::string& id, const std::string& targetUrl);

    // The address and port under the read lock.
    std::string Url();
    int Port();
    // Moves the published address to a port the server actually bound.
    void setPort(int next);

    // The router of a started repository proxy (null before) and its loopback server (null while
    // the port service is off); both under the lock.
    std::shared_ptr<ProxyRouter> Router();
    std::shared_ptr<ProxyServer> Server();
    void setServing(std::shared_ptr<ProxyRouter> router, std::shared_ptr<ProxyServer> server);
    // The router as soon as the start has built it, looked for at once and then every 10 ms;
    // null when it is still missing after kServeWait.
    std::shared_ptr<ProxyRouter> waitRouter();

private:
    std::shared_mutex mutex_;
    ProxyRules rules_;
    std::shared_ptr<ProxyRouter> router_;
    std::shared_ptr<ProxyServer> server_;
};

// How long a request waits for what its proxy needs (the central record, the router) before it
// is answered as a failure.
inline constexpr std::chrono::seconds kServeWait{30};

// Tests cond at once and then every 10 ms of the runtime clock, holding no lock, until it holds
// (true) or bound has passed (false).
bool pollFor(const std::function<bool()>& cond, std::chrono::nanoseconds bound);

// Exported: a proxy of type 2 when targeturl is non-empty, else type 1.
std::shared_ptr<Proxy> NewProxy(const std::string& repoid, const std::string& targeturl,
                                const std::shared_ptr<ServiceWorker>& sw);

// A port for a loopback server: the one the system assigns to a listener on 127.0.0.1:0, or a
// pseudo-random one from 10000 to 59999 when listening fails.
int GetFreePort();

} // namespace worker
