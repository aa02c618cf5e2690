// The "webSocket" module called as scripts call it (through the module registry, on the main thread),
// over a transport that records what it is asked and plays reports back: which URLs open, how a second
// connection replaces the first, the close codes, the payloads each event reaches the script with, and
// what happens without a transport or once the page's module object is gone.
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/websocket/VLWebSocketHandler.h"
#include "engine/modules/websocket/VLWebSocketLoader.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "platform/foundation/Json.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-modules/WebSocketFakes.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// The value is written inside a one-element array and the outer brackets are cut off again, so a
// bare text or number goes the same way as a dictionary: "abc" becomes ["abc"] and comes back with
// its quotes but no brackets. The fallback text carries brackets too, so a failed write reads
// "(not JSON)" after the same cut.
std::string json(const Value& value) {
    const std::string wrapped = platform::Json::write(Value::array({value})).value_or("[(not JSON)]");
    return wrapped.substr(1, wrapped.size() - 2);
}

// Each test speaks from both ends of the module: call() plays the script and handler_ the
// transport, while connection() yields the delegate through which the transport reports. What the
// script would hear ends up in bridge_, and answers() turns it into lines to compare.
class WebSocketModuleTest : public emtest::EngineModulesTest {
protected:
    void SetUp() override {
        EngineModulesTest::SetUp();
        bridge_ = std::make_shared<vltest::FakeBridgeManager>();
        VLBridgeManagerInterface::setShared(bridge_);
        VLEngineModules::install();
        VLModuleFactory::registerModule("webSocket", "VLWebSocketModule");
        // Kept under its recording type so that tests can read its records, while the factory
        // below gets the same object under the interface type.
        handler_ = std::make_shared<emtest::RecordingWebSocketHandler>();
        VLHandlerFactory::registerHandler<VLWebSocketHandler>(handler_);
        instance_ = VLSDKInstance::create();
    }
    void TearDown() override {
        // The instance goes while the handler is still registered, so whatever its module asks of
        // the transport on the way out still finds one.
        instance_.reset();
        VLHandlerFactory::resetForTesting();
        handler_.reset();
        bridge_.reset();
        EngineModulesTest::TearDown();
    }

    void call(const std::string& method, std::vector<Value> args) {
        // Settling after each call lets work it queued finish, so a test may check records and
        // answers on the next line.
        VLModuleMethod("webSocket", method, Value::array(std::move(args)), Value::dictionary(), instance_).invoke();
        settle();
    }
    // Registers the four callbacks under the ids "error", "message", "open" and "close".
    void listen() {
        // The ids equal the event names, so every answer line starts with the event it belongs to.
        call("onerror", {"error"});
        call("onmessage", {"message"});
        call("onopen", {"open"});
        call("onclose", {"close"});
    }
    // What the script was answered: "<callback id> <payload as JSON> keep|last", in order.
    std::vector<std::string> answers() const {
        std::vector<std::string> lines;
        auto all = bridge_->answers();
        // Starts at the mark set by forgetAnswers(), so earlier answers stay in the bridge but are
        // left out here.
        for (std::size_t i = seen_; i < all.size(); ++i) {
            const auto& answer = all[i];
            lines.push_back(answer.funcId + " " + json(answer.params) + (answer.keepAlive ? " keep" : " last"));
        }
        return lines;
    }
    void forgetAnswers() { seen_ = bridge_->answers().size(); }
    // The index counts openings from 0, and clearRecords() does not disturb it: tests still ask
    // for the identifier after clearing.
    std::string id(std::size_t index = 0) const { return handler_->openedIdentifier(index); }
    std::shared_ptr<VLWebSocketDelegate> connection(std::size_t index = 0) const {
        return handler_->delegate(id(index));
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<emtest::RecordingWebSocketHandler> handler_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::size_t seen_ = 0;
};

TEST_F(WebSocketModuleTest, OnlyWebSocketAndHTTPURLsOpenAndANewConnectionClearsTheOldOneFirst) {
    call("WebSocket", {"ws://127.0.0.1:1/a", "chat"});
    ASSERT_EQ(handler_->records().size(), 1u);
    const std::string first = id(0);
    EXPECT_EQ(handler_->records()[0], "open ws://127.0.0.1:1/a chat " + first);

    // Texts that are no URL of the four schemes do nothing, and the connection stays.
    for (const char* url : {"ftp://x", "file:///tmp/a", "", "not a url at all"}) {
        // A refused text must leave neither an "open" nor a "clear" record, which is why the count
        // below is still one.
        call("WebSocket", {url, ""});
    }
    EXPECT_EQ(handler_->records().size(), 1u);

    // Schemes in any case; each new connection clears the previous one by its identifier, then opens
    // under a new identifier.
    call("WebSocket", {"HTTPS://127.0.0.1:2/b", ""});
    const std::string second = id(1);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second.empty());
    // The two spaces after the HTTPS URL enclose an empty sub-protocol. The scheme reaches the
    // transport in the case the script wrote it.
    std::vector<std::string> expected = {"open ws://127.0.0.1:1/a chat " + first, "clear " + first,
                                         "open HTTPS://127.0.0.1:2/b  " + second};
    EXPECT_EQ(handler_->records(), expected);

