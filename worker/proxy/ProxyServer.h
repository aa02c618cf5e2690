// The loopback HTTP server of a repository's local proxy: one cpp-httplib server on 127.0.0.1 that
// hands every request to the proxy's router. A taken port moves to the next one, bounded, then to
// a fresh free port.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

#include "worker/proxy/ProxyRouter.h"

namespace worker {

class ProxyServer {
public:
    // Worker threads of the server: handlers may block on remote fetches, so a pool well above the
    // core count keeps the status probe and cached answers flowing.
    static constexpr size_t kThreads = 64;
    static constexpr int kListenTries = 100;

    explicit ProxyServer(std::shared_ptr<ProxyRouter> router);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Binds 127.0.0.1:port; after each failure the next port, tries ports in all (never past
    // 65535), then one port from freePort. moved is told every port tried after the first, before
    // it is tried. Blocks while serving; false when nothing could be bound.
    bool listenAndServe(int port, int tries, const std::function<int()>& freePort,
                        const std::function<void(int)>& moved);
    // Binds as listenAndServe with kListenTries and serves on a thread of its own; returns the port
    // bound, 0 on failure.
    int start(int port, const std::function<int()>& freePort);
    void stop();

    std::shared_ptr<ProxyRouter> router() const { return router_; }

private:
    int bind(int port, int tries, const std::function<int()>& freePort, const std::function<void(int)>& moved);
    void widenBacklog();

    std::shared_ptr<ProxyRouter> router_;
    httplib::Server server_;
    // The socket of the last bind attempt, set by the library's socket-options hook.
    std::atomic<socket_t> socket_{INVALID_SOCKET};
    std::thread thread_;
};

// The server probe: a GET of "http://" + address + "/Norbit/getServerStatus" answering exactly "alive".
bool probeServer(const std::string& address);

} // namespace worker
