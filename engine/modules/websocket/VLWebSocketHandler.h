#pragma once
// The web-socket transport a host registers in the engine's handler registry. Connections are told apart
// by the identifier the page's loader gives; every report goes to the delegate given at open.

#include "engine/modules/websocket/VLWebSocketDelegate.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>

class VLWebSocketHandler {
public:
    static constexpr const char* kProtocolName = "VLWebSocketHandler";

    virtual ~VLWebSocketHandler() = default;

    // Opens a connection to the URL text offering the sub-protocol (none when empty).
    virtual void open(const std::string& url, const std::string& protocol, const std::string& identifier,
                      std::shared_ptr<VLWebSocketDelegate> delegate) = 0;
    // Sends a text (a string value) or bytes (a data value).
    virtual void send(const std::string& identifier, const platform::Value& data) = 0;
    // Closes without a code.
    virtual void close(const std::string& identifier) = 0;
    virtual void close(const std::string& identifier, int64_t code, const std::string& reason) = 0;
    // Drops the connection and its delegate: no report follows.
    virtual void clear(const std::string& identifier) = 0;
};
