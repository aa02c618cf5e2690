// Page requests forwarded to mapped hosts through a repository proxy's resource route: the target
// URL and headers, the answer's headers and tracking point, the session token for trusted hosts,
// the built-in body encryption against servers holding the private keys, the host application's
// own encryption, the failure statuses, and what the dumps leave out.
#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/GzipData.h"
#include "tests/worker/TransportPeer.h"
#include "worker/api/ResourceApi.h"
#include "worker/base/Codec.h"
#include "worker/http/Clients.h"
#include "worker/http/HostMap.h"
#include "worker/http/Traffic.h"
#include "worker/json/JsonDocument.h"
#include "worker/proxy/MappedHosts.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/transport/WorkingKeys.h"

namespace worker {
namespace {

using namespace std::chrono_literals;
using namespace transportpeer;

using workertest::gzip;

// The host application's encryption: marks what it was given and records it.
class MarkingEncryptioner : public CustomEncryptioner {
public:
    // Keeps the plain input for later checks, then answers with encryptResult if a test set one.
    // Otherwise "pay" becomes "E(pay)", so a test can see in the sent body that this call was made
    // and on what.
    Bytes Encryption(const Bytes& data) override {
        encrypted.push_back(ByteToStr(data));
        return encryptResult.empty() ? StrToByte("E(" + ByteToStr(data) + ")") : StrToByte(encryptResult);
    }
    // Mirrors Encryption: "answer" becomes "D(answer)" unless decryptResult is set. An answer that
    // reaches the page without the D marker was therefore not passed through here.
    Bytes Decryption(const Bytes& data) override {
        decrypted.push_back(ByteToStr(data));
        return StrToByte(decryptResult.empty() ? "D(" + ByteToStr(data) + ")" : decryptResult);
    }
    std::vector<std::string> encrypted;
    std::vector<std::string> decrypted;
    // Empty means the E(...) marker is used, so a test cannot make the encryption return an empty
    // result through this field.
    std::string encryptResult;
    std::string decryptResult;
};

// Runs requests through a real proxy router in process, while the mapped targets are a loopback
// server reached over the network. The router holds lambdas that capture this, so a test may
// change settings, reply or the proxy between requests without building the router again.
class MappedHostsTest : public ::testing::Test {
protected:
    // The resets come before anything is built, because runtime, clients, host map and traffic
    // counts are shared by the whole process and would otherwise carry state over from an earlier
    // test.
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        resetHostMapForTest();
        TrafficStatistics::Get().resetForTest();
        logCapture = std::make_unique<zevtest::LogCapture>();
        // The handler looks up the reply member at each request, so a test can assign a new reply
        // after the server has started.
        server.fallback([this](const httplib::Request& req, httplib::Response& res) { reply(req, res); });
        server.start();
        // The proxy's own address has to agree with the URLs that send() builds: rewritten
        // Location headers point to it, and an Origin equal to it is replaced by the target's.
        proxy->url = "127.0.0.1:9999";
        proxy->port = 9999;
        // The three values are target URL, TLS type and body type, in the order mapHost uses. Both
        // types are left empty here.
        settings.tables.hostsMap["/api"] = {server.url() + "/base", "", ""};
        settings.portService = true;
        ResourceSteps steps;
        // Settings are passed at call time and not copied into the step, which is what lets each
        // test edit the tables between two sends.
        steps.mappedHosts = [this](httplib::Request& req, httplib::Response& res, PointRecord& point) {
            return processMappedHosts(*proxy, settings, req, res, point);
        };
        steps.point = [this](const PointRecord& point) { points.push_back(point); };
        // The repository lookup yields null, so a path that no mapping takes ends in a 404 instead
        // of being served from a repository.
        router = buildProxyRouter(ResourceHandler([] { return ResourceSettings{}; },
                                                  []() -> std::shared_ptr<ResourceRepo> { return nullptr; }, nullptr,
                                                  steps));
    }
    void TearDown() override {
        // The clients' cached connections close first: a server waits for open ones when it stops.
        Clients::ResetForTest();
        resetHostMapForTest();
        server.stop();
        logCapture.reset();
        Runtime::ResetForTest();
    }

