/*
 * Gives a page's script one WebSocket through whatever transport is registered. Operations pass
 * the loader's identifier to the transport, and open also hands over the loader itself as the
 * delegate, so it must be owned by a shared_ptr. Reports come back on the transport's thread and
 * run the matching block. One mutex guards the settings and blocks, and it is not held while the
 * transport or a block runs.
 */
#include "engine/modules/websocket/VLWebSocketLoader.h"

#include "engine/modules/websocket/VLWebSocketHandler.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/UUID.h"

namespace {

// The registered transport, or none with the error line every operation logs then.
std::shared_ptr<VLWebSocketHandler> transport() {
    // Asked for at each operation and not stored in the loader.
    auto handler = VLHandlerFactory::handlerForProtocol<VLWebSocketHandler>();
    if (!handler) {
        VL_LOG_ERROR("No resource request handler found!");
    }
    return handler;
}

} // namespace

VLWebSocketLoader::VLWebSocketLoader(std::string url, std::string protocol)
    : url_(std::move(url)), protocol_(std::move(protocol)) {}

std::string VLWebSocketLoader::identifier() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Made on first use and then kept, so that open, send and close name the same connection.
    if (identifier_.empty()) {
        identifier_ = platform::UUID().uuidString();
    }
    return identifier_;
}

void VLWebSocketLoader::setIdentifier(std::string identifier) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Changing it after open makes later sends and closes address a different connection.
    identifier_ = std::move(identifier);
}

std::string VLWebSocketLoader::url() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return url_;
}

void VLWebSocketLoader::setUrl(std::string url) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Read when open is called, so a connection already opened keeps its old address.
    url_ = std::move(url);
}

std::string VLWebSocketLoader::protocol() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return protocol_;
}

void VLWebSocketLoader::setProtocol(std::string protocol) {
    std::lock_guard<std::mutex> guard(mutex_);
    protocol_ = std::move(protocol);
}

void VLWebSocketLoader::setOnOpen(OpenBlock block) {
    std::lock_guard<std::mutex> guard(mutex_);
    onOpen_ = std::move(block);
}

void VLWebSocketLoader::setOnReceiveMessage(MessageBlock block) {
    std::lock_guard<std::mutex> guard(mutex_);
    onReceiveMessage_ = std::move(block);
}

void VLWebSocketLoader::setOnClose(CloseBlock block) {
    std::lock_guard<std::mutex> guard(mutex_);
    onClose_ = std::move(block);
}

void VLWebSocketLoader::setOnFail(FailBlock block) {
    std::lock_guard<std::mutex> guard(mutex_);
    onFail_ = std::move(block);
}

std::shared_ptr<VLWebSocketLoader> VLWebSocketLoader::copy() {
    // Fetched before the lock, because identifier() takes the same non-recursive mutex and would
    // deadlock under it. The copy shares the identifier and so addresses the same connection,
    // whose reports still go to the loader that opened it.
    std::string identifier = this->identifier();
    std::lock_guard<std::mutex> guard(mutex_);
    auto other = std::make_shared<VLWebSocketLoader>(url_, protocol_);
    other->identifier_ = std::move(identifier);
    other->onOpen_ = onOpen_;
    other->onReceiveMessage_ = onReceiveMessage_;
    other->onClose_ = onClose_;
    other->onFail_ = onFail_;
    return other;
}

void VLWebSocketLoader::open() {
    if (auto handler = transport()) {
        // Each getter locks and returns a copy, so no lock is held when the transport is entered.
        handler->open(url(), protocol(), identifier(), shared_from_this());
    }
}

void VLWebSocketLoader::send(const platform::Value& data) {
    if (auto handler = transport()) {
        handler->send(identifier(), data);
    }
}

void VLWebSocketLoader::close() {
    if (auto handler = transport()) {
        handler->close(identifier());
    }
}

void VLWebSocketLoader::close(int64_t code, const std::string& reason) {
    if (auto handler = transport()) {
        handler->close(identifier(), code, reason);
    }
}

void VLWebSocketLoader::clear() {
    if (auto handler = transport()) {
        // The identifier is kept, so a later open uses it again.
        handler->clear(identifier());
    }
}

// The blocks are copied out before they run, so a block may set others (or release the module) safely.

void VLWebSocketLoader::didOpen() {
    OpenBlock block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        block = onOpen_;
    }
    // Run without the lock, since a block that calls send or close comes back to identifier(),
    // which takes the mutex. An unset block means the report is dropped.
    if (block) {
        block();
    }
}

void VLWebSocketLoader::didFailWithError(const platform::Error& error) {
    FailBlock block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        block = onFail_;
    }
    if (block) {
        block(error);
    }
}

// With the engine's own transport this runs on its I/O thread, so a slow block delays every
// connection.
void VLWebSocketLoader::didReceiveMessage(const platform::Value& message) {
    MessageBlock block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        block = onReceiveMessage_;
    }
    if (block) {
        block(message);
    }
}

// After an oversized message the engine's own transport calls this following didFailWithError, so
// both blocks run for one ending.
void VLWebSocketLoader::didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) {
    CloseBlock block;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        block = onClose_;
    }
    if (block) {
        block(code, reason, wasClean);
    }
}
