/*
 * Answers a page's request for a repository resource. The handler checks the local token, gives
 * the configured steps a chance to answer, turns the path into a cache name, and then tries the
 * cached file, the shipped asset and at last the remote server. Bytes are checked against their
 * descriptor and cached as downloaded; they are decrypted only on the way out, when HTML also gets
 * a script inserted. Failures are answered from two process-wide error pages guarded by one mutex.
 * The helpers around this compare URLs with host lists, apply path rules and pick content types.
 */
#include "worker/proxy/ResourceHandler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <arpa/inet.h>
#include <strings.h>

#include <re2/re2.h>

#include "platform/foundation/UriReference.h"

#include "worker/base/Gzip.h"
#include "worker/base/UrlRef.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/FileCipher.h"
#include "worker/http/Downloads.h"
#include "worker/http/Traffic.h"
#include "worker/localtime/LocalTime.h"
#include "worker/log/Log.h"
#include "worker/proxy/DecryptedCache.h"
#include "worker/proxy/FileVerdicts.h"
#include "worker/proxy/ProxyRouter.h"
#include "worker/proxy/SharedBodySlot.h"
#include "worker/repo/RepoNames.h"
#include "worker/runtime/Runtime.h"
#include "worker/token/TokenHandler.h"

namespace worker {

namespace {

// The page-engine error page: a typed Vue page of the engine's framework script. The illustration is the
// worker's own embedded picture, served beside the page by this proxy.
const char* kDefaultVellPage = R"js(// { "framework": "Vue" }
const { createApp, h } = Vue;
const context = requireModule('context');
const button = { fontSize: 32, color: '#333333', paddingTop: 16, paddingBottom: 16, paddingLeft: 40,
                 paddingRight: 40, marginLeft: 20, marginRight: 20, borderWidth: 2, borderColor: '#cccccc',
                 borderRadius: 8, backgroundColor: '#ffffff' };
createApp({
  render: () => h('div', { style: { flex: 1, alignItems: 'center', backgroundColor: '#f2f2f2' } }, [
    h('image', { src: '/__jsassets/no-network.png', style: { width: 320, height: 320, marginTop: 300 } }),
    h('text', { style: { fontSize: 30, color: '#666666', marginTop: 40 } }, '网络异常，请检查你的网络设置'),
    h('div', { style: { flexDirection: 'row', marginTop: 60 } }, [
      h('text', { style: button, onClick: () => context.finish() }, '返回'),
      h('text', { style: button, onClick: () => context.reload() }, '重新加载')
    ])
  ])
}).mount();
)js";

// Error pages do not pass through injection, so this one brings its own context.js tag, which its
// two buttons depend on. The picture is inlined as a data URI and needs no further request.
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

// Dumps show that these headers were sent, never their values.
constexpr const char* kMasked = "******";

// A function-local static is built on first use, so the pages can be reached without depending on
// the order in which globals are initialised.
std::mutex& pagesMutex() {
    static std::mutex m;
    return m;
}
// Hands out the shared slot itself, not a copy: callers must hold pagesMutex while they read or
// reassign it. The same goes for vellPage.
std::shared_ptr<const std::string>& htmlPage() {
    static std::shared_ptr<const std::string> p = std::make_shared<const std::string>(kDefaultHtmlPage);
    return p;
}
std::shared_ptr<const std::string>& vellPage() {
    static std::shared_ptr<const std::string> p = std::make_shared<const std::string>(kDefaultVellPage);
    return p;
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Builds a new string in one pass, so inserted text is not searched again and replacing "a" with
// "aa" ends. The searched text must not be empty: i would then stop advancing and the loop would
// not finish.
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

bool iequal(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// The escaped request path without one leading and one trailing "/".
std::string resourcePath(const std::string& path) {
    // "/a/b/" becomes "a/b", and "/" becomes empty. A second slash at either end would stay, as
    // only one is removed.
    std::string p = EscapePath(path);
    if (p.starts_with("/")) {
        p.erase(0, 1);
    }
    if (p.ends_with("/")) {
        p.pop_back();
    }
    return p;
}

// The stage-type header wins and User-Agent is the fallback; ErrorPage searches the result for
// "vell" to choose its page.
std::string stageType(const httplib::Request& req) {
    std::string t = req.get_header_value("stage-type");
    return t.empty() ? req.get_header_value("User-Agent") : t;
}

void writeBody(httplib::Response& res, int status, std::string body, const std::string& type) {
    res.status = status;
    res.body = std::move(body);
    res.set_header("Content-Type", type);
}

// httplib keeps headers in a multimap and set_header adds to it, so the old value has to be erased
// first or both would be sent. This matters once the remote's headers have been copied into the
// response.
void replaceHeader(httplib::Response& res, const std::string& name, const std::string& value) {
    res.headers.erase(name);
    res.headers.emplace(name, value);
}

// Headers that describe the remote connection or its framing rather than the resource; the page's
// answer is framed anew.
bool connectionHeader(const std::string& name) {
    // Content-Length is among them because the body may be unzipped, decrypted or rewritten before
    // it leaves, so the remote's number would no longer fit.
    for (const char* h : {"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length", "Proxy-Connection",
                          "Trailer", "Upgrade", "TE"}) {
        if (iequal(name, h)) {
            return true;
        }
    }
    return false;
}

// A URL as libcurl will connect for it: scheme and host in lower case, the host percent-decoded and
// without its one trailing dot, an IP address in its canonical form (IPv4 dotted, whatever shorthand
// was written; IPv6 within brackets), the port as a number (for a URL, the scheme's default when none
// is written), the path without dot segments.
struct ParsedUrl {
    std::string scheme, host, port, path;
    bool isAddress = false; // an IP address: it has no subdomains
    // Set as the last step of parseUrl. While it is false the other fields may be partly filled
    // and must not be used.
    bool ok = false;
};

std::string lowerAscii(std::string text) {
    for (auto& c : text) {
        // std::tolower is undefined for negative values other than EOF, and bytes of UTF-8 text
        // are negative where char is signed, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// An entry of the host lists is a URL, or a host with an optional port and path and no scheme.
ParsedUrl parseUrl(const std::string& url, bool isEntry) {
    ParsedUrl u;
    std::optional<platform::UriParts> parts;
    // The added "//" makes the splitter read the start of a bare entry as a host instead of a
    // path: "host/v1" gives host "host", path "/v1" and an empty scheme.
    if (isEntry && url.find("://") == std::string::npos) {
        parts = platform::splitUri("//" + url);
    } else if (auto fetched = platform::resolveUri(url, url)) {
        // Resolving a URL against itself removes its dot segments, as libcurl does before it sends it.
        parts = platform::splitUri(*fetched);
    }
    // A fetched URL must have a scheme, while an entry may lack one. Each early return hands back
    // u with ok still false, which callers treat as matching nothing.
    if (!parts || !parts->host || (!isEntry && parts->scheme.empty()) || parts->hostIsIpFuture) {
        return u;
    }
    u.scheme = lowerAscii(parts->scheme);
    // Decoding comes before any comparison, so that "%61.b" and "a.b" are seen as the same host.
    std::optional<std::string> host = platform::percentDecode(*parts->host);
    if (!host || host->empty()) {
        return u;
    }
    if (parts->hostIsIpv6) {
        // The trip through inet_pton and inet_ntop leaves one spelling per address: "::0001" and
        // "::1" both end up as "[::1]".
        in6_addr address{};
        char canonical[INET6_ADDRSTRLEN] = {};
        if (inet_pton(AF_INET6, host->c_str(), &address) != 1 ||
            inet_ntop(AF_INET6, &address, canonical, sizeof(canonical)) == nullptr) {
            return u;
        }
        u.host = std::string("[") + canonical + "]";
        u.isAddress = true;
    } else {
        // A decoded host holds only what a host name may hold; libcurl refuses anything else.
        for (unsigned char c : *host) {
            // Bytes from 0x80 up let names written in UTF-8 through. Characters that could end a
            // host, such as "/", "@" or ":", are refused when they appear after decoding.
            if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80)) {
                return u;
            }
        }
        u.host = lowerAscii(*host);
        // libcurl reads "127.1", "0x7f.0.0.1" and "2130706433" as IPv4 addresses, as inet_aton does; with a
        // trailing dot it takes them for names.
        const bool trailingDot = u.host.size() > 1 && u.host.back() == '.';
        // The dot goes so that "host." and "host" compare equal, but it is remembered because the
        // address test below must skip such names. The size check keeps a lone "." whole, so
        // u.host[0] stays readable.
        if (trailingDot) {
            u.host.pop_back();
        }
        in_addr address{};
        char dotted[INET_ADDRSTRLEN] = {};
        if (!trailingDot && std::isdigit(static_cast<unsigned char>(u.host[0])) &&
            inet_aton(u.host.c_str(), &address) != 0 &&
            inet_ntop(AF_INET, &address, dotted, sizeof(dotted)) != nullptr) {
            u.host = dotted;
            u.isAddress = true;
        }
    }
    if (parts->port && !parts->port->empty()) {
        const std::string& digits = *parts->port;
        // Skips leading zeros but keeps at least one digit: "0080" starts at index 2 and gives
        // "80", while "000" gives "0".
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
        // The length is tested first so that std::stoul cannot throw on a very long number.
        // "70000" has five digits and fails on the range instead.
        if (digits.size() - first > 5 || std::stoul(digits.substr(first)) > 65535) {
            return u;
        }
        u.port = digits.substr(first);
    } else if (!isEntry) {
        // Only a URL gets a default port. An entry without one keeps it empty, and entryMatches
        // reads that as any port.
        u.port = u.scheme == "https" ? "443" : u.scheme == "http" ? "80" : "";
    }
    // An entry's empty path likewise stays empty and stands for the whole host, whereas a URL
    // without a path asks for "/".
    u.path = parts->path.empty() && !isEntry ? "/" : parts->path;
    u.ok = true;
    return u;
}

bool entryMatches(const std::string& entry, const ParsedUrl& url) {
    ParsedUrl e = parseUrl(entry, true);
    if (!e.ok) {
        return false;
    }
    if (!e.scheme.empty() && e.scheme != url.scheme) {
        return false;
    }
    if (!e.port.empty() && e.port != url.port) {
        return false;
    }
    // An address matches only the same address; a name also covers the names below it.
    bool hostOk =
        url.isAddress == e.isAddress &&
        (url.host == e.host || (!url.isAddress && url.host.size() > e.host.size() && url.host.ends_with(e.host) &&
                                url.host[url.host.size() - e.host.size() - 1] == '.'));
    // The character before the shared ending decides: for entry "b.c" and host "a.b.c" it sits at
    // 5 - 3 - 1 = 1 and is ".", so the host matches. For "ab.c" it sits at 0 and is "a", so it
    // does not.
    if (!hostOk) {
        return false;
    }
    // A path prefix ends at a segment boundary: "/v1" covers "/v1" and "/v1/users", not "/v10".
    return e.path.empty() || e.path == "/" ||
           (url.path.starts_with(e.path) &&
            (e.path.back() == '/' || url.path.size() == e.path.size() || url.path[e.path.size()] == '/'));
}

std::string requestDump(const HttpRequest& req) {
    std::string host, path;
    splitUrl(req.url, host, path);
    std::string out = req.method + " " + req.url + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // dumpHeaders masks just the names it is given, so any further request header that carries a
    // secret has to be added to this list, or its value goes to the log.
    out += dumpHeaders(req.headers, {"Authorization", "Cookie"});
    if (!req.body.empty()) {
        out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
    }
    // The body is told by its length only: pages post form data and secure values.
    return out + "\r\n[body: " + std::to_string(req.body.size()) + " bytes]";
}

std::string responseDump(const HttpResponse& answer) {
    std::string line = answer.statusLine.empty() ? std::to_string(answer.status) : answer.statusLine;
    return "HTTP/1.1 " + line + "\r\n" + dumpHeaders(answer.headers, {"Set-Cookie"}) + "\r\n";
}

// Whether data[at..] begins with pattern, where mask bytes 0 are "any byte".
bool matchesAt(const std::string& data, size_t at, std::string_view pattern, std::string_view mask = {}) {
    // The length check lets the loop index data freely. A mask that is not empty must be at least
    // as long as the pattern, because mask[i] is read without a check.
    if (data.size() < at + pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        unsigned char m = mask.empty() ? 0xFF : static_cast<unsigned char>(mask[i]);
        if ((static_cast<unsigned char>(data[at + i]) & m) != (static_cast<unsigned char>(pattern[i]) & m)) {
            return false;
        }
    }
    return true;
}

bool isMp4(const std::string& d) {
    if (d.size() < 12) {
        return false;
    }
    auto u = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    // The first four bytes are the size of the first box, most significant byte first: 00 00 00 18
    // gives 24. The sample is at most 512 bytes, so a larger box is not recognised.
    size_t box = (size_t{u(0)} << 24) | (size_t{u(1)} << 16) | (size_t{u(2)} << 8) | u(3);
    if (d.size() < box || box % 4 != 0 || d.compare(4, 4, "ftyp") != 0) {
        return false;
    }
    if (d.compare(8, 3, "mp4") == 0) {
        return true;
    }
    // Offset 8 holds the main brand, tested above, and the compatible brands start at 16, four
    // bytes each; the version field at 12 is skipped. A box of 24 bytes has two, at 16 and 20.
    for (size_t i = 16; i + 3 <= box; i += 4) {
        if (d.compare(i, 3, "mp4") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string dumpHeaders(const std::vector<std::pair<std::string, std::string>>& headers,
                        std::initializer_list<const char*> masked) {
    std::string out;
    for (const auto& [name, value] : headers) {
        bool hide = false;
        for (const char* m : masked) {
            hide = hide || iequal(name, m);
        }
        // The mask has a fixed length, so the dump does not give away how long the hidden value
        // was.
        out += name + ": " + (hide ? std::string(kMasked) : value) + "\r\n";
    }
    return out;
}

std::string handleError(const std::string& message) {
    return "ERRORS: " + LocalTime().dateTime(Now()) + " " + message;
}

// A stage containing "vell" gets the vell page with status 200, any other the HTML page with 404.
// The message replaces the first "errorMessage" in the page; neither built-in page holds that
// word, so the text shows up only in a custom page that does. Double quotes are removed so that
// the message cannot end a double-quoted string around the placeholder.
void ErrorPage(httplib::Response& res, const std::string& path, const std::string& stage, const std::string& error) {
    std::string text = handleError(replaceAll(error, "\"", ""));
    if (stage.find("vell") == std::string::npos) {
        writeBody(res, 404, replaceFirst(errorHtmlPage(), "errorMessage", text), mediaType(path));
        return;
    }
    std::string page = replaceFirst(errorVellPage(), "errorMessage", text);
    res.status = 200;
    replaceHeader(res, "Content-Type", "application/octet-stream");
    replaceHeader(res, "Accept-Ranges", "bytes");
    replaceHeader(res, "Content-Length", std::to_string(page.size()));
    res.body = std::move(page);
}

// The copy is made while the lock is held, so a setErrorPages on another thread cannot change the
// text the caller works with.
std::string errorHtmlPage() {
    std::lock_guard lock(pagesMutex());
    return *htmlPage();
}

std::string errorVellPage() {
    std::lock_guard lock(pagesMutex());
    return *vellPage();
}

// An empty argument keeps the page it stands for, so one page can be replaced alone. Both are
// swapped under one lock, and the change lasts for the rest of the process or until
// resetErrorPagesForTest.
void setErrorPages(std::string html, std::string vell) {
    std::lock_guard lock(pagesMutex());
    if (!html.empty()) {
        htmlPage() = std::make_shared<const std::string>(std::move(html));
    }
    if (!vell.empty()) {
        vellPage() = std::make_shared<const std::string>(std::move(vell));
    }
}

void resetErrorPagesForTest() {
    std::lock_guard lock(pagesMutex());
    htmlPage() = std::make_shared<const std::string>(kDefaultHtmlPage);
    vellPage() = std::make_shared<const std::string>(kDefaultVellPage);
}

// Goes by the text from the last "." on, ignoring case, so "a/B.HTML" counts as ".html". An
// unknown or absent extension gives an empty text. The answer also steers the serving code, since
// injection and serveOpened treat a path as a page only when its type here is text/html.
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
    // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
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
    // The tests run from markup through signatures and MP4 to a search for control bytes, and the
    // first match wins, so their order matters. Nothing beyond the first 512 bytes is looked at.
    const std::string d = body.substr(0, 512);
    // Markup may follow leading whitespace; an HTML tag must end with a blank or ">".
    size_t ws = d.find_first_not_of("\t\n\f\r ");
    if (ws != std::string::npos) {
        static const char* const kHtml[] = {
            "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
            "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
        for (const char* tag : kHtml) {
            size_t n = std::strlen(tag);
            // The size test makes sure there is a byte after the tag to look at. That byte keeps
            // "<B" from matching "<BODY" and "<A" from matching "<ARTICLE".
            if (d.size() > ws + n && ::strncasecmp(d.c_str() + ws, tag, n) == 0 &&
                (d[ws + n] == ' ' || d[ws + n] == '>')) {
                return "text/html; charset=utf-8";
            }
        }
        if (matchesAt(d, ws, "<?xml")) {
            return "text/xml; charset=utf-8";
        }
    }
    using namespace std::string_view_literals;
    // A chunked container: its tag, any length, then the form type.
    constexpr std::string_view kChunk = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;
    // The sv suffix keeps the zero bytes at which a plain C string would end. "AIFF" and "AVI "
    // stand in literals of their own because "A" is a hex digit and would otherwise be read as
    // part of the \x00 escape before it. An empty mask means that each byte counts.
    static const struct {
        std::string_view pattern, mask;
        const char* type;
    } kSignatures[] = {
        {"%PDF-"sv, {}, "application/pdf"},
        {"%!PS-Adobe-"sv, {}, "application/postscript"},
        {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
        {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
        {"\xEF\xBB\xBF"sv, {}, "text/plain; charset=utf-8"},
        {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
        {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
        {"BM"sv, {}, "image/bmp"},
        {"GIF87a"sv, {}, "image/gif"},
        {"GIF89a"sv, {}, "image/gif"},
        {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
        {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
        {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
        {"FORM\x00\x00\x00\x00"
         "AIFF"sv,
         kChunk, "audio/aiff"},
        {"ID3"sv, {}, "audio/mpeg"},
        {"OggS\x00"sv, {}, "application/ogg"},
        {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
        {"RIFF\x00\x00\x00\x00"
         "AVI "sv,
         kChunk, "video/avi"},
        {"RIFF\x00\x00\x00\x00"
         "WAVE"sv,
         kChunk, "audio/wave"},
        {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
        {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
        {"PK\x03\x04"sv, {}, "application/zip"},
        {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
        {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    };
    for (const auto& s : kSignatures) {
        if (matchesAt(d, 0, s.pattern, s.mask)) {
            return s.type;
        }
    }
    if (isMp4(d)) {
        return "video/mp4";
    }
    for (unsigned char c : d) {
        // Tab, line feed, form feed, carriage return and escape (0x1B) may occur in text and are
        // let through; any other byte below 0x20 marks the content as binary.
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
            return "application/octet-stream";
        }
    }
    return "text/plain; charset=utf-8";
}

void sniffMissingContentType(httplib::Response& res) {
    // A header that is present is left alone even when its value is empty, and an empty body gets
    // no type.
    if (!res.body.empty() && !res.has_header("Content-Type")) {
        res.set_header("Content-Type", sniffContentType(res.body));
    }
}

Bytes injection(const std::string& path, const Bytes& content, bool portService) {
    // Content is returned as it came unless the path has an HTML type and the text contains
    // "<html", so fragments without that tag are not given the script.
    if (mediaType(path).find("text/html") == std::string::npos ||
        AsText(content).find("<html") == std::string_view::npos) {
        return content;
    }
    std::string text(AsText(content));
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
    // Placed ahead of the first script, the snippet runs before the page's own code can use it or
    // send a request. A page without scripts gets it in front of "</body>", and one with neither
    // tag stays unchanged.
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
    ParsedUrl u = parseUrl(url, false);
    if (u.ok && u.isAddress && u.host == "127.0.0.1") {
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
    // Being thread_local, the cache needs no lock. The returned reference holds until a later call
    // on the same thread empties the cache, so it has to be used before another rule is asked for.
    thread_local std::unordered_map<std::string, std::unique_ptr<RE2>> cache;
    auto it = cache.find(rule);
    if (it != cache.end()) {
        return *it->second;
    }
    if (cache.size() >= 256) {
        cache.clear();
    }
    // RE2::Quiet stops the library from logging a bad pattern itself; ruleAllows reports it. A
    // rule that failed to compile is cached too and is not compiled again on each request.
    return *cache.emplace(rule, std::make_unique<RE2>(rule, RE2::Quiet)).first->second;
}

} // namespace

// A path passes when an include matches, or there are no includes, and no exclude matches. With
// include "\.js$" and exclude "^test/", "a.js" passes while "test/a.js" and "a.css" do not. Rules
// match anywhere in the path unless they are anchored.
bool ruleAllows(const std::string& path, const std::vector<std::string>& includes,
                const std::vector<std::string>& excludes, const char* kind) {
    auto matches = [&](const std::string& rule, const char* side) {
        const RE2& re = compiledRule(rule);
        if (!re.ok()) {
            SW_ERROR(std::string("ERROR: ") + kind + " " + side + " rule failed: " + rule + ". " + re.error());
            // A rule that does not compile counts as no match: as an exclude it keeps nothing out,
            // as an include it lets nothing in.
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

// The repository, fetch and step functions are tested before they are called and may be left
// empty. The settings function is called without a test, so it has to be set.
ResourceHandler::ResourceHandler(SettingsFunc settings, RepoFunc repo, Fetch fetch, ResourceSteps steps)
    : settings_(std::move(settings)), repo_(std::move(repo)), fetch_(std::move(fetch)), steps_(std::move(steps)) {}

void ResourceHandler::operator()(httplib::Request& req, httplib::Response& res) const {
    // This comes ahead of the steps, the repository and the network, so a request without a valid
    // token reaches none of them.
    if (!checkLocalToken(req, req.get_header_value("X-AuthToken-Local"), req.get_header_value("User-Agent"))) {
        SW_ERROR("No valid token is detected in request url:", requestUrl(req));
        res.status = 400;
        res.body.clear();
        return;
    }
    std::string path = resourcePath(req.path);
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The last segment alone is compared, so an icon request in any folder ends here without a
    // repository lookup.
    if (last == "favicon.ico") {
        res.status = 404;
        res.body = "No favicon";
        return;
    }
    // The steps run in a fixed order: redirects, mapped hosts, mapped files. The first that
    // answers ends the request, so a redirect beats a mapping for the same URL.
    if (steps_.redirects && steps_.redirects(req, res)) {
        return;
    }
    if (steps_.mappedHosts) {
        PointRecord point;
        // The step fills in point as it answers, and the point is passed on only when the step
        // returns true.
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

    // Holding the shared_ptr keeps this repository alive to the end of the request, even if its
    // owner lets go of it meanwhile.
    std::shared_ptr<ResourceRepo> repo = repo_ ? repo_() : nullptr;
    if (!repo) {
        // The repository left the central configuration: nothing to look names up in.
        SW_ERROR("No such repo for resource:", path);
        writeBody(res, 404, errorHtmlPage(), "text/html; charset=utf-8");
        return;
    }
    // One copy of the settings serves the whole request, so folder, key and host lists belong
    // together even if the settings change while it runs.
    ResourceSettings s = settings_();
    std::string name = repo->cacheName(path, false);
    bool preview = repo->preview();
    // A cache name comes from index data (paths, a named index's CRC): one that would leave the
    // cache or asset folder is refused and answered like a resource the repository lacks.
    std::optional<std::filesystem::path> cacheFile;
    if (!name.empty() && !s.cacheFolder.empty()) {
        cacheFile = SafeJoin(s.cacheFolder, name);
    }
    // Having no cache folder is no reason to refuse: cacheFile is then simply empty, which makes
    // the resource uncacheable below. With a folder, a name that SafeJoin turns down is refused.
    const bool refusedName = !name.empty() && (!IsSafeRelativeName(name) || (!s.cacheFolder.empty() && !cacheFile));
    if (refusedName) {
        SW_ERROR("PROXY: refusing cache name", name, "for", path);
    }
    // A preview repository may go on without a name, because the remote address can be built from
    // the path itself.
    if ((name.empty() && !preview) || refusedName) {
        SW_ERROR("No such file in repo：", path);
        // The vell page goes out with status 200 here too, just as ErrorPage sends it.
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
    const std::string stage = stageType(req);
    // Opened bytes get the page script and go out with the media type of the path. Only an HTML
    // page is rewritten; any other resource is copied once, straight into the answer.
    auto serveOpened = [&](const std::shared_ptr<const Bytes>& opened) {
        std::string type = mediaType(path);
        if (type.find("text/html") == std::string::npos) {
            // Sent from the kept bytes themselves where the server can, else copied once.
            res.status = 200;
            res.set_header("Content-Type", type);
            SharedBodySlot::answer(res, opened);
            return;
        }
        // The opened bytes are shared with other requests through the memory cache and must not
        // change, so injection returns a new buffer.
        Bytes page = injection(path, *opened, s.portService);
        writeBody(res, 200, std::string(AsText(page)), type);
    };
    // Bytes that did not decrypt are never served: the answer is the error page instead.
    auto refuse = [&](const Error& err) {
        SW_ERROR("PROXY: Cannot decrypt resource", path, err.Message());
        ErrorPage(res, path, stage, err.Message());
    };
    // A path without descriptor has size 0 and no digest.
    const std::optional<resourceDes> described = preview ? std::nullopt : repo->descriptor(path);
    // The optional is kept beside des because later steps must tell a resource without a
    // descriptor from one described as empty.
    const resourceDes des = described.value_or(resourceDes{});

    // A changed resource passes over both local copies even if they exist. The mark is cleared
    // only after a fresh download has been written to the cache, so until then each request goes
    // to the remote.
    bool changed = repo->changed(path);
    bool cacheable = cacheFile.has_value() && ruleAllows(path, s.rules.cacheIncludes, s.rules.cacheExcludes, "Cache");
    if (!cacheable || changed) {
        if (changed) {
            SW_TRACE("PROXY: Update resource: " + path + "->" + name);
        } else {
            SW_TRACE("PROXY: Cache excluded for " + path + "->" + name);
        }
    } else {
        const std::filesystem::path& file = *cacheFile;
        // An unchanged local file that matched its descriptor is read and decrypted once; its
        // opened bytes stay in memory for as long as the file and its descriptor stay the same.
        DecryptedCache& opened = DecryptedCache::Shared();
        // Algorithm, key and descriptor are part of the lookup, so bytes opened under an earlier
        // key or for an earlier descriptor are not returned.
        if (std::shared_ptr<const Bytes> kept = opened.find(file.string(), s.rules.alg, s.rules.key, des)) {
            SW_TRACE("PROXY: Cache hit for " + path + "->" + name);
            serveOpened(kept);
            return;
        }
        DecryptedCache::FileRead read = DecryptedCache::read(file.string());
        Result<Bytes>& cached = read.bytes;
        if (cached.ok()) {
            // A copy altered on disk, or left by a build that did not check downloads, is
            // fetched again rather than served.
            if (FileVerdicts::Get().matches(file, AsText(cached.value), des)) {
                SW_TRACE("PROXY: Cache hit for " + path + "->" + name);
                Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, cached.value);
                if (plain.ok()) {
                    // The identity obtained with the read is stored beside the opened bytes, tying
                    // them to the file as it was when read and not as it may be by now.
                    serveOpened(opened.put(file.string(), read.identity, s.rules.alg, s.rules.key, des,
                                           std::move(plain.value)));
                    return;
                }
                // A key or configuration error says nothing about the file: it stays.
                if (plain.err.Message().find("invalid key size") != std::string::npos ||
                    plain.err.Message().find("cipher setup failed") != std::string::npos) {
                    refuse(plain.err);
                    return;
                }
                // The fault lies in the file: it goes and the resource is fetched again.
            } else if (static_cast<std::int64_t>(cached.value.size()) == des.Size) {
                // Only a copy of the expected size with other content is logged; one of a
                // different size is dropped without a message.
                SW_ERROR("PROXY: Cached file does not match its descriptor:", path + "->" + name);
            }
            std::error_code ec;
            // The error_code overload does not throw, and a failed removal is ignored. Control
            // then goes on to the remote request; the asset folder is tried only when the cached
            // file could not be read.
            std::filesystem::remove(file, ec);
        } else if (ruleAllows(path, s.rules.repoIncludes, s.rules.repoExcludes, "Repo")) {
            // The asset folder as the repository loader and the comparison find it.
            const std::string folder =
                s.bundleDir.empty() ? s.repoid
                                    : s.bundleDir + (s.bundleDir.ends_with("/") ? "" : "/") + "assets/" + s.repoid;
            // With bundleDir "/b" and id "r" the folder is "/b/assets/r"; without a bundleDir the
            // id alone is the folder.
            std::optional<std::filesystem::path> shipped =
                IsSafeFolderName(s.repoid) ? SafeJoin(folder, name) : std::nullopt;
            if (!shipped) {
                SW_ERROR("PROXY: refusing asset name", name, "for", path);
            } else {
                const std::filesystem::path asset = repo->assetPath(shipped->string());
                if (std::shared_ptr<const Bytes> kept = opened.find(asset.string(), s.rules.alg, s.rules.key, des)) {
                    SW_TRACE("PROXY: Bundle hit for " + path + "->" + name);
                    serveOpened(kept);
                    return;
                }
                DecryptedCache::FileRead bundle = DecryptedCache::read(asset.string());
                Result<Bytes>& bundled = bundle.bytes;
                // A shipped file is held to the same descriptor as a download, so an asset older
                // than the index falls through to the remote request.
                if (bundled.ok() && FileVerdicts::Get().matches(asset, AsText(bundled.value), des)) {
                    SW_TRACE("PROXY: Bundle hit for " + path + "->" + name);
                    // The asset folder ships with the app and is never changed here; a copy that
                    // does not decrypt is passed by like a missing one.
                    Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, bundled.value);
                    if (plain.ok()) {
                        serveOpened(opened.put(asset.string(), bundle.identity, s.rules.alg, s.rules.key, des,
                                               std::move(plain.value)));
                        return;
                    }
                    SW_ERROR("PROXY: Cannot decrypt shipped resource", path, plain.err.Message());
                } else if (bundled.ok() && static_cast<std::int64_t>(bundled.value.size()) == des.Size) {
                    SW_ERROR("PROXY: Shipped file does not match its descriptor:", path + "->" + name);
                }
            }
        }
        SW_TRACE("PROXY: Cache missed for " + path + "->" + name);
    }

    // Remote request.
    std::string remoteName = repo->cacheName(path, true);
    std::string remote = ResolveReference(s.targetUrl, remoteName.empty() ? path : remoteName);
    // req.path comes without the query, so the query is taken from the raw target and appended
    // exactly as the page sent it.
    auto q = req.target.find('?');
    if (q != std::string::npos) {
        remote += req.target.substr(q);
    }
    HttpRequest out;
    // The page's method and body are passed on, but not its headers; the only header added here is
    // the authorization below.
    out.method = req.method;
    out.url = remote;
    out.body = req.body;
    // A merely allowed host (2) gets the request without the token; it takes a trusted or loopback
    // host (1) to receive it.
    if (isHostAllowed(remote, s.trustedHosts, s.allowedHosts) == 1 && !s.sessionToken.empty()) {
        out.headers.emplace_back("Authorization", "Bearer " + s.sessionToken);
    }
    SW_TRACE("PROXY: Requesting " + remote);
    const bool console = Runtime::Get().openLog();
    if (console) {
        SW_TRACE("---- Resource Proxy HTTP Request Dump START ----");
        SW_TRACE(requestDump(out));
        SW_TRACE("---- Resource Proxy HTTP Request Dump END ----");
    }
    std::string remoteHost, remotePath;
    splitUrl(remote, remoteHost, remotePath);
    const auto requestLength = static_cast<int64_t>(out.body.size());
    const std::string url = requestUrl(req);
    auto sendFailed = [&](const std::string& error) {
        SW_ERROR("PROXY ERROR: Cannot request specified URL: " + url + " Error: " + error);
        ErrorPage(res, path, stage, error);
    };

    // Stays 0 when the host's own Resource supplies the bytes, which lets such an answer pass the
    // test for error statuses below.
    int status = 0;
    std::string content;
    // Runs at most twice. Only a body that cannot be unzipped leads to a second attempt; a failed
    // fetch or a host answer other than 200 ends the request at once.
    for (int attempt = 1;; ++attempt) {
        std::erase_if(out.headers, [](const auto& h) { return iequal(h.first, "Cookie"); });
        // A registered host object replaces fetch_ entirely. It receives just the URL, so method,
        // body and token play no part, and there are no response headers to copy.
        if (std::shared_ptr<Resource> host = Runtime::Get().hosts().resource) {
            SSLResult got = host->Resources(remote);
            if (got.StatusCode() != 200) {
                sendFailed(got.ErrorMessage());
                return;
            }
            content = ByteToStr(got.Data());
            break;
        }
        Result<HttpResponse> got = fetch_ ? fetch_(out) : Result<HttpResponse>{{}, Error::New("no client")};
        if (!got.ok()) {
            sendFailed(got.err.Message());
            return;
        }
        HttpResponse& answer = got.value;
        status = answer.status;
        if (console) {
            SW_TRACE("---- Resource Proxy HTTP Response Dump START ----");
            SW_TRACE("Resource Name:", path);
            SW_TRACE(responseDump(answer));
            SW_TRACE("---- Resource Proxy HTTP Response Dump END ----");
        }
        Error readErr;
        bool decoded = false;
        for (const auto& [k, v] : answer.headers) {
            if (iequal(k, "Content-Encoding") && v == "gzip") {
                // The body is unzipped first because the descriptor check, the cache and the
                // cipher all work on the resource's own bytes.
                Result<std::string> plain = Gunzip(answer.body);
                readErr = plain.err;
                content = std::move(plain.value);
                decoded = true;
                break;
            }
        }
        // Headers are copied only after the body has been read successfully, so a failed first
        // attempt leaves none behind for the second to duplicate.
        if (!readErr) {
            if (!decoded) {
                content = std::move(answer.body);
            }
            for (const auto& [k, v] : answer.headers) {
                // A decoded body no longer has the remote's coding.
                if (!connectionHeader(k) && !(decoded && iequal(k, "Content-Encoding"))) {
                    // emplace keeps repeated headers, such as several Set-Cookie lines, as
                    // separate entries.
                    res.headers.emplace(k, v);
                }
            }
            break;
        }
        // An attempt whose body could not be read is counted too, with its request length only, so
        // a retried resource shows up twice in the statistics.
        TrafficStatistics::Get().updateDataStatistics(remotePath, remoteHost, callPosition::resource_file,
                                                      {requestLength});
        if (attempt == 1) {
            SW_ERROR("PROXY ERROR: Cannot read specified URL: " + url + " Error: " + readErr.Message());
            SW_TRACE("PROXY Resource: Triggers reconnection mechanism that attempts to rerequest resources URL:", url);
            continue;
        }
        SW_ERROR("PROXY ERROR: Cannot request specified URL: " + url + " Error: " + readErr.Message());
        // Passing ".html" instead of the path makes mediaType label the HTML error page as
        // text/html whatever was requested.
        ErrorPage(res, ".html", stage, readErr.Message());
        return;
    }
    const auto contentLength = static_cast<int64_t>(content.size());
    TrafficStatistics::Get().updateDataStatistics(remotePath, remoteHost, callPosition::resource_file,
                                                  {requestLength, contentLength});
    // A remote error is passed on with its own status and body; returning here keeps it out of the
    // descriptor check, the cache and the cipher.
    if (status > 399) {
        SW_ERROR("PROXY ERROR: Cannot read specified URL: " + url + " Status: " + std::to_string(status));
        res.status = status;
        res.body = std::move(content);
        return;
    }
    // Downloads the cache keeps are checked like every other download: bytes that are not the
    // described file (a truncated body, a portal's page, altered bytes) are the failed fetch they
    // are, under every launch model, and never reach the cache. Resources the rules keep out of the
    // cache are fetched fresh each time and served as the server sends them.
    if (described && cacheable && !MatchesDescriptor(content, des)) {
        const std::string error = "resource " + path + " does not match its descriptor (size " +
                                  std::to_string(contentLength) + ", expected " + std::to_string(des.Size) + ")";
        SW_ERROR("PROXY ERROR: Cannot request specified URL: " + url + " Error: " + error);
        // The headers copied from the remote describe the rejected body, so they go before
        // ErrorPage sets its own.
        res.headers.clear();
        ErrorPage(res, path, stage, error);
        return;
    }
    // cacheable implies that cacheFile has a value, so it can be dereferenced below without
    // another test.
    if (cacheable && !preview) {
        SW_INFO("get size:", contentLength, "expect size:", des.Size);
        if (!described) {
            // Nothing describes these bytes, so no later request could take a copy for current.
            SW_TRACE("PROXY: Can not get complete resource");
        } else if (Error err = writeWholeFile(*cacheFile, StrToByte(content))) {
            SW_ERROR("PROXY: Cache write failed for", path, err.Message());
        } else {
            // The verdict is recorded and the changed mark cleared only after the write succeeded.
            // If it fails, this request is still served from content and the mark stays, so the
            // next one fetches again.
            FileVerdicts::Get().remember(*cacheFile, des);
            repo->clearChanged(path);
            SW_TRACE("PROXY: Cache created for " + path);
        }
    }
    // The cache received the bytes as downloaded; this opens only the copy for the answer. The
    // result is not put into the memory cache here: a later request does that when it reads the
    // file.
    Result<Bytes> plain = Decrypt(s.rules.alg, s.rules.key, StrToByte(content));
    if (!plain.ok()) {
        refuse(plain.err);
        return;
    }
    Bytes page = injection(path, plain.value, s.portService);
    res.status = 200;
    // These three replace whatever the remote sent: the type follows the path, and the length is
    // that of the page after decryption and injection.
    replaceHeader(res, "Content-Type", mediaType(path));
    replaceHeader(res, "Content-Encoding", "none");
    replaceHeader(res, "Content-Length", std::to_string(page.size()));
    res.body.assign(AsText(page));
}

} // namespace worker
