// The customer tracking bridge over a scripted kit: web pages' requests answered by the exact script
// evaluated in the page's web view (and what that script leaves in a real script context), page-engine
// pages left alone, the failure records, the configured-server rule, the module's callbacks, the local
// server across background and active; and the default kit that has nothing to give.
#include "core/tracking/JOVDefaultTrackingKit.h"
#include "core/tracking/JOVProcessor.h"
#include "core/tracking/JOVVLModule.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/web/RecordingWebBackend.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"

#include <JavaScriptCore/JavaScript.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>

namespace zevcoretest {
namespace {

using Strings = std::vector<std::string>;

// The kit as a test scripts it: it records what it is asked and answers what the test says.
class ScriptedTrackingKit : public JOVTrackingKit {
public:
    // The timeout is cut to whole seconds, so 5.0 is recorded as "start <url> 5 <customer>", the
    // text the local server test compares with.
    void startFingerprint(const std::string& url, double timeout, const std::string& customerId) override {
        record("start " + url + " " + std::to_string(static_cast<int>(timeout)) + " " + customerId);
    }
    // The kit holds its delegate weakly, so a test that plays a fingerprint callback through
    // lock() needs the registered object to be still alive.
    void setFingerprintDelegate(std::weak_ptr<JOVFingerprintDelegate> delegate) override {
        std::lock_guard lock(mutex);
        this->delegate = std::move(delegate);
    }
    // Not recorded, so a page's getTrackingData leaves the call list empty; tests tell it apart by
    // the data in the answer.
    platform::Value trackingData() override { return data; }
    // Records URL, product and request, with "(none)" for an absent field, then keeps the
    // completion instead of calling it. The send stays open until the test calls answer(). One
    // completion is held, so a second send before the answer replaces the first.
    void sendTrackingRecord(const JOVTrackingRecord& sent, SendCompletion completion) override {
        record("send " + sent.url.value_or("(none)") + " " + sent.product.value_or("(none)") + " " +
               sent.requestJson.value_or("(none)"));
        // Locked after record() has returned: record() takes the same mutex, which is not
        // recursive, so holding it across that call would deadlock.
        std::lock_guard lock(mutex);
        pending = std::move(completion);
    }
    void startBackgroundTask() override { record("background task"); }
    void stopBackgroundTask() override { record("end background task"); }
    // No socket is opened here; the bridge is told the start succeeded and the port is left in the
    // call list.
    bool startLocalServer(uint16_t port) override {
        record("server " + std::to_string(port));
        return true;
    }
    void stopLocalServer() override { record("stop server"); }

    void record(const std::string& what) {
        std::lock_guard lock(mutex);
        calls.push_back(what);
    }
    // Hands the list over and empties it in one locked step, so an expectation sees just the calls
    // made since the previous look.
    Strings takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    // Answers the pending send from another thread, as the kit does.
    void answer(std::optional<std::string> body, std::optional<platform::Error> error) {
        // The completion is taken out under the lock and run outside it. The exchange leaves
        // pending empty, so a second answer() without a new send fails the assertion below.
        SendCompletion completion;
        {
            std::lock_guard lock(mutex);
            completion = std::exchange(pending, nullptr);
        }
        ASSERT_TRUE(completion);
        // The block owns copies of body and error because it runs after this call may have
        // returned. The caller must settle() before it looks for the result.
        platform::DispatchQueue::global()->async([completion, body, error] { completion(body, error); });
    }

    // Held around calls, pending and the setting of delegate. record(), takeCalls() and answer()
    // lock it themselves, so they must not be called while it is held.
    std::mutex mutex;
    Strings calls;
    std::weak_ptr<JOVFingerprintDelegate> delegate;
    platform::Value data = platform::Value::dictionary();
    // Empty while no send waits for its answer.
    SendCompletion pending;
};

// The resolver set in SetUp recognises a web page by this type; a plain ViewController stands for
// a page of the engine.
class WebPage : public platform::ViewController {
public:
    // The recording backend keeps a line for each evaluated script, which scripts() reads back.
    std::shared_ptr<platform::WebView> webview = platform::WebView::create(
        platform::Rect(0, 0, 10, 10), platform::WebViewConfiguration::create(), platform::WebBackendKind::Recording);
};

// The kit, the processor, the resolver and the application are shared by the whole process, so the
// fixture sets them before a test and clears them after it; otherwise one test's kit or
// fingerprint would show up in the next.
class TrackingBridgeTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        JOVProcessor::resetForTesting();
        // The kit must be in place before initJOVConfig, because configuring makes the shared kit
        // start a fingerprint.
        JOVTrackingKit::setShared(kit_);
        // Answers null for a page that is not a WebPage, and the bridge then evaluates nothing.
        JOVProcessor::setWebPageResolver(
            [](const platform::ViewController& page) -> std::shared_ptr<platform::WebView> {
                auto web = dynamic_cast<const WebPage*>(&page);
                return web ? web->webview : nullptr;
            });
        // This address also fixes the server that later sends are compared with: https,
        // track.example.test and the default port.
        JOVProcessor::getInstance()->initJOVConfig("https://track.example.test/api", "customer-7");
        // Drops the "start ..." call that the configuration has just caused, so tests begin with
        // an empty list.
        kit_->takeCalls();
        page_ = std::make_shared<WebPage>();
    }
    void TearDown() override {
        // Work still queued runs here, while the kit and the resolver are in place; the resets
        // come after it.
        settle();
        JOVProcessor::setWebPageResolver(nullptr);
        JOVProcessor::resetForTesting();
        JOVTrackingKit::setShared(nullptr);
        platform::Application::shared().reset();
    }

