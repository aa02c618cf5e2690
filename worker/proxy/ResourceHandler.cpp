#include "worker/proxy/ResourceHandler.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include "worker/base/UrlRef.h"
#include "worker/crypto/FileCipher.h"
#include "worker/log/Log.h"
#include "worker/token/TokenHandler.h"

namespace worker {

namespace {

// The page-engine error page is a page-engine bundle of the framework "Vue"; this minimal bundle
// stands in until the page engine ships its compiled page.
const char* kDefaultVellPage =
    "// { \"framework\": \"Vue\" }\n"
    "(function(){var context=require('context');"
    "module.exports={render:function(h){return h('div',[h('text','网络异常，请检查你的网络设置'),"
    "h('button',{on:{click:function(){context.finish()}}},'返回'),"
    "h('button',{on:{click:function(){context.reload()}}},'重新加载')])}};})();\n";

const char* kDefaultHtmlPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,maximum-scale=1,user-scalable=no\">"
    "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\">"
    "<meta name=\"mobile-web-app-capable\" content=\"yes\"><title>ZEV</title>"
    "<script type=\"text/javascript\" src=\"/__jsassets/context.js\"></script>"
    "<style>body{background:#f2f2f2;text-align:center;font-family:sans-serif}"
    "img{width:270px;height:160px;margin-top:30%}</style></head><body>"
    "<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/"
    "5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==\">"
    "<p>网络异常，请检查您的网络设置</p>"
    "<button onclick=\"context.finish()\">返回</button>"
    "<button onclick=\"context.reload()\">重新加载</button></body></html>";

std::mutex& pagesMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const std::string>& htmlPage() {
    static std::shared_ptr<const std::string> p = std::make_shared<const std::string>(kDefaultHtmlPage);
    return p;
}
std::shared_ptr<const std::string>& vellPage() {
    static std::shared_ptr<const std::string> p = std::make_shared<const std::string>(kDefaultVellPage);
    return p;
}

std::string errorText(const std::string& message) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
    return std::string("ERRORS: ") + buf + " " + message;
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
    return text;
}

std::string replaceAll(const std::string& text, const std::string& what, const std::string& with) {
    std::string out;
    size_t i = 0;
    for (;;) {
        size_t at = text.find(what, i);
        if (at == std::string::npos) {
            out.append(text, i, std::string::npos);
            return out;
        }
        out.append(text, i, at - i);
        out += with;
        i = at + what.size();
    }
}

// Read in one piece into a buffer of the file's size, in the form the ciphers take; a file that
// changes meanwhile is caught by the caller's size check.
bool readFile(const std::string& path, Bytes& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += static_cast<size_t>(n);
        }
        out.resize(done);
    }
    ::close(fd);
    return ok;
}

