#include "worker/proxy/ProxyServer.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "worker/log/Log.h"
#include "worker/proxy/ResourceHandler.h"

namespace worker {

ProxyServer::ProxyServer(std::shared_ptr<ProxyRouter> router) : router_(std::move(router)) {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(100000);
    server_.set_read_timeout(60, 0);
    // No SO_REUSEPORT: a port another socket holds must count as taken, never be shared.
    server_.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        socket_ = sock;
    });
    // cpp-httplib takes ownership of the queue it is handed.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    auto dispatch = [r = router_](const httplib::Request& req, httplib::Response& res) {
        // The server owns the request as a mutable object and the handlers edit it (the local
        // token leaves it), so the const view is set aside rather than the request copied.
        auto& request = const_cast<httplib::Request&>(req);
        r->serve(request, res);
        // Answers carry their own "Content-Encoding"; the library, which looks at the request when
        // it writes the answer, must not encode them again.
        request.headers.erase("Accept-Encoding");
        // The library frames the body itself and would repeat the length.
        res.headers.erase("Content-Length");
        sniffMissingContentType(res);
    };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Delete(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Options(".*", dispatch);
    // A fault while serving stays in its request and shows nothing of itself to the page.
    server_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown fault";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        SW_ERROR("PROXY: fault while serving", req.path, what);
        res.status = 500;
        res.headers.clear();
        res.body.clear();
    });
}

ProxyServer::~ProxyServer() {
    stop();
}

int ProxyServer::bind(int port, int tries, const std::function<int()>& freePort,
                      const std::function<void(int)>& moved) {
    auto attempt = [&](int p, bool first) {
        if (!first && moved) {
            moved(p);
        }
        if (server_.bind_to_port("127.0.0.1", p)) {
            widenBacklog();
            return true;
        }
        SW_ERROR("PROXY: Error: listen tcp 127.0.0.1:" + std::to_string(p) + ": bind: " + std::strerror(errno));
        return false;
    };
    for (int i = 0; i < tries && port > 0 && port <= 65535; ++i, ++port) {
        if (attempt(port, i == 0)) {
            return port;
        }
    }
    int fresh = freePort ? freePort() : 0;
    if (fresh > 0 && fresh <= 65535 && attempt(fresh, false)) {
        return fresh;
    }
    return 0;
}

void ProxyServer::widenBacklog() {
    // The library listens with a backlog of 5: a page opening more connections at once than that
    // has the surplus handshakes dropped and retried a second later. Listening again on the bound
    // socket only changes its backlog.
    if (socket_ != INVALID_SOCKET) {
        ::listen(socket_, SOMAXCONN);
    }
}

bool ProxyServer::listenAndServe(int port, int tries, const std::function<int()>& freePort,
                                 const std::function<void(int)>& moved) {
    if (bind(port, tries, freePort, moved) == 0) {
        return false;
    }
    server_.listen_after_bind();
    SW_TRACE("PROXY: Resource proxy port closed.");
    return true;
}

int ProxyServer::start(int port, const std::function<int()>& freePort) {
    int bound = bind(port, kListenTries, freePort, nullptr);
    if (bound != 0) {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    return bound;
}

void ProxyServer::stop() {
    // A stop before the accept loop runs would be lost, and the loop would never end.
    while (thread_.joinable() && !server_.is_running()) {
        std::this_thread::yield();
    }
    server_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool probeServer(const std::string& address) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    int port = std::atoi(address.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        return false;
    }
    httplib::Client client(address.substr(0, colon), port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(2, 0);
    auto res = client.Get("/Norbit/getServerStatus");
    return res && res->status == 200 && res->body == "alive";
}

} // namespace worker
