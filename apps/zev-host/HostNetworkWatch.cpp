/*
 * Wraps the resource and web-socket handlers so that traffic between the engine and the network is
 * counted on its way through. Each wrapper passes a call on to the inner object and reports
 * starts, ends, openings and messages to the shared HostNetworkWatch, which keeps them in two maps
 * under one mutex; idle() reads both. Starts are recorded before the inner call and ends after the
 * receiver has heard, so the watch does not look idle in between. The wrappers hold the watch
 * weakly: once it is gone, traffic still flows but is no longer counted.
 */
#include "apps/zev-host/HostNetworkWatch.h"

#include "engine/modules/websocket/VLWebSocketHandler.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"

#include <atomic>
#include <utility>

namespace zevhost {

namespace {

// Passes every report on to the loader; the first finish or failure ends the request's count.
class WatchedDelegate : public VLResourceRequestDelegate {
public:
    WatchedDelegate(std::shared_ptr<VLResourceRequestDelegate> inner, std::weak_ptr<HostNetworkWatch> watch,
                    const VLResourceRequest* request)
        : inner_(std::move(inner)), watch_(std::move(watch)), request_(request) {}

    void requestDidSendData(const std::shared_ptr<VLResourceRequest>& request, uint64_t sent, uint64_t total) override {
        inner_->requestDidSendData(request, sent, total);
    }
    void requestDidReceiveResponse(const std::shared_ptr<VLResourceRequest>& request,
                                   std::shared_ptr<const platform::HTTPURLResponse> response) override {
        inner_->requestDidReceiveResponse(request, std::move(response));
    }
    void requestDidReceiveData(const std::shared_ptr<VLResourceRequest>& request,
                               const std::vector<uint8_t>& data) override {
        inner_->requestDidReceiveData(request, data);
    }
    // The loader hears first and the count drops after, so idle() cannot turn true on account of
    // this request while its result is still being handed over.
    void requestDidFinishLoading(const std::shared_ptr<VLResourceRequest>& request) override {
        inner_->requestDidFinishLoading(request);
        end();
    }
    void requestDidFailWithError(const std::shared_ptr<VLResourceRequest>& request,
                                 const platform::Error& error) override {
        inner_->requestDidFailWithError(request, error);
        end();
    }
    void requestDidFinishCollectingMetrics(const std::shared_ptr<VLResourceRequest>& request) override {
        inner_->requestDidFinishCollectingMetrics(request);
    }

    // After the loader heard (or the request was cancelled): what the loader hands on from there is the
    // script's work, which the settle rule asks about itself. Counts once.
    void end() {
        // A finish, a failure and a cancel can each get here, on different threads; the atomic
        // exchange lets just the first one lower the count.
        if (!ended_.exchange(true)) {
            if (auto watch = watch_.lock()) {
                watch->requestEnded(request_);
            }
        }
    }

private:
    std::shared_ptr<VLResourceRequestDelegate> inner_;
    std::weak_ptr<HostNetworkWatch> watch_;
    // Serves only as the key into the watch's map and is never dereferenced, so it does not need
    // to keep the request alive.
    const VLResourceRequest* request_;
    std::atomic<bool> ended_{false};
};

class WatchedResourceHandler : public VLResourceRequestHandler {
public:
    WatchedResourceHandler(std::shared_ptr<VLResourceRequestHandler> inner, std::weak_ptr<HostNetworkWatch> watch)
        : inner_(std::move(inner)), watch_(std::move(watch)) {}

