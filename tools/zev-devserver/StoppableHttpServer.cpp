/*
 * Carries each accepted connection through a loop that waits for a request, lets httplib process
 * it over a buffered socket stream, and waits again. The wait polls two descriptors, the client's
 * socket and an eventfd shared by all connections, so one write to the eventfd wakes each idle
 * connection. The stop flag is set before that write and checked around each wait, so a woken
 * connection sees it and closes instead of serving on. Signals that interrupt a system call
 * restart it with the time that is left.
 */
#include "tools/zev-devserver/StoppableHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zevdev {
namespace {

// Waits until fd is ready for events, for at most timeoutMs (-1: no limit); retries after signals
// with the time that is left. Returns poll's revents, 0 when the time ran out, -1 on failure.
int pollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        if (n >= 0) {
            return n == 0 ? 0 : p.revents;
        }
        if (errno != EINTR) {
            return -1;
        }
        // Only a positive limit shrinks: 0 stays a plain check and -1 stays unlimited, for which
        // the deadline above means nothing.
        if (timeoutMs > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Held at 0 or more, since poll would take a negative rest as no limit at all.
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
    }
}

// Whole milliseconds, as poll takes them: 5 s and 300000 us give 5300, and a rest below 1000 us is
// dropped.
int toMs(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

// Leaves ip and port as they were when the lookup fails; the numeric flags keep it from asking a
// name server.
void addressOf(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// A connected socket as httplib's request processing reads and writes it: reads are buffered (the
// request line and headers are read a byte at a time), and every read or write waits at most the
// server's read or write time-out.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(int sock, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    // An error or hang-up counts as readable too, so that the recv that follows reports it.
    bool is_readable() const override { return pollOne(sock_, POLLIN, readTimeoutMs_) > 0; }

    bool is_writable() const override {
        int ready = pollOne(sock_, POLLOUT, writeTimeoutMs_);
        return ready > 0 && (ready & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }

    // Hands out buffered bytes first and may return fewer than size; the socket is touched only
    // once the buffer is empty.
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ < end_) {
            size_t n = std::min(size, end_ - begin_);
            std::memcpy(ptr, buffer_ + begin_, n);
            begin_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!is_readable()) {
            return -1;
        }
        // The buffer is empty here, so a large read can go straight to the caller's memory without
        // breaking the byte order.
        if (size >= sizeof buffer_) {
            return receive(ptr, size);
        }
        ssize_t got = receive(buffer_, sizeof buffer_);
        if (got <= 0) {
            return got;
        }
        begin_ = 0;
        end_ = static_cast<size_t>(got);
        // Goes one level deep only, because the buffer now holds at least one byte.
        return read(ptr, size);
    }

    // May send less than size; the return value tells how much was taken.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        for (;;) {
            // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which
            // by default ends the process.
            ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            addressOf(addr, len, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            addressOf(addr, len, ip, port);
        }
    }

    socket_t socket() const override { return sock_; }

private:
    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    }

    int sock_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace

// If eventfd fails, stopFd_ is -1, which poll ignores: idle waits then end by their time-out
// alone.
StoppableHttpServer::StoppableHttpServer() : stopFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StoppableHttpServer::~StoppableHttpServer() {
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
}

void StoppableHttpServer::stopServing() {
    // The exchange lets only the first call signal, while stop() below runs on each call.
    if (!stopping_.exchange(true) && stopFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    stop();
}

bool StoppableHttpServer::awaitRequest(socket_t sock) const {
    pollfd fds[2] = {{sock, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int timeoutMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping_.load()) {
            return false;
        }
        int n = ::poll(fds, 2, timeoutMs);
        if (n > 0) {
            // Stopping wins over a request that has already arrived. A hang-up without data also
            // ends the connection.
            return !stopping_.load() && (fds[0].revents & POLLIN) != 0;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
}

bool StoppableHttpServer::process_and_close_socket(socket_t sock) {
    SocketStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                        toMs(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    // With a count of 1, the first request is already the last and is answered as closing.
    for (size_t left = keep_alive_max_count_; left > 0 && awaitRequest(sock); --left) {
        bool closed = false;
        // The last request the count allows, or one taken while stopping, says it closes the connection.
        served = process_request(stream, left == 1 || stopping_.load(), closed, nullptr);
        if (!served || closed) {
            break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // The result of the last request processed; false when none arrived.
    return served;
}

} // namespace zevdev