    // Serves the request in process, with no socket on the page's side. The current local token is
    // added as a header to each request, so tests that need it elsewhere must build their request
    // by hand.
    HttpResponse send(const std::string& method, const std::string& path, std::string body = "",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpRequest r;
        r.method = method;
        r.url = "http://127.0.0.1:9999" + path;
        r.body = std::move(body);
        r.headers = std::move(headers);
        r.headers.emplace_back("X-AuthToken-Local", Runtime::Get().localTokens()->Current());
        return serveInProcess(*router, r).value;
    }
    // Returns a copy of the newest request the server recorded. At least one must have arrived,
    // since back() on an empty list is undefined; some tests compare requestCount() first.
    zevtest::RecordedRequest last() const { return server.requests().back(); }
    zevtest::LogCapture& logs() { return *logCapture; }
    // Replaces an existing entry for the same prefix, so a test can remap "/api" halfway through.
    void mapHost(const std::string& prefix, const std::string& url, const std::string& tlsType = "",
                 const std::string& bodyType = "") {
        settings.tables.hostsMap[prefix] = {url, tlsType, bodyType};
    }
    // The three fields are set together under the proxy's mutex, so code that takes the same lock
    // sees them change as one. The tests below use type 1 for the raw mode and type 3 for the
    // envelope mode.
    void installCustom(int type) {
        std::unique_lock lock(proxy->mutex());
        proxy->customEncryption = custom;
        proxy->customEncryptionStatus = true;
        proxy->customEncryptionType = type;
    }

    zevtest::LoopbackServer server;
    std::function<void(const httplib::Request&, httplib::Response&)> reply =
        [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); };
    // The repository URL is only a placeholder, as the tests work through host mappings and the
    // repository lookup gives null.
    std::shared_ptr<Proxy> proxy = NewProxy("app", "http://127.0.0.1:1/repo/", nullptr);
    std::shared_ptr<MarkingEncryptioner> custom = std::make_shared<MarkingEncryptioner>();
    MappedHostsSettings settings;
    std::shared_ptr<ProxyRouter> router;
    // Holds the tracking points in the order the requests were answered, so back() belongs to the
    // latest mapped request.
    std::vector<PointRecord> points;
    std::unique_ptr<zevtest::LogCapture> logCapture;
};

TEST_F(MappedHostsTest, ForwardsUnderTheLongestPrefixToTheTargetPath) {
    mapHost("/api/deep", server.url() + "/other");
    struct Case {
        std::string path;
        std::string target;
    };
    // The matched prefix is cut off and the rest is appended to the mapped URL's path.
    // "/api2/list" minus "/api" leaves "2/list", and "/base" plus that is "/base2/list".
    // "/api/deep/x" fits both prefixes, and the longer one gives "/other/x". The query, with its
    // %20, goes through unchanged.
    const Case cases[] = {
        {"/api/list?x=1&y=%20", "/base/list?x=1&y=%20"},
        // Plain text: a prefix also matches paths that merely continue it.
        {"/api2/list", "/base2/list"},
        {"/api/deep/x", "/other/x"},
        {"/api", "/base"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send("GET", c.path).body, "ok") << c.path;
        EXPECT_EQ(last().target, c.target) << c.path;
    }
    // Nothing mapped: the repository step answers, and no server is asked.
    size_t before = server.requestCount();
    EXPECT_EQ(send("GET", "/page.html").status, 404);
    EXPECT_EQ(server.requestCount(), before);
    // One point for each mapped request and none for the unmapped one, so the count equals the
    // number of cases.
    EXPECT_EQ(points.size(), std::size(cases));
}

