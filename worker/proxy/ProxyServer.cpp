#include "worker/proxy/ProxyServer.h"

#include <thread>

#include "worker/log/Log.h"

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
        httplib::Request copy = req;
        r->serve(copy, res);
    };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Delete(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Options(".*", dispatch);
}

ProxyServer::~ProxyServer() {
    stop();
}

int ProxyServer::bind(int port, const std::function<int()>& freePort) {
    for (int i = 0; i < kListenTries && port > 0 && port <= 65535; ++i, ++port) {
        if (server_.bind_to_port("127.0.0.1", port)) {
            widenBacklog();
            return port;
        }
        SW_ERROR("PROXY: Error: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    int fresh = freePort ? freePort() : 0;
    if (fresh > 0 && fresh <= 65535 && server_.bind_to_port("127.0.0.1", fresh)) {
        widenBacklog();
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

bool ProxyServer::listenAndServe(int port, const std::function<int()>& freePort,
                                 const std::function<void(int)>& published) {
    int bound = bind(port, freePort);
    if (bound == 0) {
        return false;
    }
    if (published) {
        published(bound);
    }
    server_.listen_after_bind();
    SW_TRACE("PROXY: Resource proxy port closed.");
    return true;
}

int ProxyServer::start(int port, const std::function<int()>& freePort) {
    int bound = bind(port, freePort);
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
    httplib::Client client(address.substr(0, colon), std::stoi(address.substr(colon + 1)));
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(2, 0);
    auto res = client.Get("/Norbit/getServerStatus");
    return res && res->status == 200 && res->body == "alive";
}

} // namespace worker
