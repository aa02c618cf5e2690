/*
 * Runs WebSocket connections over Boost.Beast on one I/O thread. Public calls may come from other
 * threads: they post their work to that thread, where the connection map is read and changed
 * without a lock. A connection goes through resolve, connect, an optional TLS handshake with a
 * trust check, and the upgrade, then reads in a loop while a queue feeds one write at a time.
 * Reports to the delegate pass through a per-connection gate, which the caller's own thread can
 * close at once. Handlers of a connection that is over see its finished flag and return.
 */
#include "engine/modules/websocket/VLWebSocketDefaultImpl.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The longest reason a close frame can carry (125 bytes of payload less the code).
constexpr std::size_t kMaxCloseReasonBytes = 123;
// Close codes reported for closings the peer did not state: none received, abnormal, too big.
constexpr int64_t kNoStatusReceived = 1005;
constexpr int64_t kAbnormalClosure = 1006;
constexpr int64_t kMessageTooBig = 1009;

// One error domain carries codes from different ranges: the value of a system or Beast error, or
// one of the fixed numbers -1000, -1202 and 1009 used below.
platform::Error transportError(int64_t code, const std::string& description) {
    return platform::Error::withDescription(VLWebSocketDefaultImpl::kErrorDomain, code, description);
}

// Cut at a character boundary, so that the frame still carries UTF-8.
std::string fitReason(std::string reason) {
    if (reason.size() <= kMaxCloseReasonBytes) {
        return reason;
    }
    // The index is valid because the text is longer than 123 bytes. With 122 ASCII bytes and then
    // a three-byte character, byte 123 is a continuation byte, so the cut moves back to the lead
    // byte at 122 and the whole character is dropped.
    std::size_t end = kMaxCloseReasonBytes;
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) {
        --end;
    }
    reason.resize(end);
    return reason;
}

// Where a connection goes, read from its URL text.
struct Target {
    bool secure = false;
    std::string host;
    std::string port;
    std::string hostHeader;
    std::string resource;
};

// Gives nothing for text that does not parse, has no host or has another scheme. A wss URL with
// port 8443, path /chat and query x=1 gives a secure target, port "8443", a host header ending in
// ":8443" and the resource "/chat?x=1".
std::optional<Target> targetOf(const std::string& text) {
    auto url = platform::URL::make(text);
    if (!url || !url->host() || url->host()->empty()) {
        return std::nullopt;
    }
    std::string scheme = url->scheme();
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    Target target;
    if (scheme == "wss" || scheme == "https") {
        target.secure = true;
    } else if (scheme != "ws" && scheme != "http") {
        return std::nullopt;
    }
    target.host = *url->host();
    // The resolver and the address parser want an IPv6 literal without its brackets. The size test
    // keeps a bare "[]" from becoming an empty host.
    if (target.host.size() > 2 && target.host.front() == '[' && target.host.back() == ']') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    int defaultPort = target.secure ? 443 : 80;
    int port = url->port().value_or(defaultPort);
    target.port = std::to_string(port);
    // A colon can only come from an IPv6 literal here, since the port is held apart, and the Host
    // header needs the brackets back to tell address from port.
    target.hostHeader = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    // The port is named only when it differs from the scheme's default: wss on 443 adds nothing,
    // wss on 80 adds ":80".
    if (port != defaultPort) {
        target.hostHeader += ":" + target.port;
    }
    target.resource = url->percentEncodedPath();
    // The request line of the upgrade needs a path, so a URL with a query alone becomes "/?" and
    // the query.
    if (target.resource.empty()) {
        target.resource = "/";
    }
    if (auto query = url->query()) {
        target.resource += "?" + *query;
    }
    return target;
}

// Only parses the text and looks nothing up; the error code overload keeps an ordinary host name
// from throwing.
bool isIPAddress(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

// The door a connection's reports pass through. A report runs under the gate's lock and only while it is
// open; clearing closes it under the same lock, so once `clear` returns no report is running or can start.
// The lock is recursive: a delegate may clear or replace its own connection from inside a report.
class VLWebSocketReportGate {
public:
    template <typename Call> void pass(Call&& call) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // A report that meets a closed gate is dropped, not kept for later.
        if (open_) {
            call();
        }
    }
    void close() {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // There is no way to open a gate again; opening the identifier anew makes a new gate.
        open_ = false;
    }

private:
    std::recursive_mutex mutex_;
    bool open_ = true;
};

