/*
 * Runs a blocking WebSocket server on loopback. One thread accepts connections and starts a worker
 * thread for each; the worker goes through serve(), which picks a silent, TLS or plain connection,
 * into run(), which records the upgrade request, answers it and then loops over messages. Settings
 * and records share one mutex, and one condition variable announces changes to workers holding an
 * echo and to tests waiting for close codes. Shutdown depends on order: set the flag, end the
 * accept thread, wake the workers, then join them.
 */
#include "tests/support/WebSocketLoopbackServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace zevtest {

struct WebSocketLoopbackServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tls;
    std::thread acceptThread;
    // Atomic because the accept and read loops test it without the mutex.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string chosenProtocol;
    bool neverAnswer = false;
    bool echoesHeld = false;
    int connections = 0;
    // Grows together with `chosen`, so one index means the same request in both. A silent
    // connection or a failed TLS handshake adds to `connections` but not here.
    std::vector<std::map<std::string, std::string>> headers;
    std::vector<std::string> chosen;
    // Grows together with closeReasons under one lock, so the two match by index.
    std::vector<int> closeCodes;
    std::vector<std::string> closeReasons;
    // Descriptors of live connections, kept so that stop() can wake threads blocked on them.
    std::vector<int> openSockets;
    std::vector<std::thread> workers;

    void acceptLoop() {
        for (;;) {
            tcp::socket socket(io);
            beast::error_code ec;
            acceptor.accept(socket, ec);
            // stop() wakes the accept by shutting the listener down, so the flag is tested once
            // accept returns. An accept error ends the loop as well.
            if (stopping || ec) {
                return;
            }
            std::lock_guard<std::mutex> guard(mutex);
            ++connections;
            // Listed before the worker starts and under the lock that release() takes, so a short
            // connection cannot be erased before it was added.
            openSockets.push_back(socket.native_handle());
            workers.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
            changed.notify_all();
        }
    }

    void serve(tcp::socket socket) {
        // Taken before the socket is moved from; the number stays the same through the moves and
        // is what release() looks up.
        int fd = socket.native_handle();
        bool silent;
        {
            std::lock_guard<std::mutex> guard(mutex);
            silent = neverAnswer;
        }
        beast::error_code ec;
        if (silent) {
            // Hold the connection without reading: the client's handshake stays unanswered.
            auto held = std::make_unique<tcp::socket>(std::move(socket));
            char byte;
            // Bytes that arrive are thrown away. The read returns 0 when the client closes or
            // stop() shuts the socket down, and that ends the loop.
            while (!stopping && held->read_some(asio::buffer(&byte, 1), ec) > 0) {
            }
            release(fd, held);
        } else if (tls) {
            // Held by pointer so that release() can destroy the stream, and with it the socket,
            // while it has the lock.
            auto ws = std::make_unique<websocket::stream<beast::ssl_stream<tcp::socket>>>(std::move(socket), *tls);
            ws->next_layer().handshake(ssl::stream_base::server, ec);
            if (!ec) {
                run(*ws);
            }
            release(fd, ws);
        } else {
            auto ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
            run(*ws);
            release(fd, ws);
        }
    }

    // Forgets the socket and closes it under the lock, so that stop() never shuts down a descriptor
    // number the process has reused.
    template <typename Owner> void release(int fd, Owner& owner) {
        std::lock_guard<std::mutex> guard(mutex);
        openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), fd), openSockets.end());
        owner.reset();
    }

    // Reads the upgrade request itself instead of leaving that to accept(), so the headers can be
    // recorded and the sub-protocol chosen before the response goes out. It returns however the
    // connection ends, and serve() then releases the socket.
    template <typename Stream> void run(Stream& ws) {
        beast::error_code ec;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(ws.next_layer(), buffer, request, ec);
        // A request that is no upgrade gets no response and leaves no record.
        if (ec || !websocket::is_upgrade(request)) {
            return;
        }
        std::map<std::string, std::string> seen;
        for (const auto& field : request) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            // Lower-case names let the lookup below work whatever case the client used. A header
            // sent twice keeps its last value.
            seen[name] = std::string(field.value());
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(mutex);
            std::string offered = seen.count("sec-websocket-protocol") ? seen["sec-websocket-protocol"] : "";
            std::stringstream list(offered);
            for (std::string item; std::getline(list, item, ',');) {
                // For "chat, v2" the items are "chat" and " v2", trimmed to "chat" and "v2". An
                // item of spaces only becomes empty: the first erase gets npos as its count, and
                // in the second npos + 1 wraps to 0.
                item.erase(0, item.find_first_not_of(' '));
                item.erase(item.find_last_not_of(' ') + 1);
                if (!chosenProtocol.empty() && item == chosenProtocol) {
                    answer = item;
                }
            }
            // Recorded before the handshake is answered, so a client that has its answer can count
            // on the entry being there.
            headers.push_back(std::move(seen));
            chosen.push_back(answer);
            changed.notify_all();
        }
        if (!answer.empty()) {
            // Has to be set before accept(), which builds the response. Without a match the
            // response names no sub-protocol.
            ws.set_option(websocket::stream_base::decorator([answer](websocket::response_type& response) {
                response.set(http::field::sec_websocket_protocol, answer);
            }));
        }
        // Limits incoming messages to 67108864 bytes; a longer one makes the read below fail and
        // ends the connection.
        ws.read_message_max(64 * 1024 * 1024);
        ws.accept(request, ec);
        if (ec) {
            return;
        }
        for (;;) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec) {
                // Reported when the client's close frame has come in. A connection that just
                // breaks gives another error and records nothing, so waitForCloseCodes() does not
                // count it.
                if (ec == websocket::error::closed) {
                    std::lock_guard<std::mutex> guard(mutex);
                    closeCodes.push_back(static_cast<int>(ws.reason().code));
                    closeReasons.emplace_back(ws.reason().reason.data(), ws.reason().reason.size());
                    changed.notify_all();
                }
                return;
            }
            std::string text = beast::buffers_to_string(message.data());
            // Commands must be text; a binary message with the same bytes is echoed.
            if (ws.got_text() && text.rfind("@close ", 0) == 0) {
                // "@close 4001 bye now" leaves "4001 bye now": the code is 4001, the rest of the
                // line is " bye now", and trimming gives "bye now".
                std::stringstream command(text.substr(7));
                int code = 0;
                command >> code;
                std::string reason;
                std::getline(command, reason);
                reason.erase(0, reason.find_first_not_of(' '));
                // Sends the close frame and blocks until the client's own arrives, so reason()
                // below holds what the client sent.
                ws.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), ec);
                if (!ec) {
                    // The client's answering close frame.
                    std::lock_guard<std::mutex> guard(mutex);
                    closeCodes.push_back(static_cast<int>(ws.reason().code));
                    closeReasons.emplace_back(ws.reason().reason.data(), ws.reason().reason.size());
                    changed.notify_all();
                }
                return;
            }
            if (ws.got_text() && text == "@mute") {
                // Reads on below the websocket and throws the bytes away: nothing sent later is answered,
                // a close frame included, until the client goes or the server stops.
                char discarded[256];
                // The lowest layer is the TCP socket, so in the TLS variant these bytes are
                // dropped still encrypted.
                while (!stopping && beast::get_lowest_layer(ws).read_some(asio::buffer(discarded), ec) > 0) {
                }
                return;
            }
            if (ws.got_text() && text == "@drop") {
                ::shutdown(beast::get_lowest_layer(ws).native_handle(), SHUT_RDWR);
                return;
            }
            if (ws.got_text() && text.rfind("@big ", 0) == 0) {
                // "@big 70000" gives 70000 bytes of 'x'.
                std::string big(std::stoul(text.substr(5)), 'x');
                ws.binary(true);
                ws.write(asio::buffer(big), ec);
                if (ec) {
                    return;
                }
                // Skips the wait below, so this answer goes out even while echoes are held.
                continue;
            }
            {
                // A held echo waits here, so a test can act while its message is known to be unanswered.
                std::unique_lock<std::mutex> guard(mutex);
                // Waiting gives up the mutex, so setEchoesHeld() and stop() can get in. The worker
                // reads nothing more from its connection meanwhile, which keeps the echoes in
                // order.
                changed.wait(guard, [this] { return !echoesHeld || stopping; });
            }
            // Set for each echo, because "@big" leaves the stream in binary mode.
            ws.text(ws.got_text());
            ws.write(message.data(), ec);
            if (ec) {
                return;
            }
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Changed under the mutex so that a worker cannot test its wait condition, miss the
            // notification and then sleep on.
            stopping = true;
            changed.notify_all();
        }
        // Closing the acceptor does not wake a blocked accept; shutting the listening socket down does.
        ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        if (acceptThread.joinable()) {
            // Joined before the sockets are gone through: after this no connection or worker can
            // be added.
            acceptThread.join();
        }
        std::vector<std::thread> done;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Wakes every worker blocked on its socket.
            for (int fd : openSockets) {
                ::shutdown(fd, SHUT_RDWR);
            }
            // Moved out so that the joins run without the mutex, which every worker needs in
            // release(); joining under the lock would deadlock.
            done = std::move(workers);
        }
        for (auto& worker : done) {
            worker.join();
        }
        beast::error_code ignored;
        acceptor.close(ignored);
    }
};

