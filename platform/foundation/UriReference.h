#pragma once
// One RFC 3986 reference split into its parts, put back together, resolved against a base, and
// percent-decoded. Validity is decided by uriparser, so every part of the system that reads a URL
// agrees on which texts are URLs and where their parts begin and end.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One RFC 3986 reference; absent parts are nullopt.
struct UriParts {
    std::string scheme;                  // as written; empty for a relative reference
    std::optional<std::string> userInfo; // without '@'
    std::optional<std::string> host;     // as written (still percent-encoded); IP literals without brackets
    bool hostIsIpv6 = false;
    bool hostIsIpFuture = false;         // "[v1.x]": an IP literal of a future version
    std::optional<std::string> port;     // digits as written; "" for a bare ':'
    std::string path;                    // as written
    std::optional<std::string> query;    // without '?'; "" for a bare '?'
    std::optional<std::string> fragment; // without '#'

    bool operator==(const UriParts& other) const = default;
};

// The parts of text; none unless text is a valid RFC 3986 reference (absolute or relative).
std::optional<UriParts> splitUri(std::string_view text);

// The reference text of parts: splitUri(composeUri(p)) == p for every p that splitUri made. An
// authority is written when host, userInfo or port is present.
std::string composeUri(const UriParts& parts);

// reference resolved against base by RFC 3986 section 5.2 (dot segments removed); none when either
// text is not a valid reference or base has no scheme.
std::optional<std::string> resolveUri(std::string_view base, std::string_view reference);

// The same resolution on references already split, for callers that resolve many references against one
// base (a page's URLs): no text is parsed again. Section 5.2.2 with the dot segments of section 5.2.4
// removed; none when base has no scheme. A path that would start "//" without an authority gets "/." in
// front, so the result's text splits back into the same parts.
std::optional<UriParts> resolveUri(const UriParts& base, const UriParts& reference);

// text with every "%XX" replaced by its byte ('+' stays '+'); none when a '%' is not followed by two
// hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace platform
