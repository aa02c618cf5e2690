/*
 * Splits a URI reference into its parts, joins parts into text, resolves one reference against
 * another and decodes percent escapes. uriparser only decides whether a text is valid; the
 * splitting after that relies on this check and does not repeat it. Resolving text splits both
 * inputs, combines the parts and composes the result, so parts keep their spelling except where
 * dot segments are removed from the path. An absent part and an empty one are kept apart
 * throughout, as "?" with nothing after it differs from no query.
 */
#include "platform/foundation/UriReference.h"

#include "platform/foundation/NumberText.h"

#include <uriparser/Uri.h>

namespace platform {

namespace {

// Frees a parsed reference on every path out.
struct ParsedUri {
    UriUriA uri{};
    bool parsed = false;

    ParsedUri() = default;
    // A copy would hold the same uriparser memory and free it a second time.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (parsed) {
            uriFreeUriMembersA(&uri);
        }
    }

    bool parse(std::string_view text) {
        const char* errorPos = nullptr;
        // uriparser reads [first, afterLast): an embedded NUL is an invalid character, not an end.
        const char* first = text.empty() ? "" : text.data();
        // The flag is set only on success, so the destructor frees members only for a completed
        // parse.
        parsed = uriParseSingleUriExA(&uri, first, first + text.size(), &errorPos) == URI_SUCCESS;
        return parsed;
    }
};

} // namespace

std::optional<UriParts> splitUri(std::string_view text) {
    ParsedUri parsed;
    if (!parsed.parse(text)) {
        return std::nullopt;
    }
    // For a valid reference the generic split of RFC 3986 appendix B is exact, and it keeps every part
    // as written (uriparser's path segments lose the difference between some empty forms).
    UriParts parts;
    std::string_view rest = text;
    // A ":" counts as the scheme's end only if it comes before any "/", "?" or "#": "a:b" has
    // scheme "a", while "a/b:c" has none.
    const size_t schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
        parts.scheme = std::string(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t authorityEnd = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        rest.remove_prefix(authority.size());
        // User info holds no '@' and a host other than an IP literal holds no ':'.
        const size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            parts.userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        if (authority.starts_with('[')) {
            const size_t close = authority.find(']');
            // The closing bracket is sure to be there because the parser accepted the text. For
            // "[::1]:80" it is at 4, so the host is the 3 characters "::1" and ":80" is left for
            // the port.
            host = authority.substr(1, close - 1);
            authority.remove_prefix(close + 1);
            parts.hostIsIpFuture = !host.empty() && (host[0] == 'v' || host[0] == 'V');
            parts.hostIsIpv6 = !parts.hostIsIpFuture;
        } else {
            const size_t colon = authority.find(':');
            host = authority.substr(0, colon);
            authority.remove_prefix(host.size());
        }
        parts.host = std::string(host);
        // "h:" gives an empty port rather than none, so composing the parts writes the ":" again.
        if (authority.starts_with(':')) {
            parts.port = std::string(authority.substr(1));
        }
    }
    const size_t pathEnd = rest.find_first_of("?#");
    parts.path = std::string(rest.substr(0, pathEnd));
    rest.remove_prefix(parts.path.size());
    if (rest.starts_with('?')) {
        const size_t queryEnd = rest.find('#');
        // The position of "#" counts the leading "?", so the length is one less: in "?a=1#f" it is
        // 4 and the query has 3 characters.
        parts.query = std::string(rest.substr(1, queryEnd == std::string_view::npos ? queryEnd : queryEnd - 1));
        rest.remove_prefix(parts.query->size() + 1);
    }
    if (rest.starts_with('#')) {
        parts.fragment = std::string(rest.substr(1));
    }
    return parts;
}

// The reverse of splitUri: each separator is written when its part is present, even if the part is
// empty.
std::string composeUri(const UriParts& parts) {
    std::string out;
    out.reserve(parts.scheme.size() + parts.userInfo.value_or("").size() + parts.host.value_or("").size() +
                parts.port.value_or("").size() + parts.path.size() + parts.query.value_or("").size() +
                parts.fragment.value_or("").size() + 8);
    if (!parts.scheme.empty()) {
        out += parts.scheme;
        out += ':';
    }
    if (parts.host || parts.userInfo || parts.port) {
        out += "//";
        if (parts.userInfo) {
            out += *parts.userInfo;
            out += '@';
        }
        const std::string host = parts.host.value_or("");
        // The host is stored without its brackets, so these flags are the only sign that they must
        // be written back.
        if (parts.hostIsIpv6 || parts.hostIsIpFuture) {
            out += '[';
            out += host;
            out += ']';
        } else {
            out += host;
        }
        if (parts.port) {
            out += ':';
            out += *parts.port;
        }
    }
    out += parts.path;
    if (parts.query) {
        out += '?';
        out += *parts.query;
    }
    if (parts.fragment) {
        out += '#';
        out += *parts.fragment;
    }
    return out;
}

