/*
 * Resolves references, escapes paths and extracts a URL's path; parsing is left to the platform's
 * URI functions, whose empty optional becomes the fallback value or false.
 */
#include "worker/base/UrlRef.h"

#include <optional>

#include "platform/foundation/UriReference.h"

namespace worker {

std::string ResolveReference(const std::string& base, const std::string& ref) {
    return platform::resolveUri(base, ref).value_or(ref);
}

std::string EscapePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // '%' is not in the plain set, so text that is already escaped is escaped again: "%20"
        // becomes "%2520".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High four bits first, then the low four: a blank, 0x20, becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool UrlPath(const std::string& url, std::string& path) {
    std::optional<platform::UriParts> parts = platform::splitUri(url);
    if (!parts) {
        return false;
    }
    path = parts->path;
    return true;
}

} // namespace worker