TEST_F(MappedHostsTest, HeadersPassExceptTheLocalTokenAndTheDeviceProfileAndTheOriginIsTheTargets) {
    std::string token = Runtime::Get().localTokens()->Current();
    // Built by hand because send() would add the token header, and this request must be accepted
    // on the strength of the user agent alone.
    HttpRequest r;
    r.method = "POST";
    r.url = "http://127.0.0.1:9999/api/submit";
    r.body = "a=1";
    // The local token only in the user agent.
    r.headers = {{"User-Agent", "Mozilla/5.0 X-AuthToken-Local/" + token + " App/1"},
                 {"Origin", "http://127.0.0.1:9999"},
                 {"X-Wap-Profile", "http://wap.example/p.xml"},
                 {"stage-type", "web"},
                 {"X-Page", "one"},
                 {"X-Page", "two"}};
    ASSERT_EQ(serveInProcess(*router, r).value.status, 200);
    zevtest::RecordedRequest seen = last();
    EXPECT_EQ(seen.body, "a=1");
    // The token part goes together with one of the spaces around it, so the remaining parts are
    // still separated by a single space.
    EXPECT_EQ(seen.header("User-Agent"), "Mozilla/5.0 App/1");
    // The page's origin is the proxy itself, which would mean nothing to the target, so the
    // target's own origin takes its place.
    EXPECT_EQ(seen.header("Origin"), server.url());
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen.header("stage-type"), "web");
    EXPECT_EQ(seen.headers.count("X-Page"), 2u);
    EXPECT_EQ(seen.headers.count("X-Wap-Profile"), 0u);
    // Searches each forwarded value and not just the known headers, so a token copied into another
    // header would also be found.
    for (const auto& [name, value] : seen.headers) {
        EXPECT_EQ(value.find(token), std::string::npos) << name;
    }

    // An Origin other than the proxy's address is not rewritten. This request carries the token as
    // a header of its own, which covers the other way it can arrive.
    send("GET", "/api/x", "", {{"Origin", "http://elsewhere.example"}});
    EXPECT_EQ(last().header("Origin"), "http://elsewhere.example");
    EXPECT_EQ(last().headers.count("X-AuthToken-Local"), 0u);
}

TEST_F(MappedHostsTest, AnswersKeepTheServersHeadersAndLeaveATrackingPoint) {
    // Each path stands for one kind of answer: redirect with cookie, HTML page, valid gzip, a body
    // wrongly labelled gzip, and for the remaining paths a 404.
    reply = [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/base/login") {
            res.status = 302;
            res.set_header("Location", server.url() + "/base/next");
            res.set_header("Set-Cookie", "sid=1; Path=/");
            res.headers.emplace("X-Multi", "a");
            res.headers.emplace("X-Multi", "b");
        } else if (req.path == "/base/page.html") {
            res.set_header("Cache-Control", "max-age=5");
            res.set_content("<html><script>x()</script></html>", "text/html");
        } else if (req.path == "/base/zipped") {
            res.set_header("Content-Encoding", "gzip");
            res.body = gzip("unzipped answer");
        } else if (req.path == "/base/badzip") {
            res.set_header("Content-Encoding", "gzip");
            res.body = "not gzip at all";
        } else {
            res.status = 404;
            res.set_header("X-Remote", "1");
            res.set_content("missing", "text/plain");
        }
    };
    HttpResponse moved = send("POST", "/api/login", "user=u");
    EXPECT_EQ(moved.status, 302);
    // The mapping is applied backwards: the target's "/base/next" becomes "/api/next" on the
    // proxy's address, so the page follows the redirect through the proxy again.
    EXPECT_EQ(moved.header("Location"), "http://127.0.0.1:9999/api/next");
    // The server sent no Cache-Control here, so no-store is filled in. The HTML answer further
    // down has its own value, max-age=5, and keeps it.
    EXPECT_EQ(moved.header("Cache-Control"), "no-store");
    EXPECT_EQ(moved.header("Content-Encoding"), "none");
    int multi = 0;
    for (const auto& [name, value] : moved.headers) {
        multi += name == "X-Multi" ? 1 : 0;
    }
    EXPECT_EQ(multi, 2);
    // Asserted and not just expected, because the next line reads points[0] and must not run on an
    // empty list.
    ASSERT_EQ(points.size(), 1u);
    PointRecord p = points[0];
    EXPECT_EQ(p["Host"], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(p["Url"], server.url() + "/base/login");
    EXPECT_EQ(p["code"], "302");
    EXPECT_EQ(p.count("reqBody"), 0u); // not encrypted
    EXPECT_GT(std::stoll(p["reqTime"]), 0);
    EXPECT_GE(std::stoll(p["respTime"]), std::stoll(p["reqTime"]));
    // The server's cookie is kept and goes out with the next request to it.
    send("GET", "/api/page.html");
    EXPECT_EQ(last().header("Cookie"), "sid=1");

    HttpResponse page = send("GET", "/api/page.html");
    // The context script goes directly after the opening html tag, before the page's own script,
    // so it is loaded first. Content-Length must count the inserted text, or the page would be cut
    // short.
    const std::string injected =
        "<html><script type=\"text/javascript\" src=\"/__jsassets/context.js\"></script><script>x()</script></html>";
    EXPECT_EQ(page.body, injected);
    EXPECT_EQ(page.header("Content-Length"), std::to_string(injected.size()));
    EXPECT_EQ(page.header("Cache-Control"), "max-age=5");
    // The tracking point holds the body as the server sent it, without the inserted script.
    EXPECT_EQ(points.back()["respBody"], "<html><script>x()</script></html>");

    HttpResponse zipped = send("GET", "/api/zipped");
    EXPECT_EQ(zipped.body, "unzipped answer");
    // The body is already unpacked when it reaches the page, so the gzip label must not survive,
    // or the page would try to unpack it a second time.
    EXPECT_EQ(zipped.header("Content-Encoding"), "none");

    struct Failure {
        std::string path;
        std::string body;
    };
    // The server's own 404 keeps its body but loses its headers. The broken gzip answer came
    // without an error status, yet it also ends as a 404, with an empty body.
    for (const Failure& f : {Failure{"/api/gone", "missing"}, Failure{"/api/badzip", ""}}) {
        HttpResponse res = send("GET", f.path);
        EXPECT_EQ(res.status, 404) << f.path;
        EXPECT_EQ(res.body, f.body) << f.path;
        EXPECT_EQ(res.header("X-Remote"), "") << f.path;
        EXPECT_EQ(points.back()["code"], "404") << f.path;
    }
    EXPECT_GT(TrafficStatistics::Get().lan(callPosition::resource_api), 0);
}

