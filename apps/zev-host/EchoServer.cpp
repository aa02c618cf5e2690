/*
 * Runs one thread that accepts connections and one more for each connection, which does the
 * WebSocket handshake and then blocks in a loop of reads and writes. The accept loop records the
 * descriptor and the worker thread under one mutex, and a worker removes its descriptor there when
 * it ends. Stopping relies on those records: it shuts the sockets down to wake the blocked calls,
 * then joins the threads.
 */
#include "apps/zev-host/EchoServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace zevhost {

struct EchoServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    int port = 0;

    std::mutex mutex;
    std::vector<int> openSockets;
    std::vector<std::thread> workers;

    void acceptLoop() {
        for (;;) {
            tcp::socket socket(io);
            beast::error_code ec;
            acceptor.accept(socket, ec);
            if (stopping || ec) {
                return;
            }
            std::lock_guard<std::mutex> guard(mutex);
            openSockets.push_back(socket.native_handle());
            workers.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
        }
    }

    void serve(tcp::socket socket) {
        // Read before the socket is moved into the stream, since the cleanup at the end finds the
        // entry by this value.
        const int fd = socket.native_handle();
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
        beast::error_code ec;
        ws->accept(ec);
        while (!ec && !stopping) {
            beast::flat_buffer message;
            ws->read(message, ec);
            if (ec) {
                break;
            }
            // The reply takes the frame type of the message just read, text or binary.
            ws->text(ws->got_text());
            ws->write(message.data(), ec);
        }
        // Forgotten and closed under the lock, so that stop() never shuts down a reused descriptor.
        std::lock_guard<std::mutex> guard(mutex);
        openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), fd), openSockets.end());
        ws.reset();
    }

    void stop() {
        // Only the first call does the work; a later one, such as the destructor's after an
        // explicit stop, returns at once.
        if (stopping.exchange(true)) {
            return;
        }
        if (acceptor.is_open()) {
            // Closing the acceptor does not wake a blocked accept; shutting the socket down does.
            ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        }
        // Joined before the lists are read, so that no connection can be added once the sweep
        // below has run.
        if (acceptThread.joinable()) {
            acceptThread.join();
        }
        std::vector<std::thread> done;
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (int fd : openSockets) {
                ::shutdown(fd, SHUT_RDWR);
            }
            // Moved out so that the joins run without the lock, which each worker needs to finish
            // serve().
            done.swap(workers);
        }
        for (std::thread& worker : done) {
            worker.join();
        }
        beast::error_code ec;
        acceptor.close(ec);
    }
};

EchoServer::EchoServer() : impl_(std::make_shared<Impl>()) {}

EchoServer::~EchoServer() {
    stop();
}

bool EchoServer::start() {
    if (impl_->acceptThread.joinable()) {
        return true;
    }
    beast::error_code ec;
    // Port 0 lets the system pick a free port, which is read back once the acceptor is listening.
    const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(loopback.protocol(), ec);
    if (!ec) {
        impl_->acceptor.bind(loopback, ec);
    }
    if (!ec) {
        impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        impl_->acceptor.close(ec);
        return false;
    }
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->acceptThread = std::thread([impl = impl_] { impl->acceptLoop(); });
    return true;
}

void EchoServer::stop() {
    impl_->stop();
}

std::string EchoServer::url() const {
    return impl_->port ? "ws://127.0.0.1:" + std::to_string(impl_->port) : std::string();
}

} // namespace zevhost
