// A loopback WebSocket echo for the sample app's web socket line: 127.0.0.1 on a free port, every text
// or binary message sent back as it came. The host starts it before packing, so that the central
// configuration can name its address to the pages.
#pragma once

#include <memory>
#include <string>

namespace zevhost {

class EchoServer {
public:
    EchoServer();
    // Closes the listener and every connection, and joins their threads.
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // Binds 127.0.0.1 (a free port) and accepts on a thread of its own; false when binding fails.
    bool start();
    void stop();
    // "ws://127.0.0.1:<port>"; empty before start.
    std::string url() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace zevhost
