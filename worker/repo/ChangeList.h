// The resources of one repository that wait for download: added by the comparison of a prefetch
// pass, removed only once a new copy of the file has been written (by the pass or by the local
// proxy), so a failed download is tried again by the next pass. Safe for concurrent use.
#pragma once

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
};

} // namespace worker
