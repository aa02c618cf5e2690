/*
 * Pins which cookies a request carries and which client sends it, first on a bare CookieJar, then
 * on hostMap() with a loopback server behind it. The jar cases store cookies under one URL, read
 * the Cookie header back for others, and move a virtual clock to age them. In the hostMap() cases
 * the kind passed to Do, the presence of a host transport and the discard set decide the route,
 * and the server echoes the Cookie and Referer it received. Clients, host map and runtime are
 * process-wide, so the fixture resets them around the tests; inside a test the calls depend on
 * their order, because earlier answers fill the jar.
 */
#include "worker/http/HostMap.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/http/Clients.h"
#include "worker/json/JsonDocument.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

using namespace std::chrono_literals;

// A maxAge of 0 stands for a cookie without a lifetime: such cookies outlive the clock step below,
// while 60 expires and -1 deletes.
Cookie cookie(std::string name, std::string value, std::string domain = "", std::string path = "", int maxAge = 0,
              bool secure = false) {
    Cookie c;
    c.Name = std::move(name);
    c.Value = std::move(value);
    c.Domain = std::move(domain);
    c.Path = std::move(path);
    c.MaxAge = maxAge;
    c.Secure = secure;
    return c;
}

// The runtime gets a clock that moves when a test advances it, so a cookie's expiry can be checked
// without waiting.
class CookieJarTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Get().setClock(clock_); }
    void TearDown() override { Runtime::ResetForTest(); }
    std::shared_ptr<zevtest::VirtualClock> clock_ = std::make_shared<zevtest::VirtualClock>();
};

TEST_F(CookieJarTest, CookiesMatchByDomainPathSchemeAndAge) {
    // The argument turns on the public-suffix list, which is what refuses the "com.cn" cookie
    // below.
    CookieJar jar(true);
    jar.SetCookies("https://www.bank.com.cn/app/login", {
                                                            cookie("host", "1"),
                                                            cookie("dom", "2", ".bank.com.cn", "/"),
                                                            cookie("deep", "3", "", "/app/login/step"),
                                                            cookie("sec", "4", "", "/", 0, true),
                                                            cookie("short", "5", "", "/", 60),
                                                            cookie("suffix", "6", "com.cn"),
                                                            cookie("other", "7", "evil.cn"),
                                                        });
    struct Case {
        std::string url;
        std::string header;
    };
    // At /app/login/step/1 the path /app/login/step puts "deep" first, /app puts "host" second,
    // and the three cookies with path "/" follow in stored order.
    const std::vector<Case> cases = {
        // Longest path first, then in the order they were stored.
        {"https://www.bank.com.cn/app/login/step/1", "deep=3; host=1; dom=2; sec=4; short=5"},
        {"https://www.bank.com.cn/app/x", "host=1; dom=2; sec=4; short=5"},
        {"http://www.bank.com.cn/app/x", "host=1; dom=2; short=5"}, // secure cookies need https
        {"https://api.bank.com.cn/", "dom=2"},                      // host-only cookies stay on their host
        {"https://www.bank.com.cn/other", "dom=2; sec=4; short=5"}, // "host" has the default path "/app"
        {"https://com.cn/", ""},                                    // nothing for a public suffix
        {"ftp://www.bank.com.cn/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jar.CookieHeader(c.url), c.header) << c.url;
    }
    // One second past the 60 of "short". The root URL also leaves out "host" and "deep", whose
    // paths do not cover "/".
    clock_->Advance(61s);
    EXPECT_EQ(jar.CookieHeader("https://www.bank.com.cn/"), "dom=2; sec=4");
    // A negative age removes the stored cookie that has the same name, domain and path, so all
    // three must repeat those of the first "dom".
    jar.SetCookies("https://www.bank.com.cn/", {cookie("dom", "", ".bank.com.cn", "/", -1)});
    EXPECT_EQ(jar.CookieHeader("https://www.bank.com.cn/"), "sec=4");

    // Without the public-suffix list a registrable-looking suffix is accepted.
    CookieJar plain(false);
    plain.SetCookies("http://127.0.0.1:8080/a", {cookie("ip", "1"), cookie("bad", "2", "127.0.0.2")});
    EXPECT_EQ(plain.CookieHeader("http://127.0.0.1:9/a/b"), "ip=1");
}

// Each test starts with fresh shared clients, an empty host map and no log output; the loopback
// server must be started after its routes are set, as its URL goes into the requests.
class HostMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Get().loggers().SetAllOutputs(nullptr);
        Clients::ResetForTest();
        resetHostMapForTest();
        // The body is the received Cookie, a bar and the received Referer, so a bare "|" proves
        // that neither arrived. Each answer also sets jar=set, which shows later whether the
        // client kept it.
        server_.handle("*", "/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie") + "|" + req.get_header_value("Referer"), "text/plain");
            res.set_header("Set-Cookie", "jar=set; Path=/");
        });
        server_.answer("GET", "/moved", {302, "", "text/plain", {{"Location", "/echo"}}});
        server_.start();
    }
    void TearDown() override {
        Clients::ResetForTest();
        resetHostMapForTest();
        Runtime::ResetForTest();
    }
    // The Cookie and the lower-case referer play the page's own headers, which must be dropped;
    // X-Keep shows that other headers pass.
    HttpRequest request(const std::string& path) {
        HttpRequest r;
        r.url = server_.url() + path;
        r.headers = {{"Cookie", "page=1"}, {"referer", "http://page/"}, {"X-Keep", "yes"}};
        return r;
    }
    zevtest::LoopbackServer server_;
};