    call("WebSocket", {"wss://127.0.0.1:3/", ""});
    call("WebSocket", {"http://127.0.0.1:4/", ""});
    // Three records so far, plus a clear and an open for each of the two new connections: 3 + 2 +
    // 2 = 7. The clears therefore sit at indexes 3 and 5.
    ASSERT_EQ(handler_->records().size(), 7u);
    EXPECT_EQ(handler_->records()[3], "clear " + second);
    EXPECT_EQ(handler_->records()[5], "clear " + id(2));
}

TEST_F(WebSocketModuleTest, CloseCodesCloseWithTheCodeOrWithoutAndForbiddenCodesAnswerTheError) {
    struct Case {
        Value code;
        Value reason;
        std::string expected; // what the transport is asked ("" for nothing), with <id> for the identifier
        bool error;
    };
    // Numbers and texts holding a whole number, blanks around it allowed, count as a code.
    // Anything else ("10x", true, nothing) closes without a code and drops the reason too. Of the
    // real codes 1000, 3000 and 4001 pass, while 1001, 1005, 2999, 5000 and -1 are answered with
    // an error and never reach the transport.
    const std::vector<Case> cases = {
        {Value(1000), "bye", "close <id> 1000 bye", false},
        {Value("1000"), "bye", "close <id> 1000 bye", false},
        {Value(" 4001 "), Value(), "close <id> 4001 ", false},
        {Value(3000.0), "r", "close <id> 3000 r", false},
        {Value(""), "bye", "close <id>", false},
        {Value("abc"), "bye", "close <id>", false},
        {Value("10x"), "bye", "close <id>", false},
        {Value(), "bye", "close <id>", false},
        {Value(true), "bye", "close <id>", false},
        {Value(1005), "x", "", true},
        {Value("1001"), "x", "", true},
        {Value(2999), "x", "", true},
        {Value(5000), "x", "", true},
        {Value(-1), "x", "", true},
    };
    // Before any connection there is nothing to close.
    call("close", {Value(1000), "bye"});
    EXPECT_TRUE(handler_->records().empty());

    listen();
    // One connection serves all cases: the recording transport reports no closing back, so the
    // module goes on addressing the same identifier.
    call("WebSocket", {"ws://127.0.0.1:1/", ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.code));
        handler_->clearRecords();
        forgetAnswers();
        call("close", {c.code, c.reason});
        std::string expected = c.expected;
        // The identifier is only known once the connection is open, so the table holds a
        // placeholder. Error cases expect an empty text and have none to replace.
        if (auto at = expected.find("<id>"); at != std::string::npos) {
            expected.replace(at, 4, id());
        }
        // An empty expectation means no record at all, not one empty record.
        EXPECT_EQ(handler_->records(),
                  expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
        auto given = answers();
        if (c.error) {
            ASSERT_EQ(given.size(), 1u);
            // The error's data is itself a JSON text inside a string, hence the quote before the
            // inner brace.
            EXPECT_EQ(given[0].rfind("error {\"data\":\"{", 0), 0u) << given[0];
            EXPECT_NE(given[0].find("stays open"), std::string::npos) << given[0];
        } else {
            EXPECT_TRUE(given.empty());
        }
    }
}

TEST_F(WebSocketModuleTest, SendTakesTextsAndTheBinaryTransferFormOnly) {
    call("send", {"early"}); // no connection yet
    call("WebSocket", {"ws://127.0.0.1:1/", ""});
    handler_->clearRecords();
    call("send", {"hi"});
    // "AAEC" decodes to the bytes 00 01 02, which the recorder prints as hex.
    call("send", {Value::dictionary({{"@type", "binary"}, {"base64", "AAEC"}})});
    call("send", {Value(12)});
    call("send", {Value::dictionary({{"text", "hi"}})});
    call("send", {Value::dictionary({{"@type", "binary"}, {"base64", "**not base64**"}})});
    // The number, the dictionary without "@type" and the undecodable base64 leave no record.
    std::vector<std::string> expected = {"send " + id() + " text:hi", "send " + id() + " bytes:000102"};
    EXPECT_EQ(handler_->records(), expected);
}

