// Resolution of a relative reference against a base URL by the usual rules (RFC 3986): an
// absolute path or URL replaces the base's path or the base itself.
#pragma once

#include <string>

namespace worker {

// The resolved URL text; ref unchanged when either text is not a valid reference.
std::string ResolveReference(const std::string& base, const std::string& ref);

} // namespace worker