// One connection, living on the I/O thread.
class VLWebSocketConnection {
public:
    // This base lets one map hold plain and TLS connections, whose stream types differ. Its
    // methods are called on the I/O thread, so implementations need no locks for their own state.
    virtual ~VLWebSocketConnection() = default;
    virtual void start() = 0;
    virtual void send(platform::Value message) = 0;
    virtual void close(std::optional<websocket::close_reason> reason) = 0;
    // Ends the connection at once; nothing more is reported.
    virtual void abandon() = 0;
};

struct VLWebSocketDefaultImpl::State {
    // Declared before the TLS context and the connections, so it is destroyed after the streams
    // and resolvers that refer to it.
    asio::io_context io;
    // Keeps run() from returning while no connection has work pending; the destructor releases it.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    ssl::context tls{ssl::context::tls_client};
    // Atomic because callers set it from their threads while the I/O thread reads it as it builds
    // a connection.
    std::atomic<long long> timeoutMs{10000};
    // I/O thread only.
    std::map<std::string, std::shared_ptr<VLWebSocketConnection>> connections;
    std::thread thread;
    // Any thread: each connection's report gate, closed at once by clear (from the caller's thread, not
    // later on the I/O thread). Gates are closed outside `gatesMutex`: a report holds its gate while its
    // delegate may call back into the transport.
    std::mutex gatesMutex;
    std::map<std::string, std::shared_ptr<VLWebSocketReportGate>> gates;

    // Called on the opener's thread, so an earlier connection under the same identifier is silent
    // before open returns, although its socket is closed later on the I/O thread.
    std::shared_ptr<VLWebSocketReportGate> newGate(const std::string& identifier) {
        auto gate = std::make_shared<VLWebSocketReportGate>();
        std::shared_ptr<VLWebSocketReportGate> previous;
        {
            std::lock_guard<std::mutex> guard(gatesMutex);
            // For a new identifier the map first creates an empty slot, so previous is null and
            // there is nothing to close.
            previous = std::exchange(gates[identifier], gate);
        }
        if (previous) {
            previous->close();
        }
        return gate;
    }
    void closeGate(const std::string& identifier) {
        std::shared_ptr<VLWebSocketReportGate> gate;
        {
            std::lock_guard<std::mutex> guard(gatesMutex);
            if (auto found = gates.find(identifier); found != gates.end()) {
                // Taken out of the map under the lock and closed after it is released, since
                // closing may have to wait for a running report.
                gate = std::move(found->second);
                gates.erase(found);
            }
        }
        if (gate) {
            gate->close();
        }
    }

    // The connection ended on its own: it is forgotten unless another has taken its identifier since.
    void forget(const std::string& identifier, const VLWebSocketConnection* connection,
                const std::shared_ptr<VLWebSocketReportGate>& gate) {
        auto found = connections.find(identifier);
        // If connection A is replaced by B under one identifier, a late end of A finds B's pointer
        // here and leaves it alone.
        if (found != connections.end() && found->second.get() == connection) {
            connections.erase(found);
        }
        std::lock_guard<std::mutex> guard(gatesMutex);
        // Compared separately from the connection, because open registers the new gate at once
        // while the new connection enters the map only when its posted work runs.
        if (auto slot = gates.find(identifier); slot != gates.end() && slot->second == gate) {
            gates.erase(slot);
        }
    }
};

namespace {

// One connection from lookup to close, with the stream layers chosen at compile time. Each pending
// operation holds a shared pointer to the object, so it outlives its removal from the map until
// the last handler has run.
template <bool Secure>
class Connection : public VLWebSocketConnection, public std::enable_shared_from_this<Connection<Secure>> {
public:
    using Stream = std::conditional_t<Secure, websocket::stream<beast::ssl_stream<beast::tcp_stream>>,
                                      websocket::stream<beast::tcp_stream>>;

    Connection(VLWebSocketDefaultImpl::State& state, std::string identifier, Target target, std::string protocol,
               std::shared_ptr<VLWebSocketDelegate> delegate, std::shared_ptr<VLWebSocketReportGate> gate)
        : state_(state), identifier_(std::move(identifier)), target_(std::move(target)), protocol_(std::move(protocol)),
          delegate_(std::move(delegate)), gate_(std::move(gate)), resolver_(state.io), ws_(makeStream(state)),
          timeout_(std::chrono::milliseconds(state.timeoutMs.load())) {}