TEST_F(MappedHostsTest, TheSessionTokenGoesOnlyToTrustedTargets) {
    const std::string loop = server.url() + "/x";
    // The same server reached by name. The cases show that the name "localhost" has to be listed
    // as trusted, while the loopback address gets the token without being listed.
    const std::string named = "http://localhost:" + std::to_string(server.port()) + "/x";
    struct Case {
        std::string url;
        std::vector<std::string> trusted;
        std::vector<std::string> allowed;
        std::string token;
        std::string authorization;
    };
    // Being in the allowed list is not enough for the token: "localhost" gets it only from the
    // trusted list. With an empty session token no Authorization value is sent, not even a bare
    // "Bearer".
    const Case cases[] = {
        {loop, {}, {"a.example"}, "sess", "Bearer sess"},
        {named, {}, {"localhost"}, "sess", ""},
        {named, {"localhost"}, {}, "sess", "Bearer sess"},
        {named, {}, {"a.example"}, "sess", ""}, // blocked: sent, without the token
        {loop, {}, {}, "", ""},
    };
    for (const Case& c : cases) {
        mapHost("/t", c.url);
        settings.tables.hostsTrusted = c.trusted;
        settings.tables.hostsAllowed = c.allowed;
        settings.sessionToken = c.token;
        size_t before = server.requestCount();
        send("GET", "/t/me");
        // A target that may not have the token must still be asked. The assertion also makes sure
        // that last() is this case's request and not the one before.
        ASSERT_EQ(server.requestCount(), before + 1) << c.url;
        EXPECT_EQ(last().header("Authorization"), c.authorization) << c.url;
    }
}

// A mapped server holding the SM2 private key: it opens the wrapped key, checks the body and its
// integrity value, and answers under the same key (GET answers under the last key it was sent).
class SM4Server {
public:
    // The version and closed flag must equal the proxy's settings, since both go into the
    // integrity value that each side computes for itself.
    std::string version;
    bool closed = false;
    std::string mode = "good"; // "good", "badmac", "nobar", "plain"
    // Kept from one request to the next: a GET brings no key, so its answer is sealed under the
    // key of the last request that had a body. A test must therefore send a POST first.
    std::string key;
    std::string wrapped;
    std::string plain;
    bool integrityOk = false;

    void serve(const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET") {
            // The body has three parts split by bars: wrapped key, sealed text and integrity
            // value. The first two are base64, which contains no bar, so searching for the first
            // two bars is enough.
            size_t a = req.body.find('|');
            size_t b = req.body.find('|', a + 1);
            wrapped = req.body.substr(0, a);
            key = peer.unwrap(unb64(wrapped));
            // Only the first 16 bytes serve as the cipher key, even when 32 were sent. The
            // integrity value is computed with the whole key.
            plain = sm4(key.substr(0, 16), unb64(req.body.substr(a + 1, b - a - 1)), false);
            integrityOk = req.body.substr(b + 1) == integrity(key, plain, version, closed);
        }
        // On a GET, plain still holds the last posted text, which is why a GET after "amount=1" is
        // answered with "reply:amount=1".
        std::string answer = "reply:" + plain;
        std::string sealed = b64(sm4(key.substr(0, 16), answer, true));
        if (mode == "good") {
            res.body = sealed + "|" + integrity(key, answer, version, closed);
        } else if (mode == "badmac") {
            // The sealed text is valid and only the integrity value belongs to another text, so
            // the proxy has to refuse on the comparison and not on a failed decryption.
            res.body = sealed + "|" + integrity(key, "something else", version, closed);
        } else if (mode == "nobar") {
            res.body = sealed;
        } else {
            res.body = "a plain answer that is no cipher text";
        }
    }
    SM2Peer peer;
};