// Written aside and moved into place, so a concurrent reader never takes a half-written file.
bool writeFileAtomic(const std::string& path, const std::string& data, std::string& err) {
    static std::atomic<unsigned> seq{0};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(seq++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) {
            err = "cannot write " + tmp;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        err = ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool iequal(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

std::string resourcePath(const std::string& path) {
    std::string p = path;
    if (p.starts_with("/")) {
        p.erase(0, 1);
    }
    if (p.ends_with("/")) {
        p.pop_back();
    }
    return p;
}

std::string stageType(const httplib::Request& req) {
    std::string t = req.get_header_value("stage-type");
    return t.empty() ? req.get_header_value("User-Agent") : t;
}

void writeBody(httplib::Response& res, int status, const std::string& body, const std::string& type) {
    res.status = status;
    res.body = body;
    res.set_header("Content-Type", type);
}

// Answers a decrypted resource; only HTML pages are copied for the page script.
void writePlain(httplib::Response& res, const std::string& path, const Bytes& plain, bool portService) {
    std::string type = mediaType(path);
    res.status = 200;
    if (type.find("text/html") != std::string::npos) {
        Bytes page = injection(path, plain, portService);
        res.body.assign(reinterpret_cast<const char*>(page.data()), page.size());
    } else {
        res.body.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
    }
    res.set_header("Content-Type", type);
}

// The answer for a request whose forwarding failed.
void ErrorPage(httplib::Response& res, const std::string& path, const std::string& stage, const std::string& error) {
    std::string text = replaceAll(error, "\"", "");
    if (stage.find("vell") == std::string::npos) {
        writeBody(res, 404, replaceFirst(errorHtmlPage(), "errorMessage", text), mediaType(path));
    } else {
        std::string page = replaceFirst(errorVellPage(), "errorMessage", text);
        res.status = 200;
        res.set_header("Content-Type", "application/octet-stream");
        res.set_header("Accept-Ranges", "bytes");
        res.set_header("Content-Length", std::to_string(page.size()));
        res.body = std::move(page);
    }
}

std::string decryptOrKeep(const ResourceSettings& s, const std::string& data, bool& ok) {
    Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, Bytes(data.begin(), data.end()));
    ok = plain.ok();
    if (!ok) {
        return {};
    }
    return std::string(plain.value.begin(), plain.value.end());
}

struct ParsedUrl {
    std::string scheme, host, port, path;
    bool ok = false;
};

ParsedUrl parseUrl(const std::string& url, bool needScheme) {
    ParsedUrl u;
    std::string rest = url;
    auto sep = rest.find("://");
    if (sep != std::string::npos) {
        u.scheme = rest.substr(0, sep);
        for (auto& c : u.scheme) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        rest = rest.substr(sep + 3);
    } else if (needScheme) {
        return u;
    }
    auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    u.path = end == std::string::npos ? "" : rest.substr(end);
    auto q = u.path.find_first_of("?#");
    if (q != std::string::npos) {
        u.path.erase(q);
    }
    auto at = authority.rfind('@');
    if (at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        u.port = authority.substr(colon + 1);
        authority.erase(colon);
    }
    for (auto& c : authority) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    u.host = authority;
    u.ok = !u.host.empty();
    return u;
}

bool entryMatches(const std::string& entry, const ParsedUrl& url) {
    ParsedUrl e = parseUrl(entry, false);
    if (!e.ok) {
        return false;
    }
    if (!e.scheme.empty() && e.scheme != url.scheme) {
        return false;
    }
    if (!e.port.empty() && e.port != url.port) {
        return false;
    }
    bool hostOk = url.host == e.host || (url.host.size() > e.host.size() && url.host.ends_with(e.host) &&
                                         url.host[url.host.size() - e.host.size() - 1] == '.');
    if (!hostOk) {
        return false;
    }
    return e.path.empty() || e.path == "/" || url.path.starts_with(e.path);
}

} // namespace

std::string errorHtmlPage() {
    std::lock_guard lock(pagesMutex());
    return *htmlPage();
}

std::string errorVellPage() {
    std::lock_guard lock(pagesMutex());
    return *vellPage();
}

void setErrorPages(std::string html, std::string vell) {
    std::lock_guard lock(pagesMutex());
    if (!html.empty()) {
        htmlPage() = std::make_shared<const std::string>(std::move(html));
    }
    if (!vell.empty()) {
        vellPage() = std::make_shared<const std::string>(std::move(vell));
    }
}

std::string mediaType(const std::string& path) {
    static const std::pair<const char*, const char*> table[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".xml", "text/xml; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".wasm", "application/wasm"},
        {".mp4", "video/mp4"},
        {".mp3", "audio/mpeg"},
    };
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot);
    for (auto& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& [e, type] : table) {
        if (ext == e) {
            return type;
        }
    }
    return {};
}

