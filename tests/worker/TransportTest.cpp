#include "worker/http/Clients.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "platform/foundation/SystemTrustStore.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/worker/LogCapture.h"
#include "worker/base/Codec.h"
#include "worker/env/Environ.h"
#include "worker/runtime/Runtime.h"
#include "worker/ssl/RsaSSL.h"

namespace worker {
namespace {

using zevtest::LogCapture;

// The Base64 body of a PEM block on one line, the form configuration members carry.
std::string pemBody(const std::string& pem) {
    std::string body;
    size_t start = pem.find('\n') + 1;
    size_t end = pem.find("-----END");
    for (size_t i = start; i < end; ++i) {
        if (pem[i] != '\n') {
            body.push_back(pem[i]);
        }
    }
    return body;
}

std::string pkcs1Body(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int len = i2d_PrivateKey(key, &der); // RSA keys encode in their PKCS#1 form
    std::string out = Base64StdEncode(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
    OPENSSL_free(der);
    return out;
}

Bytes json(const std::string& text) {
    return StrToByte(text);
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Get().loggers().SetAllOutputs(nullptr);
        Clients::ResetForTest();
    }
    void TearDown() override {
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    Result<HttpResponse> get(const HttpClient& client, const std::string& url) {
        HttpRequest req;
        req.url = url;
        return client.Do(req);
    }
    Result<HttpResponse> getVia(ssl::Transport& transport, const std::string& url) {
        HttpClient client(std::chrono::seconds(10), true);
        client.setTransport(transport.HTTPTransport());
        return get(client, url + "/hello");
    }

    // Servers outlive TearDown, which closes the clients' cached connections first; a server that
    // still has open keep-alive connections waits for them when it stops.
    template <typename S, typename... A> S& serve(A&&... args) {
        auto server = std::make_unique<S>(std::forward<A>(args)...);
        S& ref = *server;
        servers_.push_back(std::move(server));
        return ref;
    }

    zevtest::TestPki pki_;
    std::string caBody_ = pemBody(pki_.ca().certPem());
    std::vector<std::unique_ptr<zevtest::LoopbackServer>> servers_;
};

TEST_F(TransportTest, TrustAnchorsComeFromTheConfiguration) {
    LogCapture logs;
    auto& server = serve<zevtest::TlsLoopbackServer>(pki_);
    server.answer("GET", "/hello", {200, "hi"});
    server.start();

    auto plain = ssl::NewRsaSSL();
    Result<HttpResponse> untrusted = getVia(*plain, server.url());
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(classifyNetError(untrusted.err), NetFailure::UnknownAuthority) << untrusted.err.Message();
    EXPECT_NE(untrusted.err.Message().find("Get \"" + server.url() + "/hello\": x509: "), std::string::npos);

    auto configured = ssl::NewRsaSSL();
    // Every request on a new connection: a connection keeps the anchors it was made with.
    configured->DisableKeepAlive();
    bindCA(JsonDocument::parse(R"({"tls_server":{"ca":["broken\nline", ")" + caBody_ + R"("]}})"), "tls_server",
           *configured);
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Custom CA: Failed to parse CA certificate. tls_server for RSA"));
    Result<HttpResponse> trusted = getVia(*configured, server.url());
    ASSERT_TRUE(trusted.ok()) << trusted.err.Message();
    EXPECT_EQ(trusted.value.status, 200);
    EXPECT_EQ(trusted.value.body, "hi");

    // "bindca" empties the pool first: with no "ca" entries nothing is trusted any more.
    for (const char* flag : {"true", "\"true\""}) {
        SCOPED_TRACE(flag);
        bindCA(JsonDocument::parse(std::string(R"({"tls_server":{"bindca":)") + flag + R"(,"ca":[]}})"), "tls_server",
               *configured);
        Result<HttpResponse> none = getVia(*configured, server.url());
        EXPECT_EQ(classifyNetError(none.err), NetFailure::UnknownAuthority);
        configured->AppendCerts(pki_.ca().certPem());
        EXPECT_TRUE(getVia(*configured, server.url()).ok());
    }
    bindCA(JsonDocument::parse(R"({"tls_server":{"bindca":"yes","ca":[]}})"), "tls_server", *configured);
    EXPECT_TRUE(getVia(*configured, server.url()).ok()); // any other value keeps what is trusted
}

// The system's roots are read by the first TLS connection of the process, once for every transport:
// plain http never reads them, and a second transport (with or without anchors of its own) shares them.
TEST_F(TransportTest, SystemRootsAreReadOnceAndOnlyForTls) {
    // CTest runs each case in a process of its own, where nothing has read them yet.
    const size_t before = platform::SystemTrustStore::loadCount();
    EXPECT_LE(before, 1u);
    auto& plainServer = serve<zevtest::LoopbackServer>();
    plainServer.answer("GET", "/hello", {200, "plain"});
    plainServer.start();
    auto plain = ssl::NewRsaSSL();
    Result<HttpResponse> answered = getVia(*plain, plainServer.url());
    ASSERT_TRUE(answered.ok()) << answered.err.Message();
    EXPECT_EQ(answered.value.body, "plain");
    EXPECT_EQ(platform::SystemTrustStore::loadCount(), before);

    auto& tlsServer = serve<zevtest::TlsLoopbackServer>(pki_);
    tlsServer.answer("GET", "/hello", {200, "hi"});
    tlsServer.start();
    // The central configuration's transport trusts the test CA beside the system's roots; a repository's
    // keeps the system's roots alone, which do not know the test CA.
    auto central = ssl::NewRsaSSL();
    central->AppendCerts(pki_.ca().certPem());
    Result<HttpResponse> trusted = getVia(*central, tlsServer.url());
    ASSERT_TRUE(trusted.ok()) << trusted.err.Message();
    EXPECT_EQ(trusted.value.body, "hi");
    auto repository = ssl::NewRsaSSL();
    Result<HttpResponse> untrusted = getVia(*repository, tlsServer.url());
    EXPECT_EQ(classifyNetError(untrusted.err), NetFailure::UnknownAuthority) << untrusted.err.Message();
    // New settings on a transport make a new store, from the roots already read.
    repository->AppendCerts(pki_.ca().certPem());
    EXPECT_TRUE(getVia(*repository, tlsServer.url()).ok());
    EXPECT_EQ(platform::SystemTrustStore::loadCount(), 1u);
}

TEST_F(TransportTest, ClientCertificatesOfBothKeyFormsReachTheServer) {
    LogCapture logs;
    auto& server = serve<zevtest::TlsLoopbackServer>(pki_, true);
    server.answer("GET", "/hello", {200, "hi"});
    server.start();

    zevtest::CertOptions rsaOptions;
    rsaOptions.commonName = "rsa client";
    rsaOptions.clientAuth = true;
    rsaOptions.keyType = zevtest::KeyType::Rsa2048;
    zevtest::KeyAndCert rsaClient = zevtest::makeCertificate(rsaOptions, &pki_.ca());

    struct Case {
        std::string key;
        std::string certs;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"tls_client", "", false},
        // PKCS#1 under "tls_client"; an entry without a key is skipped and the next one still loads.
        {"tls_client",
         R"({"cert":")" + pemBody(rsaClient.certPem()) + R"("},{"cert":")" + pemBody(rsaClient.certPem()) +
             R"(","key":")" + pkcs1Body(rsaClient.key.get()) + R"("})",
         true},
        // PKCS#8 under "GM_tls_client" (JSON escapes decoded: line breaks inside are fine).
        {"GM_tls_client",
         R"({"cert":")" + pemBody(pki_.client().certPem()) + R"(","key":")" +
             pemBody(pki_.client().keyPem()).insert(10, "\\n") + R"("})",
         true},
        // A PKCS#8 key where a PKCS#1 one is expected does not load.
        {"tls_client",
         R"({"cert":")" + pemBody(pki_.client().certPem()) + R"(","key":")" + pemBody(pki_.client().keyPem()) + R"("})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.certs.substr(0, 20));
        auto t = ssl::NewRsaSSL();
        t->AppendCerts(pki_.ca().certPem());
        bindCerts(JsonDocument::parse(R"({")" + c.key + R"(":{"certs":[)" + c.certs + "]}}"), c.key, *t);
        server.clearRequests();
        Result<HttpResponse> r = getVia(*t, server.url());
        EXPECT_EQ(r.ok(), c.reaches) << r.err.Message();
        if (c.reaches) {
            ASSERT_EQ(server.requests().size(), 1u);
            EXPECT_FALSE(server.requests()[0].clientCertSubject.empty());
        }
    }
    EXPECT_TRUE(
        logs.has(LogLevel::Trace, "Mutual Auth/2-Way SSL: Failed to parse client private key: Key path not found"));
    EXPECT_TRUE(logs.hasPart(LogLevel::Trace, "Mutual Auth/2-Way SSL: Failed to parse load X509 key pair: "));
}

