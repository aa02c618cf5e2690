// Host-name resolution behind an interface, so that GetDNS and the traffic statistics can be given
// a scripted resolver in tests and never query an outside name.
#pragma once

#include <string>
#include <vector>

#include "worker/base/Error.h"

namespace worker {

class Resolver {
public:
    virtual ~Resolver() = default;
    // The addresses of host in the resolver's order.
    virtual Result<std::vector<std::string>> Lookup(const std::string& host) = 0;
};

// The system resolver (getaddrinfo).
class SystemResolver : public Resolver {
public:
    Result<std::vector<std::string>> Lookup(const std::string& host) override;
};

} // namespace worker
