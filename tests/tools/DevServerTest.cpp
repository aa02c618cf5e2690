// The platform-server double: a packed app served on 127.0.0.1 as the central server (with
// ETags the worker's conditional fetch uses), the repository servers and the time-sync endpoint,
// and its scripted faults.
#include "tools/zev-devserver/DevServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/http/HttpClient.h"
#include "worker/runtime/Runtime.h"
#include "worker/ssl/HttpTransport.h"

namespace {

using zevdev::DevServer;
using zevdev::Fault;

// Each call builds its own client and transport, so no connection is shared between requests; an
// empty ifNoneMatch sends no such header, which makes the request unconditional.
worker::Result<worker::HttpResponse> get(const std::string& url, const std::string& ifNoneMatch = "") {
    worker::HttpClient client(std::chrono::seconds(30), true);
    client.setTransport(std::make_shared<worker::ssl::HttpTransport>());
    worker::HttpRequest request;
    request.url = url;
    if (!ifNoneMatch.empty()) {
        request.headers.emplace_back("If-None-Match", ifNoneMatch);
    }
    return client.Do(request);
}

// A client connection that speaks raw HTTP/1.1, so that the test decides when it is idle or closed.
class RawConnection {
public:
    // The port comes in host byte order and is converted for the address. A failed socket or
    // connect leaves connected_ false, and get then returns false instead of sending.
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool get(const std::string& path) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL makes sending to a closed connection an ordinary failure rather than a
        // signal that ends the test process. A partial send counts as failure as well.
        return connected_ &&
               ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    // One whole answer (headers and the body its Content-Length announces), leaving the connection open.
    std::string answer() {
        std::string got;
        size_t end = std::string::npos;
        // Headers may arrive in several pieces, so the whole text is searched again after each
        // one. If the connection ends first, what came so far is returned.
        while ((end = got.find("\r\n\r\n")) == std::string::npos && receive(got)) {
        }
        if (end == std::string::npos) {
            return got;
        }
        size_t length = 0;
        // The match must lie before the blank line, so the same words inside a body are not taken
        // for the header. Without the header the length stays 0.
        if (size_t at = got.find("Content-Length: "); at != std::string::npos && at < end) {
            // The header name with its colon and space is 16 characters long; stoul stops at the
            // line's end.
            length = std::stoul(got.substr(at + 16));
        }
        // The total is the headers, the 4 bytes of the blank line and the body: headers ending at
        // 100 with a length of 10 need 114 bytes.
        while (got.size() < end + 4 + length && receive(got)) {
        }
        return got;
    }
    // Everything until the server closes the connection.
    std::string rest() {
        std::string got;
        while (receive(got)) {
        }
        return got;
    }

private:
    // Appends what one read gives; false means that the peer closed the connection or the read
    // failed, and the loops above end on it.
    bool receive(std::string& into) {
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        }
        return n > 0;
    }

    int fd_;
    bool connected_ = false;
};

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest();
        // The central fetch goes through the shared clients, fresh for each test.
        worker::Clients::ResetForTest();
    }
    // Clears the shared clients and the runtime again, so that nothing a test set up reaches the
    // next one.
    void TearDown() override {
        worker::Clients::ResetForTest();
        worker::Runtime::ResetForTest();
    }
    zevtest::PackedApp app;
};

TEST_F(DevServerTest, ServesTheCentralDocumentToTheConditionalFetch) {
    auto env = worker::NewEnviron(nullptr);
    zevtest::TempDir cache;
    env->SetEnv("CacheDir", cache.str());
    auto owner = std::make_shared<zevtest::FakeCentralOwner>(env);
    // Algorithm and key come from the registry packed with this app, and the owner has them before
    // the first fetch.
    std::shared_ptr<worker::Registry> registry = app.registry();
    owner->alg = registry->centralAlg;
    owner->key = registry->centralKey;
    auto c = std::make_shared<worker::Central>(registry->central_url, owner);

    worker::Result<bool> first = c->getChanges();
    ASSERT_TRUE(first.ok()) << first.err.Message();
    EXPECT_TRUE(first.value);
    EXPECT_EQ(c->getString({"app_name"}), "ZEV Sample");
    // The document has not changed, so the second call succeeds with the value false: the request
    // carries an ETag and is answered with 304 and not with the document.
    worker::Result<bool> second = c->getChanges();
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value);
    std::vector<zevdev::ServedRequest> seen = app.server().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[1].status, 304);
    EXPECT_FALSE(seen[1].ifNoneMatch.empty());
}

TEST_F(DevServerTest, ServesRepositoryFilesAndRefusesPathsOutsideItsFolder) {
    worker::Result<worker::HttpResponse> index = get(app.url() + "/repos/main/repo.dat");
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index.value.status, 200);
    EXPECT_EQ(index.value.header("ETag"), DevServer::etagOf(index.value.body));
    EXPECT_EQ(get(app.url() + "/repos/main/missing.dat").value.status, 404);

    // A path that is served gives a non-empty result, which shows that the empty results below are
    // refusals and not the answer to everything.
    EXPECT_TRUE(zevdev::servedFile(app.serverDir(), "/central.dat").string().size() > 0);
    // The first two climb out of the folder, the second after first entering a subfolder; the
    // others name the folder itself, use backslashes, or lack the leading slash.
    for (const char* path : {"/../bundle/assets/registry.dat", "/repos/../../bundle/assets/central.dat", "/",
                             "/repos\\main\\repo.dat", "relative"}) {
        EXPECT_TRUE(zevdev::servedFile(app.serverDir(), path).empty()) << path;
    }
}

