// The router of a repository's local proxy: exact and subtree routes chosen by the longest
// matching pattern, with 301 redirects to the cleaned path. The loopback server and the in-process
// resource API both pass their requests through it, so both answer alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

namespace worker {

class ProxyRouter {
public:
    using Handler = std::function<void(httplib::Request&, httplib::Response&)>;

    // A pattern ending in "/" matches that path and everything below it; any other only itself.
    void handle(std::string pattern, Handler handler);
    void serve(httplib::Request& req, httplib::Response& res) const;

    // The canonical form of a request path as HTTP routers use it: rooted, "." and ".." resolved,
    // repeated "/" reduced; a trailing "/" is kept.
    static std::string cleanPath(const std::string& path);

private:
    struct Route {
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// Lexical path cleaning: "." and ".." resolved, repeated "/" reduced and a trailing "/" dropped;
// a rooted path stays rooted, a relative one relative, and nothing at all gives ".".
std::string CleanPath(const std::string& path);

// The URL of a request as text: for a socket request its path and query as received, for one
// served in process the whole URL the caller asked for.
std::string requestUrl(const httplib::Request& req);

// Names the whole URL of the in-process request the current thread serves, while it lives.
class InProcessUrl {
public:
    explicit InProcessUrl(std::string url);
    ~InProcessUrl();
    InProcessUrl(const InProcessUrl&) = delete;
    InProcessUrl& operator=(const InProcessUrl&) = delete;

private:
    std::string previous_;
    bool hadPrevious_;
};

} // namespace worker
