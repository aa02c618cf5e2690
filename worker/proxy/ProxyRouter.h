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

    // The path with "." and ".." resolved and repeated "/" reduced; a trailing "/" is kept.
    static std::string cleanPath(const std::string& path);

private:
    struct Route {
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

} // namespace worker
