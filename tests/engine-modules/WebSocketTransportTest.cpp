// The engine's own web-socket transport against a loopback Beast server (127.0.0.1), ws and wss on the
// test PKI: opening with a sub-protocol, text and binary echoes, the closings (the server's, ours, a
// dropped connection), clearing, the message-size limit, certificate checks and the handshake time-out.
// The transport works in real time on its own thread; the tests pump the main loop until its reports
// arrive, with a real-time guard for a stalled run.
#include "engine/modules/websocket/VLWebSocketDefaultImpl.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebSocketLoopbackServer.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-modules/WebSocketFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace {

using emtest::RecordingWebSocketDelegate;
using platform::Value;

class WebSocketTransportTest : public emtest::EngineModulesTest {
protected:
    void TearDown() override {
        transport_.reset();
        platform::ServerTrust::setDefaultAnchorCertificates(std::nullopt);
        EngineModulesTest::TearDown();
    }

    std::shared_ptr<RecordingWebSocketDelegate> open(const std::string& url, const std::string& identifier,
                                                     const std::string& protocol = "") {
        auto delegate = std::make_shared<RecordingWebSocketDelegate>();
        transport_->open(url, protocol, identifier, delegate);
        return delegate;
    }
    bool waitFor(const std::function<bool()>& condition) { return time_.pumpUntil(condition, 20); }
    bool waitForEvent(const std::shared_ptr<RecordingWebSocketDelegate>& delegate, const std::string& event) {
        return waitFor([&] { return delegate->has(event); });
    }

    std::unique_ptr<VLWebSocketDefaultImpl> transport_ = std::make_unique<VLWebSocketDefaultImpl>();
};

TEST_F(WebSocketTransportTest, OpensOfferingTheSubProtocolAndEchoesTextAndBinaryInOrder) {
    zevtest::WebSocketLoopbackServer server;
    server.setChosenProtocol("chat");
    // http URLs are taken as ws.
    auto delegate = open("http://127.0.0.1:" + std::to_string(server.port()) + "/room?x=1", "a", "chat");
    // Sent before the connection opens: they wait for it.
    transport_->send("a", Value("one"));
    ASSERT_TRUE(waitForEvent(delegate, "open"));
    transport_->send("a", Value::data(std::string_view("\x00\xff\x10", 3)));
    transport_->send("a", Value("three"));
    ASSERT_TRUE(waitForEvent(delegate, "message text:three"));
    std::vector<std::string> expected = {"open", "message text:one", "message bytes:3", "message text:three"};
    EXPECT_EQ(delegate->events(), expected);

    ASSERT_EQ(server.requestHeaders().size(), 1u);
    auto headers = server.requestHeaders()[0];
    EXPECT_EQ(headers["sec-websocket-protocol"], "chat");
    EXPECT_EQ(headers["host"], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.chosenProtocols(), std::vector<std::string>{"chat"});
}

