/*
 * Lists the addresses of the machine's network interfaces, or a substitute list when one has been
 * set. NetworkInterfaces::addresses looks at the substitute first and asks the system only if
 * there is none. System results are not cached, so without a substitute each call queries the
 * interfaces afresh.
 */
#include "platform/foundation/NetworkInterfaces.h"

#include "platform/foundation/Immortal.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

namespace {

struct Replacement {
    std::mutex mutex;
    // An empty list still counts as a replacement and reports no addresses; only nullopt lets the
    // system answer.
    std::optional<std::vector<NetworkAddress>> addresses;
};

Replacement& replacement() {
    static Immortal<Replacement> instance;
    return instance.get();
}

std::vector<NetworkAddress> systemAddresses() {
    std::vector<NetworkAddress> out;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        // To the caller, a failed query looks the same as a machine without addresses.
        return out;
    }
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs may leave ifa_addr null for an interface, so it is tested before the family
        // is read.
        if (!entry->ifa_addr || !entry->ifa_name) {
            continue;
        }
        // Sized for the longer IPv6 form, so it serves both families.
        char text[INET6_ADDRSTRLEN] = {};
        NetworkAddress address;
        address.interfaceName = entry->ifa_name;
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        if (entry->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
            if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
                continue;
            }
            address.family = NetworkAddress::Family::IPv4;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(entry->ifa_addr);
            if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) {
                continue;
            }
            address.family = NetworkAddress::Family::IPv6;
        } else {
            // Entries of other families, such as link-layer ones, are left out. An interface with
            // several IP addresses yields one element for each.
            continue;
        }
        address.address = text;
        out.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace

std::vector<NetworkAddress> NetworkInterfaces::addresses() {
    {
        // The lock covers only the check and copy of the replacement; the system query runs
        // without it.
        std::lock_guard lock(replacement().mutex);
        if (replacement().addresses) {
            return *replacement().addresses;
        }
    }
    return systemAddresses();
}

void NetworkInterfaces::replace(std::optional<std::vector<NetworkAddress>> addresses) {
    std::lock_guard lock(replacement().mutex);
    replacement().addresses = std::move(addresses);
}

} // namespace platform