std::string sniffContentType(const std::string& body) {
    std::string head = body.substr(0, 512);
    size_t i = head.find_first_not_of(" \t\r\n\f");
    std::string lower = i == std::string::npos ? std::string() : head.substr(i);
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* tag : {"<!doctype html", "<html", "<head", "<script", "<body", "<div", "<p", "<!--"}) {
        if (lower.starts_with(tag)) {
            return "text/html; charset=utf-8";
        }
    }
    if (lower.starts_with("<?xml")) {
        return "text/xml; charset=utf-8";
    }
    if (head.starts_with("\x89PNG\r\n\x1a\n")) {
        return "image/png";
    }
    if (head.starts_with("\xff\xd8\xff")) {
        return "image/jpeg";
    }
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) {
        return "image/gif";
    }
    if (head.starts_with("%PDF-")) {
        return "application/pdf";
    }
    for (unsigned char c : head) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
            return "application/octet-stream";
        }
    }
    return "text/plain; charset=utf-8";
}

Bytes injection(const std::string& path, const Bytes& content, bool portService) {
    std::string text(content.begin(), content.end());
    if (mediaType(path).find("text/html") == std::string::npos || text.find("<html") == std::string::npos) {
        return content;
    }
    const std::string context = "<script type=\"text/javascript\" src=\"/__jsassets/context.js\"></script>";
    std::string snippet = context;
    if (!portService) {
        snippet =
            "<script type=\"text/javascript\" src=\"/__jsassets/xhook.min.js\"></script>"
            "<script type=\"text/javascript\">xhook.before(function(request){"
            "if(request.method&&request.method.toUpperCase()===\"POST\"){"
            "var u=String(request.url);"
            "if((u.indexOf(\"http://\")===0||u.indexOf(\"https://\")===0)&&u.indexOf(\"://127.0.0.1\")<0){return;}"
            "request.method=\"GET\";"
            "request.headers[\"PostBody\"]=encodeURIComponent(request.body==null?\"\":request.body);}});"
            "</script>" +
            context;
    }
    auto at = text.find("<script");
    if (at != std::string::npos) {
        text.insert(at, snippet);
    } else {
        text = replaceAll(text, "</body>", snippet + "</body>");
    }
    SW_INFO("injection Success!");
    return Bytes(text.begin(), text.end());
}

int isHostAllowed(const std::string& url, const std::vector<std::string>& trusted,
                  const std::vector<std::string>& allowed) {
    ParsedUrl u = parseUrl(url, true);
    if (u.ok && u.host == "127.0.0.1") {
        return 1;
    }
    if (u.ok) {
        for (const auto& t : trusted) {
            if (entryMatches(t, u)) {
                SW_TRACE("PROXY: Trusted host " + url);
                return 1;
            }
        }
        for (const auto& a : allowed) {
            if (entryMatches(a, u)) {
                SW_TRACE("PROXY: Allowed host " + url);
                return 2;
            }
        }
    }
    if (!allowed.empty()) {
        SW_TRACE("PROXY: Blocked host " + url);
        return 0;
    }
    SW_TRACE("PROXY: Allowed host " + url);
    return 2;
}

namespace {

// Each request checks the repository's rules; compiling them once per serving thread keeps that
// check off the request's time. Rules change only with a repository's index, so the cache is
// simply emptied when it grows past a bound.
const RE2& compiledRule(const std::string& rule) {
    thread_local std::unordered_map<std::string, std::unique_ptr<RE2>> cache;
    auto it = cache.find(rule);
    if (it != cache.end()) {
        return *it->second;
    }
    if (cache.size() >= 256) {
        cache.clear();
    }
    return *cache.emplace(rule, std::make_unique<RE2>(rule, RE2::Quiet)).first->second;
}

} // namespace

bool ruleAllows(const std::string& path, const std::vector<std::string>& includes,
                const std::vector<std::string>& excludes, const char* kind) {
    auto matches = [&](const std::string& rule, const char* side) {
        const RE2& re = compiledRule(rule);
        if (!re.ok()) {
            SW_ERROR(std::string("ERROR: ") + kind + " " + side + " rule failed: " + rule + ". " + re.error());
            return false;
        }
        return RE2::PartialMatch(path, re);
    };
    auto noExclude = [&] {
        bool ok = true;
        for (const auto& r : excludes) {
            if (matches(r, "exclude")) {
                ok = false;
            }
        }
        return ok;
    };
    if (includes.empty()) {
        return noExclude();
    }
    bool result = false;
    for (const auto& r : includes) {
        if (matches(r, "include") && noExclude()) {
            result = true;
        }
    }
    return result;
}