    bool answers(Operation operation) const override { return inner_->answers(operation); }
    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override {
        auto watch = watch_.lock();
        // Without a request there is no key, and without a delegate there is nobody to wrap and so
        // no end to hear of; such a call goes through uncounted.
        if (!watch || !request || !delegate) {
            inner_->sendRequest(request, delegate);
            return;
        }
        // Counted before the send because the inner handler may answer within the call: an end
        // that came first would find no entry, and the start after it would keep idle() false for
        // good.
        watch->requestStarted(request.get());
        auto watched = std::make_shared<WatchedDelegate>(delegate, watch_, request.get());
        {
            std::lock_guard lock(mutex_);
            // A finished request does not remove its own entry, so each send sweeps out those
            // whose delegate has been destroyed. The weak pointers leave the delegates' lifetime
            // to the inner handler.
            std::erase_if(running_, [](const auto& entry) { return entry.second.expired(); });
            running_[request.get()] = watched;
        }
        // Sent with the lock released, since an answer within the call could lead to
        // cancelRequest, which takes the same mutex.
        inner_->sendRequest(request, watched);
    }
    void cancelRequest(const std::shared_ptr<VLResourceRequest>& request) override {
        inner_->cancelRequest(request);
        // A cancelled request may never report again.
        std::shared_ptr<WatchedDelegate> watched;
        {
            std::lock_guard lock(mutex_);
            auto it = request ? running_.find(request.get()) : running_.end();
            if (it != running_.end()) {
                // Taking a strong reference keeps the delegate alive for end() below, which runs
                // after the lock is released.
                watched = it->second.lock();
                running_.erase(it);
            }
        }
        if (watched) {
            watched->end();
        }
    }

private:
    std::shared_ptr<VLResourceRequestHandler> inner_;
    std::weak_ptr<HostNetworkWatch> watch_;
    std::mutex mutex_;
    // The delegates of the requests sent, while the inner handler holds them.
    std::map<const VLResourceRequest*, std::weak_ptr<WatchedDelegate>> running_;
};

class WatchedSocketDelegate : public VLWebSocketDelegate {
public:
    WatchedSocketDelegate(std::shared_ptr<VLWebSocketDelegate> inner, std::weak_ptr<HostNetworkWatch> watch,
                          std::string identifier)
        : inner_(std::move(inner)), watch_(std::move(watch)), identifier_(std::move(identifier)) {}

    void didOpen() override {
        inner_->didOpen();
        if (auto watch = watch_.lock()) {
            watch->socketOpened(identifier_);
        }
    }
    void didFailWithError(const platform::Error& error) override {
        inner_->didFailWithError(error);
        gone();
    }
    void didReceiveMessage(const platform::Value& message) override {
        inner_->didReceiveMessage(message);
        if (auto watch = watch_.lock()) {
            watch->socketReceived(identifier_);
        }
    }
    void didCloseWithCode(int64_t code, const std::string& reason, bool wasClean) override {
        inner_->didCloseWithCode(code, reason, wasClean);
        gone();
    }

private:
    void gone() {
        if (auto watch = watch_.lock()) {
            watch->socketGone(identifier_);
        }
    }

    std::shared_ptr<VLWebSocketDelegate> inner_;
    std::weak_ptr<HostNetworkWatch> watch_;
    std::string identifier_;
};

class WatchedSocketHandler : public VLWebSocketHandler {
public:
    WatchedSocketHandler(std::shared_ptr<VLWebSocketHandler> inner, std::weak_ptr<HostNetworkWatch> watch)
        : inner_(std::move(inner)), watch_(std::move(watch)) {}