std::optional<std::string> resolveUri(std::string_view base, std::string_view reference) {
    // uriparser decides validity; the resolution itself is the standard's, on the parts as written
    // (uriparser's own writes IPv6 hosts in full and can leave "//" where ".." reached the root).
    const std::optional<UriParts> b = splitUri(base);
    const std::optional<UriParts> r = b ? splitUri(reference) : std::nullopt;
    if (!r) {
        return std::nullopt;
    }
    const std::optional<UriParts> resolved = resolveUri(*b, *r);
    return resolved ? std::optional<std::string>(composeUri(*resolved)) : std::nullopt;
}

namespace {

// Whether a path has a "." or ".." segment, the only ones section 5.2.4 changes.
bool hasDotSegment(std::string_view path) {
    size_t start = 0;
    // The bound includes the end of the path so that an empty last segment, as in "a/", is visited
    // too; start then moves past the end and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    if (!hasDotSegment(input)) {
        return std::string(input);
    }
    std::string output;
    output.reserve(input.size());
    // Each round shortens the input or ends it. "/a/b/../c" moves "/a" and "/b" to the output,
    // then "/../c" becomes "/c" and takes "/b" off again, which leaves "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Two characters go, not three, so the second "/" stays to lead the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t slash = output.rfind('/');
            // At the root there is no segment to take off: the output is already empty and ".."
            // has no further effect.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A leading "/" moves together with its segment, so the search for the next one starts
            // after it. This is what lets ".." drop a segment and its slash in one cut.
            const size_t next = input.find('/', input.front() == '/' ? 1 : 0);
            const std::string_view segment = input.substr(0, next);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

bool hasAuthority(const UriParts& parts) {
    return parts.host || parts.userInfo || parts.port;
}

// The bracket flags must travel with the host, or composeUri would write an IPv6 host without
// brackets.
void copyAuthority(UriParts& to, const UriParts& from) {
    to.userInfo = from.userInfo;
    to.host = from.host;
    to.hostIsIpv6 = from.hostIsIpv6;
    to.hostIsIpFuture = from.hostIsIpFuture;
    to.port = from.port;
}

} // namespace

// Takes the scheme, authority, path and query from the reference as soon as it has them, and from
// the base up to that point. A base without a scheme gives none, even when the reference is
// absolute.
std::optional<UriParts> resolveUri(const UriParts& base, const UriParts& reference) {
    if (base.scheme.empty()) {
        return std::nullopt;
    }
    UriParts target;
    if (!reference.scheme.empty()) {
        target = reference;
        target.path = removeDotSegments(reference.path);
    } else {
        if (hasAuthority(reference)) {
            copyAuthority(target, reference);
            target.path = removeDotSegments(reference.path);
            target.query = reference.query;
        } else {
            if (reference.path.empty()) {
                target.path = base.path;
                target.query = reference.query ? reference.query : base.query;
            } else {
                if (reference.path.front() == '/') {
                    target.path = removeDotSegments(reference.path);
                } else {
                    // Section 5.2.3: merge with the base path.
                    std::string merged;
                    const size_t slash = base.path.rfind('/');
                    merged.reserve((slash == std::string::npos ? 1 : slash + 1) + reference.path.size());
                    if (hasAuthority(base) && base.path.empty()) {
                        merged += '/';
                    } else if (slash != std::string::npos) {
                        merged.append(base.path, 0, slash + 1);
                    }
                    merged += reference.path;
                    target.path = hasDotSegment(merged) ? removeDotSegments(merged) : std::move(merged);
                }
                target.query = reference.query;
            }
            copyAuthority(target, base);
        }
        target.scheme = base.scheme;
    }
    // The base's fragment is never inherited, even when the reference is empty.
    target.fragment = reference.fragment;
    // For example, base "s:/a" with reference "/..//b" reduces to the path "//b" and is written
    // "s:/.//b".
    if (!hasAuthority(target) && target.path.starts_with("//")) {
        // Dot-segment removal left a path that starts with "//" where there is no authority: written as
        // it stands, the path would read back as a host. "/." in front keeps it a path of the same
        // meaning, as URL writers do.
        target.path.insert(0, "/.");
    }
    return target;
}

// Gives raw bytes without checking that they form UTF-8. One bad escape fails the whole text.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%4" fails here, while "%41" goes on to give 4 * 16 + 1 = 65,
        // the letter "A".
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace platform
