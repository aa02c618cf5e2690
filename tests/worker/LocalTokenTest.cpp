// Local tokens: issued at start, renewed after 300 s, every issued one accepted; the header and
// User-Agent forms of the check and the wrapped handler.
#include <gtest/gtest.h>

#include <httplib.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/base/Task.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/TokenHandler.h"

namespace {

using worker::LogLevel;

// The virtual clock goes in with the reset, so the first token is issued on it. The log capture is
// created after that reset and dropped before the next one, once background tasks have ended, and
// so stays within one runtime.
class LocalTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<zevtest::VirtualClock>();
        worker::Runtime::ResetForTest(clock);
        logs = std::make_unique<zevtest::LogCapture>();
    }
    void TearDown() override {
        worker::WaitForTasks();
        logs.reset();
        worker::Runtime::ResetForTest();
    }

    // Asks the runtime on each call, so a test sees the token store of the current runtime.
    std::shared_ptr<worker::LocalTokens> tokens() { return worker::Runtime::Get().localTokens(); }

    std::shared_ptr<zevtest::VirtualClock> clock;
    std::unique_ptr<zevtest::LogCapture> logs;
};

TEST_F(LocalTokenTest, IssuedAtStartRenewedStrictlyAfter300Seconds) {
    // One token exists before a worker does, and the count after GetAuthToken below shows that the
    // worker hands out this one instead of issuing another.
    EXPECT_EQ(tokens()->IssuedCount(), 1u);
    worker::Runtime::Get().setParts({});
    auto sw = worker::NewServiceWorker(worker::NewEnviron(nullptr));
    std::string first = sw->GetAuthToken();
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(tokens()->IssuedCount(), 1u);

    clock->Advance(std::chrono::seconds(10));
    EXPECT_EQ(sw->GetAuthToken(), first);
    // 10 + 290 makes exactly 300 s since issue, the last moment at which the first token is still
    // current; one more second renews it.
    clock->Advance(std::chrono::seconds(290));
    EXPECT_EQ(sw->GetAuthToken(), first) << "exactly 300 s is not more than 300 s";
    clock->Advance(std::chrono::seconds(1));
    std::string second = sw->GetAuthToken();
    EXPECT_NE(second, first);
    EXPECT_EQ(sw->GetAuthToken(), second);
    // Renewal does not withdraw the old token, so a page that still holds it keeps working.
    EXPECT_TRUE(tokens()->IsIssued(first));
    EXPECT_TRUE(tokens()->IsIssued(second));
    EXPECT_FALSE(tokens()->IsIssued(""));
    // No local token ever reaches the log.
    EXPECT_EQ(logs->all().find(first), std::string::npos);
}

TEST_F(LocalTokenTest, CheckLocalTokenForms) {
    std::string good = tokens()->Current();
    // Has the length and alphabet of a real token but was never issued, so a check of the form
    // alone would let it pass.
    std::string bad(64, 'a');
    struct Case {
        std::string header;
        std::string ua;
        bool pass;
        const char* log;
    };
    // A wrong header does not end the check: the User-Agent is tried next. There the marker must
    // open the text or follow a blank, which is why "Mozilla/5.0X-AuthToken-Local/" fails, and the
    // token ends at the next blank, as the row with " Safari" shows.
    const Case cases[] = {
        {good, "", true, "Get auth token from X-AuthToken-Local"},
        {bad, "", false, nullptr},
        {bad, "Mozilla/5.0 X-AuthToken-Local/" + good, true, "Get auth token from UA"},
        {"", "Mozilla/5.0 (iPhone) X-AuthToken-Local/" + good + " Safari", true, "Get auth token from UA"},
        {"", "X-AuthToken-Local/" + good, true, "Get auth token from UA"},
        {"", "Mozilla/5.0X-AuthToken-Local/" + good, false, nullptr},
        {"", "Mozilla/5.0  X-AuthToken-Local/" + bad, false, nullptr},
        {"", "X-AuthToken-Local/", false, nullptr},
        {"", "", false, nullptr},
    };
    for (const Case& c : cases) {
        // Rows share log texts, so a line left over from an earlier row could satisfy this one.
        logs->clear();
        httplib::Request req;
        if (!c.header.empty()) {
            req.headers.emplace("X-AuthToken-Local", c.header);
        }
        EXPECT_EQ(worker::checkLocalToken(req, c.header, c.ua), c.pass) << c.ua;
        // The header is removed whatever it held.
        EXPECT_FALSE(req.has_header("X-AuthToken-Local")) << c.ua;
        if (c.log) {
            EXPECT_TRUE(logs->has(LogLevel::Info, c.log)) << c.ua;
        }
    }
}

// Sends real requests through the wrapped handler: one without a token, then an old and a fresh
// token in the header, then the fresh one in the User-Agent.
TEST_F(LocalTokenTest, TokenHandlerGuardsARoute) {
    zevtest::LoopbackServer server;
    // The handler runs on the server's threads while the test runs on its own, so the vector is
    // written under a lock.
    std::mutex mutex;
    std::vector<bool> sawHeader;
    server.handle("GET", "/__jsassets/app.js",
                  worker::tokenHandler([&](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard lock(mutex);
                      sawHeader.push_back(req.has_header("X-AuthToken-Local"));
                      res.set_content("ok", "text/javascript");
                  }));
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    client.set_tcp_nodelay(true);

    auto denied = client.Get("/__jsassets/app.js");
    ASSERT_TRUE(denied);
    // The refusal comes from the wrapper; the inner handler is not entered, which the final count
    // of three confirms.
    EXPECT_EQ(denied->status, 400);
    EXPECT_EQ(denied->body, "");

    std::string old = tokens()->Current();
    // Past the 300 s limit, so the next Current() issues a second token and both can be tried.
    clock->Advance(std::chrono::seconds(301));
    std::string fresh = tokens()->Current();
    ASSERT_NE(old, fresh);
    for (const std::string& t : {old, fresh}) {
        auto ok = client.Get("/__jsassets/app.js", {{"X-AuthToken-Local", t}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200);
        EXPECT_EQ(ok->body, "ok");
    }
    auto viaUa = client.Get("/__jsassets/app.js", {{"User-Agent", "App/1.0 X-AuthToken-Local/" + fresh}});
    ASSERT_TRUE(viaUa);
    EXPECT_EQ(viaUa->status, 200);
    // Stopping the server first ends the handler's calls, so sawHeader can then be read without
    // the lock.
    server.stop();
    // One entry for each accepted request, all false: the token header is taken off before the
    // inner handler sees the request.
    EXPECT_EQ(sawHeader, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(logs->hasPart(LogLevel::Trace, "New __jsassets API Request: /__jsassets/app.js"));
}

} // namespace
