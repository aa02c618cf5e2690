#include "worker/proxy/ProxyServer.h"

// Boost 1.74's Asio headers use std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <httplib.h>

#include "worker/http/Delegation.h"
#include "worker/log/Log.h"
#include "worker/logfile/LogTurn.h"
#include "worker/logfile/localLogWriter.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/proxy/ServingLoops.h"
#include "worker/proxy/SharedBodySlot.h"
#include "worker/runtime/Runtime.h"

namespace worker {

namespace http = boost::beast::http;

namespace {

using Parser = http::request_parser<http::string_body>;

enum Phase : int {
    // Waiting for the next request of a keep-alive connection.
    kIdle,
    // A request has begun and is not yet whole.
    kReading,
    // An answer waits for the page to take it.
    kWriting,
    // Refused: the rest of what the page sends is read and dropped until it stops, so that the
    // answer is not lost to a reset.
    kLingering,
};

// Bytes a refused connection may still send before it is closed without waiting further.
constexpr size_t kLingerBytes = 256 * 1024;
// A lingering connection is closed after this long at most.
constexpr std::chrono::seconds kLingerTime{2};
// Request bodies from this size on are given back to the system once served.
constexpr size_t kLargeBody = 1024 * 1024;
// Free memory at the top of an allocator arena beyond this goes back to the system.
constexpr size_t kTrimAbove = 8 * 1024 * 1024;
// Blocks of this size and above get a mapping of their own, given back to the system when freed.
constexpr size_t kMapAbove = 32 * 1024 * 1024;
// Send buffer of a connection.
constexpr int kSendRoom = 1024 * 1024;
// Bytes taken from a connection per read.
constexpr size_t kReadChunk = 64 * 1024;
// How often the time-outs are looked at.
constexpr std::chrono::milliseconds kSweepEvery{200};

// The connections of every server of the process: they share its descriptor table.
std::atomic<size_t> gOpenConnections{0};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Now().time_since_epoch()).count();
}

// The listener's tag in its readiness set; connections are tagged by their own address.
char gListenTag;

std::string reason(int status) {
    switch (status) {
    case 408:
        return "Request Timeout";
    case 413:
        return "Request Entity Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return statusText(status);
    }
}

bool bodyless(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

struct ProxyServer::Connection {
    int fd = -1;
    // The readiness set of the loop that serves the connection.
    int set = -1;
    std::string remoteAddr;
    int remotePort = -1;
    std::string localAddr;
    int localPort = -1;
    // Set while a serving thread owns the connection; the sweeper leaves such a connection alone.
    std::atomic<bool> busy{false};
    std::atomic<int> phase{kIdle};
    // Runtime-clock time at which the current phase began.
    std::atomic<std::int64_t> since{0};
    // The server ended the read side: the request or the wait took too long, or the idle connection
    // made way for new ones.
    std::atomic<bool> timedOut{false};

    // Received bytes the parser has not taken yet.
    std::string in;
    std::optional<Parser> parser;
    bool headChecked = false;
    // The answer being written: head then body, out written so far.
    std::string outHead;
    std::string outBody;
    // Bytes kept by the handler, sent in place of outBody.
    std::shared_ptr<const Bytes> outShared;
    size_t outPos = 0;
    bool closeAfter = false;
    // Refused: once the answer is out, the rest of what the page sends is dropped.
    bool lingerAfter = false;
    size_t discarded = 0;

    void enter(Phase p) {
        since.store(nowNs(), std::memory_order_relaxed);
        phase.store(p, std::memory_order_release);
    }
};

ProxyServer::ProxyServer(std::shared_ptr<ProxyRouter> router, ProxyServerLimits limits)
    : router_(std::move(router)), limits_(limits) {
    if (limits_.threads == 0) {
        limits_.threads = 1;
    }
    // Request bodies of many megabytes are taken by the serving threads, each allocating in its
    // own arena, where a freed block at the top of the arena stays with the process as long as
    // the allocator's sliding trim threshold allows (tens of megabytes per arena). A fixed trim
    // threshold gives such a top back once it passes a few megabytes; the fixed mapping threshold
    // is the allocator's own upper bound, so answers of a megabyte keep reusing arena memory
    // instead of mapping fresh pages for every request.
    static std::once_flag fixed;
    std::call_once(fixed, [] {
        ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapAbove));
        ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimAbove));
    });
}

