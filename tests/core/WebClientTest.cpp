// The facade as the web pages' client of the worker, with a real worker on the packed sample app: the
// user-agent marks (the token only for local-service pages), sends that keep the token from other
// hosts, and uploads of an empty list. The worker lives for the process, so each case runs on its own
// and ends without static destructors.
#include "core/facade/ZEVSingleClass.h"

#include "core/startup/ZEVEngine.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebView.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/devserver/PackedApp.h"

#include <gtest/gtest.h>

namespace {

class WebClientTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        coretest::endWithoutStaticDestructors();
        app_ = std::make_unique<zevtest::PackedApp>(zevtest::PackedApp::sampleAppSource());
        coretest::makeMainBundle(app_->bundleDir(), "com.example.sample");
        ZEVEngineSeams seams;
        seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
            coretest::EventRecorder::shared().run();
        };
        ZEVEngine::setSeams(seams);
        facade_ = ZEVSingleClass::getInstance();
        ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
        ASSERT_TRUE(time_.pumpUntil([] { return ZEVEngine::worker() != nullptr; }));
        token_ = ZEVEngine::worker()->GetAuthToken();
        ASSERT_FALSE(token_.empty());
    }

    std::unique_ptr<zevtest::PackedApp> app_;
    std::shared_ptr<ZEVSingleClass> facade_;
    std::string token_;
};

TEST_F(WebClientTest, UserAgentMarksCarryTheTokenOnlyForLocalPages) {
    std::string mark = "X-AuthToken-Local/" + token_;
    struct Case {
        std::string agent;
        std::string page;
        std::string expected;
    } cases[] = {
        {"", "http://127.0.0.1:1/a.html", mark + " stage-type/web"},
        {"Mozilla/5.0 Mobile", "zevhttp://127.0.0.1:1/a.html", "Mozilla/5.0 Mobile " + mark + " stage-type/web"},
        // An older token is replaced in its place; no second stage mark.
        {"A X-AuthToken-Local/old B stage-type/web C", "http://127.0.0.1:1/", "A " + mark + " B stage-type/web C"},
        // Remote pages get the stage mark only, and lose any token mark.
        {"Mozilla/5.0", "https://bank.example/", "Mozilla/5.0 stage-type/web"},
        {"A X-AuthToken-Local/old B", "http://127.0.0.1.evil.example/", "A B stage-type/web"},
        {"", "https://bank.example/", "stage-type/web"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(facade_->userAgentForPage(c.agent, c.page), c.expected) << c.agent << " @ " << c.page;
    }
    EXPECT_EQ(facade_->getUserAgent(""), mark + " stage-type/web");
    EXPECT_EQ(facade_->addStageTypeToUserAgentForWKWebView("X stage-type/vell"), "X stage-type/vell");

    // The view's user agent is marked and registered as a volatile default, never stored.
    auto config = platform::WebViewConfiguration::create();
    config->setApplicationNameForUserAgent("App/1");
    facade_->setCustomUserAgentForWKWebViewConfig(*config, "http://127.0.0.1:1/");
    EXPECT_EQ(config->applicationNameForUserAgent(), "App/1 " + mark + " stage-type/web");
    auto view = platform::WebView::create(platform::Rect(0, 0, 10, 10), platform::WebViewConfiguration::create(),
                                          platform::WebBackendKind::Recording);
    facade_->setCustomUserAgentForWKWebView(*view, "http://127.0.0.1:1/");
    EXPECT_NE(view->userAgent().find(mark), std::string::npos) << view->userAgent();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("UserAgent"), view->userAgent());
}

TEST_F(WebClientTest, SendsKeepTheTokenFromOtherHostsAndEmptyUploadsNeverAnswer) {
    zevtest::LoopbackServer remote;
    remote.fallback(
        [](const httplib::Request& req, httplib::Response& res) { res.set_content("ok:" + req.body, "text/plain"); });
    remote.start();
    // "localhost" is loopback but not the local service.
    auto request =
        platform::URLRequest::make(*platform::URL::make("http://localhost:" + std::to_string(remote.port()) + "/api"));
    request->setHTTPMethod("POST");
    request->setValue(std::string("yes"), "X-Custom");
    bool done = false;
    std::string body;
    int64_t status = 0;
    facade_->sendAPI(request, platform::Value::dictionary({{"a", platform::Value(1)}}),
                     [&](const std::vector<uint8_t>& data, const std::string&, int64_t code) {
                         body.assign(data.begin(), data.end());
                         status = code;
                         done = true;
                     });
    ASSERT_TRUE(time_.pumpUntil([&] { return done; }));
    EXPECT_EQ(status, 200);
    ASSERT_EQ(remote.requests().size(), 1u);
    zevtest::RecordedRequest seen = remote.requests()[0];
    EXPECT_EQ(seen.header("X-AuthToken-Local"), "");
    EXPECT_EQ(seen.header("X-Custom"), "yes");
    EXPECT_NE(seen.body.find("\"a\""), std::string::npos) << seen.body;
    EXPECT_EQ(body, "ok:" + seen.body);

    bool uploaded = false;
    facade_->upLoadResource(request, platform::Value::array(),
                            [&](const std::vector<uint8_t>&, const std::string&, int64_t) { uploaded = true; });
    time_.advanceBy(30);
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(remote.requests().size(), 1u);
}

} // namespace