TEST_F(WebSocketModuleTest, ReportsReachTheCallbacksAsTheScriptsPayloads) {
    call("WebSocket", {"ws://127.0.0.1:1/", ""});
    auto delegate = connection();
    ASSERT_TRUE(delegate);
    // Without callbacks the reports are dropped.
    delegate->didOpen();
    delegate->didCloseWithCode(1000, "", true);
    EXPECT_TRUE(answers().empty());
    // The text must match the engine's log line letter for letter, spelling included. It is absent
    // here and present once the callbacks are set.
    EXPECT_FALSE(logged("Websocket colse "));

    listen();
    delegate->didOpen();
    delegate->didReceiveMessage(Value("hi"));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    delegate->didReceiveMessage(Value::data(std::string_view("\x00\x01\x02", 3)));
    delegate->didReceiveMessage(Value(5));
    // Only the error's info dictionary reaches the script, as indented JSON text. Domain and code
    // do not, so the next error, which has no info, gives an empty text.
    delegate->didFailWithError(platform::Error("Domain", 7, Value::dictionary({{"why", "gone"}})));
    delegate->didFailWithError(platform::Error("Domain", 8));
    delegate->didCloseWithCode(4001, "", false);
    settle();
    // A message that is neither text nor data still calls back, with an empty payload. Only the
    // close answer is marked "last", as the other callbacks may fire again.
    std::vector<std::string> expected = {
        "open {} keep",
        "message {\"data\":\"hi\"} keep",
        "message {\"data\":{\"@type\":\"binary\",\"base64\":\"AAEC\"}} keep",
        "message {} keep",
        "error {\"data\":\"{\\n  \\\"why\\\" : \\\"gone\\\"\\n}\"} keep",
        "error {\"data\":\"\"} keep",
        "close {\"code\":4001,\"reason\":\"\",\"wasClean\":0} last",
    };
    EXPECT_EQ(answers(), expected);
    EXPECT_TRUE(logged(":( Websocket Failed With Error"));
    EXPECT_TRUE(logged("Websocket colse "));

    // A copy of the loader speaks for the same connection.
    auto loader = std::dynamic_pointer_cast<VLWebSocketLoader>(delegate);
    ASSERT_TRUE(loader);
    auto copy = loader->copy();
    EXPECT_EQ(copy->identifier(), id());
    EXPECT_EQ(copy->url(), "ws://127.0.0.1:1/");
    forgetAnswers();
    // The copy carries the callbacks as well, so its report is answered under the same "close" id.
    copy->didCloseWithCode(1000, "done", true);
    EXPECT_EQ(answers(), std::vector<std::string>{"close {\"code\":1000,\"reason\":\"done\",\"wasClean\":1} last"});
}

TEST_F(WebSocketModuleTest, WithoutATransportEveryOperationOnlyLogs) {
    // The fixture still holds handler_, but the module can no longer find it, and its records must
    // stay empty to the end.
    VLHandlerFactory::resetForTesting();
    listen();
    call("WebSocket", {"ws://127.0.0.1:1/", ""});
    call("send", {"hi"});
    call("close", {Value(1000), "bye"});
    call("close", {Value(), Value()});
    call("WebSocket", {"ws://127.0.0.1:2/", ""}); // clears the first, then opens
    int lines = 0;
    for (const auto& line : logLines()) {
        lines += line.find("No resource request handler found!") != std::string::npos ? 1 : 0;
    }
    // Open, send, two closes, clear and open again make six. Registering callbacks asks nothing of
    // the transport.
    EXPECT_EQ(lines, 6);
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(handler_->records().empty());
}

TEST_F(WebSocketModuleTest, ThePagesModuleGoingAwayClearsItsConnection) {
    listen();
    call("WebSocket", {"ws://127.0.0.1:1/", ""});
    // Taken while the page lives: this shared pointer keeps the delegate alive for the late report
    // below.
    auto delegate = connection();
    const std::string identifier = id();
    instance_->destroyInstance();
    instance_.reset();
    settle();
    // Asserted, because back() on an empty list is undefined.
    ASSERT_FALSE(handler_->records().empty());
    EXPECT_EQ(handler_->records().back(), "clear " + identifier);
    // A report the transport still sends finds no module and answers nothing.
    delegate->didOpen();
    EXPECT_TRUE(answers().empty());
}

} // namespace