TEST_F(WebSocketTransportTest, ClosingsReportTheirCodeReasonAndCleanness) {
    struct Case {
        const char* name;
        std::function<void(VLWebSocketDefaultImpl&)> act;
        std::string event;
        int serverReceived; // the code the server got in the client's close frame; -1 when none came
    };
    const std::vector<Case> cases = {
        {"server closes", [](auto& t) { t.send("c", Value("@close 4001 bye")); }, "close 4001 bye clean", 4001},
        {"server closes without reason", [](auto& t) { t.send("c", Value("@close 1000")); }, "close 1000  clean", 1000},
        {"dropped", [](auto& t) { t.send("c", Value("@drop")); }, "close 1006  unclean", -1},
        // Our closings report the peer's answering frame (this server answers the code alone, and 1000 to a
        // frame without one), while the server saw what we sent.
        {"we close with a code", [](auto& t) { t.close("c", 4002, "done"); }, "close 4002  clean", 4002},
        {"we close without a code", [](auto& t) { t.close("c"); }, "close 1000  clean", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zevtest::WebSocketLoopbackServer server;
        auto delegate = open(server.url(), "c");
        ASSERT_TRUE(waitForEvent(delegate, "open"));
        c.act(*transport_);
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open", c.event}));
        if (c.serverReceived >= 0) {
            ASSERT_TRUE(server.waitForCloseCodes(1));
            EXPECT_EQ(server.closeCodesReceived(), std::vector<int>{c.serverReceived});
        }
        // The identifier is free again.
        transport_->send("c", Value("after"));
        settle();
        EXPECT_EQ(delegate->events().size(), 2u);
    }
}

TEST_F(WebSocketTransportTest, AClosingHandshakeWithoutAnswerEndsUncleanAfterTheTimeOut) {
    zevtest::WebSocketLoopbackServer server;
    transport_->setHandshakeTimeout(std::chrono::milliseconds(200));
    auto delegate = open(server.url(), "mute");
    ASSERT_TRUE(waitForEvent(delegate, "open"));
    transport_->send("mute", Value("@mute"));
    transport_->close("mute", 4000, "bye");
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open", "close 1006  unclean"}));
    EXPECT_TRUE(server.closeCodesReceived().empty());
}

// A close frame holds at most 123 bytes of reason: a longer one is cut where a character starts, so that
// the peer still gets UTF-8 (the server refuses a frame that is not).
TEST_F(WebSocketTransportTest, ALongCloseReasonIsCutAtACharacterBoundary) {
    const std::string euro = "\xe2\x82\xac";
    const std::string eAcute = "\xc3\xa9";
    struct Case {
        const char* name;
        std::string reason;
        std::string received;
    };
    const std::vector<Case> cases = {
        {"123 bytes kept", std::string(123, 'a'), std::string(123, 'a')},
        {"124 bytes cut to 123", std::string(124, 'b'), std::string(123, 'b')},
        {"three-byte character ending at 123 kept", std::string(120, 'c') + euro, std::string(120, 'c') + euro},
        {"three-byte character across the limit dropped", std::string(121, 'd') + euro, std::string(121, 'd')},
        {"two-byte character across the limit dropped", std::string(122, 'e') + eAcute + "tail", std::string(122, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zevtest::WebSocketLoopbackServer server;
        auto delegate = open(server.url(), "cut");
        ASSERT_TRUE(waitForEvent(delegate, "open"));
        transport_->close("cut", 4000, c.reason);
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open", "close 4000  clean"}));
        ASSERT_TRUE(server.waitForCloseCodes(1));
        EXPECT_EQ(server.closeReasonsReceived(), std::vector<std::string>{c.received});
    }
}

TEST_F(WebSocketTransportTest, ClearingEndsTheConnectionWithoutAnotherReport) {
    zevtest::WebSocketLoopbackServer server;
    auto cleared = open(server.url(), "gone");
    ASSERT_TRUE(waitForEvent(cleared, "open"));
    // The echo is held until the connection is cleared: it is then surely in flight, not already told.
    server.setEchoesHeld(true);
    transport_->send("gone", Value("echo me"));
    transport_->clear("gone");
    server.setEchoesHeld(false);

    // A second connection's round trip comes after anything the first could still have reported.
    auto other = open(server.url(), "other");
    ASSERT_TRUE(waitForEvent(other, "open"));
    transport_->send("other", Value("ping"));
    ASSERT_TRUE(waitForEvent(other, "message text:ping"));
    EXPECT_EQ(cleared->events(), std::vector<std::string>{"open"});
    EXPECT_EQ(server.connectionCount(), 2);

    // Opening an identifier again replaces its connection, also without reports from the old one.
    auto replaced = open(server.url(), "other");
    ASSERT_TRUE(waitForEvent(replaced, "open"));
    EXPECT_EQ(other->events(), (std::vector<std::string>{"open", "message text:ping"}));
}

// Reports come on the transport's thread; a delegate that clears its own connection while it is told of
// a message hears nothing more, though the second echo may already be on its way.
TEST_F(WebSocketTransportTest, ADelegateClearingItsConnectionInsideAReportHearsNothingMore) {
    struct ClearingDelegate : RecordingWebSocketDelegate {
        VLWebSocketDefaultImpl* transport = nullptr;
        void didReceiveMessage(const Value& message) override {
            RecordingWebSocketDelegate::didReceiveMessage(message);
            transport->clear("self");
        }
    };
    zevtest::WebSocketLoopbackServer server;
    auto delegate = std::make_shared<ClearingDelegate>();
    delegate->transport = transport_.get();
    transport_->open(server.url(), "", "self", delegate);
    ASSERT_TRUE(waitForEvent(delegate, "open"));
    transport_->send("self", Value("one"));
    transport_->send("self", Value("two"));
    ASSERT_TRUE(waitForEvent(delegate, "message text:one"));

    // A later connection's round trip comes after anything the first could still have reported.
    auto other = open(server.url(), "other");
    ASSERT_TRUE(waitForEvent(other, "open"));
    transport_->send("other", Value("ping"));
    ASSERT_TRUE(waitForEvent(other, "message text:ping"));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open", "message text:one"}));
}

TEST_F(WebSocketTransportTest, AMessageOverTheLimitEndsTheConnectionWithCode1009) {
    zevtest::WebSocketLoopbackServer server;
    auto delegate = open(server.url(), "big");
    ASSERT_TRUE(waitForEvent(delegate, "open"));
    transport_->send("big", Value("@big " + std::to_string(17 * 1024 * 1024)));
    ASSERT_TRUE(waitForEvent(delegate, "close 1009  unclean"));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open", "error 1009", "close 1009  unclean"}));
}

TEST_F(WebSocketTransportTest, SecureConnectionsOpenOnlyWithATrustedChain) {
    // Valid from before the virtual clock's date (which the trust judges by) to after today's.
    zevtest::PkiOptions options;
    options.notBeforeOffsetSeconds = -static_cast<long>(std::time(nullptr) - 1767225600) - 24 * 3600;
    zevtest::TestPki pki(options);
    zevtest::WebSocketLoopbackServer server(pki);

    // No anchors but the system's: the test CA is unknown, nothing is opened.
    auto refused = open(server.url(), "untrusted");
    ASSERT_TRUE(waitFor([&] { return refused->ended(); }));
    EXPECT_EQ(refused->events(), std::vector<std::string>{"error -1202"});
    EXPECT_TRUE(server.requestHeaders().empty());

    platform::ServerTrust::setDefaultAnchorCertificates(
        platform::ServerTrust::Certificates{platform::Certificate::fromPEM(pki.ca().certPem())});
    // https URLs are taken as wss.
    auto trusted = open("https://127.0.0.1:" + std::to_string(server.port()) + "/", "trusted");
    ASSERT_TRUE(waitFor([&] { return trusted->has("open") || trusted->ended(); }));
    ASSERT_TRUE(trusted->has("open")) << ::testing::PrintToString(trusted->errorDescriptions());
    transport_->send("trusted", Value("secret"));
    ASSERT_TRUE(waitForEvent(trusted, "message text:secret"));
}

TEST_F(WebSocketTransportTest, AHandshakeWithoutAnswerFailsAfterTheTimeOut) {
    zevtest::WebSocketLoopbackServer server;
    server.setHandshakeNeverAnswers(true);
    transport_->setHandshakeTimeout(std::chrono::milliseconds(200));
    auto delegate = open(server.url(), "silent");
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    ASSERT_EQ(delegate->events().size(), 1u);
    EXPECT_EQ(delegate->events()[0].rfind("error ", 0), 0u);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(WebSocketTransportTest, AURLWithoutAHostOrOfAnotherSchemeFailsAtOnce) {
    for (const char* url : {"ftp://127.0.0.1/", "ws:///path", "nothing"}) {
        SCOPED_TRACE(url);
        auto delegate = open(url, "x");
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
        EXPECT_EQ(delegate->events(), std::vector<std::string>{"error -1000"});
    }
}

} // namespace

namespace {

// A Vue page's script drives the module through requireModule('webSocket'), over the engine's transport
// registered as a host registers it.
class WebSocketPageTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        transport_ = std::make_shared<VLWebSocketDefaultImpl>();
        VLHandlerFactory::registerHandler<VLWebSocketHandler>(transport_);
    }
    void TearDown() override {
        EngineModulesPageTest::TearDown();
        transport_.reset();
    }
    bool waitForNote(const std::string& name, const std::string& text) {
        return time_.pumpUntil(
            [&] {
                auto notes = notesNamed(name);
                return std::find(notes.begin(), notes.end(), text) != notes.end();
            },
            20);
    }

    std::shared_ptr<VLWebSocketDefaultImpl> transport_;
};

TEST_F(WebSocketPageTest, APageOpensSendsReceivesItsEchoAndCloses) {
    zevtest::WebSocketLoopbackServer server;
    openPage("h('div', { style: { width: 750, height: 100 } })");
    callModule("webSocket", "onopen", {}, "open");
    callModule("webSocket", "onmessage", {}, "message");
    callModule("webSocket", "onclose", {}, "close");
    callModule("webSocket", "WebSocket", {server.url("/echo"), ""});
    ASSERT_TRUE(waitForNote("open", "{}"));
    callModule("webSocket", "send", {"hi"});
    ASSERT_TRUE(waitForNote("message", "{\"data\":\"hi\"}"));
    callModule("webSocket", "close", {"4000", "done"});
    ASSERT_TRUE(waitForNote("close", "{\"code\":4000,\"reason\":\"\",\"wasClean\":1}"));
    ASSERT_TRUE(server.waitForCloseCodes(1));
    EXPECT_EQ(server.closeCodesReceived(), std::vector<int>{4000});
    EXPECT_EQ(server.connectionCount(), 1);
}

} // namespace
