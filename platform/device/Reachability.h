#pragma once
// Whether the network reaches a host, and how: not at all, over Wi-Fi, or over the cellular network, as
// the script sets it. The hosts asked about are recorded. Nothing is sent. Any thread.

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Reachability {
public:
    enum class NetworkStatus {
        NotReachable = 0,
        ReachableViaWiFi = 1,
        ReachableViaWWAN = 2, // the cellular network
    };

    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string hostName);
    explicit Reachability(std::string hostName) : hostName_(std::move(hostName)) {}

    const std::string& hostName() const { return hostName_; }
    // The status now (recorded with the host).
    NetworkStatus currentReachabilityStatus() const;

    // Scripting and records.
    static void setStatus(NetworkStatus status);
    static std::vector<std::string> queriedHosts();
    static void clearRecords();

private:
    std::string hostName_;
};

} // namespace platform
