#pragma once
// A URL: an RFC 3986 reference, absolute or resolved against a base. Text that is no reference (a blank,
// a non-ASCII character, a bad escape) makes no URL, so callers can percent-encode and try again. The
// parts read from the resolved form; the path is percent-decoded, query and fragment are as written.

#include "platform/foundation/UriReference.h"

#include <compare>
#include <cstddef>
#include <memory>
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
    const std::string& relativeString() const { return d_->relative; }
    // The resolved text.
    const std::string& absoluteString() const { return d_->absolute; }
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
    // The user info as written ("user:password"), none when absent.
    std::optional<std::string> percentEncodedUserInfo() const;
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

    bool operator==(const URL& other) const { return d_->absolute == other.d_->absolute; }
    std::strong_ordering operator<=>(const URL& other) const { return d_->absolute <=> other.d_->absolute; }

    // The split of the resolved text.
    const UriParts& parts() const { return d_->parts; }

private:
    // Shared by copies: a URL never changes once made.
    struct Data {
        std::string relative;
        std::string absolute;
        UriParts parts;
        std::shared_ptr<const Data> base;
    };

    explicit URL(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    URL withPath(std::string_view encodedPath) const;

    std::shared_ptr<const Data> d_;
};

} // namespace platform

template <> struct std::hash<platform::URL> {
    size_t operator()(const platform::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