ProxyServer::~ProxyServer() {
    stop();
}

int ProxyServer::bind(int port, int tries, const std::function<int()>& freePort,
                      const std::function<void(int)>& moved) {
    auto attempt = [&](int p, bool first) {
        if (!first && moved) {
            moved(p);
        }
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SW_ERROR("PROXY: Error: listen tcp 127.0.0.1:" + std::to_string(p) + ": socket: " + std::strerror(errno));
            return false;
        }
        // No SO_REUSEPORT: a port another socket holds must count as taken, never be shared.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(p));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            int err = errno;
            ::close(fd);
            SW_ERROR("PROXY: Error: listen tcp 127.0.0.1:" + std::to_string(p) + ": bind: " + std::strerror(err));
            return false;
        }
        listenFd_ = fd;
        return true;
    };
    for (int i = 0; i < tries && port > 0 && port <= 65535; ++i, ++port) {
        if (attempt(port, i == 0)) {
            return port;
        }
    }
    int fresh = freePort ? freePort() : 0;
    if (fresh > 0 && fresh <= 65535 && attempt(fresh, false)) {
        return fresh;
    }
    return 0;
}

bool ProxyServer::serve() {
    std::lock_guard lock(stateMutex_);
    if (stopped_ || serving_) {
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        return false;
    }
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        const size_t soft = static_cast<size_t>(lim.rlim_cur);
        connectionBound_ = soft > 2 * kDescriptorReserve ? soft - kDescriptorReserve : soft / 2;
    }
    // A loop per core: connections keep to the thread of their loop, as an event-driven server's
    // workers do; the rest of the thread bound is there for handlers that block.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    loops_ = std::make_unique<ServingLoops>(std::min(limits_.threads, cores), limits_.threads, [this](void* tag) {
        if (tag == &gListenTag) {
            acceptAll();
        } else {
            onReady(*static_cast<Connection*>(tag));
        }
    });
    // Lines of a request held up in its handler reach the file meanwhile, not at its end only.
    loops_->onHeld(localLogWriter::AppendWaitingLines);
    epollFd_ = loops_->set(0);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = &gListenTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
    serving_ = true;
    loops_->start();
    sweeper_ = std::thread([this] { sweep(); });
    return true;
}

bool ProxyServer::listenAndServe(int port, int tries, const std::function<int()>& freePort,
                                 const std::function<void(int)>& moved) {
    if (bind(port, tries, freePort, moved) == 0) {
        return false;
    }
    if (serve()) {
        std::unique_lock lock(stateMutex_);
        stateCv_.wait(lock, [this] { return stopped_; });
    }
    SW_TRACE("PROXY: Resource proxy port closed.");
    return true;
}

int ProxyServer::start(int port, const std::function<int()>& freePort) {
    int bound = bind(port, kListenTries, freePort, nullptr);
    if (bound != 0 && !serve()) {
        return 0;
    }
    return bound;
}

void ProxyServer::stop() {
    std::unique_lock lock(stateMutex_);
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (!serving_) {
        stateCv_.notify_all();
        return;
    }
    std::thread sweeper = std::move(sweeper_);
    lock.unlock();
    stateCv_.notify_all();
    loops_->stop();
    sweeper.join();
    ::close(listenFd_);
    listenFd_ = -1;
    {
        std::lock_guard conns(connMutex_);
        for (auto& [raw, c] : conns_) {
            ::close(c->fd);
        }
        gOpenConnections.fetch_sub(conns_.size());
        conns_.clear();
    }
    epollFd_ = -1;
    loops_.reset();
}

size_t ProxyServer::connections() {
    std::lock_guard lock(connMutex_);
    return conns_.size();
}

size_t ProxyServer::requestsInProgress() {
    std::lock_guard lock(connMutex_);
    size_t n = 0;
    for (const auto& [raw, c] : conns_) {
        n += c->phase.load() == kReading ? 1 : 0;
    }
    return n;
}

