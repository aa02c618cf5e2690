/*
 * Checks the worker's HTTP layer from the parsing of headers to whole downloads: cookies, the JSON
 * envelope for transfers done by the host, traffic counts and the download functions. A download
 * goes through the worker's own client to a loopback server, or to the host once one is set.
 * Downloads by the own client are added to the prefetch count, split into LAN and internet by
 * host. The counts, the clients and the runtime are shared by the whole process, so the
 * TrafficTest fixture resets them before and after a test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "worker/http/Clients.h"
#include "worker/http/Cookie.h"
#include "worker/http/Delegation.h"
#include "worker/http/Downloads.h"
#include "worker/http/Traffic.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

using zevtest::LogCapture;

TEST(CookieTest, SetCookieHeadersParseByTheRules) {
    // The first four give cookies, even the one whose attributes are all malformed. The next five
    // are dropped: blank, without "=", a space in the name, no name, and a backslash in the value.
    // The last is another header. The header name matches in either case.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Set-Cookie", R"(sid="quoted value"; Max-Age=0; SameSite=Lax; Path=/app; HttpOnly)"},
        {"set-cookie", "theme=dark; Domain=bank.test; Secure; Expires=Wed, 21 Oct 2026 07:28:00 GMT"},
        {"Set-Cookie", "dash=1; expires=Wed, 21-Oct-2026 07:28:00 GMT; max-age=3600"},
        {"Set-Cookie", "bad=1; Max-Age=007; Expires=tomorrow; Path=a\"b"},
        {"Set-Cookie", "   "},
        {"Set-Cookie", "noequals"},
        {"Set-Cookie", "bad name=1"},
        {"Set-Cookie", "=nameless"},
        {"Set-Cookie", "v=semi\\colon"},
        {"Content-Type", "text/plain"},
    };
    std::vector<Cookie> cookies = readSetCookies(headers);
    ASSERT_EQ(cookies.size(), 4u);

    EXPECT_EQ(cookies[0].Name, "sid");
    EXPECT_EQ(cookies[0].Value, "quoted value");
    // Max-Age=0 is kept as -1, because 0 already means that no usable Max-Age was given, as in the
    // fourth cookie.
    EXPECT_EQ(cookies[0].MaxAge, -1);
    EXPECT_EQ(cookies[0].Path, "/app");
    EXPECT_TRUE(cookies[0].HttpOnly);
    EXPECT_EQ(cookies[0].Unparsed, (std::vector<std::string>{"SameSite=Lax"}));
    EXPECT_EQ(cookies[0].Raw, headers[0].second);
    // Value holds the text without its quotes, and String() has to put them back around the space.
    EXPECT_EQ(cookies[0].String(), "sid=\"quoted value\"");

    EXPECT_EQ(cookies[1].Domain, "bank.test");
    EXPECT_TRUE(cookies[1].Secure);
    ASSERT_TRUE(cookies[1].Expires.has_value());
    // 1792567680 is 21 October 2026, 07:28:00 UTC, in Unix seconds, so the result does not depend
    // on the machine's time zone.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*cookies[1].Expires), 1792567680);
    EXPECT_EQ(cookies[1].RawExpires, "Wed, 21 Oct 2026 07:28:00 GMT");

    ASSERT_TRUE(cookies[2].Expires.has_value());
    // The date with dashes has to give the same moment as the form with spaces.
    EXPECT_EQ(*cookies[2].Expires, *cookies[1].Expires);
    EXPECT_EQ(cookies[2].MaxAge, 3600);

    // A malformed attribute does not cost the cookie. The leading zeros of "007" make Max-Age
    // unusable, and the attribute goes to Unparsed as it was written.
    EXPECT_EQ(cookies[3].MaxAge, 0);
    EXPECT_FALSE(cookies[3].Expires.has_value());
    EXPECT_EQ(cookies[3].Unparsed, (std::vector<std::string>{"Max-Age=007", "Expires=tomorrow", "Path=a\"b"}));

    std::string value;
    // Spaces and commas are accepted. The flag decides whether surrounding quotes may be stripped,
    // so a quoted value fails without it. Bytes above ASCII fail even with it.
    EXPECT_TRUE(parseCookieValue("a b,c", false, value));
    EXPECT_FALSE(parseCookieValue("\"x\"", false, value));
    EXPECT_FALSE(parseCookieValue("caf\xc3\xa9", true, value));
    EXPECT_TRUE(isNotToken('@'));
    // This char is negative where char is signed, so it must not be used as a table index
    // unconverted.
    EXPECT_TRUE(isNotToken('\x80'));
    EXPECT_FALSE(isNotToken('~'));
}

TEST(DelegationTest, RequestEnvelopeKeepsItsShape) {
    HttpRequest req;
    req.method = "POST";
    req.url = "https://bank.test/api?q=1";
    // Two spellings of one name must merge into "X-Trace-Id" with the values in order of arrival.
    // Content-Type comes out first although it was added second.
    req.headers = {{"x-trace-id", "a"}, {"content-type", "application/json"}, {"X-Trace-Id", "b"}};
    // The byte 0xFF is not valid UTF-8 and leaves as U+FFFD, the bytes EF BF BD, so such a body
    // does not reach the host unchanged. The line break becomes the two characters \n.
    req.body = "{\"k\":\"v\"}\n\xff";
    EXPECT_EQ(ByteToStr(requestMarshal(req)),
              R"({"Url":"https://bank.test/api?q=1","Method":"POST",)"
              R"("Header":{"Content-Type":["application/json"],"X-Trace-Id":["a","b"]},)"
              R"("Body":"{\"k\":\"v\"}\n)"
              "\xEF\xBF\xBD"
              R"("})");
    HttpRequest bare;
    bare.url = "http://h/";
    // A request without a method goes out as GET, and an empty header set and body are still
    // written.
    EXPECT_EQ(ByteToStr(requestMarshal(bare)), R"({"Url":"http://h/","Method":"GET","Header":{},"Body":""})");
}

TEST(DelegationTest, HostAnswersBecomeOrdinaryAnswers) {
    SSLResult failed(StrToByte("ignored"), 500, "host transfer failed");
    // The array gives one Set-Cookie header per element. The number 7 does not come through: X-N
    // carries only "later", whose key differs by case alone.
    failed.SetHeader(R"({"set-cookie":["a=1","b=2"],"X-N":7,"x-n":"later","Content-Type":"text/plain"})");
    HttpResponse r = responseUnmarshal(failed);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.statusLine, "500 Internal Server Error");
    // For an answer other than 200 the message becomes the body and the data is ignored. Below,
    // 200 with "data" does the reverse, and status 0 is treated like the failure.
    EXPECT_EQ(r.body, "host transfer failed");
    EXPECT_EQ(r.headers,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-N", "later"}, {"Content-Type", "text/plain"}}));

    SSLResult ok(StrToByte("data"), 200, "unused");
    EXPECT_EQ(responseUnmarshal(ok).body, "data");
    SSLResult none(StrToByte("data"), 0, "no status");
    HttpResponse zero = responseUnmarshal(none);
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.body, "no status");
    EXPECT_TRUE(zero.headers.empty());
    EXPECT_EQ(canonicalHeaderKey("x-norbit-encrypted"), "X-Norbit-Encrypted");
    // The space makes this no valid header name, so it is returned as it stands instead of being
    // capitalised.
    EXPECT_EQ(canonicalHeaderKey("bad key"), "bad key");
}

// Stands in for DNS with three outcomes: an error, an empty list without an error, and one private
// address for other names. It counts the lookups so a test can see whether the cache was used.
class FakeResolver : public Resolver {
public:
    Result<std::vector<std::string>> Lookup(const std::string& host) override {
        ++asked[host];
        if (host == "nowhere.test") {
            return {{}, Error::New("lookup nowhere.test: no such host")};
        }
        if (host == "empty.test") {
            return {};
        }
        // A private address on purpose: a name judged by what it resolves to would count as LAN,
        // but the test expects INTERNET.
        return {{"10.0.0.1"}, {}};
    }
    std::map<std::string, int> asked;
};

class TrafficTest : public ::testing::Test {
protected:
    // The resolver goes in before any test sends, so names are never looked up in real DNS.
    void SetUp() override {
        Runtime::Get().setResolver(resolver_);
        TrafficStatistics::Get().resetForTest();
        Clients::ResetForTest();
    }
    // Resetting the runtime also lets go of the resolver and of any host a test has set, so the
    // next test starts without them.
    void TearDown() override {
        TrafficStatistics::Get().resetForTest();
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }
    std::shared_ptr<FakeResolver> resolver_ = std::make_shared<FakeResolver>();
};

TEST_F(TrafficTest, HostsAreCountedAsLanOrInternet) {
    LogCapture logs;
    auto& stats = TrafficStatistics::Get();
    struct Case {
        std::string host;
        int64_t lan;
        int64_t internet;
    };
    const std::vector<Case> cases = {
        {"10.1.2.3:8080", 1, 0}, {"192.168.1.1", 1, 0},   {"172.31.0.1", 1, 0},
        {"127.0.0.1:9", 1, 0},   {"169.254.1.1", 1, 0},   {"8.8.8.8:443", 0, 1},
        {"172.32.0.1", 0, 1},    {"bank.test:443", 0, 1}, // resolves (to a private address): INTERNET
        {"empty.test", 1, 0},                             // resolves to nothing: LAN
        {"nowhere.test", 0, 0},                           // does not resolve: not counted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The counts add up over the cases, so each case is judged by its difference; a host that
        // is not counted leaves both unchanged.
        int64_t lanBefore = stats.lan(callPosition::resource_file);
        int64_t internetBefore = stats.internet(callPosition::resource_file);
        stats.updateDataStatistics("/a/b.js", c.host, callPosition::resource_file, {1});
        EXPECT_EQ(stats.lan(callPosition::resource_file) - lanBefore, c.lan);
        EXPECT_EQ(stats.internet(callPosition::resource_file) - internetBefore, c.internet);
    }
    EXPECT_TRUE(logs.has(LogLevel::Trace, "DNS resolution failed: lookup nowhere.test: no such host"));
    // A name that resolved once is taken from the cache.
    stats.updateDataStatistics("/x", "bank.test", callPosition::prefetch, {2, 3});
    stats.updateDataStatistics("/x", "bank.test", callPosition::prefetch, {4});
    // The one lookup was made by the table's "bank.test:443", so the cache is keyed without the
    // port and both calls here used it. The sizes add up to 2 + 3 + 4 = 9.
    EXPECT_EQ(resolver_->asked["bank.test"], 1);
    EXPECT_EQ(stats.internet(callPosition::prefetch), 9);
    EXPECT_EQ(String(static_cast<callPosition>(7)), "");
    EXPECT_FALSE(isPublicIP("2001:db8::1")); // only IPv4 addresses count as public
    EXPECT_TRUE(isPublicIP("1.1.1.1"));
    EXPECT_FALSE(isPublicIP("224.0.0.251"));
}

TEST_F(TrafficTest, LargeTransfersWarnAndTotalsPrint) {
    LogCapture logs;
    auto& stats = TrafficStatistics::Get();
    // 512000 is exactly 500 x 1024, which is still allowed; the warning needs more than that.
    stats.updateDataStatistics("/repo/big.js", "10.0.0.2", callPosition::prefetch, {512000});
    EXPECT_TRUE(logs.messages(LogLevel::Trace).empty());
    // 513024 is 501 x 1024. The message gives this one size, not the sum 513034, and names the
    // file by the last part of its path.
    stats.updateDataStatistics("/repo/big.js", "10.0.0.2", callPosition::prefetch, {10, 513024});
    EXPECT_TRUE(logs.has(LogLevel::Trace,
                         "prefetch Request big.js 513024 bytes is too large(>500kb),Please try optimization."));
    stats.updateDataStatistics("/api", "8.8.8.8", callPosition::resource_api, {1048576});
    logs.clear();
    stats.printTrafficStatistics();
    // Prefetch holds 512000 + 10 + 513024 = 1025034 bytes, which divided by 1048576 is 0.98.
    // Positions without traffic are printed too.
    EXPECT_EQ(logs.messages(LogLevel::Trace),
              (std::vector<std::string>{
                  "Current prefetch traffic usage |LAN: 0.98MB; INTERNET: 0.00MB; TOTAL: 0.98MB|",
                  "Current resource-api traffic usage |LAN: 0.00MB; INTERNET: 1.00MB; TOTAL: 1.00MB|",
                  "Current resource-file traffic usage |LAN: 0.00MB; INTERNET: 0.00MB; TOTAL: 0.00MB|",
                  "Current transactional traffic usage |LAN: 0.00MB; INTERNET: 0.00MB; TOTAL: 0.00MB|",
              }));
}

TEST_F(TrafficTest, DownloadsGoThroughTheRetryingClientOrTheHost) {
    zevtest::LoopbackServer server;
    // Closed after each answer, so stopping the server does not wait on the client's idle connection.
    server.answer("GET", "/repo/index.dat", {200, "index bytes", "text/plain", {{"Connection", "close"}}});
    server.answer("GET", "/repo/none.dat", {404, "", "text/plain", {{"Connection", "close"}}});
    server.start();
    // The query goes out with the request but does not keep the server from matching the path.
    Result<Bytes> ok = httpGet(server.url() + "/repo/index.dat?v=1");
    ASSERT_TRUE(ok.ok()) << ok.err.Message();
    EXPECT_EQ(ByteToStr(ok.value), "index bytes");
    // "index bytes" is 11 bytes, and the loopback address counts as LAN.
    EXPECT_EQ(TrafficStatistics::Get().lan(callPosition::prefetch), 11);
    Result<Bytes> missing = httpGet(server.url() + "/repo/none.dat");
    // A status other than 200 becomes an error whose message is the status line.
    EXPECT_EQ(missing.err.Message(), "404 Not Found");

    auto host = std::make_shared<zevtest::RecordingHost>();
    host->setResourceAnswer("https://repo.test/a.dat", SSLResult(StrToByte("from host"), 200, ""));
    host->setResourceAnswer("https://repo.test/b.dat", SSLResult({}, 404, "host says no"));
    // From here on the host answers these downloads, so the https addresses need no server. A
    // failure carries the host's own message instead of a status line.
    Runtime::Get().setResource(host);
    EXPECT_EQ(ByteToStr(httpGet("https://repo.test/a.dat").value), "from host");
    EXPECT_EQ(httpGet("https://repo.test/b.dat").err.Message(), "host says no");
    EXPECT_EQ(TrafficStatistics::Get().lan(callPosition::prefetch), 11); // host downloads are not counted
    EXPECT_EQ(host->resourceRequests().size(), 2u);

    std::string h;
    std::string p;
    // The user name, the query and the fragment are cut off. The port stays with the host, and the
    // path keeps its escapes.
    splitUrl("https://user@bank.test:8443/a/b%20c?x=1#f", h, p);
    EXPECT_EQ(h, "bank.test:8443");
    EXPECT_EQ(p, "/a/b%20c");
}

} // namespace
} // namespace worker

namespace worker {
namespace {

TEST_F(TrafficTest, CentralDownloadSendsTheStoredEtagAndHandsTheAnswerOn) {
    zevtest::LoopbackServer server;
    server.handle("GET", "/app/central.dat", [](const httplib::Request& req, httplib::Response& res) {
        // Answers 304 only if the stored ETag arrives exactly, quotes included, so the status
        // shows what the client sent.
        res.status = req.get_header_value("If-None-Match") == "\"v1\"" ? 304 : 200;
        res.set_content(res.status == 200 ? "fresh" : "", "text/plain");
        res.set_header("Connection", "close");
    });
    server.answer("GET", "/app/changes.json", {200, "list", "text/plain", {{"Connection", "close"}}});
    server.start();
    const std::string central = server.url() + "/app/central.dat";

    // Without the central configuration's step: no ETag, a 200 body, a status line otherwise.
    EXPECT_EQ(ByteToStr(httpGet1(central).value), "fresh");
    EXPECT_EQ(server.requests().back().header("User-Agent"), retry::kDefaultUserAgent);
    EXPECT_EQ(httpGet1(server.url() + "/app/none.dat").err.Message(), "404 Not Found");

    std::vector<int> handed;
    CentralFetchStep step;
    step.storedEtag = [] { return std::string("\"v1\""); };
    // Once set, the step decides what the caller receives. A 304 has no body, so this one supplies
    // "cached", standing for a stored copy.
    step.answer = [&handed](const std::string&, const HttpResponse& answer) {
        handed.push_back(answer.status);
        return Result<Bytes>{StrToByte(answer.status == 304 ? "cached" : answer.body), {}};
    };
    setCentralFetchStep(step);
    EXPECT_EQ(ByteToStr(httpGet1(central).value), "cached");
    EXPECT_EQ(server.requests().back().header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(ByteToStr(httpGet1(server.url() + "/app/changes.json").value), "list");
    EXPECT_EQ(server.requests().back().header("If-None-Match"), ""); // only for "central.dat"
    // The step also receives the answer for changes.json; only the ETag is limited to central.dat.
    EXPECT_EQ(handed, (std::vector<int>{304, 200}));
    // The step is global and its lambda refers to the local vector handed, so it must be removed
    // before the test ends.
    setCentralFetchStep({});
    // "fresh", "cached" and "list" have 5, 6 and 4 bytes. The 304 is counted by the text the step
    // returned, and the 404 adds nothing.
    EXPECT_EQ(TrafficStatistics::Get().lan(callPosition::prefetch), 5 + 6 + 4);

    int builds = 0;
    // The downloads above may already have built the client, so the reset is needed for a count
    // from zero. Three calls then run the builder once.
    Clients::ResetForTest();
    for (int i = 0; i < 3; ++i) {
        Clients::Get().buildNetClient1Once([&builds] { ++builds; });
    }
    EXPECT_EQ(builds, 1);
}

} // namespace
} // namespace worker
