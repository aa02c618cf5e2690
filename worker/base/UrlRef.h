// Resolution of a relative reference against a base URL by the usual rules (RFC 3986): an
// absolute path or URL replaces the base's path or the base itself.
#pragma once

#include <string>

namespace worker {

// The resolved URL text; ref unchanged when either text is not a valid reference.
std::string ResolveReference(const std::string& base, const std::string& ref);

// The path of a URL as written ("/a/b/", or empty when it has none); false when url is not a
// valid reference.
bool UrlPath(const std::string& url, std::string& path);

// A path with every byte that may not stand in a URL path percent-encoded.
std::string EscapePath(const std::string& path);

} // namespace worker
