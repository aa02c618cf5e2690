/*
 * Decides whether a resource path is fetched ahead of use by running include and exclude
 * expressions over it; includes are tested first, and a matching exclude overrules them.
 */
#include "worker/repo/PrefetchRules.h"

#include <re2/re2.h>

#include "worker/log/Log.h"

namespace worker {
namespace {

bool anyMatches(const std::string& path, const std::vector<std::string>& rules, const char* side) {
    for (const std::string& rule : rules) {
        RE2 re(rule, RE2::Quiet);
        if (!re.ok()) {
            SW_TRACE(std::string("PREFETCH: Prefetch ") + side + " rule failed: " + rule + ". " + re.error());
            // A broken rule is skipped, so the rules after it still count.
            continue;
        }
        if (RE2::PartialMatch(path, re)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool shouldPrefetch(const std::string& path, const std::vector<std::string>& includes,
                    const std::vector<std::string>& excludes) {
    // A list holding nothing but broken includes is still non-empty, so it selects no path.
    if (!includes.empty() && !anyMatches(path, includes, "include")) {
        return false;
    }
    return !anyMatches(path, excludes, "exclude");
}

} // namespace worker