    void start() override {
        // The deadline is set once, so time spent on the lookup is taken from what the TCP connect
        // and the TLS handshake have left. With 10 s and a lookup of 3 s, those two share 7 s.
        beast::get_lowest_layer(ws_).expires_after(timeout_);
        resolver_.async_resolve(
            target_.host, target_.port,
            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                self->onResolve(ec, std::move(results));
            });
    }

    void send(platform::Value message) override {
        if (finished_) {
            return;
        }
        // Messages sent before the connection opened wait for it.
        outgoing_.push_back(std::move(message));
        // Beast allows one outstanding write per stream. A message that arrives during a write
        // stays queued, and onWritten picks it up.
        if (open_ && !writing_) {
            writeNext();
        }
    }

    void close(std::optional<websocket::close_reason> reason) override {
        // A second close is ignored, so the code and reason of the first one stand.
        if (finished_ || closing_) {
            return;
        }
        if (!open_) {
            // Closing while connecting ends the attempt, as an abnormal closure.
            finish();
            shutdown();
            reportClose(kAbnormalClosure, {}, false);
            return;
        }
        // Set before the close starts: onRead uses it to recognise the aborted read, and onWritten
        // uses it to stop sending what is still queued.
        closing_ = true;
        // An empty close_reason sends a close frame that carries no code.
        websocket::close_reason frame = reason.value_or(websocket::close_reason());
        ws_.async_close(frame, [self = this->shared_from_this()](beast::error_code ec) { self->onClosed(ec); });
    }

    void abandon() override {
        // Leaves the map to the caller, because the destructor abandons connections while
        // iterating over it, and the gate slot may already belong to a successor.
        gate_->close();
        finished_ = true;
        shutdown();
    }

private:
    static Stream makeStream(VLWebSocketDefaultImpl::State& state) {
        if constexpr (Secure) {
            return Stream(state.io, state.tls);
        } else {
            return Stream(state.io);
        }
    }

    // ---- Reports, made to the delegate on the I/O thread as they happen (so in order); none once the
    // connection is abandoned. ----

    template <typename Call> void report(Call call) {
        // Capturing by reference is sound because the gate runs the call before pass returns.
        gate_->pass([&] { call(*delegate_); });
    }
    void reportFailure(platform::Error error) {
        report([error = std::move(error)](VLWebSocketDelegate& delegate) { delegate.didFailWithError(error); });
    }
    void reportClose(int64_t code, std::string reason, bool wasClean) {
        report([code, reason = std::move(reason), wasClean](VLWebSocketDelegate& delegate) {
            delegate.didCloseWithCode(code, reason, wasClean);
        });
    }

