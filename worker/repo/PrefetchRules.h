// The choice of the resources a prefetch pass fetches ahead of use, by the index's
// "prefetch_includes" and "prefetch_excludes" expressions (unanchored search).
#pragma once

#include <string>
#include <vector>

namespace worker {

// With includes: true when one of them matches and no exclude does. Without includes: true when
// no exclude matches. An expression that does not compile never matches and is logged.
bool shouldPrefetch(const std::string& path, const std::vector<std::string>& includes,
                    const std::vector<std::string>& excludes);

} // namespace worker
