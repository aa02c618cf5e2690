/*
 * Words the message about a late start from the recorded packing time and a look into the cache
 * folder at the moment of asking. packed() and setCacheDir() supply the facts beforehand; where()
 * then takes the first cause that fits: packing, a bundle copy in the cache, the worker's
 * creation, or the wait for a stage.
 */
#include "apps/zev-host/StartProgress.h"

#include <cstdio>
#include <system_error>

namespace zevhost {
namespace {

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
}

} // namespace

void StartProgress::packed(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end,
                           std::chrono::steady_clock::time_point deadline) {
    packSeconds_ = std::chrono::duration<double>(end - start).count();
    packedPastDeadline_ = end >= deadline;
}

std::string StartProgress::bundleBeingLoaded() const {
    // With an empty cache path the scan would look at a relative "bundle" in the process's current
    // folder.
    if (cacheDir_.empty()) {
        return {};
    }
    std::error_code ec;
    // A missing or unreadable folder sets ec instead of throwing, and the answer is then empty, as
    // for no bundle.
    std::filesystem::directory_iterator it(cacheDir_ / "bundle", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("repo_") && name.ends_with(".dat")) {
            return name;
        }
    }
    return {};
}

std::string StartProgress::where(bool workerReturned) const {
    const std::string packing = "packing the app folder took " + seconds(packSeconds_);
    if (packedPastDeadline_) {
        return packing + ", the whole bound";
    }
    std::string step;
    // Tested before workerReturned, so a bundle copy is named even when the worker already exists.
    if (std::string bundle = bundleBeingLoaded(); !bundle.empty()) {
        step = "the worker is loading the offline bundle " + bundle + " into its cache (copying and extracting it)";
    } else if (!workerReturned) {
        step = "NewServiceWorker has not returned (the worker is still loading its registry and central "
               "configuration)";
    } else {
        step = "the worker exists and startup was called, but no stage arrived";
    }
    return step + "; " + packing;
}

} // namespace zevhost
