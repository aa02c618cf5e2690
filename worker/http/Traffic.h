// The worker's traffic statistics: bytes per category, split into LAN and INTERNET by the host the
// bytes came from. Kept in memory for the life of the process.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace worker {

// Traffic categories (callPosition).
enum class callPosition : int {
    prefetch = 0,
    resource_file = 1,
    resource_api = 2,
    transactional = 3,
};
// "prefetch", "resource_file", "resource_api", "transactional"; empty for any other number.
std::string String(callPosition position);

class TrafficStatistics {
public:
    static TrafficStatistics& Get();

    // Counts bytes of one transfer; the size checked against the 500 KB warning is the second
    // count when two are given. A host name that does not resolve leaves the transfer uncounted.
    void updateDataStatistics(const std::string& path, const std::string& host, callPosition category,
                              std::initializer_list<int64_t> counts);
    // One trace line per category with LAN, INTERNET and TOTAL in MB.
    void printTrafficStatistics();

    int64_t lan(callPosition category) const;
    int64_t internet(callPosition category) const;
    void resetForTest();

private:
    mutable std::shared_mutex mutex_;
    std::array<int64_t, 4> lan_{};
    std::array<int64_t, 4> internet_{};
    std::mutex namesMutex_;
    std::map<std::string, bool> names_; // host names that resolved (always INTERNET)
};

// False for loopback, link-local and non-IPv4 addresses and the private IPv4 ranges.
bool isPublicIP(const std::string& address);

} // namespace worker
