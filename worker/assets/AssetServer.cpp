/*
 * Answers requests for the embedded web files out of memory. The handler turns the request path
 * into an asset name, tries it as a file and then as a folder, and settles the trailing slash by a
 * redirect before sending content. The file information decides between a full answer and a 304.
 */
#include "worker/assets/AssetServer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "worker/assets/Assets.h"
#include "worker/base/Codec.h"
#include "worker/base/UrlRef.h"
#include "worker/proxy/ResourceHandler.h"

namespace worker {

namespace {

// Writing and parsing share this layout, so a date sent as "Last-Modified" parses back to the same
// second when a client returns it.
constexpr const char* kHttpDate = "%a, %d %b %Y %H:%M:%S GMT";

std::string httpDate(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof(buf), kHttpDate, &tm);
    return std::string(buf, n);
}

// The time of an HTTP date, or -1 when the text is not one.
std::time_t parseHttpDate(const std::string& text) {
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), kHttpDate, &tm);
    // The whole text must match. timegm reads the fields as UTC, where mktime would shift them by
    // the local zone.
    return end != nullptr && *end == '\0' ? ::timegm(&tm) : -1;
}

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

void redirect(httplib::Response& res, const std::string& location) {
    res.status = 301;
    res.set_header("Location", location);
}

void serveFile(const httplib::Request& req, httplib::Response& res, const std::string& name, const Bytes& data) {
    Result<assetFileInfo> info = AssetInfo(name);
    if (!info.ok()) {
        notFound(res);
        return;
    }
    std::time_t modified = std::chrono::system_clock::to_time_t(info.value.ModTime());
    std::time_t since = parseHttpDate(req.get_header_value("If-Modified-Since"));
    res.set_header("Last-Modified", httpDate(modified));
    // A missing or unreadable date is -1 and gets the full file. Both times are whole seconds, so
    // an equal date counts as unchanged.
    if (since >= 0 && modified <= since) {
        res.status = 304;
        return;
    }
    std::string type = mediaType(name);
    std::string body = ByteToStr(data);
    res.status = 200;
    res.set_content(body, type.empty() ? sniffContentType(body).c_str() : type.c_str());
}

void serveFolder(httplib::Response& res, const std::vector<std::string>& children) {
    std::vector<std::string> names = children;
    std::sort(names.begin(), names.end());
    std::string page = "<pre>\n";
    for (const std::string& n : names) {
        // The link is relative, so it resolves below the folder only when the page's own path ends
        // in "/"; the handler redirects first for that reason.
        page += "<a href=\"" + HtmlEscape(EscapePath(n)) + "\">" + HtmlEscape(n) + "</a>\n";
    }
    page += "</pre>\n";
    res.status = 200;
    res.set_content(page, "text/html; charset=utf-8");
}

} // namespace

httplib::Server::Handler assetServer() {
    return [](const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        std::string name = "jsassets" + path;
        // The path "/" gives "jsassets/", which becomes "jsassets", the top folder of the tree.
        while (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        if (Result<Bytes> data = Asset(name); data.ok()) {
            if (path.back() == '/') {
                redirect(res, path.substr(0, path.find_last_not_of('/') + 1));
                return;
            }
            serveFile(req, res, name, data.value);
            return;
        }
        Result<std::vector<std::string>> children = AssetDir(name);
        if (!children.ok()) {
            notFound(res);
            return;
        }
        if (path.back() != '/') {
            redirect(res, path + "/");
            return;
        }
        serveFolder(res, children.value);
    };
}

} // namespace worker
