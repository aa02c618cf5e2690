/*
 * Picks the handler for a request path. A path not in canonical form is redirected first, then the
 * longest matching pattern wins, and a path that only lacks a subtree's trailing "/" is redirected
 * to it. The route list has no lock, so all handle calls must come before requests are served. A
 * thread-local value carries the whole URL of an in-process request to requestUrl.
 */
#include "worker/proxy/ProxyRouter.h"

#include <optional>

namespace worker {

namespace {

// The whole URL of the in-process request this thread serves; none for socket requests.
thread_local std::optional<std::string> tInProcessUrl;

} // namespace

// "/a/./b//../c" collects a and b, drops b at "..", and gives "/a/c"; "../../x" keeps both leading
// steps, and "a/.." gives ".".
std::string CleanPath(const std::string& path) {
    if (path.empty()) {
        return ".";
    }
    bool rooted = path.front() == '/';
    std::vector<std::string> parts;
    size_t up = 0; // leading ".." of a relative path, which cannot be resolved
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // Above the root ".." is dropped, so "/../a" gives "/a".
            if (!parts.empty()) {
                parts.pop_back();
            } else if (!rooted) {
                ++up;
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < up; ++k) {
        out += k == 0 ? ".." : "/..";
    }
    for (const auto& p : parts) {
        if (!out.empty() && out.back() != '/') {
            out += '/';
        }
        out += p;
    }
    return out.empty() ? "." : out;
}

std::string requestUrl(const httplib::Request& req) {
    return tInProcessUrl ? *tInProcessUrl : req.target;
}

// The previous value is saved before it is replaced, so nested requests on one thread restore the
// outer URL. The object must be destroyed on the thread that made it.
InProcessUrl::InProcessUrl(std::string url)
    : previous_(tInProcessUrl.value_or(std::string())), hadPrevious_(tInProcessUrl.has_value()) {
    tInProcessUrl = std::move(url);
}

InProcessUrl::~InProcessUrl() {
    if (hadPrevious_) {
        tInProcessUrl = previous_;
    } else {
        tInProcessUrl.reset();
    }
}

// The pattern must not be empty, since serve reads its last character.
void ProxyRouter::handle(std::string pattern, Handler handler) {
    routes_.push_back({std::move(pattern), std::move(handler)});
}

std::string ProxyRouter::cleanPath(const std::string& path) {
    if (path.empty()) {
        return "/";
    }
    std::string rooted = path.front() == '/' ? path : "/" + path;
    std::string clean = CleanPath(rooted);
    // CleanPath drops the trailing "/", so it is put back: "a//b/" gives "/a/b/". The root already
    // ends in one.
    if (rooted.back() == '/' && clean != "/") {
        clean += '/';
    }
    return clean;
}

void ProxyRouter::serve(httplib::Request& req, httplib::Response& res) const {
    std::string clean = cleanPath(req.path);
    if (clean != req.path) {
        std::string target = clean;
        // The query is taken from target, so "/a/../b?x=1" moves to "/b?x=1".
        auto q = req.target.find('?');
        if (q != std::string::npos) {
            target += req.target.substr(q);
        }
        res.status = 301;
        res.set_header("Location", target);
        return;
    }
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        bool match = r.pattern.back() == '/' ? req.path.starts_with(r.pattern) : req.path == r.pattern;
        // With equal lengths the route registered first stays.
        if (match && (!best || r.pattern.size() > best->pattern.size())) {
            best = &r;
        }
    }
    // A subtree asked for without its trailing "/" moves to the path with it.
    for (const auto& r : routes_) {
        // "/__jsapi" matches only "/" above, and the longer "/__jsapi/" then sends it on with a
        // 301.
        if (r.pattern.size() > 1 && r.pattern.back() == '/' && req.path + "/" == r.pattern &&
            (!best || best->pattern.size() < r.pattern.size())) {
            res.status = 301;
            res.set_header("Location", r.pattern);
            return;
        }
    }
    if (!best) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
        return;
    }
    best->handler(req, res);
}

} // namespace worker
