// Which step of the host's start is under way, for the message of a start that ran out of its bound:
// packing the app folder, the worker loading an offline bundle into its cache, or the worker's start
// itself. The offline bundle's step is read off the cache: the worker copies repo_<id>.dat into
// <CacheDir>/bundle, extracts it into <CacheDir>/repos/<id> and then removes the copy.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace zevhost {

class StartProgress {
public:
    // Packing ran from start to end; it used up the bound when it ended at or after the deadline.
    void packed(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end,
                std::chrono::steady_clock::time_point deadline);
    void setCacheDir(std::filesystem::path cacheDir) { cacheDir_ = std::move(cacheDir); }

    bool packingUsedTheBound() const { return packedPastDeadline_; }
    // The step that holds the start, given whether NewServiceWorker has returned.
    std::string where(bool workerReturned) const;

private:
    // The offline bundle the worker is loading ("repo_<id>.dat"), or empty.
    std::string bundleBeingLoaded() const;

    double packSeconds_ = 0;
    bool packedPastDeadline_ = false;
    std::filesystem::path cacheDir_;
};

} // namespace zevhost
