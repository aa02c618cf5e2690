// The web view over its recording backend, on the virtual clock: what each call records, the delegate's
// view of navigations and the load time-out, scheme tasks that end with their page, main-frame-only
// messages and the answers to server-trust challenges.

#include "platform/network/URLError.h"
#include "platform/security/Certificate.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/web/RecordingWebBackend.h"
#include "platform/web/WebView.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Writes each callback as one string in order of arrival, so a test can compare a whole navigation
// with one vector. Answers to decisions and challenges are given inside the callback itself, so
// policy, disposition and credentialTrust have to be set before the event is injected.
class EventLog : public NavigationDelegate {
public:
    std::vector<std::string> events;
    // Must hold a value whenever a navigation is decided, because the callback dereferences it
    // unconditionally.
    std::optional<NavigationActionPolicy> policy = NavigationActionPolicy::Allow;
    URLAuthenticationChallenge::Disposition disposition = URLAuthenticationChallenge::Disposition::UseCredential;
    std::shared_ptr<ServerTrust> credentialTrust; // the trust the credential names (the challenge's when null)

    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action, PolicyHandler handler) override {
        events.push_back("decide " + action.request.url().absoluteString());
        handler(*policy);
    }
    void didStartProvisionalNavigation(WebView&, const std::shared_ptr<Navigation>&) override {
        events.push_back("start");
    }
    void didCommitNavigation(WebView&, const std::shared_ptr<Navigation>&) override { events.push_back("commit"); }
    void didFinishNavigation(WebView&, const std::shared_ptr<Navigation>&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const std::shared_ptr<Navigation>&, const Error& error) override {
        events.push_back("fail-provisional " + std::to_string(error.code()) + " " + error.failingURL());
    }
    void didFailNavigation(WebView&, const std::shared_ptr<Navigation>&, const Error& error) override {
        events.push_back("fail " + std::to_string(error.code()));
    }
    void didReceiveAuthenticationChallenge(WebView&, const URLAuthenticationChallenge& challenge,
                                           ChallengeHandler handler) override {
        events.push_back("challenge " + challenge.host() + ":" + std::to_string(challenge.port()));
        // A credential is handed over with every disposition, also with the default and cancel
        // ones, so the tests can show that the disposition alone is enough to refuse a trust.
        handler(disposition, URLCredential::forTrust(credentialTrust ? credentialTrust : challenge.serverTrust()));
    }
};

// Keeps the tasks it is given and never answers them, which leaves the test to choose when a
// response, data or the end arrives. Its shared pointers also keep a task alive after it was
// stopped, so late answers can be tried on it.
class HoldingHandler : public URLSchemeHandler {
public:
    std::vector<std::shared_ptr<URLSchemeTask>> tasks;
    std::vector<std::string> stopped;
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override { tasks.push_back(task); }
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        stopped.push_back(task->request().url().path());
    }
};

class Messages : public ScriptMessageHandler {
public:
    std::vector<ScriptMessage> received;
    void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
        // Stores a copy, so the message can still be examined after the callback has returned.
        received.push_back(message);
    }
};

class RecordingWebViewTest : public MainLoopTest {
protected:
    // Fills the configuration before the view is created from it, so the scheme, script and
    // handler are the view's first records. Tests that want only their own records clear these
    // first.
    void SetUp() override {
        configuration_ = WebViewConfiguration::create();
        configuration_->setApplicationNameForUserAgent("ZEVApp/1.0");
        handler_ = std::make_shared<HoldingHandler>();
        // The two flags show up in the record as "cors secure".
        ASSERT_TRUE(configuration_->setURLSchemeHandler(handler_, "zevhttps", {true, true}));
        // The last argument restricts the script to the main frame: it is recorded as "main",
        // where false gives "all".
        configuration_->userContentController()->addUserScript(
            UserScript("one()", UserScriptInjectionTime::AtDocumentStart, true));
        configuration_->userContentController()->addScriptMessageHandler(messages_, "native");
        view_ = WebView::create(Rect{Point{0, 0}, Size{320, 480}}, configuration_, WebBackendKind::Recording);
        view_->setNavigationDelegate(log_);
        // This is a plain pointer obtained from the view, so the test that resets view_ makes no
        // use of it afterwards.
        recording_ = view_->recordingBackend();
        ASSERT_NE(recording_, nullptr);
    }
    // Dereferences the parsed result without a check, so the text must be a valid URL.
    URL url(const char* text) { return *URL::make(text); }

