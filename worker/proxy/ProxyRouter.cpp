#include "worker/proxy/ProxyRouter.h"

namespace worker {

void ProxyRouter::handle(std::string pattern, Handler handler) {
    routes_.push_back({std::move(pattern), std::move(handler)});
}

std::string ProxyRouter::cleanPath(const std::string& path) {
    if (path.empty()) {
        return "/";
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        out += "/" + p;
    }
    if (out.empty()) {
        return "/";
    }
    // A trailing "/" (or a final "." / "..", which names a folder) stays.
    bool folder = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..") || path == "." || path == "..";
    if (folder) {
        out += "/";
    }
    return out;
}

void ProxyRouter::serve(httplib::Request& req, httplib::Response& res) const {
    std::string clean = cleanPath(req.path);
    if (clean != req.path) {
        std::string target = clean;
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
        if (match && (!best || r.pattern.size() > best->pattern.size())) {
            best = &r;
        }
    }
    // A subtree asked for without its trailing "/" moves to the path with it.
    for (const auto& r : routes_) {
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
