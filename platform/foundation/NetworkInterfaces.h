#pragma once
// The machine's network interfaces and their addresses (getifaddrs), or a list a test put in their place.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct NetworkAddress {
    enum class Family {
        IPv4,
        IPv6,
    };
    std::string interfaceName; // "lo", "eth0", ...
    Family family = Family::IPv4;
    std::string address; // numeric text ("127.0.0.1", "::1")
    bool isUp = false;

    bool operator==(const NetworkAddress& other) const = default;
};

class NetworkInterfaces {
public:
    // Every IPv4 and IPv6 address of every interface, in the system's order.
    static std::vector<NetworkAddress> addresses();
    // Puts a fixed list in place of the system's; none gives the system's back.
    static void replace(std::optional<std::vector<NetworkAddress>> addresses);
};

} // namespace platform