TEST_F(DevServerTest, ScriptedFaults) {
    std::string path = "/repos/main/repo_version.dat";
    // Of the last three values, the first holds the request, the second drops the connection, and
    // the third says how many requests are affected, where -1 lasts until the faults are cleared.
    app.server().setFault(path, Fault{503, {}, false, false, 2});
    EXPECT_EQ(get(app.url() + path).value.status, 503);
    EXPECT_EQ(get(app.url() + path).value.status, 503);
    EXPECT_EQ(get(app.url() + path).value.status, 200); // the fault was for two requests

    // A connection dropped mid-body is a failed request, not a short answer.
    app.server().setFault("/repos/main/repo.dat", Fault{0, {}, false, true, -1});
    worker::Result<worker::HttpResponse> dropped = get(app.url() + "/repos/main/repo.dat");
    EXPECT_FALSE(dropped.ok());
    EXPECT_FALSE(get(app.url() + "/repos/main/repo.dat").ok()); // until cleared
    app.server().clearFaults();
    EXPECT_TRUE(get(app.url() + "/repos/main/repo.dat").ok());

    // A held request answers once released.
    app.server().setFault("/central.dat", Fault{0, {}, true, false, 1});
    worker::Result<worker::HttpResponse> held;
    // The request blocks until the release, so it needs a thread of its own.
    std::thread waiter([&] { held = get(app.url() + "/central.dat"); });
    // Releasing is only meaningful once the server really holds the request, so the test waits for
    // that first.
    while (app.server().held() == 0) {
        std::this_thread::yield();
    }
    app.server().release();
    // The thread writes the result without a lock; joining it makes the result readable here.
    waiter.join();
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(held.value.status, 200);
}

TEST_F(DevServerTest, CorruptAndTruncatedBodiesArriveAsCompleteAnswers) {
    const std::string path = "/repos/main/repo.dat";
    worker::Result<worker::HttpResponse> good = get(app.url() + path);
    ASSERT_TRUE(good.ok());
    const std::string file = good.value.body;
    // With at least two bytes, half of the file is neither empty nor the whole, so the truncated
    // answer can be told from both.
    ASSERT_GE(file.size(), 2u);
    Fault corrupt;
    corrupt.corrupt = true;
    corrupt.times = 1;
    app.server().setFault(path, corrupt);
    worker::Result<worker::HttpResponse> damaged = get(app.url() + path);
    ASSERT_TRUE(damaged.ok());
    EXPECT_EQ(damaged.value.status, 200);
    EXPECT_EQ(damaged.value.body.size(), file.size());
    // Every byte has to differ while status and length stay as they were, so only the content can
    // reveal the damage.
    for (size_t i = 0; i < file.size(); ++i) {
        ASSERT_NE(damaged.value.body[i], file[i]) << i;
    }
    Fault truncate;
    truncate.truncate = true;
    truncate.times = 1;
    app.server().setFault(path, truncate);
    worker::Result<worker::HttpResponse> cut = get(app.url() + path);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut.value.status, 200);
    // Half is rounded down: a file of 5 bytes arrives as its first 2. The request still succeeds,
    // unlike one whose connection is dropped.
    EXPECT_EQ(cut.value.body, file.substr(0, file.size() / 2));
    EXPECT_EQ(get(app.url() + path).value.body, file); // each fault was for one request
}

TEST_F(DevServerTest, TimeSyncAnswersTheServersClock) {
    // A fixed time makes the whole body predictable: the seconds as plain decimal digits.
    app.server().setClock([] { return std::int64_t{1714564900}; });
    worker::Result<worker::HttpResponse> answer = get(app.url() + DevServer::kTimeSyncPath);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value.body, "1714564900");
}

// Clients keep finished connections pooled for their next request; stopping must end those at once
// and still let an answer in progress finish. The keep-alive time is longer than any test runs, so
// a stop that waited for idle connections would not return.
TEST_F(DevServerTest, StopEndsIdleConnectionsAndFinishesAnswersInProgress) {
    DevServer server(app.serverDir());
    server.setKeepAliveTimeout(std::chrono::hours(1));
    ASSERT_TRUE(server.start());
    server.setFault("/central.dat", Fault{0, {}, true, false, 1});

    RawConnection idle(server.port());
    ASSERT_TRUE(idle.get(DevServer::kTimeSyncPath));
    // Reading one whole answer leaves the connection open with nothing under way, which is the
    // idle state that stop has to end.
    std::string first = idle.answer();
    EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
    // If the server had announced a close here, the connection would not be idle later and the
    // test would show nothing.
    EXPECT_EQ(first.find("Connection: close"), std::string::npos) << first;

    RawConnection busy(server.port());
    ASSERT_TRUE(busy.get("/central.dat"));
    // The second request has to be in progress before stop is called, otherwise there would be no
    // answer to finish.
    while (server.held() == 0) {
        std::this_thread::yield();
    }
    // No one calls release in this test, so stop itself has to let the held answer go.
    server.stop();

    // An empty rest means that the idle connection ended without any further bytes.
    EXPECT_EQ(idle.rest(), "");
    std::string held = busy.rest();
    EXPECT_EQ(held.rfind("HTTP/1.1 200", 0), 0u) << held;
    std::ifstream file(app.serverDir() / "central.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // With an empty file the check below would accept an answer that has headers and no body.
    ASSERT_FALSE(bytes.empty());
    // The blank line is part of the comparison, so the body must be exactly the file, with nothing
    // before or after it.
    EXPECT_TRUE(held.ends_with("\r\n\r\n" + bytes)) << "the held answer was cut short";
}

} // namespace
