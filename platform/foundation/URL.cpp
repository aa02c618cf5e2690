#include "platform/foundation/URL.h"

#include "platform/foundation/PercentEncoding.h"

#include <uriparser/Uri.h>

#include <filesystem>
#include <memory>

namespace platform {

namespace {

// Frees a uriparser tree when it leaves scope.
struct ParsedUri {
    UriUriA uri{};
    bool parsed = false;
    ~ParsedUri() {
        if (parsed) {
            uriFreeUriMembersA(&uri);
        }
    }
    bool parse(std::string_view text) {
        const char* errorPos = nullptr;
        parsed = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
        return parsed;
    }
};

bool isReference(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    ParsedUri parsed;
    return parsed.parse(text);
}

std::optional<std::string> toText(const UriUriA& uri) {
    int chars = 0;
    if (uriToStringCharsRequiredA(&uri, &chars) != URI_SUCCESS) {
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(chars) + 1, '\0');
    if (uriToStringA(out.data(), &uri, chars + 1, nullptr) != URI_SUCCESS) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(chars));
    return out;
}

std::optional<std::string> resolveText(std::string_view text, std::string_view base) {
    ParsedUri relative, absolute;
    if (!relative.parse(text) || !absolute.parse(base)) {
        return std::nullopt;
    }
    ParsedUri result;
    if (uriAddBaseUriExA(&result.uri, &relative.uri, &absolute.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
        return std::nullopt;
    }
    result.parsed = true;
    return toText(result.uri);
}

} // namespace

std::optional<URL> URL::make(std::string_view text) {
    if (!isReference(text)) {
        return std::nullopt;
    }
    return fromAbsolute(std::string(text), std::string(text), nullptr);
}

std::optional<URL> URL::make(std::string_view text, const URL& base) {
    // Against a base, the empty reference is the base itself (RFC 3986 section 5.4.1 "same document").
    if (!text.empty() && !isReference(text)) {
        return std::nullopt;
    }
    auto resolved = resolveText(text, base.absolute_);
    if (!resolved) {
        return std::nullopt;
    }
    return fromAbsolute(std::string(text), std::move(*resolved), &base);
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string full(path);
    if (full.empty() || full[0] != '/') {
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        full = (error ? std::string("/") : cwd.string()) + "/" + full;
    }
    std::string text = "file://" + percentEncode(full, PercentEncodingSet::kPathAllowed);
    if (isDirectory && text.back() != '/') {
        text += '/';
    }
    // Every byte that could break the reference is escaped, so the text always parses.
    return *fromAbsolute(text, text, nullptr);
}

std::optional<URL> URL::fromAbsolute(std::string relative, std::string absolute, const URL* base) {
    URL url;
    url.relative_ = std::move(relative);
    url.absolute_ = std::move(absolute);
    if (base) {
        url.baseText_ = base->absolute_;
    }
    // The split of RFC 3986 appendix B; the text has been checked to be a reference.
    const std::string& s = url.absolute_;
    const size_t n = s.size();
    size_t i = 0;
    size_t colon = s.find_first_of(":/?#");
    if (colon != std::string::npos && colon > 0 && s[colon] == ':') {
        url.scheme_ = {0, colon, true};
        i = colon + 1;
    }
    if (n - i >= 2 && s[i] == '/' && s[i + 1] == '/') {
        size_t start = i + 2;
        size_t end = s.find_first_of("/?#", start);
        if (end == std::string::npos) {
            end = n;
        }
        size_t hostStart = start;
        size_t at = s.rfind('@', end - 1);
        if (at != std::string::npos && at >= start && at < end) {
            url.userInfo_ = {start, at - start, true};
            hostStart = at + 1;
        }
        size_t hostEnd = end;
        if (hostStart < end && s[hostStart] == '[') {
            size_t close = s.find(']', hostStart);
            size_t afterHost = close == std::string::npos ? end : close + 1;
            url.host_ = {hostStart + 1, (close == std::string::npos ? end : close) - hostStart - 1, true};
            if (afterHost < end && s[afterHost] == ':') {
                url.port_ = {afterHost + 1, end - afterHost - 1, true};
            }
        } else {
            size_t portColon = s.find(':', hostStart);
            if (portColon != std::string::npos && portColon < end) {
                hostEnd = portColon;
                url.port_ = {portColon + 1, end - portColon - 1, true};
            }
            url.host_ = {hostStart, hostEnd - hostStart, true};
        }
        i = end;
    }
    size_t pathEnd = s.find_first_of("?#", i);
    if (pathEnd == std::string::npos) {
        pathEnd = n;
    }
    url.path_ = {i, pathEnd - i, true};
    i = pathEnd;
    if (i < n && s[i] == '?') {
        size_t end = s.find('#', i);
        if (end == std::string::npos) {
            end = n;
        }
        url.query_ = {i + 1, end - i - 1, true};
        i = end;
    }
    if (i < n && s[i] == '#') {
        url.fragment_ = {i + 1, n - i - 1, true};
    }
    return url;
}

const std::optional<URL> URL::baseURL() const {
    if (baseText_.empty()) {
        return std::nullopt;
    }
    return make(baseText_);
}

std::string URL::scheme() const {
    return part(scheme_);
}

bool URL::isFileURL() const {
    std::string s = scheme();
    return s.size() == 4 && (s[0] | 0x20) == 'f' && (s[1] | 0x20) == 'i' && (s[2] | 0x20) == 'l' &&
           (s[3] | 0x20) == 'e';
}

std::optional<std::string> URL::host() const {
    if (!host_.present) {
        return std::nullopt;
    }
    return part(host_);
}

std::optional<int> URL::port() const {
    if (!port_.present || port_.length == 0 || port_.length > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : part(port_)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> URL::user() const {
    if (!userInfo_.present) {
        return std::nullopt;
    }
    std::string info = part(userInfo_);
    auto decoded = percentDecodeUTF8(info.substr(0, info.find(':')));
    return decoded ? decoded : std::optional<std::string>(info.substr(0, info.find(':')));
}

std::optional<std::string> URL::password() const {
    if (!userInfo_.present) {
        return std::nullopt;
    }
    std::string info = part(userInfo_);
    size_t colon = info.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    auto decoded = percentDecodeUTF8(info.substr(colon + 1));
    return decoded ? decoded : std::optional<std::string>(info.substr(colon + 1));
}

std::string URL::percentEncodedPath() const {
    return part(path_);
}

bool URL::hasDirectoryPath() const {
    return path_.length > 0 && absolute_[path_.begin + path_.length - 1] == '/';
}

std::string URL::path() const {
    auto decoded = percentDecodeUTF8(part(path_));
    if (!decoded) {
        return "";
    }
    if (decoded->size() > 1 && decoded->back() == '/') {
        decoded->pop_back();
    }
    return *decoded;
}

std::vector<std::string> URL::pathComponents() const {
    std::string p = path();
    std::vector<std::string> out;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        out.emplace_back("/");
        i = 1;
    }
    while (i < p.size()) {
        size_t slash = p.find('/', i);
        if (slash == std::string::npos) {
            slash = p.size();
        }
        if (slash > i) {
            out.push_back(p.substr(i, slash - i));
        }
        i = slash + 1;
    }
    return out;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || last == "/") {
        return "";
    }
    return last.substr(dot + 1);
}

std::optional<std::string> URL::query() const {
    if (!query_.present) {
        return std::nullopt;
    }
    return part(query_);
}

std::optional<std::string> URL::fragment() const {
    if (!fragment_.present) {
        return std::nullopt;
    }
    return part(fragment_);
}

URL URL::withPath(std::string_view encodedPath) const {
    std::string text = absolute_.substr(0, path_.begin);
    text += encodedPath;
    text += absolute_.substr(path_.begin + path_.length);
    auto url = make(text);
    return url ? *url : *this;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string p = percentEncodedPath();
    if (p.empty() || p.back() != '/') {
        if (!(p.empty() && !host_.present && component.empty())) {
            p += '/';
        }
    }
    std::string_view rest = component;
    while (!rest.empty() && rest.front() == '/' && !p.empty() && p.back() == '/') {
        rest.remove_prefix(1);
    }
    p += percentEncode(rest, PercentEncodingSet::kPathAllowed);
    if (isDirectory && (p.empty() || p.back() != '/')) {
        p += '/';
    }
    return withPath(p);
}

URL URL::deletingLastPathComponent() const {
    std::string p = percentEncodedPath();
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        return withPath("");
    }
    return withPath(p.substr(0, slash + 1));
}

URL URL::appendingPathExtension(std::string_view extension) const {
    std::string p = percentEncodedPath();
    bool directory = p.size() > 1 && p.back() == '/';
    if (directory) {
        p.pop_back();
    }
    if (p.empty() || p.back() == '/' || extension.empty()) {
        return *this;
    }
    p += '.';
    p += percentEncode(extension, PercentEncodingSet::kPathAllowed);
    if (directory) {
        p += '/';
    }
    return withPath(p);
}

URL URL::deletingPathExtension() const {
    std::string p = percentEncodedPath();
    bool directory = p.size() > 1 && p.back() == '/';
    if (directory) {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    size_t segmentStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= segmentStart) {
        return *this;
    }
    p.erase(dot);
    if (directory) {
        p += '/';
    }
    return withPath(p);
}

URL URL::withoutQueryAndFragment() const {
    auto url = make(absolute_.substr(0, path_.begin + path_.length));
    return url ? *url : *this;
}

} // namespace platform
