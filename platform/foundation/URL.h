#pragma once
// A URL: an RFC 3986 reference, absolute or resolved against a base. Text that is no reference (a blank,
// a non-ASCII character, a bad escape) makes no URL, so callers can percent-encode and try again. The
// parts read from the resolved form; the path is percent-decoded, query and fragment are as written.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class URL {
public:
    // The reference in `text`, or none when it is empty or not an RFC 3986 reference.
    static std::optional<URL> make(std::string_view text);
    // `text` resolved against `base` (RFC 3986 section 5.2); none when `text` is no reference or `base` is not
    // absolute. An empty `text` names the base.
    static std::optional<URL> make(std::string_view text, const URL& base);
    // A "file://" URL for a file-system path, percent-encoded with the path set; a relative path is taken
    // from the working folder. A directory URL ends in "/".
    static URL fileURL(std::string_view path, bool isDirectory = false);

    // The text as given (before resolution against a base).
    const std::string& relativeString() const { return relative_; }
    // The resolved text.
    const std::string& absoluteString() const { return absolute_; }
    // The base this URL was made against, if any.
    const std::optional<URL> baseURL() const;

    // The scheme as written ("" for a relative reference without a base).
    std::string scheme() const;
    bool isFileURL() const;
    // The host as written, without the brackets of an IPv6 literal; none without an authority.
    std::optional<std::string> host() const;
    // The port; none when absent or empty.
    std::optional<int> port() const;
    // User name and password from the user info, percent-decoded.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // The percent-decoded path without a trailing "/" (except for the root "/"); "" when it cannot be
    // decoded to UTF-8.
    std::string path() const;
    // The path as written, with escapes and any trailing "/".
    std::string percentEncodedPath() const;
    bool hasDirectoryPath() const;
    // The decoded path's segments, the root "/" first for an absolute path.
    std::vector<std::string> pathComponents() const;
    // The path's last segment ("/" for the root, "" for an empty path).
    std::string lastPathComponent() const;
    // The last segment's text after its last "." ("" when there is none or the dot starts the segment).
    std::string pathExtension() const;
    // Query and fragment as written (without "?" and "#"); none when absent.
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    // This URL with one more path segment (percent-encoded with the path set; "/" inside stays a
    // separator), a trailing "/" when it names a directory. Query and fragment are kept.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    // This URL without its last path segment, ending in "/".
    URL deletingLastPathComponent() const;
    // This URL with ".<extension>" added to its last segment, or the last segment's extension removed.
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingPathExtension() const;
    // The resolved URL without "?query" and "#fragment".
    URL withoutQueryAndFragment() const;

    bool operator==(const URL& other) const { return absolute_ == other.absolute_; }
    std::strong_ordering operator<=>(const URL& other) const { return absolute_ <=> other.absolute_; }

    // Where the parts of the resolved text lie; kept so reading a part does not parse again.
    struct Span {
        size_t begin = 0;
        size_t length = 0;
        bool present = false;
    };

private:
    URL() = default;
    static std::optional<URL> fromAbsolute(std::string relative, std::string absolute, const URL* base);
    URL withPath(std::string_view encodedPath) const;
    std::string part(const Span& span) const { return absolute_.substr(span.begin, span.length); }

    std::string relative_;
    std::string absolute_;
    std::string baseText_;
    Span scheme_, userInfo_, host_, port_, path_, query_, fragment_;
};

} // namespace platform

template <> struct std::hash<platform::URL> {
    size_t operator()(const platform::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
