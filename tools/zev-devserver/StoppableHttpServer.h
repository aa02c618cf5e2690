// The HTTP server under the platform-server double: cpp-httplib's server, except that stopping it
// also ends every connection that waits for its next request. httplib's own stop only closes the
// listening socket, so an idle keep-alive connection held open by a client kept stop waiting for
// the connection's keep-alive limit.
#pragma once

#include <httplib.h>

#include <atomic>

namespace zevdev {

class StoppableHttpServer : public httplib::Server {
public:
    StoppableHttpServer();
    ~StoppableHttpServer() override;
    StoppableHttpServer(const StoppableHttpServer&) = delete;
    StoppableHttpServer& operator=(const StoppableHttpServer&) = delete;

    // Stops accepting and ends idle connections at once; an exchange in progress finishes its
    // answer (which then closes its connection). Once stopped, the server stays stopped.
    void stopServing();

private:
    // One connection: requests in turn while the client keeps it open, up to the keep-alive count,
    // each awaited for at most the keep-alive time or until the server stops.
    bool process_and_close_socket(socket_t sock) override;
    // True when the next request's bytes arrived; false when the wait ran out, the peer failed or
    // the server stopped.
    bool awaitRequest(socket_t sock) const;

    // Signalled once by stopServing and never read: every connection waiting on it wakes.
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};
};

} // namespace zevdev
