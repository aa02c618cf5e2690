/*
 * Checks the helpers that other tests build on: the temporary folder, the scripted loopback
 * server, its TLS variant and the generated certificates. The server tests talk to it through real
 * httplib clients, then compare both what the client received and what the server recorded. In the
 * TLS tests the server and the trusting client share one TestPki, and a second, unrelated one
 * plays the wrong authority.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

namespace zevtest {
namespace {

TEST(TempDirTest, FolderAndItsFilesAreRemovedAtTheEnd) {
    // The path is copied out of the inner scope, since the folder can only be checked for removal
    // after the TempDir is gone.
    std::filesystem::path kept;
    {
        TempDir dir("support");
        kept = dir.path();
        dir.write("a/b/c.txt", "hello");
        EXPECT_EQ(dir.read("a/b/c.txt"), "hello");
        EXPECT_EQ(dir.str().back(), '/');
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(LoopbackServerTest, AnswersFromItsScriptAndRecordsRequests) {
    LoopbackServer server;
    // Scripted before start(), which works because scripts are looked up per request. The path
    // leaves out the query, so the request with x and y below still matches.
    server.answer("GET", "/hello", {200, "hi there", "text/plain", {{"ETag", "\"v1\""}}});
    server.start();
    ASSERT_GT(server.port(), 0);

    httplib::Client client("127.0.0.1", server.port());
    auto hello = client.Get("/hello?x=1&y=two", {{"X-Test", "yes"}});
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->body, "hi there");
    EXPECT_EQ(hello->get_header_value("ETag"), "\"v1\"");

    auto missing = client.Post("/nowhere", "payload", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/hello");
    EXPECT_EQ(seen[0].header("x-test"), "yes"); // header names are case-insensitive
    EXPECT_EQ(seen[0].params.find("y")->second, "two");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "payload");
}

TEST(LoopbackServerTest, HandlersMayBeReplacedWhileServing) {
    LoopbackServer server;
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    server.answer("*", "/v", {200, "one"});
    EXPECT_EQ(client.Get("/v")->body, "one");
    // This adds a GET script beside the "*" one, and the exact method is looked up first. The
    // handler leaves the status alone, and the second request is answered by the new script at
    // once.
    server.handle("GET", "/v",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("two", "text/plain"); });
    EXPECT_EQ(client.Get("/v")->body, "two");
}

TEST(LoopbackServerTest, StopsCleanlyAndRefusesAfterwards) {
    LoopbackServer server;
    server.start();
    int port = server.port();
    // The port was saved while serving. The second stop() finds no thread to join and returns; the
    // one-second limit keeps the last request from holding up the test.
    server.stop();
    server.stop();
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    EXPECT_FALSE(client.Get("/"));
}

class TlsLoopbackServerTest : public ::testing::Test {
protected:
    TestPki pki_;
};

TEST_F(TlsLoopbackServerTest, HandshakeVerifiesAgainstTheGeneratedCa) {
    TlsLoopbackServer server(pki_);
    server.answer("GET", "/secure", {200, "sealed"});
    server.start();
    EXPECT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u);

    httplib::SSLClient client("127.0.0.1", server.port());
    // The client takes ownership of the store, so each client is given a new one.
    client.set_ca_cert_store(pki_.newCaStore());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/secure");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "sealed");
    // The server did not ask for a client certificate, so there is no subject to record.
    EXPECT_EQ(server.requests().at(0).clientCertSubject, "");
}

TEST_F(TlsLoopbackServerTest, HandshakeFailsAgainstAnotherCa) {
    TlsLoopbackServer server(pki_);
    server.start();
    TestPki other;
    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_store(other.newCaStore());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/");
    EXPECT_FALSE(res);
    // The client breaks off the handshake, so no HTTP request reaches the server's route.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TlsLoopbackServerTest, ClientCertificateIsRequiredAndSeen) {
    TlsLoopbackServer server(pki_, /*requireClientCert=*/true);
    server.answer("GET", "/mtls", {200, "ok"});
    server.start();

    // This client has no certificate to show, so its request must fail although it trusts the
    // right authority.
    httplib::SSLClient anonymous("127.0.0.1", server.port());
    anonymous.set_ca_cert_store(pki_.newCaStore());
    EXPECT_FALSE(anonymous.Get("/mtls"));

    httplib::SSLClient client("127.0.0.1", server.port(), pki_.client().cert.get(), pki_.client().key.get());
    client.set_ca_cert_store(pki_.newCaStore());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/mtls");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "ok");
    // Only the second client's request is counted, because the first one failed before it was
    // routed.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_NE(server.requests()[0].clientCertSubject.find("CN=zev-test-client"), std::string::npos);
}

TEST(TestCertificatesTest, ServerCertificateChainsToTheCa) {
    TestPki pki;
    X509_STORE* store = pki.newCaStore();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No intermediate certificates are passed: the CA in the store signs the server certificate
    // directly.
    X509_STORE_CTX_init(ctx, store, pki.server().cert.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx), 1);
    // The context uses the store without owning it, so it is freed first and the store after it.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    EXPECT_NE(pki.server().certPem().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(pki.client().keyPem().find("PRIVATE KEY"), std::string::npos);
}

} // namespace
} // namespace zevtest