    // Plays one page request to its end. The command is the same for all requests, so the event's
    // id tells them apart, and the settle() lets queued work finish before the test looks.
    void deal(const std::shared_ptr<platform::ViewController>& page, const std::string& id,
              const std::string& data = {}) {
        auto event = std::make_shared<WorkerEvent>();
        event->Command = "RecordEvent";
        event->EventID = id;
        event->EventData = data;
        JOVProcessor::dealWithVC(page, event);
        settle();
    }
    // The scripts evaluated in the page's web view since the last look.
    Strings scripts() {
        // Keeps the records that start with "evaluate " and cuts those 9 characters off. Clearing
        // the records afterwards makes the next look start afresh. It reads page_, so in the
        // engine-page test it shows that nothing reached the web page either.
        Strings out;
        for (const std::string& line : page_->webview->recordingBackend()->records()) {
            if (line.rfind("evaluate ", 0) == 0) {
                out.push_back(line.substr(9));
            }
        }
        page_->webview->recordingBackend()->clearRecords();
        return out;
    }
    // The expected script, exact to the character: event "e" with "{}" gives
    // context.e.result='{}',window.dispatchEvent(context.e);. The JSON goes in as it is, so this
    // suits expected texts without apostrophes or backslashes; the script-context test covers
    // those.
    static std::string script(const std::string& event, const std::string& json) {
        return "context." + event + ".result='" + json + "',window.dispatchEvent(context." + event + ");";
    }

    std::shared_ptr<ScriptedTrackingKit> kit_ = std::make_shared<ScriptedTrackingKit>();
    std::shared_ptr<WebPage> page_;
};

// The order matters: the first request comes before the kit has reported a fingerprint and must
// fail, while the same request after the report succeeds.
TEST_F(TrackingBridgeTest, WebPageRequestsAreAnsweredByScript) {
    deal(page_, "getFingerPrint");
    EXPECT_EQ(scripts(),
              Strings{script("eventGetFingerPrintResult", R"({"status":"fail","errMsg":"设备指纹获取失败"})")});

    // Plays the kit's success through the delegate the processor registered. The value is kept,
    // and the next request is answered from it.
    kit_->delegate.lock()->fingerprintSucceeded("fp-123");
    deal(page_, "getFingerPrint");
    EXPECT_EQ(scripts(),
              Strings{script("eventGetFingerPrintResult", R"({"status":"success","fingerprintResult":"fp-123"})")});

    // The kit's data must appear in the answer as a nested object, not as a quoted JSON text.
    kit_->data = platform::Json::parse(R"({"os":"iOS 16"})");
    deal(page_, "getTrackingData");
    EXPECT_EQ(scripts(),
              Strings{script("eventGetTrackingDataResult", R"({"status":"success","trackingData":{"os":"iOS 16"}})")});

    deal(page_, "sendTrackingData", "");
    EXPECT_EQ(scripts(),
              Strings{script("eventSendTrackingDataResult", R"({"status":"fail","errMsg":"evendData不能为空"})")});

    deal(page_, "somethingElse");
    // An unknown id gets no answer at all, not even a failure record.
    EXPECT_TRUE(scripts().empty());
    // Looks back over the whole test: the send with empty data was refused before it reached the
    // kit.
    EXPECT_EQ(kit_->takeCalls(), Strings{});
}