    // The connection is over: no more reports after the last one, and the transport forgets it.
    void finish() {
        // Must come before shutdown, whose cancelled operations still complete with errors; their
        // handlers return on this flag instead of reporting a second end.
        finished_ = true;
        // Removes the gate from the map without closing it, so the final report that follows can
        // still pass.
        state_.forget(identifier_, this, gate_);
    }
    void shutdown() {
        // Cuts the connection without a close frame. Both the lookup and the socket are ended
        // because either may be pending, and an error from closing a socket that was not open does
        // not matter.
        resolver_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    // A failure before opening reaches the delegate as didFailWithError alone, with no close
    // report after it. The step names the stage, as in "connecting timed out".
    void failBeforeOpen(beast::error_code ec, const std::string& step) {
        if (finished_) {
            return;
        }
        finish();
        shutdown();
        std::string what = ec == beast::error::timeout ? step + " timed out" : step + " failed: " + ec.message();
        reportFailure(transportError(ec.value(), what));
    }

    // ---- Opening ----

    void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
        // A close or abandon may have ended the connection while the lookup was pending; the later
        // handlers start with the same test.
        if (finished_) {
            return;
        }
        if (ec) {
            failBeforeOpen(ec, "resolving the host");
            return;
        }
        // Tries the resolved endpoints in turn until one accepts, so one dead address does not end
        // the attempt.
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = this->shared_from_this()](beast::error_code error, const tcp::endpoint&) {
                self->onConnect(error);
            });
    }

    void onConnect(beast::error_code ec) {
        if (finished_) {
            return;
        }
        if (ec) {
            failBeforeOpen(ec, "connecting");
            return;
        }
        if constexpr (Secure) {
            SSL* handle = ws_.next_layer().native_handle();
            // The server name extension takes DNS names, not address literals. It has to be set
            // before the handshake because it travels in the first message.
            if (!isIPAddress(target_.host)) {
                SSL_set_tlsext_host_name(handle, target_.host.c_str());
            }
            ws_.next_layer().async_handshake(
                ssl::stream_base::client,
                [self = this->shared_from_this()](beast::error_code error) { self->onTlsHandshake(error); });
        } else {
            handshake();
        }
    }

    void onTlsHandshake(beast::error_code ec) {
        if (finished_) {
            return;
        }
        if (ec) {
            failBeforeOpen(ec, "the TLS handshake");
            return;
        }
        if constexpr (Secure) {
            // The chain is judged by the platform's trust for the host; without a trusted chain nothing
            // more is sent.
            platform::ServerTrust::Certificates chain;
            // The chain is borrowed from the SSL object, so it is not freed here. On the client
            // side it includes the server's own certificate.
            if (STACK_OF(X509)* peer = SSL_get_peer_cert_chain(ws_.next_layer().native_handle())) {
                for (int i = 0; i < sk_X509_num(peer); ++i) {
                    if (auto certificate = platform::Certificate::fromX509(sk_X509_value(peer, i))) {
                        chain.push_back(std::move(certificate));
                    }
                }
            }
            std::string why;
            auto trust = platform::ServerTrust::make(std::move(chain), target_.host);
            // A trust object that could not be made and a failed evaluation end alike; in the
            // first case the reason text stays empty. The evaluation runs on the I/O thread, so
            // the other connections wait for it.
            if (!trust || !trust->evaluate(&why)) {
                if (finished_) {
                    return;
                }
                finish();
                shutdown();
                reportFailure(transportError(-1202, "the server's certificate is not trusted: " + why));
                return;
            }
        }
        handshake();
    }

    void handshake() {
        // From here the websocket's own timer bounds the opening and the closing handshake.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = timeout_;
        // With no idle limit and no pings, a connection may stay quiet for any length of time
        // without being ended from this side.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // A longer message makes the read fail with message_too_big, which onRead turns into its
        // own pair of reports.
        ws_.read_message_max(VLWebSocketDefaultImpl::kMaxMessageBytes);
        if (!protocol_.empty()) {
            // The decorator edits the upgrade request before it is sent. It holds its own copy of
            // the text because the stream keeps the function.
            ws_.set_option(websocket::stream_base::decorator([protocol = protocol_](websocket::request_type& request) {
                request.set(beast::http::field::sec_websocket_protocol, protocol);
            }));
        }
        // The response is a member because Beast writes into it until the handler runs; a local
        // would be gone by then.
        ws_.async_handshake(response_, target_.hostHeader, target_.resource,
                            [self = this->shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
    }

    void onHandshake(beast::error_code ec) {
        if (finished_) {
            return;
        }
        if (ec) {
            failBeforeOpen(ec, "the websocket handshake");
            return;
        }
        open_ = true;
        // Reported before the first read starts, so didOpen comes ahead of any message.
        report([](VLWebSocketDelegate& delegate) { delegate.didOpen(); });
        read();
        // Sends what was queued while connecting, in the order it was given.
        if (!outgoing_.empty() && !writing_) {
            writeNext();
        }
    }

    // ---- Messages ----

    void read() {
        // Exactly one read is pending while the connection is open. It must be kept going even
        // when no messages are expected, as Beast answers pings and notices the peer's close frame
        // inside a read.
        ws_.async_read(incoming_,
                       [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (finished_) {
            return;
        }
        if (!ec) {
            // The read completes with a whole message, and a flat_buffer keeps it in one
            // contiguous block, so a pointer and a size describe all of it.
            auto bytes = incoming_.data();
            const char* begin = static_cast<const char*>(bytes.data());
            platform::Value message = ws_.got_text() ? platform::Value(std::string(begin, bytes.size()))
                                                     : platform::Value::data(std::string_view(begin, bytes.size()));
            // The next read appends to this buffer, so without this the next message would begin
            // with the bytes of the current one.
            incoming_.consume(incoming_.size());
            report(
                [message = std::move(message)](VLWebSocketDelegate& delegate) { delegate.didReceiveMessage(message); });
            read();
            return;
        }
        if (ec == websocket::error::closed) {
            // The closing handshake finished (the peer's or ours): the code and reason are the peer's.
            const websocket::close_reason& peer = ws_.reason();
            finish();
            // A peer that sends 1000 with "bye" is reported as exactly that; a close frame without
            // a code is reported as 1005. The reference stays valid after finish because the
            // handler still holds the connection.
            reportClose(peer.code == websocket::close_code::none ? kNoStatusReceived : peer.code,
                        std::string(peer.reason.data(), peer.reason.size()), true);
            return;
        }
        if (closing_ && ec == asio::error::operation_aborted) {
            // Our closing handshake owns the end.
            return;
        }
        finish();
        shutdown();
        if (ec == websocket::error::message_too_big) {
            // The stream has already sent close code 1009 to the peer.
            reportFailure(transportError(kMessageTooBig, "a message was larger than the limit of " +
                                                             std::to_string(VLWebSocketDefaultImpl::kMaxMessageBytes) +
                                                             " bytes"));
            // This ending makes two reports, the failure first and then the close.
            reportClose(kMessageTooBig, {}, false);
            return;
        }
        reportClose(kAbnormalClosure, {}, false);
    }

    // The message stays at the front of the queue during the write because the buffer points into
    // it. Adding to the back of a deque does not move its elements, so sends may go on meanwhile.
    void writeNext() {
        writing_ = true;
        platform::Value& message = outgoing_.front();
        // The frame type is a setting of the stream that lasts until changed, so it is set for
        // every message.
        ws_.text(message.isString());
        asio::const_buffer buffer = message.isString() ? asio::buffer(message.string())
                                                       : asio::buffer(message.bytes().data(), message.bytes().size());
        ws_.async_write(buffer,
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
    }

    void onWritten(beast::error_code ec) {
        writing_ = false;
        if (finished_ || ec) {
            // A failed write ends in the read's report (the stream is torn down).
            return;
        }
        // Only now may the message go, as the write no longer reads its bytes.
        outgoing_.pop_front();
        if (!outgoing_.empty() && !closing_) {
            writeNext();
        }
    }

    // The pending read may see the end of the closing handshake first. Whichever handler runs
    // first makes the report, and the other stops at the finished flag.
    void onClosed(beast::error_code ec) {
        if (finished_) {
            return;
        }
        finish();
        if (!ec) {
            const websocket::close_reason& peer = ws_.reason();
            reportClose(peer.code == websocket::close_code::none ? kNoStatusReceived : peer.code,
                        std::string(peer.reason.data(), peer.reason.size()), true);
            return;
        }
        shutdown();
        // The closing handshake failed or timed out, so there is no peer code to pass on and the
        // close is reported as 1006, not clean.
        reportClose(kAbnormalClosure, {}, false);
    }

    // A plain reference is enough because the transport's destructor joins the I/O thread before
    // the state is destroyed.
    VLWebSocketDefaultImpl::State& state_;
    const std::string identifier_;
    const Target target_;
    const std::string protocol_;
    // A strong reference: the delegate lives at least as long as its connection.
    const std::shared_ptr<VLWebSocketDelegate> delegate_;
    const std::shared_ptr<VLWebSocketReportGate> gate_;
    tcp::resolver resolver_;
    Stream ws_;
    const std::chrono::milliseconds timeout_;
    websocket::response_type response_;
    beast::flat_buffer incoming_;
    std::deque<platform::Value> outgoing_;
    // These flags are plain bools because they are used on the I/O thread alone.
    bool open_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
};

} // namespace

VLWebSocketDefaultImpl::VLWebSocketDefaultImpl() : state_(std::make_unique<State>()) {
    // Peers are checked by the platform's trust after the handshake, not by OpenSSL's own store.
    state_->tls.set_verify_mode(ssl::verify_none);
    // Started last, when the TLS context is set up. The raw pointer holds because the destructor
    // joins this thread before releasing the state.
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

// Must not run inside a delegate's report: that is the I/O thread, which cannot join itself. Work
// posted earlier still runs first, so connections just opened are abandoned too.
VLWebSocketDefaultImpl::~VLWebSocketDefaultImpl() {
    asio::post(state_->io, [state = state_.get()] {
        for (auto& [identifier, connection] : state->connections) {
            connection->abandon();
        }
        state->connections.clear();
    });
    // Without this run() would not return and the join would hang. It returns once the handlers of
    // the cancelled operations have completed.
    state_->work.reset();
    state_->thread.join();
}

void VLWebSocketDefaultImpl::setHandshakeTimeout(std::chrono::milliseconds timeout) {
    state_->timeoutMs = timeout.count();
}

void VLWebSocketDefaultImpl::open(const std::string& url, const std::string& protocol, const std::string& identifier,
                                  std::shared_ptr<VLWebSocketDelegate> delegate) {
    // Without a delegate the call does nothing, and an earlier connection under the identifier
    // goes on.
    if (!delegate) {
        return;
    }
    // Made before the URL is judged, so a bad URL also silences and replaces the earlier
    // connection.
    auto gate = state_->newGate(identifier);
    auto target = targetOf(url);
    if (!target) {
        // Reported from the I/O thread like every other report, never from inside `open`.
        asio::post(state_->io, [state = state_.get(), identifier, delegate = std::move(delegate), gate] {
            if (auto found = state->connections.find(identifier); found != state->connections.end()) {
                found->second->abandon();
                state->connections.erase(found);
            }
            gate->pass([&] {
                delegate->didFailWithError(
                    transportError(-1000, "the URL is no ws, wss, http or https URL with a host"));
            });
            // No stored connection equals a null pointer, so this releases only the gate's slot,
            // and only if no newer open has taken it.
            state->forget(identifier, nullptr, gate);
        });
        return;
    }
    asio::post(state_->io, [state = state_.get(), identifier, target = std::move(*target), protocol,
                            delegate = std::move(delegate), gate = std::move(gate)]() mutable {
        // An identifier opened again replaces its earlier connection.
        if (auto found = state->connections.find(identifier); found != state->connections.end()) {
            found->second->abandon();
            state->connections.erase(found);
        }
        std::shared_ptr<VLWebSocketConnection> connection;
        if (target.secure) {
            connection = std::make_shared<Connection<true>>(*state, identifier, std::move(target), protocol,
                                                            std::move(delegate), std::move(gate));
        } else {
            connection = std::make_shared<Connection<false>>(*state, identifier, std::move(target), protocol,
                                                             std::move(delegate), std::move(gate));
        }
        // Entered before the start, so that sends and closes posted after this open find it even
        // while it is connecting.
        state->connections[identifier] = connection;
        connection->start();
    });
}

void VLWebSocketDefaultImpl::send(const std::string& identifier, const platform::Value& data) {
    // Values that are neither text nor bytes are dropped without a report, as are messages for an
    // unknown identifier.
    if (!data.isString() && !data.isData()) {
        return;
    }
    asio::post(state_->io, [state = state_.get(), identifier, data] {
        if (auto found = state->connections.find(identifier); found != state->connections.end()) {
            found->second->send(data);
        }
    });
}

void VLWebSocketDefaultImpl::close(const std::string& identifier) {
    asio::post(state_->io, [state = state_.get(), identifier] {
        if (auto found = state->connections.find(identifier); found != state->connections.end()) {
            // Keep it alive across the call: closing may forget it.
            auto connection = found->second;
            connection->close(std::nullopt);
        }
    });
}

void VLWebSocketDefaultImpl::close(const std::string& identifier, int64_t code, const std::string& reason) {
    // The reason is cut to the frame's limit before posting, and the work holds its own copy.
    asio::post(state_->io, [state = state_.get(), identifier, code, reason = fitReason(reason)] {
        if (auto found = state->connections.find(identifier); found != state->connections.end()) {
            // A copy of the pointer, since closing a connection that is not open yet erases the
            // map entry during the call.
            auto connection = found->second;
            connection->close(websocket::close_reason(static_cast<websocket::close_code>(code), reason));
        }
    });
}

void VLWebSocketDefaultImpl::clear(const std::string& identifier) {
    // Closed here on the caller's thread, waiting for a report running on the I/O thread. The
    // socket is dealt with afterwards in the posted work.
    state_->closeGate(identifier);
    asio::post(state_->io, [state = state_.get(), identifier] {
        if (auto found = state->connections.find(identifier); found != state->connections.end()) {
            auto connection = found->second;
            // Erased here because abandon does not touch the map.
            state->connections.erase(found);
            connection->abandon();
        }
    });
}
