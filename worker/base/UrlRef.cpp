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

} // namespace worker
