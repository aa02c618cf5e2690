// The worker-served schemes' handler with the worker's answers played by the test: which URL a response
// carries, how a failure reads, which task an answer goes to, and the requests refused at once.
#include "core/web/WebCustomSchemeHandler.h"

#include "core/facade/ZEVSingleClass.h"
#include "platform/web/WebView.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Answer = std::function<void(const std::shared_ptr<WorkerApiResponse>&)>;

// What one task was handed.
struct Seen {
    // Callbacks in the order they came, as "response", "data " plus the body, "finish" or "fail "
    // plus the code. Comparing the whole list also proves that nothing else was called.
    std::vector<std::string> events;
    // Stays empty until a response arrives, so the tests assert it before reading through it.
    std::optional<platform::HTTPURLResponse> response;
    platform::Error error;
};

class WebSchemeTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        // The handler hands its requests to this function instead of a worker. Nothing is answered
        // until a test calls the stored callback, which lets a test answer out of order or stop a
        // task first.
        handler_ = std::make_shared<WebCustomSchemeHandler>(
            [this](const std::shared_ptr<platform::URLRequest>& request, Answer answer) {
                requests_.push_back(request);
                answers_.push_back(std::move(answer));
            });
        view_ = platform::WebView::create(platform::Rect(0, 0, 10, 10), platform::WebViewConfiguration::create(),
                                          platform::WebBackendKind::Recording);
    }

    // The callbacks keep a reference to the given Seen, so it must outlive both the task and any
    // answer still to be played. The returned task is needed only by a test that stops it.
    std::shared_ptr<platform::URLSchemeTask> start(const std::string& url, Seen& seen,
                                                   const std::string& method = "GET") {
        // The result of parsing is dereferenced unchecked, so the text must be a valid URL.
        platform::URLRequest request(*platform::URL::make(url));
        request.setHTTPMethod(method);
        platform::URLSchemeTask::Responder responder;
        responder.response = [&seen](const platform::HTTPURLResponse& r) {
            seen.events.push_back("response");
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

    static std::shared_ptr<WorkerApiResponse> workerAnswer(int status, std::string body) {
        auto answer = std::make_shared<WorkerApiResponse>();
        worker::HttpResponse res;
        res.status = status;
        // X-Multi appears twice on purpose, to show how repeated headers are folded into one
        // field.
        res.headers = {{"Content-Type", "text/css"}, {"X-Multi", "a"}, {"X-Multi", "b"}};
        res.body = std::move(body);
        answer->res = res;
        return answer;
    }

    std::shared_ptr<WebCustomSchemeHandler> handler_;
    std::shared_ptr<platform::WebView> view_;
    // Runs parallel to answers_: the callback at an index belongs to the request at the same
    // index, in the order the tasks were started.
    std::vector<std::shared_ptr<platform::URLRequest>> requests_;
    std::vector<Answer> answers_;
};

TEST_F(WebSchemeTest, StyleSheetsKeepTheirSchemeUrlAndPagesGetTheHttpUrl) {
    // A count other than zero is set first, so that the zero read after the two starts shows that
    // starting tasks clears it, before any answer has come.
    ZEVSingleClass::getInstance()->setWhiteScreensCount(3);
    Seen css, page;
    start("zevhttps://127.0.0.1:8443/app/app.css", css);
    start("zevhttp://127.0.0.1:8123/app/index.html?a=1", page);
    EXPECT_EQ(ZEVSingleClass::getInstance()->whiteScreensCount(), 0);
    ASSERT_EQ(answers_.size(), 2u);
    // A task stays listed from its start until it is answered; the list is empty again at the end
    // of the test.
    EXPECT_EQ(handler_->taskArr().size(), 2u);
    answers_[0](workerAnswer(200, "h{}"));
    // 304 is delivered as a response with its own status, not turned into a failure as the 404 in
    // the next test is.
    answers_[1](workerAnswer(304, "<p>"));
    EXPECT_EQ(css.events, (std::vector<std::string>{"response", "data h{}", "finish"}));
    ASSERT_TRUE(css.response);
    // The style sheet's response keeps the URL the view asked for, custom scheme included. The
    // page's response below has zevhttp replaced by http, with port, path and query unchanged.
    EXPECT_EQ(css.response->url().absoluteString(), "zevhttps://127.0.0.1:8443/app/app.css");
    EXPECT_EQ(css.response->httpVersion(), "HTTP/1.1");
    // The two X-Multi headers, a and b, arrive as one value joined by a comma in their original
    // order.
    EXPECT_EQ(css.response->valueForHTTPHeaderField("X-Multi"), "a,b");
    EXPECT_EQ(css.response->valueForHTTPHeaderField("Content-Type"), "text/css");
    ASSERT_TRUE(page.response);
    EXPECT_EQ(page.response->url().absoluteString(), "http://127.0.0.1:8123/app/index.html?a=1");
    EXPECT_EQ(page.response->statusCode(), 304);
    EXPECT_TRUE(handler_->taskArr().empty());
}

TEST_F(WebSchemeTest, OtherAnswersFailWithTheirCodeAndTheHandlersTexts) {
    Seen seen;
    start("zevhttp://127.0.0.1:1/missing.js", seen);
    answers_[0](workerAnswer(404, "not found"));
    // The failure is the only event: neither the response nor the body "not found" is passed on
    // before it.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"fail 404"}));
    EXPECT_EQ(seen.error.domain(), WebCustomSchemeHandler::kErrorDomain);
    EXPECT_EQ(seen.error.localizedDescription(), "失败");
    platform::Value info = seen.error.userInfo();
    EXPECT_EQ(info[platform::Error::kLocalizedFailureReasonKey].stringValue(), "资源或交易请求失败");
    EXPECT_EQ(info["NSLocalizedRecoverySuggestion"].stringValue(), "解决建议");
    EXPECT_EQ(info["NSLocalizedRecoveryOptions"],
              platform::Value::array({platform::Value("查看资源加载地址"), platform::Value("查看交易请求地址")}));
    // No worker answer at all reads as the worker's 500.
    Seen none;
    start("zevhttp://127.0.0.1:1/x.js", none);
    answers_[1](std::make_shared<WorkerApiResponse>());
    EXPECT_EQ(none.events, (std::vector<std::string>{"fail 500"}));
}

TEST_F(WebSchemeTest, AnswersGoToTheFirstOpenTaskOfTheirUrl) {
    Seen first, second, stopped;
    start("zevhttp://127.0.0.1:1/same.js", first);
    start("zevhttp://127.0.0.1:1/same.js", second);
    auto gone = start("zevhttp://127.0.0.1:1/gone.js", stopped);
    // The task is stopped while its request is still open, so the answer played last finds no task
    // for its URL and is dropped without any callback.
    handler_->stopURLSchemeTask(*view_, gone);
    // The second request's answer comes first: it goes to the first task started.
    answers_[1](workerAnswer(200, "one"));
    // Answers are matched by URL, not by request. The first task was finished and removed by
    // "one", so this answer, though it belongs to the first request, goes to the second task.
    answers_[0](workerAnswer(200, "two"));
    answers_[2](workerAnswer(200, "late"));
    EXPECT_EQ(first.events, (std::vector<std::string>{"response", "data one", "finish"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"response", "data two", "finish"}));
    EXPECT_TRUE(stopped.events.empty());
    EXPECT_TRUE(handler_->taskArr().empty());
}

TEST_F(WebSchemeTest, OnlyGetRequestsToTheLocalServiceAreServed) {
    // The method is checked even for the local host, giving 405. The 403 cases hold the local
    // address as the beginning of a longer host name and inside the path, so a plain prefix or
    // substring match would let them through.
    struct Case {
        const char* url;
        const char* method;
        const char* expected;
    } cases[] = {
        {"zevhttp://127.0.0.1:1/api", "POST", "fail 405"},
        {"zevhttp://127.0.0.1.evil.example/", "GET", "fail 403"},
        {"zevhttps://evil.example/127.0.0.1/x", "GET", "fail 403"},
    };
    for (const Case& c : cases) {
        Seen seen;
        start(c.url, seen, c.method);
        // No answer is played here: the refusal has already arrived by the time start returns.
        EXPECT_EQ(seen.events, (std::vector<std::string>{c.expected})) << c.url;
        EXPECT_EQ(seen.error.localizedDescription(), "失败") << c.url;
    }
    EXPECT_TRUE(requests_.empty()) << "nothing reached the worker";
    EXPECT_TRUE(handler_->taskArr().empty());
}

} // namespace
