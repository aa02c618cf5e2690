#include "worker/base/UrlRef.h"

#include <uriparser/Uri.h>

namespace worker {

namespace {

// Frees a parsed reference on every path out.
struct UriHolder {
    UriUriA uri{};
    bool parsed = false;
    ~UriHolder() {
        if (parsed) {
            uriFreeUriMembersA(&uri);
        }
    }
    bool Parse(const std::string& text) {
        const char* error = nullptr;
        parsed = uriParseSingleUriA(&uri, text.c_str(), &error) == URI_SUCCESS;
        return parsed;
    }
};

} // namespace

std::string ResolveReference(const std::string& base, const std::string& ref) {
    UriHolder b;
    UriHolder r;
    if (!b.Parse(base) || !r.Parse(ref)) {
        return ref;
    }
    UriHolder out;
    if (uriAddBaseUriA(&out.uri, &r.uri, &b.uri) != URI_SUCCESS) {
        return ref;
    }
    out.parsed = true;
    int chars = 0;
    if (uriToStringCharsRequiredA(&out.uri, &chars) != URI_SUCCESS) {
        return ref;
    }
    std::string text(static_cast<size_t>(chars) + 1, '\0');
    if (uriToStringA(text.data(), &out.uri, chars + 1, nullptr) != URI_SUCCESS) {
        return ref;
    }
    text.resize(static_cast<size_t>(chars));
    return text;
}

std::string EscapePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool UrlPath(const std::string& url, std::string& path) {
    UriHolder u;
    if (!u.Parse(url)) {
        return false;
    }
    path.clear();
    bool absolute = u.uri.absolutePath == URI_TRUE || u.uri.hostText.first != nullptr;
    bool first = true;
    for (const UriPathSegmentA* seg = u.uri.pathHead; seg != nullptr; seg = seg->next) {
        if (!first || absolute) {
            path += '/';
        }
        first = false;
        path.append(seg->text.first, seg->text.afterLast);
    }
    return true;
}

} // namespace worker