TEST_F(TrackingBridgeTest, PagesThatAreNotWebPagesGetNothing) {
    auto enginePage = std::make_shared<platform::ViewController>();
    for (const char* id : {"getFingerPrint", "getTrackingData", "sendTrackingData"}) {
        // The URL is on the configured server, so the missing web view is what keeps the request
        // from the kit.
        deal(enginePage, id, R"({"sendURL":"https://track.example.test/x"})");
        deal(nullptr, id);
    }
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(kit_->takeCalls(), Strings{});
}

TEST_F(TrackingBridgeTest, SendsGoOnlyToTheConfiguredServer) {
    const struct {
        const char* url;
        bool sent;
    } cases[] = {
        {"https://track.example.test/upload", true},
        {"HTTPS://TRACK.example.test:443/other?q=1", true},
        {"https://elsewhere.example.test/upload", false},
        {"http://track.example.test/upload", false},
        {"https://track.example.test.evil.test/upload", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The URL is joined into the JSON unescaped, which works because none of the cases holds a
        // quote or a backslash.
        std::string request = std::string(R"({"queryProduct":"P","requestJson":"{}","sendURL":")") + c.url + "\"}";
        deal(page_, "sendTrackingData", request);
        if (c.sent) {
            // The kit gets the URL as the page wrote it, with its upper case and port, although
            // the comparison ignores those differences.
            EXPECT_EQ(kit_->takeCalls(), Strings{std::string("send ") + c.url + " P {}"});
            // The page hears nothing until the kit has answered.
            EXPECT_TRUE(scripts().empty());
            kit_->answer(std::string("accepted"), std::nullopt);
            settle();
            EXPECT_EQ(scripts(), Strings{script("eventSendTrackingDataResult",
                                                R"({"status":"success","trackResult":"accepted"})")});
        } else {
            // A refused URL never reaches the kit; the page gets the failure with code -1 at once.
            EXPECT_EQ(kit_->takeCalls(), Strings{});
            EXPECT_EQ(scripts(),
                      Strings{script("eventSendTrackingDataResult",
                                     R"({"status":"fail","errMsg":"上送失败，not the configured server，code:-1"})")});
        }
    }
    // A send error reaches the page with its description and code.
    deal(page_, "sendTrackingData", R"({"sendURL":"https://track.example.test/u"})");
    // The request names just sendURL and is still sent, so queryProduct and requestJson are not
    // required. Its recorded call is dropped because the answer is what counts here.
    kit_->takeCalls();
    kit_->answer(std::nullopt, platform::Error::withDescription("kit", 503, "服务不可用"));
    settle();
    EXPECT_EQ(scripts(), Strings{script("eventSendTrackingDataResult",
                                        R"({"status":"fail","errMsg":"上送失败，服务不可用，code:503"})")});
}

// Runs the script in a fresh script context with the page's context and window stubs and answers what
// the event's result member holds, or the exception's text.
std::string runInScriptContext(const std::string& script, const std::string& event) {
    // A bare context has neither window nor the page's context object, so both are defined below.
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    auto evaluate = [context](const std::string& text) {
        JSStringRef source = JSStringCreateWithUTF8CString(text.c_str());
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, &exception);
        JSStringRelease(source);
        // A script that throws yields a null value, so the exception is the one to turn into text.
        JSStringRef string = JSValueToStringCopy(context, exception ? exception : value, nullptr);
        std::string out(JSStringGetMaximumUTF8CStringSize(string), '\0');
        // The maximum size has room for the closing zero and the returned count includes it: "ok"
        // writes 3 bytes, and the text is cut to 2.
        out.resize(JSStringGetUTF8CString(string, out.data(), out.size()) - 1);
        JSStringRelease(string);
        return (exception ? "exception: " : "") + out;
    };
    // The event starts as an empty object for the script to put its result on, and the window stub
    // remembers what was dispatched.
    evaluate("var dispatched = null; var context = {" + event +
             ": {}};"
             "var window = {dispatchEvent: function (e) { dispatched = e; }};");
    std::string ran = evaluate(script);
    // The result counts only if the dispatched object is the very event the script filled;
    // otherwise the text 'not dispatched' comes back and the comparison fails.
    std::string result =
        ran.rfind("exception: ", 0) == 0
            ? ran
            : evaluate("dispatched === context." + event + " ? context." + event + ".result : 'not dispatched'");
    JSGlobalContextRelease(context);
    return result;
}

TEST_F(TrackingBridgeTest, TheInjectedResultReadsBackExactly) {
    // Characters that break a single-quoted script literal when put in raw: the quote ends it, the
    // backslash starts an escape, and a newline is not allowed. U+2028 and U+2029 also counted as
    // line ends in older script engines.
    const std::string answer = "a b  c 'quoted' back\\slash line\u2028sep para\u2029sep\nnl";
    platform::Value result =
        platform::Value::dictionary({{"status", platform::Value("success")}, {"trackResult", platform::Value(answer)}});
    std::string injected = JOVProcessor::injectionScript(result, "eventSendTrackingDataResult");
    std::string expected = *platform::Json::write(result);
    // JSON's own escapes must survive the script literal: the backslash of a JSON \n has to be
    // doubled in the script, or the page would read a real newline.
    EXPECT_EQ(runInScriptContext(injected, "eventSendTrackingDataResult"), expected);
    EXPECT_EQ(platform::Json::parse(expected)["trackResult"].string(), answer);
}

TEST_F(TrackingBridgeTest, ModuleAnswersThroughItsCallbackOnce) {
    JOVVLModule module;
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> answers;
    // The kit's answer arrives on another thread, hence the lock. The callback refers to locals of
    // this test, so settle() must run before they go.
    VLModuleCallback callback = [&](const platform::Value& result, bool keepAlive) {
        std::lock_guard lock(mutex);
        answers.emplace_back(result.string(), keepAlive);
    };
    const std::string pretty =
        *platform::Json::write(platform::Value::dictionary({{"status", platform::Value("fail")},
                                                            {"errMsg", platform::Value("requestJson不能为空")}}),
                               {.pretty = true});
    // Empty input is answered with the requestJson message, not the evendData one that a web page
    // gets.
    module.sendTrackingData("", callback);
    kit_->data = platform::Json::parse(R"({"name":"with blanks inside"})");
    module.getTrackingData(callback);
    module.getFingerPrint(callback);
    // This answer waits for the kit, so it comes last; the fingerprint before it fails because no
    // kit has reported one in this test.
    module.sendTrackingData(R"({"sendURL":"https://track.example.test/m"})", callback);
    kit_->answer(std::string("ok"), std::nullopt);
    settle();
    // Taken after settle(): held earlier, it would block the callback.
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].first, pretty);
    EXPECT_NE(answers[1].first.find("\"with blanks inside\""), std::string::npos);
    // A line break shows that the answer is in pretty form, while the blanks inside the string
    // value stay untouched.
    EXPECT_NE(answers[1].first.find('\n'), std::string::npos);
    EXPECT_NE(answers[2].first.find("设备指纹获取失败"), std::string::npos);
    EXPECT_NE(answers[3].first.find("\"trackResult\" : \"ok\""), std::string::npos) << answers[3].first;
    for (const auto& [text, keepAlive] : answers) {
        EXPECT_FALSE(keepAlive);
    }
}

TEST_F(TrackingBridgeTest, LocalServerRunsWhileInTheBackgroundWithOnePairOfObservers) {
    std::shared_ptr<JOVProcessor> processor = JOVProcessor::getInstance();
    processor->setLocalServerPort(18555);
    // Configuring a second time must not add a second pair of observers, or the lists below would
    // hold each call twice.
    processor->initJOVConfig("https://track.example.test/api", "customer-8");
    EXPECT_EQ(kit_->takeCalls(), Strings{"start https://track.example.test/api 5 customer-8"});
    platform::Application::shared().enterBackground();
    settle();
    // The background task is asked for before the server starts; on return the task ends first and
    // the server stops after it.
    EXPECT_EQ(kit_->takeCalls(), (Strings{"background task", "server 18555"}));
    platform::Application::shared().enterForeground();
    settle();
    EXPECT_EQ(kit_->takeCalls(), (Strings{"end background task", "stop server"}));
}

TEST(DefaultTrackingKitTest, HasNothingToGiveAndListensOnLoopbackOnly) {
    JOVDefaultTrackingKit kit;
    EXPECT_EQ(kit.trackingData(), platform::Value::dictionary());
    // The future blocks until the completion has run, on whichever thread, so the promise on this
    // stack outlives its use.
    std::promise<std::optional<platform::Error>> sent;
    kit.sendTrackingRecord(
        {}, [&sent](std::optional<std::string>, std::optional<platform::Error> error) { sent.set_value(error); });
    std::optional<platform::Error> error = sent.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), JOVDefaultTrackingKit::kNoKit);

    // Port 0 lets the system choose a free port, which localServerPort() then reports.
    ASSERT_TRUE(kit.startLocalServer(0));
    uint16_t port = kit.localServerPort();
    ASSERT_NE(port, 0);
    // Tries one new connection to the loopback address. The port is captured by value, so the last
    // check still tries the old port after the server has forgotten it.
    auto connects = [port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    };
    EXPECT_TRUE(connects());
    kit.stopLocalServer();
    EXPECT_EQ(kit.localServerPort(), 0);
    EXPECT_FALSE(connects());
}

} // namespace
} // namespace zevcoretest
