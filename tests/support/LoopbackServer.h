// A loopback HTTP server for tests: binds 127.0.0.1 on a free port, answers from a script,
// records every request it saw, and stops cleanly. The TLS variant serves a test certificate
// and can require a client certificate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "tests/support/TestCertificates.h"

namespace zevtest {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // as sent, with the query
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::multimap<std::string, std::string> params;
    std::string body;
    std::string clientCertSubject; // TLS only: the peer certificate's subject, empty when none

    std::string header(const std::string& name) const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1:0 and serves on a thread of its own; returns once connections are accepted.
    void start();
    // Stops serving and joins the thread; safe to call twice.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or "https://…" for the TLS variant).
    std::string url() const;

    // Scripts the answer to method + path (an exact path, no query). "*" as the method matches any.
    // A later script for the same key replaces the earlier. Unscripted requests get 404.
    void answer(const std::string& method, const std::string& path, Answer answer);
    void handle(const std::string& method, const std::string& path, Handler handler);
    // Answers every unscripted request.
    void fallback(Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

    httplib::Server& server() { return *server_; }

protected:
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme);

private:
    void route(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> scripts_;
    Handler fallback_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port that takes connections into its backlog and never answers: a server that times out.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    // "http://127.0.0.1:<port>".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

class TlsLoopbackServer : public LoopbackServer {
public:
    // Serves pki.server(); with requireClientCert, a client must present a certificate signed by pki.ca().
    // The server borrows the certificate and key: pki must outlive it.
    explicit TlsLoopbackServer(const TestPki& pki, bool requireClientCert = false);
};

} // namespace zevtest
