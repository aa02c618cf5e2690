// libFuzzer entry for the proxy router's path cleaning and routing. A cleaned path is rooted, holds no
// empty, "." or ".." segment, and cleaning it again changes nothing; the lexical cleaner keeps a rooted
// path rooted and never climbs above its root.
#include <cstdlib>
#include <string>
#include <string_view>

#include <httplib.h>

#include "fuzz/support/FuzzTarget.h"
#include "worker/proxy/ProxyRouter.h"

namespace {

bool hasDotOrEmptySegment(std::string_view path) {
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        // The empty segment after a trailing "/" never reaches here.
        if (segment.empty() || segment == "." || segment == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = worker::ProxyRouter::cleanPath(path);
    if (cleaned.empty() || cleaned[0] != '/' || hasDotOrEmptySegment(cleaned) ||
        worker::ProxyRouter::cleanPath(cleaned) != cleaned) {
        std::abort();
    }
    const std::string lexical = worker::CleanPath(path);
    if (lexical.empty() || (!path.empty() && path[0] == '/' && lexical[0] != '/') ||
        lexical.find("//") != std::string::npos || worker::CleanPath(lexical) != lexical ||
        (lexical[0] == '/' && hasDotOrEmptySegment(lexical))) {
        std::abort();
    }

    static worker::ProxyRouter router = [] {
        worker::ProxyRouter r;
        r.handle("/", [](httplib::Request&, httplib::Response& res) { res.status = 200; });
        r.handle("/api/", [](httplib::Request&, httplib::Response& res) { res.status = 201; });
        r.handle("/exact", [](httplib::Request&, httplib::Response& res) { res.status = 202; });
        return r;
    }();
    httplib::Request req;
    req.method = "GET";
    req.path = path;
    req.target = path;
    httplib::Response res;
    router.serve(req, res);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    return {"/",
            "",
            "a/b",
            "/a/./b/../../c/",
            "//x//y",
            "/..",
            "/api/../exact",
            "/a/b/..",
            "../../etc/passwd",
            "/%2e%2e/x",
            "/api",
            "/.//./"};
}