TEST_F(HostMapTest, ClientsAreChosenByKindAndPageCookiesNeverGoOut) {
    // Without a host transport an empty kind goes through the host-map client: no redirect followed.
    Result<HttpResponse> moved = hostMap().Do("", request("/moved"));
    ASSERT_TRUE(moved.ok()) << moved.err.Message();
    // The status of /moved itself comes back. Had the client followed the Location, this would be
    // the 200 of /echo.
    EXPECT_EQ(moved.value.status, 302);
    Result<HttpResponse> echo = hostMap().Do("", request("/echo"));
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(echo.value.body, "|");
    // The host-map client keeps the answer's cookies in the shared jar and sends them next time.
    EXPECT_EQ(hostMap().Do("RSA", request("/echo")).value.body, "jar=set|");

    // With a host transport installed, the empty kind changes its route: it and the unknown kind
    // "custom" now go to the host instead of the worker's client.
    auto host = std::make_shared<zevtest::RecordingHost>();
    host->setSendAnswer([](const Bytes&) { return SSLResult(StrToByte("from host"), 200, ""); });
    Runtime::Get().setCommunication(host);
    for (const char* kind : {"", "custom"}) {
        Result<HttpResponse> delegated = hostMap().Do(kind, request("/echo"));
        EXPECT_EQ(delegated.value.body, "from host");
    }
    // One envelope for each of the two kinds; the size is asserted first because the next line
    // reads element 0.
    ASSERT_EQ(host->sent().size(), 2u);
    JsonDocument envelope = JsonDocument::parse(ByteToStr(host->sent()[0]));
    EXPECT_FALSE(envelope.find({"Header", "Cookie"}).exists());
    EXPECT_FALSE(envelope.find({"Header", "Referer"}).exists());
    // Header values travel as lists, hence the index "0" at the end of the path.
    EXPECT_EQ(envelope.getString({"Header", "X-Keep", "0"}), "yes");
    // "RSA" and "GM" still use the worker's own clients.
    EXPECT_EQ(hostMap().Do("GM", request("/echo")).value.body, "jar=set|");
    // Still two: the "GM" request did not pass through the host.
    EXPECT_EQ(host->sent().size(), 2u);
}

TEST_F(HostMapTest, DiscardedUrlsCarryTheSendersOwnCookies) {
    zevtest::LogCapture logs;
    Runtime::Get().setOpenLog(true);
    const std::string path = "/echo?discardcookie=1";
    HttpRequest first = request(path);
    EXPECT_EQ(hostMap().Do("", first).value.body, "|"); // first time: the host-map client
    // Cookies of an answer to a discarded URL are logged by name and then dropped; the ones set
    // for /login are kept and turn up in the next request.
    hostMap().setCookie(first, {cookie("dropped", "x")});
    EXPECT_TRUE(hostMap().isDiscarded(first.url));
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Received Cookies, But Discarded: dropped"));
    hostMap().setCookie(request("/login"), {cookie("sid", "s3cr3t", "", "/")});
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Received Cookies: sid"));

    // From now on: the sender's own cookies by hand, through the client that follows redirects.
    // The header ends in "; "; the server drops the final blank as optional white space.
    EXPECT_EQ(hostMap().Do("", request(path)).value.body, "sid=s3cr3t;|");
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Sending Cookie: sid"));
    // The log names cookies but must not hold their values, so the value of sid is searched for in
    // everything captured.
    EXPECT_EQ(logs.all().find("s3cr3t"), std::string::npos);
    // Only that exact URL text is in the discard set.
    EXPECT_FALSE(hostMap().isDiscarded(server_.url() + "/echo?discardcookie=2"));
}

TEST_F(HostMapTest, PerRequestTimeOutLeavesTheSharedClientAlone) {
    zevtest::SilentPort silent;
    // A recognisable value on the shared client: if a request's own time-out leaked into it, the
    // comparison after the loop would fail.
    Clients::Get().RSAClientHostMap.setTimeout(300ms);
    struct Case {
        std::string header;
        bool timesOut;
    };
    // A number, a text that is no number and a negative number all have to end in a time-out; an
    // unusable header must not leave the request waiting for ever on a port that stays silent.
    for (const Case& c : std::vector<Case>{{"1", true}, {"abc", true}, {"-3", true}}) {
        SCOPED_TRACE(c.header);
        HttpRequest r = request("/slow");
        r.url = silent.url() + "/slow";
        r.headers.emplace_back("Norbit-Set-Timeout", c.header);
        Result<HttpResponse> answer = hostMap().Do("", r);
        EXPECT_EQ(classifyNetError(answer.err), NetFailure::Timeout) << answer.err.Message();
    }
    EXPECT_EQ(Clients::Get().RSAClientHostMap.timeout(), 300ms);
    // The header itself never goes out.
    HttpRequest r = request("/echo");
    // A server that answers is needed here, since the check reads the request as it was received.
    r.headers.emplace_back("Norbit-Set-Timeout", "5");
    ASSERT_TRUE(hostMap().Do("", r).ok());
    EXPECT_EQ(server_.requests().back().header("Norbit-Set-Timeout"), "");
}

} // namespace
} // namespace worker
