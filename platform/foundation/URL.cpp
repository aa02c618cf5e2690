#include "platform/foundation/URL.h"

#include "platform/foundation/PercentEncoding.h"

#include <filesystem>

namespace platform {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

URL URL::fromParts(std::string relative, std::string absolute, UriParts parts, const URL* base) {
    URL url;
    url.relative_ = std::move(relative);
    url.absolute_ = std::move(absolute);
    url.parts_ = std::move(parts);
    if (base) {
        url.baseText_ = base->absolute_;
    }
    return url;
}

std::optional<URL> URL::make(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto parts = splitUri(text);
    if (!parts) {
        return std::nullopt;
    }
    std::string owned(text);
    return fromParts(owned, owned, std::move(*parts), nullptr);
}

std::optional<URL> URL::make(std::string_view text, const URL& base) {
    // Against a base, the empty reference is the base itself (RFC 3986 section 5.4.1 "same document").
    auto resolved = resolveUri(base.absolute_, text);
    if (!resolved) {
        return std::nullopt;
    }
    auto parts = splitUri(*resolved);
    if (!parts) {
        return std::nullopt;
    }
    return fromParts(std::string(text), std::move(*resolved), std::move(*parts), &base);
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string full(path);
    if (full.empty() || full[0] != '/') {
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        full = (error ? std::string() : cwd.string()) + "/" + full;
    }
    std::string text = "file://" + percentEncode(full, PercentEncodingSet::kPathAllowed);
    if (isDirectory && text.back() != '/') {
        text += '/';
    }
    // Every byte that could break the reference is escaped, so the text always parses.
    return *make(text);
}

const std::optional<URL> URL::baseURL() const {
    if (baseText_.empty()) {
        return std::nullopt;
    }
    return make(baseText_);
}

std::string URL::scheme() const {
    return parts_.scheme;
}

bool URL::isFileURL() const {
    return equalsIgnoringCase(parts_.scheme, "file");
}

std::optional<std::string> URL::host() const {
    return parts_.host;
}

std::optional<int> URL::port() const {
    if (!parts_.port || parts_.port->empty() || parts_.port->size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : *parts_.port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> URL::percentEncodedUserInfo() const {
    return parts_.userInfo;
}

std::optional<std::string> URL::user() const {
    if (!parts_.userInfo) {
        return std::nullopt;
    }
    std::string name = parts_.userInfo->substr(0, parts_.userInfo->find(':'));
    auto decoded = percentDecodeUTF8(name);
    return decoded ? decoded : name;
}

std::optional<std::string> URL::password() const {
    if (!parts_.userInfo) {
        return std::nullopt;
    }
    size_t colon = parts_.userInfo->find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string secret = parts_.userInfo->substr(colon + 1);
    auto decoded = percentDecodeUTF8(secret);
    return decoded ? decoded : secret;
}

std::string URL::percentEncodedPath() const {
    return parts_.path;
}

bool URL::hasDirectoryPath() const {
    return !parts_.path.empty() && parts_.path.back() == '/';
}

std::string URL::path() const {
    auto decoded = percentDecodeUTF8(parts_.path);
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
    return parts_.query;
}

std::optional<std::string> URL::fragment() const {
    return parts_.fragment;
}

URL URL::withPath(std::string_view encodedPath) const {
    UriParts parts = parts_;
    parts.path = std::string(encodedPath);
    auto url = make(composeUri(parts));
    return url ? *url : *this;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string p = parts_.path;
    if (p.empty() ? parts_.host.has_value() : p.back() != '/') {
        p += '/';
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
    std::string p = parts_.path;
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
    std::string p = parts_.path;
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
    std::string p = parts_.path;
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
    UriParts parts = parts_;
    parts.query.reset();
    parts.fragment.reset();
    auto url = make(composeUri(parts));
    return url ? *url : *this;
}

} // namespace platform