ResourceHandler::ResourceHandler(SettingsFunc settings, RepoFunc repo, Fetch fetch, ResourceSteps steps)
    : settings_(std::move(settings)), repo_(std::move(repo)), fetch_(std::move(fetch)), steps_(std::move(steps)) {}

void ResourceHandler::operator()(httplib::Request& req, httplib::Response& res) const {
    if (!checkLocalToken(req, req.get_header_value("X-AuthToken-Local"), req.get_header_value("User-Agent"))) {
        SW_ERROR("No valid token is detected in request url:", req.path);
        res.status = 400;
        res.body.clear();
        return;
    }
    std::string path = resourcePath(req.path);
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (last == "favicon.ico") {
        res.status = 404;
        res.body = "No favicon";
        return;
    }
    if (steps_.redirects && steps_.redirects(req, res)) {
        return;
    }
    if (steps_.mappedHosts) {
        PointRecord point;
        if (steps_.mappedHosts(req, res, point)) {
            if (steps_.point) {
                steps_.point(point);
            }
            return;
        }
    }
    if (steps_.mappedFiles && steps_.mappedFiles(req, res)) {
        return;
    }

    std::shared_ptr<ResourceRepo> repo = repo_ ? repo_() : nullptr;
    if (!repo) {
        // The repository left the central configuration: nothing to look names up in.
        SW_ERROR("No such repo for resource:", path);
        writeBody(res, 404, errorHtmlPage(), "text/html; charset=utf-8");
        return;
    }
    ResourceSettings s = settings_();
    std::string name = repo->cacheName(path, false);
    bool preview = repo->preview();
    if (name.empty() && !preview) {
        SW_ERROR("No such file in repo：", path);
        if (path.find("vell.js") != std::string::npos) {
            res.status = 200;
            res.body = errorVellPage();
            return;
        }
        res.status = 404;
        if (path.find(".html") != std::string::npos) {
            res.body = errorHtmlPage();
        }
        return;
    }
    bool changed = repo->changed(path);
    bool cacheable = !s.cacheFolder.empty() && ruleAllows(path, s.rules.cacheIncludes, s.rules.cacheExcludes, "Cache");
    auto serveLocal = [&](const Bytes& data) {
        Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, data);
        if (!plain.ok()) {
            // Bytes that failed to decrypt are never served.
            SW_ERROR("PROXY: Cannot decrypt resource", path);
            ErrorPage(res, path, stageType(req), errorText("decrypt failed"));
            return false;
        }
        writePlain(res, path, plain.value, s.portService);
        return true;
    };
    if (!cacheable || changed) {
        if (changed) {
            SW_TRACE("PROXY: Update resource: " + path + "->" + name);
        } else {
            SW_TRACE("PROXY: Cache excluded for " + path + "->" + name);
        }
    } else {
        std::int64_t size = repo->descriptorSize(path);
        std::string file = s.cacheFolder + "/" + name;
        Bytes data;
        if (readFile(file, data)) {
            if (static_cast<std::int64_t>(data.size()) == size) {
                SW_TRACE("PROXY: Cache hit for " + path + "->" + name);
                Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, data);
                if (plain.ok()) {
                    writePlain(res, path, plain.value, s.portService);
                    return;
                }
                // A key or configuration error says nothing about the file: it stays, and the
                // bytes are not served.
                if (plain.err.Message().find("invalid key size") != std::string::npos ||
                    plain.err.Message().find("cipher setup failed") != std::string::npos) {
                    SW_ERROR("PROXY: Cannot decrypt resource", path, plain.err.Message());
                    ErrorPage(res, path, stageType(req), errorText(plain.err.Message()));
                    return;
                }
                // The fault lies in the file: it goes and the resource is fetched again.
            }
            std::error_code ec;
            std::filesystem::remove(file, ec);
        } else if (ruleAllows(path, s.rules.repoIncludes, s.rules.repoExcludes, "Repo")) {
            std::string asset =
                s.bundleDir.empty() ? s.repoid + "/" + name : s.bundleDir + "/assets/" + s.repoid + "/" + name;
            if (readFile(asset, data) && static_cast<std::int64_t>(data.size()) == size) {
                SW_TRACE("PROXY: Bundle hit for " + path + "->" + name);
                serveLocal(data);
                return;
            }
        }
        SW_TRACE("PROXY: Cache missed for " + path + "->" + name);
    }

    // Remote request.
    std::string remoteName = repo->cacheName(path, true);
    std::string remote = ResolveReference(s.targetUrl, remoteName.empty() ? path : remoteName);
    auto q = req.target.find('?');
    if (q != std::string::npos) {
        remote += req.target.substr(q);
    }
    HttpRequest out;
    out.method = req.method;
    out.url = remote;
    out.body = req.body;
    if (isHostAllowed(remote, s.trustedHosts, s.allowedHosts) == 1 && !s.sessionToken.empty()) {
        out.headers.emplace_back("Authorization", "Bearer " + s.sessionToken);
    }
    SW_TRACE("PROXY: Requesting " + remote);
    Result<HttpResponse> got;
    for (int attempt = 0; attempt < 2; ++attempt) {
        got = fetch_ ? fetch_(out) : Result<HttpResponse>{{}, Error::New("no client")};
        if (got.ok()) {
            break;
        }
        if (attempt == 0) {
            SW_ERROR("PROXY ERROR: Cannot read specified URL: " + req.path + " Error: " + got.err.Message());
            SW_TRACE("PROXY Resource: Triggers reconnection mechanism that attempts to rerequest resources URL:",
                     req.path);
        }
    }
    if (!got.ok()) {
        SW_ERROR("PROXY ERROR: Cannot request specified URL: " + req.path + " Error: " + got.err.Message());
        ErrorPage(res, path, stageType(req), errorText(got.err.Message()));
        return;
    }
    HttpResponse& answer = got.value;
    if (answer.status > 399) {
        for (const auto& [k, v] : answer.headers) {
            res.headers.emplace(k, v);
        }
        SW_ERROR("PROXY ERROR: Cannot read specified URL: " + req.path + " Status: " + std::to_string(answer.status));
        res.status = answer.status;
        res.body = answer.body;
        return;
    }
    std::int64_t size = repo->descriptorSize(path);
    if (cacheable && !preview) {
        SW_INFO("get size:", answer.body.size(), "expect size:", size);
        if (static_cast<std::int64_t>(answer.body.size()) != size && s.launchModel == "SYNC") {
            SW_TRACE("PROXY: Can not get complete resource");
        } else {
            std::string err;
            if (writeFileAtomic(s.cacheFolder + "/" + name, answer.body, err)) {
                repo->clearChanged(path);
                SW_TRACE("PROXY: Cache created for " + path);
            } else {
                SW_ERROR("PROXY: Cache write failed for", path, err);
            }
        }
    }
    for (const auto& [k, v] : answer.headers) {
        if (!iequal(k, "Content-Type") && !iequal(k, "Content-Encoding") && !iequal(k, "Content-Length") &&
            !iequal(k, "Transfer-Encoding")) {
            res.headers.emplace(k, v);
        }
    }
    bool ok = false;
    std::string plain = decryptOrKeep(s, answer.body, ok);
    if (!ok) {
        SW_ERROR("PROXY: Cannot decrypt resource", path);
        ErrorPage(res, path, stageType(req), errorText("decrypt failed"));
        return;
    }
    Bytes body = injection(path, Bytes(plain.begin(), plain.end()), s.portService);
    res.status = 200;
    res.set_header("Content-Type", mediaType(path));
    res.set_header("Content-Encoding", "none");
    res.body.assign(body.begin(), body.end());
}

} // namespace worker