TEST_F(TransportTest, HostMapClientsHandRedirectsBack) {
    auto& server = serve<zevtest::LoopbackServer>();
    server.answer("GET", "/from", {302, "moved", "text/plain", {{"Location", "/to"}}});
    server.answer("GET", "/to", {200, "landed"});
    server.start();
    Clients& c = Clients::Get();
    Result<HttpResponse> kept = get(c.RSAClientHostMap, server.url() + "/from");
    ASSERT_TRUE(kept.ok()) << kept.err.Message();
    EXPECT_EQ(kept.value.status, 302);
    EXPECT_EQ(kept.value.header("location"), "/to");
    Result<HttpResponse> followed = get(c.RSAClient, server.url() + "/from");
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.value.status, 200);
    EXPECT_EQ(followed.value.body, "landed");
    EXPECT_EQ(followed.value.url, server.url() + "/to");
}

TEST_F(TransportTest, FollowedRedirectsKeepCookiesAndMethodsByTheirStatus) {
    auto& server = serve<zevtest::LoopbackServer>();
    server.handle("*", "/login", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/home");
        res.set_header("Set-Cookie", "sid=hop; Path=/");
    });
    server.handle("*", "/keep", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "/home");
    });
    server.handle("*", "/home", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body + " " + req.get_header_value("Cookie"), "text/plain");
    });
    server.handle("GET", "/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/loop");
    });
    server.start();
    HttpClient& client = *Clients::Get().netHttpClient; // follows redirects, keeps cookies
    HttpRequest post;
    post.method = "POST";
    post.url = server.url() + "/login";
    post.body = "form";
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    Result<HttpResponse> landed = client.Do(post);
    ASSERT_TRUE(landed.ok()) << landed.err.Message();
    // 302 turns the POST into a GET without body; the cookie of the redirect answer is sent on.
    EXPECT_EQ(landed.value.body, "GET  sid=hop");
    EXPECT_EQ(landed.value.url, server.url() + "/home");
    post.url = server.url() + "/keep";
    EXPECT_EQ(client.Do(post).value.body, "POST form sid=hop"); // 307 keeps method and body
    Result<HttpResponse> loop = get(client, server.url() + "/loop");
    EXPECT_EQ(loop.err.Message(), "Get \"" + server.url() + "/loop\": stopped after 10 redirects");
    EXPECT_EQ(server.requestCount(), 2u + 2u + 11u);
}

