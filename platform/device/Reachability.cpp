/*
 * Answers from one process-wide state, so a status set once holds for every instance, whatever its
 * host. A query records its host and reads the status under the same lock; until a script sets
 * one, the status is Wi-Fi.
 */
#include "platform/device/Reachability.h"

#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct ReachabilityState {
    std::mutex mutex;
    Reachability::NetworkStatus status = Reachability::NetworkStatus::ReachableViaWiFi;
    std::vector<std::string> hosts;
};

ReachabilityState& reachability() {
    static Immortal<ReachabilityState> state;
    return state.get();
}

} // namespace

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string hostName) {
    return std::make_shared<Reachability>(std::move(hostName));
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() const {
    std::lock_guard lock(reachability().mutex);
    // Repeated queries stay in the list, one entry per call in the order asked.
    reachability().hosts.push_back(hostName_);
    return reachability().status;
}

void Reachability::setStatus(NetworkStatus status) {
    std::lock_guard lock(reachability().mutex);
    reachability().status = status;
}

std::vector<std::string> Reachability::queriedHosts() {
    std::lock_guard lock(reachability().mutex);
    return reachability().hosts;
}

// Empties the hosts only; the status set stays in force.
void Reachability::clearRecords() {
    std::lock_guard lock(reachability().mutex);
    reachability().hosts.clear();
}

} // namespace platform