TEST_F(MappedHostsTest, SM4BodiesRoundTripWithAServerHoldingThePrivateKey) {
    SM4Server sm4Server;
    reply = [&](const httplib::Request& req, httplib::Response& res) { sm4Server.serve(req, res); };
    settings.tables.hostsAlg["/api"] = "sm4";
    settings.tables.hostsKey["/api"] = sm4Server.peer.publicHex();
    struct Variant {
        std::string version;
        bool closed;
        size_t keyLength;
    };
    // With the integrity key closed the working key has 16 bytes, otherwise 32. The third variant
    // repeats the open case with a version set.
    for (const Variant& v : {Variant{"", true, 16}, Variant{"", false, 32}, Variant{"3.0", false, 32}}) {
        SCOPED_TRACE(v.version + (v.closed ? " closed" : " open"));
        // Each variant is a host of its own; its working key is made at its first request.
        const std::string prefix = "/api" + std::to_string(v.keyLength) + v.version;
        settings.tables.hostsMap = {{prefix, {server.url() + "/base", "", ""}}};
        settings.tables.hostsAlg = {{prefix, "sm4"}};
        settings.tables.hostsKey = {{prefix, sm4Server.peer.publicHex()}};
        settings.gmhmacVersion = sm4Server.version = v.version;
        settings.isHmacClosed = sm4Server.closed = v.closed;
        sm4Server.mode = "good";

        HttpResponse posted = send("POST", prefix + "/pay", "amount=1");
        EXPECT_EQ(last().header("X-Norbit-ENCRYPTED"), "1");
        EXPECT_EQ(sm4Server.key.size(), v.keyLength);
        // Base64 turns 3 bytes into 4 characters, so 152 characters hold 112 to 114 bytes and 172
        // hold 127 to 129. The 20 extra characters fit the 16 extra key bytes.
        EXPECT_EQ(sm4Server.wrapped.size(), v.keyLength == 16 ? 152u : 172u);
        EXPECT_EQ(sm4Server.plain, "amount=1");
        EXPECT_TRUE(sm4Server.integrityOk);
        EXPECT_EQ(posted.status, 200);
        EXPECT_EQ(posted.body, "reply:amount=1");
        EXPECT_EQ(points.back()["reqBody"], "amount=1");
        EXPECT_EQ(points.back()["respBody"], "reply:amount=1");

        // A GET goes out empty but marked, and its answer is decrypted.
        HttpResponse got = send("GET", prefix + "/list");
        EXPECT_EQ(last().body, "");
        EXPECT_EQ(last().header("X-Norbit-ENCRYPTED"), "1");
        EXPECT_EQ(got.body, "reply:amount=1");

        // A wrong integrity value and a missing one are refused alike. The page gets 406 with an
        // 18-character text in place of the decrypted answer, and the tracking point has no code.
        for (const char* refused : {"badmac", "nobar"}) {
            sm4Server.mode = refused;
            HttpResponse res = send("GET", prefix + "/list");
            EXPECT_EQ(res.status, 406) << refused;
            EXPECT_EQ(res.body, "sm3 compare failed") << refused;
            EXPECT_EQ(res.header("Content-Length"), "18") << refused;
            EXPECT_EQ(points.back().count("code"), 0u) << refused;
        }
        // An answer that is not cipher text at all is passed on as it came.
        sm4Server.mode = "plain";
        EXPECT_EQ(send("GET", prefix + "/list").body, "a plain answer that is no cipher text");
    }
}

