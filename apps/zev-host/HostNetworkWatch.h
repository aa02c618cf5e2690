// What the pages have asked of the network and not yet heard back: the engine's resource requests
// (bundles, scripts, stream fetches) still running, web-socket connections still opening, and messages
// sent to the host's own echo that have not come back. The answers arrive outside virtual time, so the
// settle rule waits for them with the clock still: a walk's pictures then do not depend on how fast the
// loopback peers answer.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class VLResourceRequest;
class VLWebSocketHandler;

namespace zevhost {

class HostNetworkWatch : public std::enable_shared_from_this<HostNetworkWatch> {
public:
    // Puts itself between the engine and the resource handler registered now, and between the engine
    // and `transport` (registered as the web-socket transport). Connections to URLs starting with
    // `echoUrl` answer every message. False when no resource handler is registered yet.
    bool install(std::shared_ptr<VLWebSocketHandler> transport, std::string echoUrl);

    // Nothing is owed: no request running, no connection opening, no echo outstanding. Any thread.
    bool idle() const;

    // The wrappers' reports (any thread).
    void requestStarted(const VLResourceRequest* request);
    void requestEnded(const VLResourceRequest* request);
    void socketOpening(const std::string& identifier, const std::string& url);
    void socketOpened(const std::string& identifier);
    void socketSent(const std::string& identifier);
    void socketReceived(const std::string& identifier);
    void socketGone(const std::string& identifier);

private:
    struct Socket {
        bool opening = false;
        bool echo = false;
        int awaiting = 0;
    };
    mutable std::mutex mutex_;
    std::map<const VLResourceRequest*, int> requests_;
    std::map<std::string, Socket> sockets_;
    std::string echoUrl_;
};

} // namespace zevhost