TEST_F(TransportTest, RegistryLoadsBindTheKindsToTheirClients) {
    auto& server = serve<zevtest::TlsLoopbackServer>(pki_);
    server.answer("GET", "/hello", {200, "hi"});
    server.start();
    const std::string url = server.url() + "/hello";
    Clients& c = Clients::Get();
    ClientTransports seam;

    // "tls_server" is kind RSA: the RSA clients and the retrying client's transport trust it.
    Bytes rsa = json(R"({"tls_server":{"ca":[")" + caBody_ + R"("]}})");
    seam.newResourceTransport();
    seam.newTransactionTransport("RSA", rsa);
    seam.newTransactionTransport("GM", rsa);
    seam.setClientTransport();
    EXPECT_TRUE(get(c.RSAClient, url).ok());
    EXPECT_TRUE(get(c.RSAClientHostMap, url).ok());
    EXPECT_TRUE(get(*c.netHttpClient, url).ok());
    EXPECT_FALSE(get(c.GMClient, url).ok());

    // "GM_tls_server" reaches the GM clients only.
    Bytes gm = json(R"({"GM_tls_server":{"ca":[")" + caBody_ + R"("]}})");
    seam.newResourceTransport();
    seam.newTransactionTransport("RSA", gm);
    seam.newTransactionTransport("GM", gm);
    seam.setClientTransport();
    EXPECT_TRUE(get(c.GMClient, url).ok());
    EXPECT_TRUE(get(c.GMClientHostMap, url).ok());
    EXPECT_FALSE(get(c.RSAClient, url).ok());
    EXPECT_FALSE(get(*c.netHttpClient, url).ok());

    // A central refresh adds to what the registry set.
    c.refreshCertsAndCA(rsa, "RSA");
    EXPECT_TRUE(get(*c.netHttpClient, url).ok());

    // The central fetch takes the members of the registry's "resource" kind.
    seam.initNetClient1(gm, "GM_tls_server", "GM_tls_client");
    EXPECT_TRUE(get(c.netClient1, url).ok());
    seam.initNetClient1(gm, "tls_server", "tls_client");
    EXPECT_FALSE(get(c.netClient1, url).ok());
}