TEST_F(MappedHostsTest, AESBodiesRoundTripWithAServerHoldingTheRSAKey) {
    RSAPeer peer;
    std::string key;
    std::string md5Sent;
    std::string plain;
    std::string wrapped;
    reply = [&](const httplib::Request& req, httplib::Response& res) {
        size_t a = req.body.find('|');
        size_t b = req.body.find('|', a + 1);
        wrapped = req.body.substr(0, a);
        key = peer.unwrap(unb64(wrapped));
        plain = aes(key, unb64(req.body.substr(a + 1, b - a - 1)), false);
        // The last field is the MD5 digest of the plain body in base64, not of the sealed one, as
        // the comparison further down shows.
        md5Sent = req.body.substr(b + 1);
        res.body = req.path.find("up") != std::string::npos ? "plain reply" : b64(aes(key, "secret reply", true));
    };
    mapHost("/aes", server.url() + "/aes");
    mapHost("/up", server.url() + "/up");
    // The number in the name sets the key length: aes128 gives 16 bytes and aes256 gives 32. The
    // "-up" ending limits encryption to the request.
    settings.tables.hostsAlg = {{"/aes", "aes128"}, {"/up", "aes256-up"}};
    // The two hosts get their public key in different forms, one as PEM and one as bare base64
    // DER, so both ways of reading a key are covered.
    settings.tables.hostsKey = {{"/aes", peer.publicPem()}, {"/up", peer.publicDerBase64()}};

    EXPECT_EQ(send("POST", "/aes/x", "{\"q\":1}").body, "secret reply");
    // A 2048-bit RSA block is 256 bytes, and base64 makes that 86 groups of 4 characters, 344 in
    // all.
    EXPECT_EQ(wrapped.size(), 344u);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(plain, "{\"q\":1}");
    EXPECT_EQ(md5Sent, b64(digest("MD5", "{\"q\":1}")));

    // Upstream only: the request is encrypted, the answer never decrypted.
    EXPECT_EQ(send("POST", "/up/x", "{\"q\":2}").body, "plain reply");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(plain, "{\"q\":2}");
}

TEST_F(MappedHostsTest, SendingFailuresHaveTheirOwnStatuses) {
    zevtest::TestPki pki;
    zevtest::TlsLoopbackServer tls(pki);
    tls.start();
    zevtest::SilentPort silent;
    int closed = GetFreePort();
    auto host = std::make_shared<zevtest::RecordingHost>();
    // The host application's transport reports status 0 and an error text. Only "/host" uses it,
    // through its "custom" TLS type.
    host->setSendAnswer([](const Bytes&) { return SSLResult({}, 0, "no network"); });
    Runtime::Get().setCommunication(host);
    mapHost("/refused", "http://127.0.0.1:" + std::to_string(closed), "RSA");
    mapHost("/slow", silent.url(), "RSA");
    mapHost("/tls", tls.url(), "RSA");
    mapHost("/host", server.url(), "custom");
    struct Case {
        std::string path;
        int status;
        std::string text; // part of the error text
        // Short only where the time-out is the case: a TLS handshake with the trust store's first
        // load can take longer than that on a loaded machine.
        std::chrono::milliseconds timeout;
    };
    // Each kind of failure has its own status: 523 when no connection is made, 504 when no answer
    // comes in time, 524 when the certificate is not accepted. A failure in the host's transport
    // counts as 523.
    const Case cases[] = {
        {"/refused/a.json", 523, "127.0.0.1:" + std::to_string(closed), 10s},
        {"/slow/a.json", 504, "Timeout", 200ms},
        {"/tls/a.json", 524, "x509", 10s},
        // The host's transport failed: never a status 0 on the page.
        {"/host/a.json", 523, "no network", 10s},
    };
    for (const Case& c : cases) {
        // The time-out belongs to the shared client, so it is set again for each case; otherwise
        // the 200ms of the slow case would carry over to the TLS case.
        Clients::Get().RSAClientHostMap.setTimeout(c.timeout);
        HttpResponse res = send("GET", c.path);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.body.rfind("ERRORS: ", 0), 0u) << c.path << " " << res.body;
        EXPECT_NE(res.body.find(c.text), std::string::npos) << c.path << " " << res.body;
        EXPECT_EQ(res.header("Content-Type"), "application/json") << c.path;
        // Sending failures leave a point with the status the page saw, unlike a mapping without a
        // URL, which leaves no code.
        EXPECT_EQ(points.back()["code"], std::to_string(c.status)) << c.path;
    }
    // The handshake failed, so no HTTP request may have reached the TLS server.
    EXPECT_EQ(tls.requestCount(), 0u);
    // A page gets the web error page with the error text in place of its first "errorMessage".
    const std::string defaultPage = errorHtmlPage();
    setErrorPages("<html><p>errorMessage</p><p>errorMessage</p></html>", "");
    HttpResponse page = send("GET", "/refused/app/index.html");
    setErrorPages(defaultPage, "");
    EXPECT_EQ(page.status, 523);
    EXPECT_EQ(page.body.rfind("<html><p>ERRORS: ", 0), 0u) << page.body;
    EXPECT_NE(page.body.find("</p><p>errorMessage</p></html>"), std::string::npos) << page.body;

    // No request can be made from a mapping without a base URL.
    mapHost("/nourl", "");
    HttpResponse bad = send("GET", "/nourl/x");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.body, "");
    EXPECT_EQ(points.back().count("code"), 0u);

    // A host that expects encrypted bodies but whose key cannot be made is not sent to at all.
    mapHost("/sealed", server.url());
    settings.tables.hostsAlg["/sealed"] = "sm4";
    // Text that is no public key, so no working key can be wrapped for this host. The result is a
    // 523 naming the mapping, and the unchanged request count shows that "secret" was not sent in
    // the clear.
    settings.tables.hostsKey["/sealed"] = "not a key";
    size_t before = server.requestCount();
    HttpResponse sealed = send("POST", "/sealed/x", "secret");
    EXPECT_EQ(sealed.status, 523);
    EXPECT_NE(sealed.body.find("PROXY: No key generated for host /sealed"), std::string::npos);
    EXPECT_EQ(server.requestCount(), before);
    tls.stop();
}