void ProxyServer::acceptAll() {
    for (int i = 0; i < 256; ++i) {
        if (gOpenConnections.load() >= connectionBound_) {
            // At the bound the longest-idle connections make way; the listener waits until they are
            // gone (or the sweeper's next look), so no descriptor beyond the bound is taken.
            listenPaused_ = true;
            shedIdle();
            return;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors below the bound (the worker's other files hold them): idle
                // connections make way, and the listener waits for them to go rather than this thread
                // spinning on a listener it cannot take from.
                SW_ERROR("PROXY: Error: accept:", std::strerror(errno));
                listenPaused_ = true;
                shedIdle();
                return;
            }
            break;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        // Room for a whole answer of a megabyte in the socket at once: an answer that does not
        // fit waits for the page and comes back for a second turn of a serving thread. The room
        // is only taken while answers are queued, never by an idle connection.
        int room = kSendRoom;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
        auto conn = std::make_unique<Connection>();
        Connection& c = *conn;
        c.fd = fd;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        c.remoteAddr = text;
        c.remotePort = ntohs(peer.sin_port);
        sockaddr_in local{};
        len = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
            c.localAddr = text;
            c.localPort = ntohs(local.sin_port);
        }
        c.enter(kIdle);
        {
            std::lock_guard lock(connMutex_);
            conns_.emplace(&c, std::move(conn));
        }
        gOpenConnections.fetch_add(1);
        // Released for the thread that takes its first turn.
        c.busy.store(false, std::memory_order_release);
        c.set = loops_->nextSet();
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.ptr = &c;
        if (::epoll_ctl(c.set, EPOLL_CTL_ADD, fd, &ev) != 0) {
            close(c);
        }
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = &gListenTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
}

void ProxyServer::onReady(Connection& c) {
    // Taking the connection reads what the thread that armed it last released, so everything
    // that thread did to it happens before this turn.
    c.busy.exchange(true, std::memory_order_acq_rel);
    if (c.phase.load(std::memory_order_acquire) == kWriting) {
        if (flush(c) != Step::Go || consume(c) != Step::Go) {
            return;
        }
    }
    if (readAvailable(c) == Step::Go) {
        rearm(c, false);
    }
}

ProxyServer::Step ProxyServer::readAvailable(Connection& c) {
    thread_local std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kReadChunk);
    for (;;) {
        ssize_t n = ::recv(c.fd, buffer.get(), kReadChunk, 0);
        if (n > 0) {
            if (c.phase.load(std::memory_order_relaxed) == kLingering) {
                c.discarded += static_cast<size_t>(n);
                if (c.discarded > kLingerBytes) {
                    close(c);
                    return Step::Closed;
                }
                continue;
            }
            c.in.append(buffer.get(), static_cast<size_t>(n));
            if (Step s = consume(c); s != Step::Go) {
                return s;
            }
            // A short read took all there was; arming again reports anything that came since, so
            // the read that would only say "nothing more" is saved.
            if (static_cast<size_t>(n) < kReadChunk) {
                return Step::Go;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Step::Go;
        }
        // The page closed its side, or the sweeper ended it: a request cut off by its read
        // time-out is answered before the connection goes.
        if (c.timedOut.load() && c.phase.load() == kReading) {
            Step s = refuse(c, 408);
            if (s != Step::Go) {
                return s;
            }
        }
        close(c);
        return Step::Closed;
    }
}

ProxyServer::Step ProxyServer::consume(Connection& c) {
    while (!c.in.empty()) {
        if (c.phase.load(std::memory_order_relaxed) == kLingering) {
            c.in.clear();
            return Step::Go;
        }
        if (!c.parser) {
            c.parser.emplace();
            c.parser->eager(true);
            c.parser->header_limit(static_cast<std::uint32_t>(std::min<size_t>(limits_.headBytes, UINT32_MAX)));
            c.parser->body_limit(limits_.bodyBytes);
            c.headChecked = false;
            c.enter(kReading);
        }
        boost::beast::error_code ec;
        size_t used = c.parser->put(boost::asio::buffer(c.in.data(), c.in.size()), ec);
        c.in.erase(0, used);
        if (ec && ec != http::error::need_more) {
            if (ec == http::error::header_limit) {
                return refuse(c, 431);
            }
            return refuse(c, ec == http::error::body_limit ? 413 : 400);
        }
        if (c.parser->is_header_done() && !c.headChecked) {
            c.headChecked = true;
            const auto& head = c.parser->get();
            size_t lines = static_cast<size_t>(std::distance(head.begin(), head.end()));
            if (lines > limits_.headerLines) {
                return refuse(c, 431);
            }
            auto length = c.parser->content_length();
            if (length && *length > limits_.bodyBytes) {
                return refuse(c, 413);
            }
            // The body is taken into one buffer of its announced size.
            if (length && *length > 0) {
                c.parser->get().body().reserve(static_cast<size_t>(*length));
            }
            // A page that waits to be asked for its body is asked now that its head is accepted.
            auto expect = head.find(http::field::expect);
            if (expect != head.end() && boost::beast::iequals(expect->value(), "100-continue") &&
                !c.parser->is_done()) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] ssize_t n = ::send(c.fd, kContinue, sizeof(kContinue) - 1, MSG_NOSIGNAL);
            }
        }
        if (!c.parser->is_done()) {
            if (ec == http::error::need_more || used == 0) {
                return Step::Go;
            }
            continue;
        }
        if (Step s = answer(c); s != Step::Go) {
            return s;
        }
    }
    return Step::Go;
}

