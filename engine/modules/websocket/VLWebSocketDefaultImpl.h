#pragma once
// The engine's own web-socket transport: Boost.Beast's websocket over Asio, wss on Asio's TLS stream with
// the server's chain judged by the platform's server trust (fail closed). One I/O thread serves every
// connection, keyed by the loader's identifier; http and https URLs are taken as ws and wss. Reports are
// made to each connection's delegate on the I/O thread, in the order they happened, without a stop on the
// main thread (the page's callbacks go on to its bridge thread from there). After `clear` returns no
// report of that connection runs any more; a delegate must not wait for a thread that may be clearing.
//
// Time-outs are the transport's own real-time timers (outside any virtual clock): connecting and the
// opening handshake together, and the closing handshake, each end after `handshakeTimeout`. Messages
// above `kMaxMessageBytes` end the connection (close code 1009). Nothing of a message's content is
// logged or put into an error.
//
// The engine registers no transport; a host registers this one as `VLWebSocketHandler`.

#include "engine/modules/websocket/VLWebSocketHandler.h"

#include <chrono>
#include <cstddef>
#include <memory>

class VLWebSocketDefaultImpl : public VLWebSocketHandler {
public:
    static constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
    static constexpr const char* kErrorDomain = "VLWebSocketErrorDomain";

    VLWebSocketDefaultImpl();
    // Ends every connection without further reports and stops the I/O thread.
    ~VLWebSocketDefaultImpl() override;
    VLWebSocketDefaultImpl(const VLWebSocketDefaultImpl&) = delete;
    VLWebSocketDefaultImpl& operator=(const VLWebSocketDefaultImpl&) = delete;

    // 10 s unless set; applies to connections opened afterwards.
    void setHandshakeTimeout(std::chrono::milliseconds timeout);

    void open(const std::string& url, const std::string& protocol, const std::string& identifier,
              std::shared_ptr<VLWebSocketDelegate> delegate) override;
    void send(const std::string& identifier, const platform::Value& data) override;
    void close(const std::string& identifier) override;
    void close(const std::string& identifier, int64_t code, const std::string& reason) override;
    void clear(const std::string& identifier) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};