    // The fixture holds its own reference to the configuration, handlers and log, so they live
    // through the test whatever ownership the view takes, even when the view is released early.
    std::shared_ptr<WebViewConfiguration> configuration_;
    std::shared_ptr<HoldingHandler> handler_;
    std::shared_ptr<Messages> messages_ = std::make_shared<Messages>();
    std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
    std::shared_ptr<WebView> view_;
    RecordingWebBackend* recording_ = nullptr;
};

TEST_F(RecordingWebViewTest, EachCallLeavesItsRecord) {
    // Nothing has been called on the backend yet: these records come from creating the view with
    // the configuration that SetUp filled.
    EXPECT_EQ(recording_->records(),
              (std::vector<std::string>{"scheme zevhttps cors secure", "script start main one()", "handler native"}));
    // The application name is appended after a space. " ZEVApp/1.0" has 11 characters, and only
    // this tail is compared, so the part before it may vary.
    EXPECT_EQ(view_->userAgent().substr(view_->userAgent().size() - 11), " ZEVApp/1.0");

    struct Case {
        std::function<void()> call;
        std::vector<std::string> records;
    };
    // All cases run in this order on the same view, so what one sets remains for those after it.
    // In the HTML case the 9 is the length of "<p>hi</p>": 3 + 2 + 4.
    const std::vector<Case> cases = {
        {[&] {
             // The cache policy becomes the "from-origin" suffix of the record, and the header set
             // below becomes the part in brackets.
             URLRequest request(url("https://a.test/p?q=1"), URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
             request.setValue("v", "X-Probe");
             view_->loadRequest(request);
         },
         {"load GET https://a.test/p?q=1 [X-Probe: v] from-origin"}},
        {[&] { view_->loadHTMLString("<p>hi</p>", url("https://b.test/")); }, {"html 9 https://b.test/"}},
        {[&] { view_->reload(); }, {"reload"}},
        {[&] { view_->reloadFromOrigin(); }, {"reload from-origin"}},
        {[&] { view_->stopLoading(); }, {"stop"}},
        {[&] {
             // Both moves are recorded although no page was ever committed in this test, so a
             // record shows that the call was made, not that there was history to move through.
             view_->goBack();
             view_->goForward();
         },
         {"back", "forward"}},
        {[&] { view_->evaluateJavaScript("document.title", nullptr); }, {"evaluate document.title"}},
        {[&] { view_->takeSnapshot(std::nullopt, [](auto, const Error&) {}); }, {"snapshot 0,0 320x480"}},
        {[&] {
             // A given rectangle is recorded as origin and size. The call before it passes nullopt
             // and records the view's whole 320x480 bounds instead.
             view_->takeSnapshot(Rect{Point{10, 20}, Size{30, 40}}, [](auto, const Error&) {});
         },
         {"snapshot 10,20 30x40"}},
        {[&] { view_->setCustomUserAgent("Agent/2"); }, {"user-agent Agent/2"}},
        {[&] {
             // Changing the content of a live view records the complete list again after "content
             // changed": the old script, the new one and the handler. The scheme is not repeated.
             configuration_->userContentController()->addUserScript(
                 UserScript("two()", UserScriptInjectionTime::AtDocumentEnd, false));
         },
         {"content changed", "script start main one()", "script end all two()", "handler native"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Without this the first case would also see the records from SetUp, and later cases those
        // of the calls before them.
        recording_->clearRecords();
        cases[i].call();
        EXPECT_EQ(recording_->records(), cases[i].records) << "case " << i;
    }
    EXPECT_EQ(view_->userAgent(), "Agent/2");
    // Script answers arrive only when the loop runs, so pending work is drained while the view
    // still exists.
    settle();
}

TEST_F(RecordingWebViewTest, NavigationsReachTheDelegateAndALoadTimesOutOnlyOnTheClock) {
    // One call plays the whole navigation, from the policy question to the finish, and returns
    // true because the delegate allowed it.
    ASSERT_TRUE(recording_->injectNavigation(url("https://a.test/")));
    EXPECT_EQ(log_->events, (std::vector<std::string>{"decide https://a.test/", "start", "commit", "finish"}));
    EXPECT_EQ(view_->estimatedProgress(), 1.0);
    EXPECT_EQ(view_->url()->absoluteString(), "https://a.test/");

    log_->events.clear();
    log_->policy = NavigationActionPolicy::Cancel;
    // A cancelled navigation returns false and ends with the question: the delegate sees no start
    // and no failure.
    EXPECT_FALSE(recording_->injectNavigation(url("https://blocked.test/")));
    EXPECT_EQ(log_->events, std::vector<std::string>{"decide https://blocked.test/"});

    // A load that never commits fails with the time-out once the clock passes it, and is stopped quietly.
    log_->events.clear();
    URLRequest slow(url("https://slow.test/"));
    // The checks lie on both sides of these 5 seconds: after 4.9 only the start is logged, and
    // after 4.9 + 0.2 = 5.1 the failure is there too.
    slow.setTimeoutInterval(5);
    // The policy is still Cancel, yet the load goes ahead and no "decide" is logged: loadRequest
    // followed by injectStart does not ask the delegate, as injectNavigation does.
    view_->loadRequest(slow);
    recording_->injectStart(url("https://slow.test/"));
    advanceBy(4.9);
    EXPECT_EQ(log_->events, std::vector<std::string>{"start"});
    advanceBy(0.2);
    EXPECT_EQ(log_->events, (std::vector<std::string>{"start", "fail-provisional -1001 https://slow.test/"}));
    // The time-out's own stop has a different record from the plain "stop" of stopLoading, and the
    // delegate hears only the failure.
    EXPECT_EQ(recording_->records().back(), "stop quietly");
    EXPECT_FALSE(view_->isLoading());

    // A commit in time ends the time-out.
    log_->events.clear();
    // The same request is used again, so the limit is 5 seconds once more. The 10 seconds pass
    // after the commit, which shows that the finish itself may come later than the limit.
    view_->loadRequest(slow);
    recording_->injectStart(url("https://slow.test/"));
    recording_->injectCommit();
    advanceBy(10);
    recording_->injectFinish();
    EXPECT_EQ(log_->events, (std::vector<std::string>{"start", "commit", "finish"}));
}

// Busy covers what ends on the engine's side: a load from the call until it ends (also before the engine
// starts it), and a script until its handler ran, whether or not a handler was given.
TEST_F(RecordingWebViewTest, IsBusyFromALoadsCallToItsEndAndUntilEveryScriptIsAnswered) {
    EXPECT_FALSE(view_->isBusy());
    view_->loadRequest(URLRequest(url("https://a.test/")));
    EXPECT_TRUE(view_->isBusy());
    recording_->injectStart(url("https://a.test/"));
    recording_->injectCommit();
    EXPECT_TRUE(view_->isBusy());
    recording_->injectFinish();
    EXPECT_FALSE(view_->isBusy());

    view_->reload();
    EXPECT_TRUE(view_->isBusy());
    recording_->injectStart(url("https://a.test/"));
    // The load fails before any commit, and that ends the busy state just as a finish does.
    recording_->injectFailure(Error::withDescription("test", 1, "gone"), false);
    EXPECT_FALSE(view_->isBusy());

    // A handler is no longer owed once it runs.
    std::vector<bool> busyInHandler;
    // The handler asks the view from inside its own call, so a false here shows that the script
    // was counted as answered before its handler ran.
    view_->evaluateJavaScript("document.title",
                              [&](const Value&, const Error&) { busyInHandler.push_back(view_->isBusy()); });
    EXPECT_TRUE(view_->isBusy());
    settle();
    EXPECT_EQ(busyInHandler, std::vector<bool>{false});

    // This script has no handler but still has to be answered. If it were still owed when the
    // second script's handler runs, that handler would note true instead of false.
    view_->evaluateJavaScript("1", nullptr);
    view_->evaluateJavaScript("2", [&](const Value&, const Error&) { busyInHandler.push_back(view_->isBusy()); });
    EXPECT_TRUE(view_->isBusy());
    settle();
    EXPECT_EQ(busyInHandler, (std::vector<bool>{false, false}));
    EXPECT_FALSE(view_->isBusy());
}

// A move back or forward is owed from the call until the backend starts (or fails) its load, when the
// history has somewhere to go; with nowhere to go, or once stopped, nothing is owed.
TEST_F(RecordingWebViewTest, IsBusyFromAHistoryMovesCallToItsLoad) {
    // Two finished loads build the history: b.test is current, a.test lies behind it and nothing
    // lies ahead.
    for (const char* page : {"https://a.test/", "https://b.test/"}) {
        view_->loadRequest(URLRequest(url(page)));
        recording_->injectStart(url(page));
        recording_->injectCommit();
        recording_->injectFinish();
    }
    ASSERT_FALSE(view_->isBusy());
    view_->goForward();
    EXPECT_FALSE(view_->isBusy()) << "nowhere to go forward";

    view_->goBack();
    EXPECT_TRUE(view_->isBusy()) << "before the backend reports the load";
    // (A commit here would make the recording backend drop the forward entry.)
    recording_->injectStart(url("https://a.test/"));
    EXPECT_TRUE(view_->isBusy());
    // The load ends without a commit here, so the forward entry is still there for the goForward
    // below.
    recording_->injectFinish();
    EXPECT_FALSE(view_->isBusy());

    view_->goForward();
    EXPECT_TRUE(view_->isBusy());
    // No start was injected for this move, so the failure has to settle a move that the backend
    // never began to load.
    recording_->injectFailure(Error::withDescription("test", 1, "gone"), true);
    EXPECT_FALSE(view_->isBusy()) << "a failed move";

    view_->goBack();
    view_->stopLoading();
    EXPECT_FALSE(view_->isBusy()) << "a stopped move";
}

TEST_F(RecordingWebViewTest, SchemeTasksEndWithTheirPageAndStoppedTasksTakeNoAnswer) {
    // Starts the page that both tasks below belong to. Which page a task was opened under decides
    // when it is stopped.
    recording_->injectStart(url("zevhttps://app/index.html"));
    auto page = recording_->injectSchemeTask(URLRequest(url("zevhttps://app/index.html")));
    auto image = recording_->injectSchemeTask(URLRequest(url("zevhttps://app/a.png")));
    ASSERT_TRUE(page && image);
    // No handler is registered for this scheme, so there is no task to return.
    EXPECT_EQ(recording_->injectSchemeTask(URLRequest(url("other://x/"))), nullptr);

    recording_->clearRecords();
    // A task takes one response, then data, then one finish. A call out of that order returns
    // false and adds nothing to the records, which is why the list below has three entries for six
    // calls.
    EXPECT_FALSE(page->didReceiveData("early")); // no response yet
    EXPECT_TRUE(page->didReceiveResponse(HTTPURLResponse::withMIMEType(page->request().url(), "text/html", 4, {})));
    EXPECT_FALSE(page->didReceiveResponse(HTTPURLResponse::withMIMEType(page->request().url(), "text/html", 4, {})));
    EXPECT_TRUE(page->didReceiveData("<p/>"));
    EXPECT_TRUE(page->didFinish());
    EXPECT_FALSE(page->didFinish());
    EXPECT_EQ(recording_->records(),
              (std::vector<std::string>{"scheme response 200 zevhttps://app/index.html", "scheme data 4",
                                        "scheme finish zevhttps://app/index.html"}));

    // The next main-frame load stops the open task of the page before it, not the new page's own.
    recording_->injectStart(url("zevhttps://app/next.html"));
    // This task is opened after the new page's start, so it survives that start. The finished
    // index.html task is missing from the stopped list because only a.png was still open.
    auto next = recording_->injectSchemeTask(URLRequest(url("zevhttps://app/next.html")));
    EXPECT_EQ(handler_->stopped, std::vector<std::string>{"/a.png"});
    EXPECT_TRUE(image->isStopped());
    recording_->clearRecords();
    // The image task was stopped, so a response and an error are both turned away with false and
    // leave no record.
    EXPECT_FALSE(image->didReceiveResponse(HTTPURLResponse::withMIMEType(image->request().url(), "image/png", 0, {})));
    EXPECT_FALSE(image->didFailWithError(URLError::make(URLError::kCancelled)));
    EXPECT_TRUE(recording_->records().empty());

    // Stopping the load, and releasing the view, stop what is left.
    view_->stopLoading();
    EXPECT_EQ(handler_->stopped, (std::vector<std::string>{"/a.png", "/next.html"}));
    // Opened after the stop and without a new start, so the release of the view is the only thing
    // left that can stop it.
    auto late = recording_->injectSchemeTask(URLRequest(url("zevhttps://app/late.js")));
    view_.reset();
    EXPECT_EQ(handler_->stopped, (std::vector<std::string>{"/a.png", "/next.html", "/late.js"}));
    // The local pointer keeps the task alive beyond its view, and it still answers false instead
    // of reaching for the backend.
    EXPECT_FALSE(late->didReceiveResponse(HTTPURLResponse::withMIMEType(late->request().url(), "text/js", 0, {})));
}

TEST_F(RecordingWebViewTest, OnlyMainFrameMessagesReachTheirHandlerWithTheOrigin) {
    SecurityOrigin origin{"zevhttps", "app", 0};
    // Of the three messages, the first comes from a subframe and the second names no registered
    // handler. The bodies differ, so the 2 checked below proves that it was the third that
    // arrived.
    recording_->injectMessage("native", Value::dictionary({{"a", Value(1)}}), false, origin);
    recording_->injectMessage("unknown", Value("x"), true, origin);
    recording_->injectMessage("native", Value::dictionary({{"a", Value(2)}}), true, origin);
    // Has to be an ASSERT, since the lines below index the first element.
    ASSERT_EQ(messages_->received.size(), 1u);
    EXPECT_EQ(messages_->received[0].name(), "native");
    EXPECT_TRUE(messages_->received[0].isMainFrame());
    EXPECT_EQ(messages_->received[0].origin(), origin);
    EXPECT_EQ(messages_->received[0].body()["a"].integerValue(), 2);

    // A removed handler hears nothing more.
    configuration_->userContentController()->removeScriptMessageHandler("native");
    recording_->injectMessage("native", Value("late"), true, origin);
    EXPECT_EQ(messages_->received.size(), 1u);
}

TEST_F(RecordingWebViewTest, OnlyUseCredentialForTheChallengesTrustLoadsThePage) {
    // Two separate key infrastructures give two server certificates for the same host, so the
    // trusts differ in their certificate and not in their name.
    zevtest::TestPki pki;
    zevtest::TestPki otherPki;
    auto trust = ServerTrust::make({Certificate::fromPEM(pki.server().certPem())}, "127.0.0.1");
    auto otherTrust = ServerTrust::make({Certificate::fromPEM(otherPki.server().certPem())}, "127.0.0.1");
    using D = URLAuthenticationChallenge::Disposition;
    struct Case {
        D disposition;
        std::shared_ptr<ServerTrust> credentialTrust;
        std::vector<std::string> records;
        std::vector<std::string> events;
    };
    // Only the first case has the trust accepted and the page loaded again. The other three are
    // refused and fail provisionally, and a cancel is told apart by its code, -999 instead of
    // -1202.
    const Case cases[] = {
        {D::UseCredential,
         nullptr,
         {"trust accept 127.0.0.1", "load again https://127.0.0.1:8443/"},
         {"start", "challenge 127.0.0.1:8443"}},
        {D::UseCredential,
         otherTrust,
         {"trust refuse 127.0.0.1"},
         {"start", "challenge 127.0.0.1:8443", "fail-provisional -1202 https://127.0.0.1:8443/"}},
        {D::PerformDefaultHandling,
         nullptr,
         {"trust refuse 127.0.0.1"},
         {"start", "challenge 127.0.0.1:8443", "fail-provisional -1202 https://127.0.0.1:8443/"}},
        {D::CancelAuthenticationChallenge,
         nullptr,
         {"trust refuse 127.0.0.1"},
         {"start", "challenge 127.0.0.1:8443", "fail-provisional -999 https://127.0.0.1:8443/"}},
    };
    for (const auto& c : cases) {
        log_->events.clear();
        // Set before the challenge is injected, because the delegate answers from inside that
        // call.
        log_->disposition = c.disposition;
        log_->credentialTrust = c.credentialTrust;
        view_->loadRequest(URLRequest(url("https://127.0.0.1:8443/")));
        recording_->injectStart(url("https://127.0.0.1:8443/"));
        // Cleared after the load and its start, so only what the challenge causes is compared.
        recording_->clearRecords();
        recording_->injectChallenge("127.0.0.1", 8443, trust);
        EXPECT_EQ(recording_->records(), c.records) << static_cast<int>(c.disposition);
        EXPECT_EQ(log_->events, c.events) << static_cast<int>(c.disposition);
        // The accepted case leaves its repeated load open, so each round is stopped before the
        // next one begins.
        view_->stopLoading();
    }
}

} // namespace
} // namespace platform
