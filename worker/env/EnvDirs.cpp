/*
 * Filters folder values from the environment, so that callers get either a folder they may change
 * or the empty text.
 */
#include "worker/env/EnvDirs.h"

#include <filesystem>

#include "worker/env/Environ.h"
#include "worker/log/Log.h"

namespace worker {

bool IsUsableDir(std::string_view dir) {
    if (dir.empty()) {
        return false;
    }
    // "/", "//" and "/x/.." all name the root.
    std::filesystem::path normal = std::filesystem::path(dir).lexically_normal();
    // "/data" leaves "data" after its root and passes; a relative "data" has no root directory and
    // passes too.
    return !(normal.has_root_directory() && normal.relative_path().empty());
}

std::string WritableEnvDir(Environ& env, const std::string& key, std::string_view purpose) {
    std::string dir = env.GetEnv(key);
    if (!IsUsableDir(dir)) {
        SW_ERRORF("environment folder %s is %q, taken as unset: not %s", key, dir, purpose);
        return {};
    }
    return dir;
}

} // namespace worker
