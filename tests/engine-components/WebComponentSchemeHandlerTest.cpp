// The web component's scheme handler with the facade's answers held and played by the test: what the
// facade is handed, which URL and headers a response carries, which task an answer goes to, failures, and
// the requests refused at once.
#include "engine/components/web/WebComponentCustomSchemeHandler.h"

#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "platform/network/URLError.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/web/RecordingWebBackend.h"
#include "platform/web/WebView.h"
#include "tests/support/engine-runtime/FakeContainerFacade.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every download it is handed; the test answers them in the order it likes.
class HoldingFacade : public vltest::FakeContainerFacade {
public:
    // Holds the same request object the handler passed in, so a test can read the headers added to
    // it, along with the callback that completes the download.
    struct Held {
        std::shared_ptr<platform::URLRequest> request;
        DownloadCallback callback;
    };
    // Adds the token and stage headers to the request and then parks it without calling back. The
    // position in "held" is the order of arrival, which tests use as the index for answer().
    void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                   DownloadCallback callback) override {
        setAuthTokenForHTTPHeaderField(*request);
        setStageTypeForHTTPHeaderField(*request, "web");
        held.push_back({request, std::move(callback)});
    }
    // Plays one download's result by running its callback at once. The header record is JSON that
    // maps each name to an array of values. The entry stays in "held", so later indexes do not
    // shift and downloads can be answered in any order; an index out of range throws.
    void answer(size_t index, const std::string& body, int64_t status,
                const std::string& headers = R"({"Content-Type":["text/html"]})") {
        held.at(index).callback(std::vector<uint8_t>(body.begin(), body.end()), headers, "", status);
    }
    std::vector<Held> held;
};

// What one task was handed, in order.
struct Seen {
    // One short line per call, such as "response 200", "data body", "finish" or "fail 404", so a
    // single comparison checks both the calls and their order.
    std::vector<std::string> events;
    // Stays empty until a response arrives, which keeps a failed task apart from an answered one.
    std::optional<platform::HTTPURLResponse> response;
    platform::Error error;
};

class WebComponentSchemeHandlerTest : public platform::MainLoopTest {
protected:
    // The runtime is reset before the facade is installed, so the reset cannot undo that setup.
    // The handler is registered on the configuration before the view is created from it, which
    // lets tasks injected through the view reach the same handler.
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        facade_->setToken("tok");
        VLContainerFacadeInterface::setShared(facade_);
        handler_ = std::make_shared<WebComponentCustomSchemeHandler>();
        auto configuration = platform::WebViewConfiguration::create();
        configuration->setURLSchemeHandler(handler_, "zevhttp");
        view_ =
            platform::WebView::create(platform::Rect(0, 0, 10, 10), configuration, platform::WebBackendKind::Recording);
    }
    void TearDown() override { vltest::resetRuntimeForTesting(); }

    // Builds a task by hand and gives it straight to the handler, without going through the view.
    // The responder's lambdas hold "seen" by reference, so it must outlive any answer to the task.
    // The task is returned for tests that stop it.
    std::shared_ptr<platform::URLSchemeTask> start(const std::string& url, Seen& seen,
                                                   const std::string& method = "GET",
                                                   std::optional<std::string> postBody = std::nullopt) {
        platform::URLRequest request(*platform::URL::make(url));
        request.setHTTPMethod(method);
        // The post body travels in the "PostBody" request header, where the handler finds it when
        // it matches answers to tasks.
        if (postBody) {
            request.setValue(*postBody, "PostBody");
        }
        platform::URLSchemeTask::Responder responder;
        responder.response = [&seen](const platform::HTTPURLResponse& r) {
            seen.events.push_back("response " + std::to_string(r.statusCode()));
            seen.response = r;
        };
        responder.data = [&seen](const std::vector<uint8_t>& d) {
            seen.events.push_back("data " + std::string(d.begin(), d.end()));
        };
        responder.finish = [&seen] { seen.events.push_back("finish"); };
        responder.fail = [&seen](const platform::Error& e) {
            seen.events.push_back("fail " + std::to_string(e.code()));
            seen.error = e;
        };
        auto task = std::make_shared<platform::URLSchemeTask>(request, std::move(responder), 1);
        handler_->startURLSchemeTask(*view_, task);
        return task;
    }

    std::shared_ptr<HoldingFacade> facade_ = std::make_shared<HoldingFacade>();
    std::shared_ptr<WebComponentCustomSchemeHandler> handler_;
    std::shared_ptr<platform::WebView> view_;
};

