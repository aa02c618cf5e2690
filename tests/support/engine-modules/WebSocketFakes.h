#pragma once
// Stand-ins for the two sides of a web-socket connection in the "webSocket" tests: a transport that
// records what the loader asks and plays reports back on demand, and a delegate that writes down what a
// real transport reported.

#include "engine/modules/websocket/VLWebSocketDelegate.h"
#include "engine/modules/websocket/VLWebSocketHandler.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emtest {

// What it was asked, one line each: "open <url> <protocol> <id>", "send <id> text:<text>",
// "send <id> bytes:<hex>", "close <id>", "close <id> <code> <reason>", "clear <id>".
class RecordingWebSocketHandler : public VLWebSocketHandler {
public:
    void open(const std::string& url, const std::string& protocol, const std::string& identifier,
              std::shared_ptr<VLWebSocketDelegate> delegate) override;
    void send(const std::string& identifier, const platform::Value& data) override;
    void close(const std::string& identifier) override;
    void close(const std::string& identifier, int64_t code, const std::string& reason) override;
    void clear(const std::string& identifier) override;

    std::vector<std::string> records() const;
    void clearRecords();
    // The delegate the connection of that identifier was opened with (null when none).
    std::shared_ptr<VLWebSocketDelegate> delegate(const std::string& identifier) const;
    // The identifier of the n-th open.
    std::string openedIdentifier(std::size_t index) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> records_;
    std::vector<std::string> opened_;
    std::map<std::string, std::shared_ptr<VLWebSocketDelegate>> delegates_;
};

// "open", "message text:<text>", "message bytes:<count>", "error <code>", "close <code> <reason> clean|unclean".
class RecordingWebSocketDelegate : public VLWebSocketDelegate {
public:
    void didOpen() override;
    void didFailWithError(const platform::Error& error) override;
    void didReceiveMessage(const platform::Value& message) override;
    void didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) override;

    std::vector<std::string> events() const;
    bool has(const std::string& event) const;
    bool ended() const;
    // The localized descriptions of the errors reported, in order.
    std::vector<std::string> errorDescriptions() const;
    // The last message received as bytes.
    std::vector<uint8_t> lastBytes() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> descriptions_;
    std::vector<uint8_t> lastBytes_;
    bool ended_ = false;
};

} // namespace emtest
