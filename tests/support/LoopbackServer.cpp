#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

namespace zevtest {
namespace {

// Gives an empty string for plain HTTP and for a TLS client without a certificate. A subject too
// long for the buffer is cut short.
std::string peerSubject(const httplib::Request& req) {
    if (req.ssl == nullptr) {
        return {};
    }
    X509* peer = SSL_get1_peer_certificate(req.ssl);
    if (peer == nullptr) {
        return {};
    }
    char buffer[512];
    X509_NAME_oneline(X509_get_subject_name(peer), buffer, sizeof buffer);
    // SSL_get1_peer_certificate hands over a reference of its own, which has to be released here.
    X509_free(peer);
    return buffer;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
    // Without no-delay every answer waits ~40 ms for the peer's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(1000);
    // Eight workers let several requests run at once, so handlers may overlap. The server takes
    // ownership of the pool returned here.
    server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
    auto route = [this](const httplib::Request& req, httplib::Response& res) { this->route(req, res); };
    server_->Get(".*", route);
    server_->Post(".*", route);
    server_->Put(".*", route);
    server_->Delete(".*", route);
    server_->Patch(".*", route);
    server_->Options(".*", route);
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start() {
    if (thread_.joinable()) {
        return;
    }
    // Binding happens on the caller's thread, so port_ is set before start() returns and a failure
    // throws to the test, not inside the serving thread.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it; the socket is
    // already listening, so clients that connect meanwhile are queued, not refused.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

void LoopbackServer::stop() {
    // The thread is joinable only between start() and stop(), so stopping a server that never
    // started, or stopping twice, does nothing.
    if (!thread_.joinable()) {
        return;
    }
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::url() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::answer(const std::string& method, const std::string& path, Answer answer) {
    // The answer is moved into the closure, which keeps it for as long as the script stands and
    // can give it out many times.
    handle(method, path, [answer = std::move(answer)](const httplib::Request&, httplib::Response& res) {
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            res.set_header(name, value);
        }
        res.set_content(answer.body, answer.contentType.c_str());
    });
}

void LoopbackServer::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    scripts_[{method, path}] = std::move(handler);
}

void LoopbackServer::fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void LoopbackServer::route(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    record.headers.insert(req.headers.begin(), req.headers.end());
    record.params.insert(req.params.begin(), req.params.end());
    record.body = req.body;
    record.clientCertSubject = peerSubject(req);

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before a handler is chosen, so requests that end in 404 are counted as well.
        requests_.push_back(std::move(record));
        // The exact method wins over "*", whichever was scripted first, and the fallback comes
        // last. The handler is copied out, so replacing its script meanwhile does not disturb this
        // call.
        auto it = scripts_.find({req.method, req.path});
        if (it == scripts_.end()) {
            it = scripts_.find({"*", req.path});
        }
        handler = it != scripts_.end() ? it->second : fallback_;
    }
    // The handler runs outside the lock so it may script or inspect the server itself.
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("not scripted: " + req.method + " " + req.path, "text/plain");
    }
}

// With a store, the server demands a client certificate that chains to it; with null it asks for
// none. Each server gets a fresh store because it takes ownership of it.
TlsLoopbackServer::TlsLoopbackServer(const TestPki& pki, bool requireClientCert)
    : LoopbackServer(std::make_unique<httplib::SSLServer>(pki.server().cert.get(), pki.server().key.get(),
                                                          requireClientCert ? pki.newCaStore() : nullptr),
                     "https") {}

SilentPort::SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
    // tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
        throw std::runtime_error("SilentPort: cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

SilentPort::~SilentPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace zevtest