TEST_F(MappedHostsTest, HostEncryptionRawMode) {
    installCustom(1);
    reply = [](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/base/marked") {
            // The answer's header decides about decryption: with this value the host's Decryption
            // runs, without it the body is passed on as it came.
            res.set_header("X-Norbit-CUSENCRYPTED", "2");
        }
        res.body = "answer";
    };
    // Without a wrapped key: "|", the encrypted body and "|".
    EXPECT_EQ(send("POST", "/api/marked", "pay").body, "D(answer)");
    EXPECT_EQ(last().body, "|E(pay)|");
    EXPECT_EQ(last().headers.count("X-Norbit-ENCRYPTED"), 0u);
    EXPECT_EQ(points.back()["reqBody"], "pay");
    EXPECT_EQ(send("POST", "/api/unmarked", "pay").body, "answer");

    // With a wrapped key it leads the body; "norbit" hosts keep the built-in encryption.
    SM2Peer peer;
    settings.tables.hostsAlg["/api"] = "sm4";
    settings.tables.hostsKey["/api"] = peer.publicHex();
    settings.isHmacClosed = true;
    // Makes the working key ahead of the request with the same cipher settings the proxy will use.
    // The request then leads with this very text, which shows that the key is kept for the host
    // and not made anew.
    std::string wrapped = genKey(*proxy, "/api", HostCipher{"sm4", peer.publicHex(), "", true});
    send("POST", "/api/unmarked", "pay");
    EXPECT_EQ(last().body, wrapped + "|E(pay)|");
    // The body type "norbit" takes this host out of the custom encryption even though it is still
    // installed, so the body no longer contains "E(pay)".
    mapHost("/api", server.url() + "/base", "", "norbit");
    send("POST", "/api/unmarked", "pay");
    EXPECT_EQ(last().header("X-Norbit-ENCRYPTED"), "1");
    EXPECT_EQ(last().body.find("E(pay)"), std::string::npos);
}

