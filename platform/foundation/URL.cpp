/*
 * Builds URL values from text split into URI parts, reads the parts back and derives changed URLs
 * from them. The data behind a URL is const and shared: the text as given, the absolute text, the
 * parts and the base's data. Methods that change a URL edit a copy of its parts or path, compose
 * the text and parse it again through make(), returning the URL unchanged if that fails. user(),
 * password() and path() answer decoded text, while the other part getters answer what is stored.
 */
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
        // Only the first text is folded to lower case, so the second must be passed in lower case
        // already.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<URL> URL::make(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto parts = splitUri(text);
    if (!parts) {
        return std::nullopt;
    }
    std::string owned(text);
    // Without a base the given text serves as the absolute text too, byte for byte, with no
    // recomposing.
    return URL(std::make_shared<const Data>(Data{owned, owned, std::move(*parts), nullptr}));
}

std::optional<URL> URL::make(std::string_view text, const URL& base) {
    // The base is split already, so only the reference is parsed. Against a base, the empty reference is
    // the base itself (RFC 3986 section 5.4.1 "same document").
    auto reference = splitUri(text);
    if (!reference) {
        return std::nullopt;
    }
    auto resolved = resolveUri(base.d_->parts, *reference);
    if (!resolved) {
        return std::nullopt;
    }
    std::string absolute = composeUri(*resolved);
    // Sharing the base's data keeps baseURL() working after the base object itself is gone.
    return URL(
        std::make_shared<const Data>(Data{std::string(text), std::move(absolute), std::move(*resolved), base.d_}));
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
    if (!d_->base) {
        return std::nullopt;
    }
    return URL(d_->base);
}

std::string URL::scheme() const {
    return d_->parts.scheme;
}

bool URL::isFileURL() const {
    return equalsIgnoringCase(d_->parts.scheme, "file");
}

std::optional<std::string> URL::host() const {
    return d_->parts.host;
}

std::optional<int> URL::port() const {
    // At most five digits are taken, which keeps the sum below well inside an int.
    if (!d_->parts.port || d_->parts.port->empty() || d_->parts.port->size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : *d_->parts.port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> URL::percentEncodedUserInfo() const {
    return d_->parts.userInfo;
}

std::optional<std::string> URL::user() const {
    if (!d_->parts.userInfo) {
        return std::nullopt;
    }
    // Cut before decoding, so an escaped colon stays in the name. Without a colon, find gives npos
    // and the whole text is the name.
    std::string name = d_->parts.userInfo->substr(0, d_->parts.userInfo->find(':'));
    auto decoded = percentDecodeUTF8(name);
    // Text that does not decode to UTF-8 is returned still escaped, unlike path(), which answers
    // an empty string.
    return decoded ? decoded : name;
}

std::optional<std::string> URL::password() const {
    if (!d_->parts.userInfo) {
        return std::nullopt;
    }
    size_t colon = d_->parts.userInfo->find(':');
    // No colon means no password, while "ann:" has an empty one.
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string secret = d_->parts.userInfo->substr(colon + 1);
    auto decoded = percentDecodeUTF8(secret);
    return decoded ? decoded : secret;
}

std::string URL::percentEncodedPath() const {
    return d_->parts.path;
}

bool URL::hasDirectoryPath() const {
    return !d_->parts.path.empty() && d_->parts.path.back() == '/';
}

std::string URL::path() const {
    auto decoded = percentDecodeUTF8(d_->parts.path);
    if (!decoded) {
        return "";
    }
    // One trailing slash is dropped but the root is kept: "/a/" gives "/a" and "/" stays.
    // hasDirectoryPath() still tells the two forms apart.
    if (decoded->size() > 1 && decoded->back() == '/') {
        decoded->pop_back();
    }
    return *decoded;
}

std::vector<std::string> URL::pathComponents() const {
    // The decoded path is split, so an escaped slash (%2F) separates components as well.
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
        // Empty segments are skipped: "/a//b/" gives "/", "a" and "b".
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
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || last == "/") {
        return "";
    }
    return last.substr(dot + 1);
}

std::optional<std::string> URL::query() const {
    return d_->parts.query;
}

std::optional<std::string> URL::fragment() const {
    return d_->parts.fragment;
}

// The path must be percent-encoded already; query and fragment are kept. A rebuilt URL is parsed
// from its absolute text, so it has no base.
URL URL::withPath(std::string_view encodedPath) const {
    UriParts parts = d_->parts;
    parts.path = std::string(encodedPath);
    auto url = make(composeUri(parts));
    return url ? *url : *this;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string p = d_->parts.path;
    if (p.empty() ? d_->parts.host.has_value() : p.back() != '/') {
        p += '/';
    }
    std::string_view rest = component;
    // Leading slashes go when the path already ends in one, so "/a/" plus "/b" gives "/a/b".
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
    std::string p = d_->parts.path;
    // Trailing slashes are not a component: "/a/b/" gives "/a/", just as "/a/b" does. "/a" gives
    // "/", and a lone "a" gives an empty path.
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
    std::string p = d_->parts.path;
    // The trailing slash is set aside so that the extension joins the name: "/a/" with "txt"
    // becomes "/a.txt/".
    bool directory = p.size() > 1 && p.back() == '/';
    if (directory) {
        p.pop_back();
    }
    // With no name to extend, or nothing to add, the URL is returned as it is, base included.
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
    std::string p = d_->parts.path;
    bool directory = p.size() > 1 && p.back() == '/';
    if (directory) {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    size_t segmentStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot must lie inside the last segment and not start it. In "/a.b/c" the dot is at 2 and
    // the segment starts at 5, so nothing changes; "/.profile" stays too, and "/a.tar.gz" becomes
    // "/a.tar".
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
    UriParts parts = d_->parts;
    // Reset, not emptied, so both parts are absent in what is composed.
    parts.query.reset();
    parts.fragment.reset();
    auto url = make(composeUri(parts));
    return url ? *url : *this;
}

} // namespace platform
