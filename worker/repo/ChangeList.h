// The resources of one repository that wait for download: added by the comparison of a prefetch
// pass, removed only once a new copy of the file has been written (by the pass or by the local
// proxy), so a failed download is tried again by the next pass. Safe for concurrent use.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace worker {

class ChangeList {
public:
    void add(const std::string& path);
    void remove(const std::string& path);
    bool contains(const std::string& path) const;
    // The paths waiting now, in byte order.
    std::vector<std::string> paths() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
    // The number of paths, moved under the lock: every served resource asks, and the list is
    // nearly always empty, so an empty list is answered without the lock all serving threads share.
    std::atomic<size_t> count_{0};
};

} // namespace worker