WebSocketLoopbackServer::WebSocketLoopbackServer() : impl_(std::make_shared<Impl>()) {
    // Port 0 lets the system pick a free port, so the real number is known only after bind().
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // The plain pointer stays valid because the destructor joins this thread before impl_ goes.
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

// The delegated constructor completes the object, so if loading the certificate or key throws, the
// destructor still runs and stops the accept thread.
WebSocketLoopbackServer::WebSocketLoopbackServer(const TestPki& pki) : WebSocketLoopbackServer() {
    // Set before the constructor returns, so before any client connects.
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    std::string cert = pki.server().certPem();
    std::string key = pki.server().keyPem();
    context->use_certificate_chain(asio::buffer(cert));
    context->use_private_key(asio::buffer(key), ssl::context::pem);
    impl_->tls = std::move(context);
    secure_ = true;
}

WebSocketLoopbackServer::~WebSocketLoopbackServer() {
    impl_->stop();
}

std::string WebSocketLoopbackServer::url(const std::string& path) const {
    return std::string(secure_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void WebSocketLoopbackServer::setChosenProtocol(std::string protocol) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->chosenProtocol = std::move(protocol);
}

// A worker reads this once, when its connection starts, so connections already past that point
// keep their behaviour.
void WebSocketLoopbackServer::setHandshakeNeverAnswers(bool never) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->neverAnswer = never;
}

void WebSocketLoopbackServer::setEchoesHeld(bool held) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->echoesHeld = held;
    impl_->changed.notify_all();
}

int WebSocketLoopbackServer::connectionCount() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->connections;
}

// Returns a copy, so the caller can read it while workers go on recording.
std::vector<std::map<std::string, std::string>> WebSocketLoopbackServer::requestHeaders() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->headers;
}

std::vector<std::string> WebSocketLoopbackServer::chosenProtocols() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->chosen;
}

std::vector<std::string> WebSocketLoopbackServer::closeReasonsReceived() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->closeReasons;
}

std::vector<int> WebSocketLoopbackServer::closeCodesReceived() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->closeCodes;
}

// Returns at once when enough codes are already there and false when the time runs out. The
// matching reasons are readable by then too, since both are added under one lock.
bool WebSocketLoopbackServer::waitForCloseCodes(std::size_t count, double guardSeconds) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(guardSeconds),
                                   [&] { return impl_->closeCodes.size() >= count; });
}

} // namespace zevtest