ProxyServer::Step ProxyServer::answer(Connection& c) {
    auto message = c.parser->release();
    c.parser.reset();
    const bool keepAlive = message.keep_alive();

    httplib::Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    req.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    auto q = req.target.find('?');
    req.path = httplib::detail::decode_url(q == std::string::npos ? req.target : req.target.substr(0, q), false);
    if (q != std::string::npos) {
        httplib::detail::parse_query_text(req.target.substr(q + 1), req.params);
    }
    for (const auto& field : message) {
        req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(message.body());
    const bool large = req.body.capacity() >= kLargeBody;
    req.remote_addr = c.remoteAddr;
    req.remote_port = c.remotePort;
    req.local_addr = c.localAddr;
    req.local_port = c.localPort;

    httplib::Response res;
    std::shared_ptr<const Bytes> shared;
    try {
        SharedBodySlot slot;
        // The records of the request go to the file in one append, before its answer goes out.
        LogTurn turn;
        router_->serve(req, res);
        shared = slot.take();
    } catch (const std::exception& e) {
        // A fault while serving stays in its request and shows nothing of itself to the page.
        SW_ERROR("PROXY: fault while serving", req.path, e.what());
        shared.reset();
        res = httplib::Response();
        res.status = 500;
    } catch (...) {
        SW_ERROR("PROXY: fault while serving", req.path, "unknown fault");
        shared.reset();
        res = httplib::Response();
        res.status = 500;
    }
    if (res.status == -1) {
        res.status = 200;
    }
    // The server frames the body itself and would repeat the length.
    res.headers.erase("Content-Length");
    if (shared && !res.body.empty()) {
        shared.reset();
    }
    if (shared && !res.has_header("Content-Type") && !shared->empty()) {
        res.set_header("Content-Type", sniffContentType(std::string(AsText(*shared).substr(0, 512))));
    }
    sniffMissingContentType(res);
    const size_t bodySize = shared ? shared->size() : res.body.size();

    std::string& head = c.outHead;
    head.clear();
    head += "HTTP/1.1 ";
    head += std::to_string(res.status);
    head += ' ';
    head += reason(res.status);
    head += "\r\n";
    for (const auto& [name, value] : res.headers) {
        if (::strcasecmp(name.c_str(), "Connection") == 0) {
            continue;
        }
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!keepAlive) {
        head += "Connection: close\r\n";
    } else if (message.version() == 10) {
        head += "Connection: keep-alive\r\n";
    }
    const bool noBody = bodyless(res.status);
    if (!noBody) {
        head += "Content-Length: ";
        head += std::to_string(bodySize);
        head += "\r\n";
    }
    head += "\r\n";
    c.outBody.clear();
    c.outShared.reset();
    if (!noBody && req.method != "HEAD") {
        if (shared) {
            c.outShared = std::move(shared);
        } else {
            c.outBody = std::move(res.body);
        }
    }
    c.outPos = 0;
    c.closeAfter = !keepAlive;
    // The request's body goes now, before the answer is out (the request type copies on
    // assignment, which would keep the buffer). A large body freed between smaller blocks is not
    // at the top of its arena; its pages are given back here.
    std::string().swap(req.body);
    if (large) {
        ::malloc_trim(0);
    }
    if (c.in.empty() && c.in.capacity() > 16 * 1024) {
        std::string().swap(c.in);
    }
    c.enter(kIdle);
    return flush(c);
}

ProxyServer::Step ProxyServer::flush(Connection& c) {
    const std::string_view out = c.outShared ? AsText(*c.outShared) : std::string_view(c.outBody);
    const size_t total = c.outHead.size() + out.size();
    while (c.outPos < total) {
        iovec parts[2];
        int count = 0;
        if (c.outPos < c.outHead.size()) {
            parts[count++] = {c.outHead.data() + c.outPos, c.outHead.size() - c.outPos};
            if (!out.empty()) {
                parts[count++] = {const_cast<char*>(out.data()), out.size()};
            }
        } else {
            size_t at = c.outPos - c.outHead.size();
            parts[count++] = {const_cast<char*>(out.data()) + at, out.size() - at};
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
        if (n > 0) {
            c.outPos += static_cast<size_t>(n);
            // The write time-out counts from the last progress: a large answer taken slowly but
            // steadily is not cut.
            if (c.phase.load(std::memory_order_relaxed) == kWriting) {
                c.since.store(nowNs(), std::memory_order_relaxed);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (c.phase.load() != kWriting) {
                c.enter(kWriting);
            }
            rearm(c, true);
            return Step::Wait;
        }
        close(c);
        return Step::Closed;
    }
    c.outHead.clear();
    std::string().swap(c.outBody);
    c.outShared.reset();
    c.outPos = 0;
    if (c.lingerAfter) {
        // A refusal is out; what the page still sends is taken and dropped until it stops.
        c.lingerAfter = false;
        ::shutdown(c.fd, SHUT_WR);
        c.discarded = 0;
        c.enter(kLingering);
        return Step::Go;
    }
    if (c.closeAfter) {
        close(c);
        return Step::Closed;
    }
    if (c.phase.load() == kWriting) {
        c.enter(kIdle);
    }
    return Step::Go;
}

ProxyServer::Step ProxyServer::refuse(Connection& c, int status) {
    SW_TRACE("PROXY: Refused request:", status, reason(status));
    const std::string body = std::to_string(status) + " " + reason(status);
    c.outHead = "HTTP/1.1 " + body +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n";
    c.outBody = body;
    c.outShared.reset();
    c.outPos = 0;
    c.parser.reset();
    c.in.clear();
    // Once the answer is out (at once, or when the page takes it) the connection lingers and
    // then goes. Everything is set before the flush: a connection waiting for the page belongs
    // to whichever thread the page's turn wakes.
    c.closeAfter = false;
    c.lingerAfter = true;
    return flush(c);
}

void ProxyServer::rearm(Connection& c, bool writing) {
    // Nothing of the connection is read once it is released: the thread its next turn wakes may
    // already be at work on it, or have closed it, while the arming call is still returning.
    const int fd = c.fd;
    const int set = c.set;
    epoll_event ev{};
    ev.events = (writing ? EPOLLOUT : EPOLLIN | EPOLLRDHUP) | EPOLLONESHOT;
    ev.data.ptr = &c;
    c.busy.store(false, std::memory_order_release);
    ::epoll_ctl(set, EPOLL_CTL_MOD, fd, &ev);
}

void ProxyServer::close(Connection& c) {
    std::unique_ptr<Connection> owned;
    {
        std::lock_guard lock(connMutex_);
        auto it = conns_.find(&c);
        if (it == conns_.end()) {
            return;
        }
        owned = std::move(it->second);
        conns_.erase(it);
    }
    // Closing the descriptor also takes it out of the readiness set; nothing else refers to it
    // any more, since a connection is armed for one event at a time and this thread holds it.
    ::close(owned->fd);
    gOpenConnections.fetch_sub(1);
    if (listenPaused_.load() && gOpenConnections.load() < connectionBound_) {
        resumeListening();
    }
}

bool ProxyServer::shedIdle() {
    std::vector<Connection*> idle;
    size_t ended = 0;
    {
        // Under the lock no connection is closed, so every descriptor seen here is still the
        // connection's own; ending its read side wakes its serving thread, which closes it.
        std::lock_guard lock(connMutex_);
        for (auto& [raw, c] : conns_) {
            if (!c->busy.load(std::memory_order_acquire) && !c->timedOut.load() &&
                c->phase.load(std::memory_order_acquire) == kIdle) {
                idle.push_back(raw);
            }
        }
        // Below the bound by a margin, so that the next few pages get in without another round.
        const size_t margin = std::max<size_t>(1, connectionBound_ / 32);
        const size_t target = connectionBound_ > margin ? connectionBound_ - margin : 0;
        const size_t open = gOpenConnections.load();
        ended = std::min(idle.size(), std::max<size_t>(1, open > target ? open - target : 0));
        std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(ended), idle.end(),
                          [](const Connection* a, const Connection* b) {
                              return a->since.load(std::memory_order_relaxed) <
                                     b->since.load(std::memory_order_relaxed);
                          });
        for (size_t i = 0; i < ended; ++i) {
            idle[i]->timedOut = true;
            ::shutdown(idle[i]->fd, SHUT_RDWR);
        }
    }
    if (ended > 0) {
        SW_WARNING("PROXY: connection bound reached, longest-idle connections ended:", ended);
    }
    return ended > 0;
}

void ProxyServer::resumeListening() {
    if (listenPaused_.exchange(false)) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.ptr = &gListenTag;
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
    }
}

void ProxyServer::sweep() {
    std::unique_lock state(stateMutex_);
    while (!stopped_) {
        stateCv_.wait_for(state, kSweepEvery, [this] { return stopped_; });
        if (stopped_) {
            break;
        }
        state.unlock();
        const std::int64_t now = nowNs();
        resumeListening();
        {
            // Under the lock no connection is closed, so every descriptor seen here is still the
            // connection's own. Ending the read side wakes the connection's serving thread, which
            // answers and closes it; a connection a thread is serving is never cut.
            std::lock_guard lock(connMutex_);
            for (auto& [raw, c] : conns_) {
                if (c->busy.load(std::memory_order_acquire) || c->timedOut.load()) {
                    continue;
                }
                const std::int64_t age = now - c->since.load(std::memory_order_relaxed);
                auto over = [&](std::chrono::nanoseconds bound) { return age >= bound.count(); };
                switch (c->phase.load(std::memory_order_acquire)) {
                case kIdle:
                    if (over(limits_.idleTimeout)) {
                        c->timedOut = true;
                        ::shutdown(c->fd, SHUT_RDWR);
                    }
                    break;
                case kReading:
                    if (over(limits_.readTimeout)) {
                        c->timedOut = true;
                        ::shutdown(c->fd, SHUT_RD);
                    }
                    break;
                case kWriting:
                    if (over(limits_.writeTimeout)) {
                        c->timedOut = true;
                        ::shutdown(c->fd, SHUT_RDWR);
                    }
                    break;
                case kLingering:
                    if (over(kLingerTime)) {
                        c->timedOut = true;
                        ::shutdown(c->fd, SHUT_RDWR);
                    }
                    break;
                }
            }
        }
        state.lock();
    }
}

void RaiseDescriptorLimit() {
    // Serialised, so that proxies starting together raise it once and log it once; a limit already at
    // its hard bound is left alone without a word.
    static std::mutex raising;
    std::lock_guard lock(raising);
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        SW_ERROR("PROXY: Error: descriptor limit unknown:", std::strerror(errno));
        return;
    }
    if (lim.rlim_cur >= lim.rlim_max) {
        return;
    }
    const rlim_t before = lim.rlim_cur;
    lim.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        // An unlimited hard limit is refused above the system's own ceiling.
        lim.rlim_cur = std::max<rlim_t>(before, 1u << 20);
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            SW_ERROR("PROXY: Error: descriptor limit stays at", static_cast<unsigned long long>(before), ":",
                     std::strerror(errno));
            return;
        }
    }
    SW_INFO("PROXY: descriptor limit raised from", static_cast<unsigned long long>(before), "to",
            static_cast<unsigned long long>(lim.rlim_cur));
}

bool probeServer(const std::string& address) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    int port = std::atoi(address.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        return false;
    }
    httplib::Client client(address.substr(0, colon), port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(2, 0);
    auto res = client.Get("/Norbit/getServerStatus");
    return res && res->status == 200 && res->body == "alive";
}

} // namespace worker
