// The loopback server under a crowd and misbehaving pages: thousands of idle keep-alive connections
// and half-sent requests do not keep a good request waiting; oversized heads, bad or oversized
// lengths are answered before any body byte is read; time-outs follow the runtime clock and never
// cut a request that is being served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "tests/support/worker/VirtualClock.h"
#include "tests/support/worker/WaitUntil.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/runtime/Runtime.h"

namespace {

// A generous real-time bound on a socket read: only a broken server reaches it.
constexpr int kReadBoundSeconds = 20;

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval bound{kReadBoundSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the text holds `until` (or the connection ends); what was read.
std::string readUntil(int fd, const std::string& until) {
    std::string got;
    char buf[4096];
    while (got.find(until) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Whether the peer has closed: the next read ends the stream.
bool closedByPeer(int fd) {
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

class ProxyServerLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        router = std::make_shared<worker::ProxyRouter>();
        router->handle("/", [this](httplib::Request& req, httplib::Response& res) {
            handled++;
            res.status = 200;
            res.set_content("ok " + std::to_string(req.body.size()), "text/plain");
        });
    }

    int start(worker::ProxyServerLimits limits = {}) {
        server = std::make_unique<worker::ProxyServer>(router, limits);
        int port = server->start(worker::GetFreePort(), worker::GetFreePort);
        EXPECT_GT(port, 0);
        return port;
    }

    void TearDown() override {
        if (server) {
            server->stop();
        }
        worker::Runtime::ResetForTest();
    }

    std::shared_ptr<worker::ProxyRouter> router;
    std::unique_ptr<worker::ProxyServer> server;
    std::atomic<int> handled{0};
};

TEST_F(ProxyServerLoadTest, ACrowdOfIdleAndHalfSentConnectionsDoesNotDelayAGoodRequest) {
    // Both ends of every connection live in this process: the descriptor limit is raised to its
    // hard bound, and the crowd is 5,000 or as many as that bound leaves room for.
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    const size_t idle = std::min<size_t>(5000, (static_cast<size_t>(lim.rlim_cur) - 400) / 2);
    RecordProperty("descriptor_limit", std::to_string(lim.rlim_cur));
    RecordProperty("idle_connections", std::to_string(idle));
    std::printf("descriptor limit %llu: %zu idle connections and 70 half-sent requests\n",
                static_cast<unsigned long long>(lim.rlim_cur), idle);

    const int port = start();
    std::vector<int> fds;
    for (size_t i = 0; i < idle; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        fds.push_back(fd);
        // Every tenth has been a keep-alive page: one answered request, then silence.
        if (i % 10 == 0) {
            ASSERT_TRUE(sendAll(fd, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
            ASSERT_NE(readUntil(fd, "ok 0").find("200 OK"), std::string::npos);
        }
    }
    for (int i = 0; i < 70; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET /slow HTTP/1.1\r\nHost: x\r\nX-Slow: "));
        fds.push_back(fd);
    }
    ASSERT_TRUE(zevtest::WaitUntil([&] { return server->connections() >= idle + 70; }));
    ASSERT_TRUE(zevtest::WaitUntil([&] { return server->requestsInProgress() >= 70; }));

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(kReadBoundSeconds, 0);
    auto res = client.Get("/good");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok 0");

    // Pipelined requests on one connection are answered in order.
    int fd = connectTo(port);
    ASSERT_TRUE(
        sendAll(fd, "GET /1 HTTP/1.1\r\nHost: x\r\n\r\nPOST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"));
    std::string both = readUntil(fd, "ok 3");
    EXPECT_LT(both.find("ok 0"), both.find("ok 3")) << both;
    ::close(fd);
    for (int f : fds) {
        ::close(f);
    }
}

// At the ordinary soft limit of 1,024 descriptors, a crowd larger than the limit from another local
// process (which needs no token to connect) does not lock the server up: the longest-idle connections
// make way, the server stays below the limit less its reserve, and a good request is answered at once.
TEST_F(ProxyServerLoadTest, ACrowdBeyondTheSoftDescriptorLimitDoesNotStopTheServer) {
    constexpr rlim_t kSoftLimit = 1024;
    constexpr int kCrowd = 1100;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < kSoftLimit + kCrowd + 64) {
        GTEST_SKIP() << "the hard descriptor limit " << saved.rlim_max << " leaves no room for the crowd";
    }
    rlimit soft = saved;
    soft.rlim_cur = kSoftLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &soft), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    const int port = start();
    EXPECT_EQ(server->connectionBound(), kSoftLimit - worker::ProxyServer::kDescriptorReserve);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The crowd is another process with a limit of its own; it makes only calls that are safe after a
    // fork, so the server's threads in this one do not matter.
    pid_t crowd = ::fork();
    ASSERT_GE(crowd, 0);
    if (crowd == 0) {
        // Only the ends this side uses: the release is seen when the test closes its end.
        ::close(ready[0]);
        ::close(release[1]);
        rlimit own{saved.rlim_max, saved.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &own);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        char connected = 1;
        for (int i = 0; i < kCrowd; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                connected = 0;
                break;
            }
        }
        [[maybe_unused]] ssize_t n = ::write(ready[1], &connected, 1);
        char end;
        n = ::read(release[0], &end, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char connected = 0;
    ASSERT_EQ(::read(ready[0], &connected, 1), 1);
    EXPECT_EQ(connected, 1) << "the crowd could not connect";

    // Answered within a second: without room made, it would wait for the idle time-out of a minute.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    auto res = client.Get("/good");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok 0");
    EXPECT_LE(server->connections(), server->connectionBound());

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(crowd, &status, 0);
}

TEST_F(ProxyServerLoadTest, LimitsAreAnsweredBeforeTheBodyIsRead) {
    worker::ProxyServerLimits limits;
    limits.bodyBytes = 1000;
    const int port = start(limits);
    auto headers = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) {
            h += "X-H" + std::to_string(i) + ": v\r\n";
        }
        return h;
    };
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"head over 64 KB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
        {"101 header lines", "GET / HTTP/1.1\r\n" + headers(101) + "\r\n", 431},
        {"100 header lines", "GET / HTTP/1.1\r\n" + headers(100) + "\r\n", 200},
        {"negative length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
        {"length 2^64", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551616\r\n\r\n", 400},
        {"length not decimal", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0x10\r\n\r\n", 400},
        {"two lengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        // The body never comes: the answer does not wait for it.
        {"length over the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", 413},
        {"huge length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n", 413},
        {"chunks over the limit",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'a') + "\r\n",
         413},
        {"length at the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
         200},
    };
    for (const auto& c : cases) {
        handled = 0;
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, c.request)) << c.what;
        std::string got = readUntil(fd, "\r\n\r\n");
        EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what << ": " << got.substr(0, 80);
        EXPECT_EQ(handled.load(), c.status == 200 ? 1 : 0) << c.what;
        if (c.status != 200) {
            EXPECT_NE(got.find("Connection: close"), std::string::npos) << c.what;
            readUntil(fd, std::to_string(c.status) + " ");
            EXPECT_TRUE(closedByPeer(fd)) << c.what;
        }
        ::close(fd);
    }

    // The default body limit is 64 MB.
    EXPECT_EQ(worker::ProxyServerLimits().bodyBytes, 64ull * 1024 * 1024);
    EXPECT_EQ(worker::ProxyServerLimits().headBytes, 64u * 1024);
    EXPECT_EQ(worker::ProxyServerLimits().headerLines, 100u);
}

// Resident bytes of this process, counted from its page tables (the summary counters of statm
// may lag behind by megabytes).
size_t residentBytes() {
    FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    size_t kb = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof(line), f)) {
            if (std::sscanf(line, "Rss: %zu kB", &kb) == 1) {
                break;
            }
        }
        std::fclose(f);
    }
    return kb * 1024;
}