TEST_F(MappedHostsTest, HostEncryptionEnvelopeMode) {
    installCustom(3);
    // In this mode the encryption returns a JSON envelope that decides the outgoing request. An
    // empty list removes a header, a list of two sends it twice, a number is sent as text, and
    // Body is base64, decoded before sending.
    custom->encryptResult =
        R"({"Header":{"X-Sig":"s1","X-Page":[],"X-Multi":["1","2"],"X-Num":5},"Body":")" + b64("cipher") + "\"}";
    custom->decryptResult = "plain answer";
    reply = [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Server", "srv");
        res.body = "sealed answer";
    };
    HttpResponse res = send("POST", "/api/pay", "amount=2", {{"X-Page", "p"}, {"accept", "*/*"}});
    EXPECT_EQ(res.body, "plain answer");

    ASSERT_EQ(custom->encrypted.size(), 1u);
    JsonDocument in = JsonDocument::parse(custom->encrypted[0]);
    // The encryption is given the target's URL, not the proxy's, and the body as plain text.
    // Header values are lists, so "0" picks the first one.
    EXPECT_EQ(in.getString({"Url"}), server.url() + "/base/pay");
    EXPECT_EQ(in.getString({"Body"}), "amount=2");
    EXPECT_EQ(in.getString({"Header", "X-Page", "0"}), "p");
    std::vector<std::string> names;
    for (const auto& [name, value] : in.find({"Header"}).members()) {
        names.push_back(name);
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The page sent "accept" in lower case, and the envelope has it as "Accept", once. Code that
    // reads the envelope can rely on that spelling and on the sorted order.
    EXPECT_EQ(in.find({"Header", "Accept"}).size(), 1u);

    zevtest::RecordedRequest seen = last();
    EXPECT_EQ(seen.body, "cipher");
    EXPECT_EQ(seen.header("X-Sig"), "s1");
    EXPECT_EQ(seen.header("X-Num"), "5");
    // The page sent X-Page with the value "p", so its absence shows that the empty list in the
    // envelope really removed it.
    EXPECT_EQ(seen.headers.count("X-Page"), 0u);
    EXPECT_EQ(seen.headers.count("X-Multi"), 2u);
    EXPECT_EQ(seen.headers.count("X-Norbit-ENCRYPTED"), 0u);

    ASSERT_EQ(custom->decrypted.size(), 1u);
    JsonDocument out = JsonDocument::parse(custom->decrypted[0]);
    // Unlike the request's plain text body, the answer's body is handed to the decryption in
    // base64.
    EXPECT_EQ(out.getString({"Body"}), b64("sealed answer"));
    EXPECT_EQ(out.getString({"Header", "X-Server", "0"}), "srv");
    EXPECT_EQ(points.back()["reqBody"], "amount=2");
    EXPECT_EQ(points.back()["respBody"], "plain answer");

    // The host's encryption is logged by lengths: no body, plain or sealed, reaches the log.
    std::string all = logs().all();
    EXPECT_NE(all.find("ENCRYPT BODY:"), std::string::npos);
    for (const std::string& body : {std::string("amount=2"), std::string("plain answer"), std::string("sealed answer"),
                                    b64("cipher"), b64("sealed answer")}) {
        EXPECT_EQ(all.find(body), std::string::npos) << body;
    }
}

TEST_F(MappedHostsTest, DumpsMaskCredentialsAndShowBodiesByLength) {
    // Switched on so that the request and answer dumps are written. Without them the searches for
    // secrets below would prove nothing.
    Runtime::Get().setOpenLog(true);
    SM4Server sm4Server;
    sm4Server.closed = true;
    reply = [&](const httplib::Request& req, httplib::Response& res) {
        sm4Server.serve(req, res);
        res.set_header("Set-Cookie", "sid=cookie-secret");
    };
    settings.tables.hostsAlg["/api"] = "sm4";
    settings.tables.hostsKey["/api"] = sm4Server.peer.publicHex();
    settings.isHmacClosed = true;
    settings.sessionToken = "session-secret";
    std::string token = Runtime::Get().localTokens()->Current();
    send("POST", "/api/pay", "body-secret", {{"User-Agent", "App X-AuthToken-Local/" + token}});
    // Asserted first, because the log check means little unless the body really went through
    // encryption and was opened at the other end.
    ASSERT_EQ(sm4Server.plain, "body-secret");
    // The second request carries the cookie set by the first answer, so the cookie also passes
    // through the request dump and not only through Set-Cookie.
    send("POST", "/api/pay", "body-secret");
    EXPECT_EQ(last().header("Cookie"), "sid=cookie-secret");

    std::string all = logs().all();
    EXPECT_NE(all.find("---- Host Map HTTP Request Dump START ----"), std::string::npos);
    EXPECT_NE(all.find("Authorization: ******"), std::string::npos);
    EXPECT_NE(all.find("Set-Cookie: ******"), std::string::npos);
    EXPECT_NE(all.find("PROXY: Response body length: "), std::string::npos);
    // The working key is raw bytes, so it is searched for in the two text forms a log could hold,
    // base64 and hex. The expected dump lines are checked before this, so an empty log cannot
    // pass.
    for (const std::string& secret :
         {std::string("session-secret"), token, std::string("body-secret"), std::string("reply:body-secret"),
          std::string("cookie-secret"), b64(sm4Server.key), hex(sm4Server.key)}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

} // namespace
} // namespace worker