    void open(const std::string& url, const std::string& protocol, const std::string& identifier,
              std::shared_ptr<VLWebSocketDelegate> delegate) override {
        // A connection without a delegate is not tracked, as no report could ever clear its
        // opening state.
        if (auto watch = watch_.lock(); watch && delegate) {
            watch->socketOpening(identifier, url);
            delegate = std::make_shared<WatchedSocketDelegate>(std::move(delegate), watch_, identifier);
        }
        inner_->open(url, protocol, identifier, std::move(delegate));
    }
    void send(const std::string& identifier, const platform::Value& data) override {
        // Counted before the send for an echo that returns within the call: it would otherwise
        // meet a count of 0 and be ignored, and the later increment would stay at 1.
        if (auto watch = watch_.lock()) {
            watch->socketSent(identifier);
        }
        inner_->send(identifier, data);
    }
    // Closing leaves the socket tracked; the entry goes when the delegate hears of the close or a
    // failure.
    void close(const std::string& identifier) override { inner_->close(identifier); }
    void close(const std::string& identifier, int64_t code, const std::string& reason) override {
        inner_->close(identifier, code, reason);
    }
    void clear(const std::string& identifier) override {
        inner_->clear(identifier);
        // No report follows a clear.
        if (auto watch = watch_.lock()) {
            watch->socketGone(identifier);
        }
    }

private:
    std::shared_ptr<VLWebSocketHandler> inner_;
    std::weak_ptr<HostNetworkWatch> watch_;
};

} // namespace

// The watch must already be owned by a shared_ptr, or weak_from_this() is empty and the wrappers
// count nothing. A null transport is skipped, and a given one stays registered even when the
// result is false.
bool HostNetworkWatch::install(std::shared_ptr<VLWebSocketHandler> transport, std::string echoUrl) {
    {
        std::lock_guard lock(mutex_);
        echoUrl_ = std::move(echoUrl);
    }
    if (transport) {
        VLHandlerFactory::registerHandler<VLWebSocketHandler>(
            std::make_shared<WatchedSocketHandler>(std::move(transport), weak_from_this()));
    }
    auto resources = VLHandlerFactory::handlerForProtocol<VLResourceRequestHandler>();
    if (!resources) {
        return false;
    }
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(
        std::make_shared<WatchedResourceHandler>(std::move(resources), weak_from_this()));
    return true;
}

bool HostNetworkWatch::idle() const {
    std::lock_guard lock(mutex_);
    if (!requests_.empty()) {
        return false;
    }
    // An open connection does not count as busy by itself, only while it is opening or an echo is
    // outstanding.
    for (const auto& [identifier, socket] : sockets_) {
        if (socket.opening || socket.awaiting > 0) {
            return false;
        }
    }
    return true;
}

void HostNetworkWatch::requestStarted(const VLResourceRequest* request) {
    std::lock_guard lock(mutex_);
    // A count rather than a flag, as one request object may be sent again before it ends: two
    // starts give 2, and the entry goes only at the second end.
    ++requests_[request];
}

void HostNetworkWatch::requestEnded(const VLResourceRequest* request) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(request);
    // Erased at zero because idle() looks only at whether the map is empty, not at the counts.
    if (it != requests_.end() && --it->second <= 0) {
        requests_.erase(it);
    }
}

void HostNetworkWatch::socketOpening(const std::string& identifier, const std::string& url) {
    std::lock_guard lock(mutex_);
    // An identifier used again starts afresh, dropping whatever its former connection still owed.
    Socket& socket = sockets_[identifier];
    socket.opening = true;
    // rfind from position 0 is a prefix test. An empty prefix would match every URL, so it is
    // ruled out first and then no socket counts as an echo.
    socket.echo = !echoUrl_.empty() && url.rfind(echoUrl_, 0) == 0;
    socket.awaiting = 0;
}

void HostNetworkWatch::socketOpened(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    if (auto it = sockets_.find(identifier); it != sockets_.end()) {
        it->second.opening = false;
    }
}

void HostNetworkWatch::socketSent(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // Only echo sockets build up a debt; another peer need not answer, and waiting for it might
    // never end.
    if (auto it = sockets_.find(identifier); it != sockets_.end() && it->second.echo) {
        ++it->second.awaiting;
    }
}

void HostNetworkWatch::socketReceived(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // A message nobody is waiting for must not push the count below zero, where it would hide the
    // next send. Two sends and one answer leave 1.
    if (auto it = sockets_.find(identifier); it != sockets_.end() && it->second.awaiting > 0) {
        --it->second.awaiting;
    }
}

void HostNetworkWatch::socketGone(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // Erasing also forgets the echoes still awaited, and an unknown identifier is harmless, so a
    // failure, a close and a clear may follow one another.
    sockets_.erase(identifier);
}

} // namespace zevhost