TEST_F(ProxyServerLoadTest, MemoryReturnsToItsLevelAfterLargeBodies) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory by design";
#endif
    const int port = start();
    const size_t size = 20 * 1024 * 1024;
    const std::string body(size, 'b');
    auto post = [&](size_t length) {
        int fd = connectTo(port);
        std::string head = "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        bool sent = sendAll(fd, head) && sendAll(fd, std::string_view(body).substr(0, length));
        std::string got = readUntil(fd, "ok " + std::to_string(length));
        ::close(fd);
        return sent && got.find("ok " + std::to_string(length)) != std::string::npos;
    };
    // Every serving thread has run once before the level is taken.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(post(1000));
    }
    const size_t before = residentBytes();
    std::vector<std::future<bool>> posts;
    for (int i = 0; i < 4; ++i) {
        posts.push_back(std::async(std::launch::async, [&] { return post(size); }));
    }
    for (auto& p : posts) {
        EXPECT_TRUE(p.get());
    }
    const size_t after = residentBytes();
    // Four bodies of 20 MB were held at once; what stays is far less than one of them.
    EXPECT_LT(after, before + size / 2) << "before " << before << ", after " << after;
}

TEST_F(ProxyServerLoadTest, TimeOutsFollowTheRuntimeClockAndSpareARequestBeingServed) {
    auto clock = std::make_shared<zevtest::VirtualClock>();
    worker::Runtime::ResetForTest(clock);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inHandler{false};
    router->handle("/slow", [&](httplib::Request&, httplib::Response& res) {
        inHandler = true;
        released.wait();
        res.set_content("done", "text/plain");
    });
    const int port = start();

    // An incomplete body: 408 once the read time-out has passed, and the connection goes.
    int partial = connectTo(port);
    ASSERT_TRUE(sendAll(partial, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"));
    // A keep-alive connection that has had its answer and is idle.
    int idle = connectTo(port);
    ASSERT_TRUE(sendAll(idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(readUntil(idle, "ok 0").find("200 OK"), std::string::npos);
    // A request whose handler is still at work.
    int busy = connectTo(port);
    ASSERT_TRUE(sendAll(busy, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(zevtest::WaitUntil([&] { return server->requestsInProgress() == 2 && inHandler.load(); }));

    clock->Advance(std::chrono::seconds(59));
    // Nothing is due yet: the partial request still waits for its body.
    ASSERT_TRUE(sendAll(partial, "de"));
    clock->Advance(std::chrono::seconds(2));
    std::string got = readUntil(partial, "408 Request Timeout\r\n\r\n408");
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 408") << got;
    EXPECT_TRUE(closedByPeer(partial));
    EXPECT_TRUE(closedByPeer(idle));
    EXPECT_EQ(handled.load(), 1);

    // Far past every time-out, the request being served still gets its answer.
    clock->Advance(std::chrono::minutes(10));
    release.set_value();
    std::string answer = readUntil(busy, "done");
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("done"), std::string::npos);
    ::close(partial);
    ::close(idle);
    ::close(busy);
}

} // namespace
