// The loopback HTTP server of a repository's local proxy: readiness-driven serving on 127.0.0.1
// that hands every whole request to the proxy's router. Idle and half-sent connections hold no
// thread; request heads and bodies are bounded before anything is handed on. A taken port moves to
// the next one, bounded, then to a fresh free port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "worker/proxy/ProxyRouter.h"

namespace worker {

class ServingLoops;

// What one connection may send and how long it may take. Requests over a bound are answered
// before their body is read: a head over headBytes or with more than headerLines header lines with
// 431, a Content-Length that is not plain decimal with 400, a body over bodyBytes with 413.
struct ProxyServerLimits {
    size_t headBytes = 64 * 1024;
    size_t headerLines = 100;
    // Pages post forms and uploads through mapped hosts; the whole body is held for the handler.
    std::uint64_t bodyBytes = 64ull * 1024 * 1024;
    // The whole request, body included, from its first byte; a request not complete by then is
    // answered 408 and its connection closed.
    std::chrono::nanoseconds readTimeout = std::chrono::seconds(60);
    // A keep-alive connection without a request in progress is closed after this long.
    std::chrono::nanoseconds idleTimeout = std::chrono::seconds(60);
    // An answer of which the page takes nothing for this long is given up with its connection.
    std::chrono::nanoseconds writeTimeout = std::chrono::seconds(60);
    // Threads that serve connections and run the handlers: one readiness loop per core up to this
    // many, and further threads for loops whose handlers block on remote fetches, so that the
    // status probe and cached answers keep flowing.
    size_t threads = 64;
};

class ProxyServer {
public:
    static constexpr int kListenTries = 100;

    explicit ProxyServer(std::shared_ptr<ProxyRouter> router, ProxyServerLimits limits = {});
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Binds 127.0.0.1:port; after each failure the next port, tries ports in all (never past
    // 65535), then one port from freePort. moved is told every port tried after the first, before
    // it is tried. Blocks while serving; false when nothing could be bound.
    bool listenAndServe(int port, int tries, const std::function<int()>& freePort,
                        const std::function<void(int)>& moved);
    // Binds as listenAndServe with kListenTries and serves on threads of its own; returns the port
    // bound, 0 on failure.
    int start(int port, const std::function<int()>& freePort);
    // Ends serving for good: the port is given up and every connection closed before it returns.
    void stop();

    std::shared_ptr<ProxyRouter> router() const { return router_; }
    const ProxyServerLimits& limits() const { return limits_; }
    // Open connections, and those with a request begun but not yet whole.
    size_t connections();
    size_t requestsInProgress();

    struct Connection;

private:
    // What became of a connection after a step: go on with it, leave it to wait for the page to
    // take its answer (it is armed for that), or it is closed and gone.
    enum class Step { Go, Wait, Closed };

    int bind(int port, int tries, const std::function<int()>& freePort, const std::function<void(int)>& moved);
    bool serve();
    void sweep();
    void acceptAll();
    void onReady(Connection& c);
    // Reads what the connection has until it would block.
    Step readAvailable(Connection& c);
    // Parses buffered bytes and serves each whole request.
    Step consume(Connection& c);
    Step answer(Connection& c);
    Step flush(Connection& c);
    // Answers status with a short text and ends the connection.
    Step refuse(Connection& c, int status);
    void rearm(Connection& c, bool writing);
    void close(Connection& c);

    std::shared_ptr<ProxyRouter> router_;
    ProxyServerLimits limits_;
    int listenFd_ = -1;
    // The listener's readiness set: the first loop's.
    int epollFd_ = -1;
    std::unique_ptr<ServingLoops> loops_;
    std::atomic<bool> listenPaused_{false};

    std::mutex connMutex_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> conns_;

    std::mutex stateMutex_;
    std::condition_variable stateCv_;
    bool serving_ = false;
    bool stopped_ = false;
    std::thread sweeper_;
};

// The server probe: a GET of "http://" + address + "/Norbit/getServerStatus" answering exactly "alive".
bool probeServer(const std::string& address);

} // namespace worker
