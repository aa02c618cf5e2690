#pragma once
// What a session is made with: time-outs, the per-host connection limit, the protocol classes asked before
// the network, and the anchors its default trust handling evaluates against. A session copies it when
// made. There is no cookie store and no response cache.

#include "platform/network/URLProtocol.h"
#include "platform/security/Certificate.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class URLSessionConfiguration {
public:
    static URLSessionConfiguration defaultConfiguration() { return URLSessionConfiguration(); }

    // Seconds a transfer may stay idle (no byte sent or received) before it fails with a time-out; a
    // request's own time-out applies when it is shorter.
    double timeoutIntervalForRequest = 60.0;
    // Seconds a whole task may take.
    double timeoutIntervalForResource = 7 * 24 * 3600.0;
    // Connections open at once to one host; further requests wait for one to come free.
    int httpMaximumConnectionsPerHost = 4;
    // Asked in order before the network.
    std::vector<std::shared_ptr<URLProtocol::Class>> protocolClasses;
    // The anchors of default trust handling; none means the system's store.
    std::optional<std::vector<std::shared_ptr<Certificate>>> anchorCertificates;
};

} // namespace platform
