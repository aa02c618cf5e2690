// A loopback WebSocket server for tests (Boost.Beast, 127.0.0.1, a free port). Every connection echoes
// text and binary messages; a few texts are commands instead:
//   "@close <code> <reason>"  closes with that code and reason (the reason may be empty),
//   "@drop"                   drops the TCP connection without a closing handshake,
//   "@big <n>"                sends one binary message of n bytes.
//   "@mute"                   answers nothing more, not even a close frame.
// It chooses a sub-protocol when the client offers the one set, records the headers of every upgrade
// request and the close codes clients sent, and counts connections. A server can also be told to leave
// handshakes unanswered. The TLS variant serves the test PKI's server certificate.
#pragma once

#include "tests/support/TestCertificates.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zevtest {

class WebSocketLoopbackServer {
public:
    WebSocketLoopbackServer();
    explicit WebSocketLoopbackServer(const TestPki& pki);
    ~WebSocketLoopbackServer();
    WebSocketLoopbackServer(const WebSocketLoopbackServer&) = delete;
    WebSocketLoopbackServer& operator=(const WebSocketLoopbackServer&) = delete;

    int port() const { return port_; }
    // "ws://127.0.0.1:<port><path>" ("wss://" for the TLS variant).
    std::string url(const std::string& path = "/") const;

    // Answered when a client offers it among its sub-protocols.
    void setChosenProtocol(std::string protocol);
    // Later connections get their TCP connection but never an answer to their handshake.
    void setHandshakeNeverAnswers(bool never);
    // While held, echoes wait unsent (commands still act); letting go sends the waiting ones in order.
    void setEchoesHeld(bool held);

    int connectionCount() const;
    // The headers of each upgrade request, in order (names in lower case).
    std::vector<std::map<std::string, std::string>> requestHeaders() const;
    // The sub-protocol answered to each accepted connection ("" for none).
    std::vector<std::string> chosenProtocols() const;
    // The close codes clients sent in their close frames (0 for a frame without a code).
    std::vector<int> closeCodesReceived() const;
    // The reasons of those frames, in the same order.
    std::vector<std::string> closeReasonsReceived() const;
    // Waits (real time, a guard for stalled tests) until `closeCodesReceived` has `count` entries.
    bool waitForCloseCodes(std::size_t count, double guardSeconds = 20) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    int port_ = 0;
    bool secure_ = false;
};

} // namespace zevtest
