/*
 * Sorts transferred bytes into LAN and INTERNET totals by category. updateDataStatistics decides
 * the side from the host: an IP address by its range, a name by whether it resolves; it then adds
 * the counts, which printTrafficStatistics and the getters read back. The totals share one
 * reader-writer lock and the names already resolved have a mutex of their own; neither is held
 * during a DNS lookup.
 */
#include "worker/http/Traffic.h"

#include <arpa/inet.h>

#include "worker/base/Format.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

bool isIPAddress(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

} // namespace

std::string String(callPosition position) {
    switch (position) {
    case callPosition::prefetch:
        return "prefetch";
    case callPosition::resource_file:
        return "resource_file";
    case callPosition::resource_api:
        return "resource_api";
    case callPosition::transactional:
        return "transactional";
    }
    return {};
}

bool isPublicIP(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) != 1) {
        return false; // IPv6 and anything else
    }
    uint32_t ip = ntohl(v4.s_addr);
    auto in = [ip](uint32_t net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
    if (in(0x7f000000, 8) || in(0xa9fe0000, 16) || in(0xe0000000, 24) || in(0x0a000000, 8) || in(0xac100000, 12) ||
        in(0xc0a80000, 16)) {
        return false; // loopback, link-local unicast and multicast, private ranges
    }
    return true;
}

TrafficStatistics& TrafficStatistics::Get() {
    static TrafficStatistics stats;
    return stats;
}

void TrafficStatistics::updateDataStatistics(const std::string& path, const std::string& host, callPosition category,
                                             std::initializer_list<int64_t> counts) {
    if (counts.size() == 0) {
        return;
    }
    int64_t size = counts.size() > 1 ? *(counts.begin() + 1) : *counts.begin();
    // The integer division drops the remainder, so the message first appears at 501 * 1024 =
    // 513024 bytes; 513023 still gives 500.
    if (size / 1024 > 500) {
        size_t slash = path.find_last_of('/');
        std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        SW_TRACE(String(category), "Request", last, size, "bytes is too large(>500kb),Please try optimization.");
    }
    std::string name = host.substr(0, host.find(':'));
    bool internet = false;
    if (isIPAddress(name)) {
        internet = isPublicIP(name);
    } else {
        bool cached = false;
        {
            std::lock_guard lock(namesMutex_);
            cached = names_.count(name) > 0;
        }
        if (cached) {
            internet = true;
        } else {
            // Runs without a lock, as it may be slow; two threads may look up the same new name,
            // and both then store the same entry. A name that fails is not stored, so the next
            // transfer tries again.
            Result<std::vector<std::string>> addresses = Runtime::Get().resolver()->Lookup(name);
            if (!addresses.ok()) {
                SW_TRACEF("DNS resolution failed: %s\n", addresses.err);
                return;
            }
            internet = !addresses.value.empty();
            if (internet) {
                std::lock_guard lock(namesMutex_);
                names_[name] = true;
            }
        }
    }
    size_t index = static_cast<size_t>(category);
    // A negative category becomes a huge index in the cast, so this one check covers both ends.
    if (index >= lan_.size()) {
        return;
    }
    // One lock spans the whole list, so a reader sees the transfer fully counted or not at all.
    std::unique_lock lock(mutex_);
    for (int64_t count : counts) {
        (internet ? internet_ : lan_)[index] += count;
    }
}

void TrafficStatistics::printTrafficStatistics() {
    std::array<int64_t, 4> lan;
    std::array<int64_t, 4> internet;
    {
        // Both arrays are copied under one lock, so the lines below agree with each other, and the
        // logging runs after its release.
        std::shared_lock lock(mutex_);
        lan = lan_;
        internet = internet_;
    }
    const double mb = 1048576.0;
    struct Line {
        callPosition category;
        const char* format;
    };
    for (const Line& line :
         {Line{callPosition::prefetch,
               "Current prefetch traffic usage |LAN: %.2fMB; INTERNET: %.2fMB; TOTAL: %.2fMB|\n"},
          Line{callPosition::resource_api,
               "Current resource-api traffic usage |LAN: %.2fMB; INTERNET: %.2fMB; TOTAL: %.2fMB|\n"},
          Line{callPosition::resource_file,
               "Current resource-file traffic usage |LAN: %.2fMB; INTERNET: %.2fMB; TOTAL: %.2fMB|\n"},
          Line{callPosition::transactional, "Current transactional traffic usage |LAN: %.2fMB; "
                                            "INTERNET: %.2fMB; TOTAL: %.2fMB|\n"}}) {
        size_t i = static_cast<size_t>(line.category);
        double l = static_cast<double>(lan[i]) / mb;
        double n = static_cast<double>(internet[i]) / mb;
        SW_TRACEF(line.format, l, n, l + n);
    }
}

// Unlike the update, the getters index directly, so category must be one of the four named values.
int64_t TrafficStatistics::lan(callPosition category) const {
    std::shared_lock lock(mutex_);
    return lan_[static_cast<size_t>(category)];
}

int64_t TrafficStatistics::internet(callPosition category) const {
    std::shared_lock lock(mutex_);
    return internet_[static_cast<size_t>(category)];
}

void TrafficStatistics::resetForTest() {
    {
        std::unique_lock lock(mutex_);
        lan_.fill(0);
        internet_.fill(0);
    }
    std::lock_guard lock(namesMutex_);
    names_.clear();
}

} // namespace worker
