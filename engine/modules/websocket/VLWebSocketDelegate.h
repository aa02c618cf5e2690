#pragma once
// What a web-socket transport reports about one connection. The page's loader implements it; a transport
// calls it on whatever thread it likes (the engine's own transport calls it on its I/O thread, in order).

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

class VLWebSocketDelegate {
public:
    virtual ~VLWebSocketDelegate() = default;

    virtual void didOpen() = 0;
    virtual void didFailWithError(const platform::Error& error) = 0;
    // A text message (a string value) or a binary one (a data value).
    virtual void didReceiveMessage(const platform::Value& message) = 0;
    virtual void didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) = 0;
};
