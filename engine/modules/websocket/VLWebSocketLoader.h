#pragma once
// One web-socket connection of a page as seen by its "webSocket" module: every operation is handed to the
// transport registered for `VLWebSocketHandler`, looked up at the time of the call, and the transport's
// reports come back here and go to the blocks the module set. A report without its block is ignored.

#include "engine/modules/websocket/VLWebSocketDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class VLWebSocketLoader : public VLWebSocketDelegate, public std::enable_shared_from_this<VLWebSocketLoader> {
public:
    using OpenBlock = std::function<void()>;
    using MessageBlock = std::function<void(const platform::Value& message)>;
    using CloseBlock = std::function<void(int64_t code, const std::string& reason, bool wasClean)>;
    using FailBlock = std::function<void(const platform::Error& error)>;

    VLWebSocketLoader(std::string url, std::string protocol);

    // Made once as a UUID when first read, unless set before.
    std::string identifier();
    void setIdentifier(std::string identifier);
    std::string url() const;
    void setUrl(std::string url);
    std::string protocol() const;
    void setProtocol(std::string protocol);

    void setOnOpen(OpenBlock block);
    void setOnReceiveMessage(MessageBlock block);
    void setOnClose(CloseBlock block);
    void setOnFail(FailBlock block);

    // A new loader with the same blocks, URL, protocol and identifier: it speaks for the same connection.
    std::shared_ptr<VLWebSocketLoader> copy();

    void open();
    void send(const platform::Value& data);
    void close();
    void close(int64_t code, const std::string& reason);
    void clear();

    void didOpen() override;
    void didFailWithError(const platform::Error& error) override;
    void didReceiveMessage(const platform::Value& message) override;
    void didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) override;

private:
    mutable std::mutex mutex_;
    std::string identifier_;
    std::string url_;
    std::string protocol_;
    OpenBlock onOpen_;
    MessageBlock onReceiveMessage_;
    CloseBlock onClose_;
    FailBlock onFail_;
};