// Each row follows one request from its start to its answer: it reaches the facade under its own
// scheme, stays in taskArr while it is open, and leaves the list once it is finished.
TEST_F(WebComponentSchemeHandlerTest, StyleSheetsKeepTheSchemeUrlPagesGetTheWorkersAndHeadersJoinTheirValues) {
    struct Case {
        std::string url;
        int64_t status;
        // The URL the response must carry. For "index.html" zevhttp becomes http and for "a.png"
        // zevhttps becomes https, while "style.css?v=2" stays unchanged, so the query does not
        // hide the style sheet's ending.
        std::string responseUrl;
    } cases[] = {
        {"zevhttp://127.0.0.1:9/app/style.css?v=2", 200, "zevhttp://127.0.0.1:9/app/style.css?v=2"},
        {"zevhttp://127.0.0.1:9/app/index.html", 200, "http://127.0.0.1:9/app/index.html"},
        {"zevhttps://127.0.0.1:9/app/a.png", 200, "https://127.0.0.1:9/app/a.png"},
        // Not modified passes as it is, with whatever body the worker gave.
        {"zevhttp://127.0.0.1:9/app/cached.js", 304, "http://127.0.0.1:9/app/cached.js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each row so that index 0 is this row's download.
        facade_->held.clear();
        Seen seen;
        start(c.url, seen);
        ASSERT_EQ(facade_->held.size(), 1u);
        // The request reaches the facade under its scheme, with the worker's headers.
        const platform::URLRequest& sent = *facade_->held[0].request;
        EXPECT_EQ(sent.url().absoluteString(), c.url);
        EXPECT_EQ(sent.valueForHTTPHeaderField("stage-type"), "web");
        EXPECT_EQ(sent.valueForHTTPHeaderField("X-AuthToken-Local"), "tok");
        EXPECT_EQ(handler_->taskArr().size(), 1u);

        // All rows are answered as "text/css", yet "index.html" still gets the http URL: the style
        // sheet rule looks at the request's URL and not at the type in the answer. The two values
        // of X-Multi come out joined as "a,b".
        facade_->answer(0, "body", c.status, R"({"Content-Type":["text/css"],"X-Multi":["a","b"],"X-One":["only"]})");
        EXPECT_THAT(seen.events, ElementsAre("response " + std::to_string(c.status), "data body", "finish"));
        ASSERT_TRUE(seen.response);
        EXPECT_EQ(seen.response->url().absoluteString(), c.responseUrl);
        EXPECT_EQ(seen.response->httpVersion(), "HTTP/1.1");
        EXPECT_EQ(seen.response->valueForHTTPHeaderField("X-Multi"), "a,b");
        EXPECT_EQ(seen.response->valueForHTTPHeaderField("X-One"), "only");
        EXPECT_EQ(seen.response->valueForHTTPHeaderField("Content-Type"), "text/css");
        EXPECT_THAT(handler_->taskArr(), IsEmpty());
    }
    // A header record that is no JSON gives a response without headers.
    facade_->held.clear();
    Seen seen;
    start("zevhttp://127.0.0.1:9/app/x.html", seen);
    // Header text that cannot be parsed does not fail the task; the status and body are still
    // delivered.
    facade_->answer(0, "b", 200, "not json");
    EXPECT_THAT(seen.events, ElementsAre("response 200", "data b", "finish"));
    EXPECT_TRUE(seen.response->allHeaderFields().empty());
}

// Several tasks may be open for one URL, so an answer is matched by URL and post body and goes to
// the earliest task that fits.
TEST_F(WebComponentSchemeHandlerTest, AnswersGoToTheFirstOpenTaskOfTheirUrlAndPostBody) {
    Seen first, second;
    start("zevhttp://127.0.0.1:9/app/data", first);
    start("zevhttp://127.0.0.1:9/app/data", second);
    // Both tasks fit this answer and the first one takes it. That closes the first task, so the
    // next answer finds the second as the earliest open one.
    facade_->answer(0, "one", 200);
    EXPECT_THAT(first.events, ElementsAre("response 200", "data one", "finish"));
    EXPECT_THAT(second.events, IsEmpty());
    facade_->answer(1, "two", 200);
    EXPECT_THAT(second.events, ElementsAre("response 200", "data two", "finish"));

    // With a post body, the answer goes to the task of that body, though another came first.
    Seen a, b;
    // The two downloads above keep indexes 0 and 1, so these become 2 and 3. Their bodies differ
    // in the last letter alone.
    start("zevhttp://127.0.0.1:9/app/api", a, "GET", "k%3Da");
    start("zevhttp://127.0.0.1:9/app/api", b, "GET", "k%3Db");
    // Answered in reverse order: if the URL alone decided, "for b" would end up with task a, which
    // was started earlier.
    facade_->answer(3, "for b", 200);
    EXPECT_THAT(a.events, IsEmpty());
    EXPECT_THAT(b.events, ElementsAre("response 200", "data for b", "finish"));
    facade_->answer(2, "for a", 200);
    EXPECT_THAT(a.events, ElementsAre("response 200", "data for a", "finish"));
}

// A failing status replaces the whole answer: the task gets neither response nor data, just one
// failure whose code is the HTTP status, here 404.
TEST_F(WebComponentSchemeHandlerTest, OtherStatusesFailWithTheirCodeAndTheHandlersTexts) {
    Seen seen;
    start("zevhttp://127.0.0.1:9/app/missing.html", seen);
    facade_->answer(0, "not here", 404);
    EXPECT_THAT(seen.events, ElementsAre("fail 404"));
    EXPECT_EQ(seen.error.domain(), platform::URLError::kDomain);
    EXPECT_EQ(seen.error.code(), 404);
    EXPECT_EQ(seen.error.userInfo(), Value::dictionary({{"NSLocalizedDescription", "失败"},
                                                        {"NSLocalizedFailureReason", "资源或交易请求失败"},
                                                        {"NSLocalizedRecoverySuggestion", "解决建议"},
                                                        {"NSLocalizedRecoveryOptions",
                                                         Value::array({"查看资源加载地址", "查看交易请求地址"})}}));
    // A failed task leaves the list just as a finished one does, so no later answer can be matched
    // to it.
    EXPECT_THAT(handler_->taskArr(), IsEmpty());
}

// Stopping takes the task off the handler's list but does not cancel the held download. The late
// answer therefore still arrives and must find no task to go to.
TEST_F(WebComponentSchemeHandlerTest, StoppedTasksAreNeverAnswered) {
    // Stopped by the handler's caller directly.
    Seen seen;
    auto task = start("zevhttp://127.0.0.1:9/app/slow.png", seen);
    handler_->stopURLSchemeTask(*view_, task);
    EXPECT_THAT(handler_->taskArr(), IsEmpty());
    facade_->answer(0, "late", 200);
    EXPECT_THAT(seen.events, IsEmpty());

    // Stopped by the view when its page goes away: the later answer reaches nobody.
    platform::RecordingWebBackend* backend = view_->recordingBackend();
    // Starts a page for the injected task to belong to. Starting the second page below makes the
    // view stop that task, which empties the handler's list.
    backend->injectStart(*platform::URL::make("zevhttp://127.0.0.1:9/app/first.html"));
    backend->injectSchemeTask(platform::URLRequest(*platform::URL::make("zevhttp://127.0.0.1:9/app/held.png")));
    ASSERT_EQ(handler_->taskArr().size(), 1u);
    backend->injectStart(*platform::URL::make("zevhttp://127.0.0.1:9/app/second.html"));
    EXPECT_THAT(handler_->taskArr(), IsEmpty());
    // Earlier lines are dropped so that the loop sees only what the late answer may have recorded.
    backend->clearRecords();
    // Index 1, because the download of the directly stopped task is still held at 0.
    facade_->answer(1, "late", 200);
    for (const std::string& line : backend->records()) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        EXPECT_EQ(line.rfind("scheme response", 0), std::string::npos) << line;
    }
}

TEST_F(WebComponentSchemeHandlerTest, OtherMethodsAndHostsFailAtOnce) {
    struct Case {
        std::string url;
        std::string method;
        int code;
    } cases[] = {
        {"zevhttp://127.0.0.1:9/app/form", "POST", 405},
        {"zevhttp://example.test/app/index.html", "GET", 403},
        {"zevhttp://127.0.0.1.evil.example/app/index.html", "GET", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Seen seen;
        start(c.url, seen, c.method);
        // The failure is there as soon as start() returns, with no answer played and no waiting.
        EXPECT_THAT(seen.events, ElementsAre("fail " + std::to_string(c.code)));
        EXPECT_EQ(seen.error.domain(), platform::URLError::kDomain);
        EXPECT_THAT(handler_->taskArr(), IsEmpty());
    }
    // Checked once after the loop, as "held" is not cleared between rows: none of the refused
    // requests reached the facade.
    EXPECT_THAT(facade_->held, IsEmpty());
}

} // namespace