TEST_F(TransportTest, ProxyIsOnlyTheHostSetting) {
    LogCapture logs;
    auto& proxy = serve<zevtest::LoopbackServer>();
    proxy.fallback([](const httplib::Request&, httplib::Response& res) { res.set_content("via proxy", "text/plain"); });
    proxy.start();
    // Port 1 on loopback is closed: an answer can only come from the proxy.
    const std::string target = "http://127.0.0.1:1/x";
    setenv("http_proxy", proxy.url().c_str(), 1);
    setenv("HTTP_PROXY", proxy.url().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1); // a bypass list from the environment is not consulted either
    Clients& c = Clients::Get();
    c.newResourceTransport();
    c.setClientTransport();
    EXPECT_FALSE(get(*c.netHttpClient, target).ok()); // the process environment is never consulted
    EXPECT_EQ(proxy.requestCount(), 0u);

    auto env = NewEnviron(nullptr);
    env->SetEnv("httpProxy", "not a url");
    c.setHttpProxy(*env);
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Failed to resolve httpProxy: not a url missing scheme"));
    EXPECT_FALSE(get(*c.netHttpClient, target).ok());

    env->SetEnv("httpProxy", proxy.url());
    c.setHttpProxy(*env);
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Successfully obtain httpProxy: " + proxy.url() + " and set it at client"));
    Result<HttpResponse> r = get(*c.netHttpClient, target);
    ASSERT_TRUE(r.ok()) << r.err.Message();
    EXPECT_EQ(r.value.body, "via proxy");
    // Transports built later (the central fetch) get the proxy too.
    c.initNetClient1({}, "tls_server", "tls_client");
    EXPECT_TRUE(get(c.netClient1, target).ok());
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("no_proxy");
}

TEST_F(TransportTest, TimeOutsAreTheirOwnFailure) {
    auto& server = serve<zevtest::LoopbackServer>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.handle("GET", "/slow", [released](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.set_content("late", "text/plain");
    });
    server.start();
    HttpClient client(std::chrono::seconds(60), true);
    HttpRequest req;
    req.url = server.url() + "/slow";
    req.timeout = std::chrono::milliseconds(300);
    Result<HttpResponse> r = client.Do(req);
    release.set_value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(classifyNetError(r.err), NetFailure::Timeout) << r.err.Message();

    // A refused connection is another kind of failure.
    req.url = "http://127.0.0.1:1/";
    Result<HttpResponse> refused = client.Do(req);
    EXPECT_EQ(classifyNetError(refused.err), NetFailure::Other);
}

} // namespace
} // namespace worker

namespace worker {
namespace {

TEST(TransportHostLimitTest, RequestsBeyondTheHostLimitWaitForAFreeConnection) {
    ssl::HttpTransport transport;
    transport.setConnectionsPerHost(2);
    std::optional<ssl::HttpTransport::HostSlot> first(transport.acquireHost("http://127.0.0.1:8080/a"));
    ssl::HttpTransport::HostSlot second = transport.acquireHost("http://127.0.0.1:8080/b");
    // Another port is another host and does not wait.
    { ssl::HttpTransport::HostSlot other = transport.acquireHost("http://127.0.0.1:8081/a"); }
    auto third = std::async(std::launch::async, [&] { return transport.acquireHost("http://127.0.0.1:8080/c"); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    first.reset();
    third.get(); // handed the freed slot
}

TEST(TransportHostLimitTest, ExchangesOverTheLimitAllComplete) {
    constexpr int kRequests = 6;
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int arrived = 0;
    int most = 0;
    zevtest::LoopbackServer server;
    // Each exchange stays open until a second one is open too (or none is left to come), so exchanges
    // overlap as much as the limit lets them; a correct limit never deadlocks this, since a lone open
    // exchange leaves a free slot for the next waiting request.
    server.handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        ++arrived;
        most = std::max(most, ++inFlight);
        changed.notify_all();
        changed.wait(lock, [&] { return inFlight >= 2 || arrived == kRequests; });
        --inFlight;
        res.set_content("ok", "text/plain");
    });
    server.start();
    auto transport = std::make_shared<ssl::HttpTransport>();
    transport->setConnectionsPerHost(2);
    HttpClient client(std::chrono::seconds(10), false);
    client.setTransport(transport);
    std::vector<std::future<Result<HttpResponse>>> sent;
    for (int i = 0; i < kRequests; ++i) {
        sent.push_back(std::async(std::launch::async, [&] {
            HttpRequest req;
            req.url = server.url() + "/slow";
            return client.Do(req);
        }));
    }
    for (auto& one : sent) {
        Result<HttpResponse> r = one.get();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value.body, "ok");
    }
    EXPECT_EQ(most, 2) << "at most two open at once, and the two did overlap";
}

} // namespace
} // namespace worker
