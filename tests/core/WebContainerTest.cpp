// The web container on the recording web backend under virtual time: the stage-parameter tables, the
// appear scripts and the detector's pause, the watchdog, finish and failure, white snapshots up to the
// limit, the script panels, retry, the keyboard's title bar and the loopback challenges.
#include "core/web/WebViewController.h"

#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "platform/graphics/Bitmap.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "platform/testing/AlertActions.h"
#include "platform/web/RecordingWebBackend.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/TestCertificates.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Params = std::map<std::string, std::string>;

class WebContainerTest : public zevcoretest::StageTest {
protected:
    void SetUp() override {
        zevcoretest::StageTest::SetUp();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::Recording);
        ZEVSingleClass::resetForTesting();
        facade_ = ZEVSingleClass::getInstance();
        facade_->setCustomerLoadingEnd([this](const std::shared_ptr<ZEVContext>&, const std::string& kind, bool status,
                                              const std::optional<platform::Error>& error) {
            ends_.push_back({kind, status, error});
        });
    }
    void TearDown() override {
        navigation_.reset();
        ZEVSingleClass::setPinnedModulusForTesting(std::nullopt);
        zevcoretest::StageTest::TearDown();
        ZEVSingleClass::resetForTesting();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
    }

    // A web stage shown in the key window, under a first page so that it can be closed.
    std::shared_ptr<WebViewController> open(Params params, const std::string& url = "http://127.0.0.1:8123/a.html") {
        auto page = std::make_shared<WebViewController>();
        page->initWithRouterParams(
            ZEVCoreObjects::extraParams(zevcoretest::contextWith(std::move(params)), "web stage", url, "s1"));
        navigation_ = platform::NavigationController::create(std::make_shared<platform::ViewController>());
        navigation_->setNavigationBarHidden(true, false);
        window_ = platform::Window::create();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        navigation_->pushViewController(page, false);
        settle();
        return page;
    }
    static platform::RecordingWebBackend& backend(WebViewController& page) {
        return *page.webview()->recordingBackend();
    }
    static bool recorded(WebViewController& page, const std::string& line) {
        const auto& records = backend(page).records();
        return std::find(records.begin(), records.end(), line) != records.end();
    }
    // White, or half white and half grey.
    static std::shared_ptr<const platform::Image> filled(bool white) {
        platform::Bitmap bitmap(50, 50, platform::PixelFormat::ARGB32);
        for (int y = 0; y < bitmap.height(); ++y) {
            std::memset(bitmap.row(y), white || y < bitmap.height() / 2 ? 0xFF : 0x40, bitmap.bytesPerRow());
        }
        return platform::Image::fromBitmap(std::move(bitmap));
    }

    struct End {
        std::string kind;
        bool status;
        std::optional<platform::Error> error;
    };
    std::shared_ptr<ZEVSingleClass> facade_;
    std::shared_ptr<platform::NavigationController> navigation_;
    std::vector<End> ends_;
};

TEST_F(WebContainerTest, StageParametersReadAsTheContainerDefines) {
    auto bar = open({{"x-progressBar", "yes"}, {"x-progressBarHeight", "0"}, {"x-progressBarPgColor", ""}});
    ASSERT_TRUE(bar->progress());
    EXPECT_EQ(bar->progress()->frame().height(), 2);
    // An empty colour is clear; a missing one takes the default.
    EXPECT_EQ(bar->progress()->progressTintColor()->alpha(), 0);
    EXPECT_EQ(bar->progress()->trackTintColor(), UIColorHex::colorWithHexString("#FFFFFF"));

    struct Case {
        Params params;
        double period;
        int64_t limit;
        float scale;
    } cases[] = {
        {{{"x-checkWhitePixelTime", "0"}, {"x-checkWhitePixelCount", "0"}}, 6, 2, 99.9f},
        {{{"x-checkWhitePixelTime", "abc"}, {"x-checkWhitePixelScale", "9"}}, 6, 2, 99.9f},
        {{{"x-checkWhitePixelTime", ""}, {"x-checkWhitePixelScale", "95"}}, 6, 2, 95},
        {{{"x-checkWhitePixelTime", "3"}, {"x-checkWhitePixelCount", "4"}}, 3, 4, 99.9f},
    };
    for (const Case& c : cases) {
        auto page = open(c.params);
        ASSERT_TRUE(page->gcdTimer());
        EXPECT_EQ(page->checkPeriod(), c.period);
        EXPECT_EQ(page->checkLimit(), c.limit);
        EXPECT_FLOAT_EQ(page->checkScale(), c.scale);
    }
    for (const char* off : {"no", "No", "NO"}) {
        EXPECT_FALSE(open({{"x-checkWhitePixel", off}})->gcdTimer()) << off;
    }
    EXPECT_TRUE(open({{"x-checkWhitePixel", "false"}})->gcdTimer());
}

TEST_F(WebContainerTest, AppearCodesRunThePageEventsAndPauseTheDetectorOnce) {
    auto page = open({});
    backend(*page).clearRecords();
    for (int code : {2, 3, 5, 0, 1}) {
        page->appearCallback()(code);
    }
    settle();
    std::vector<std::string> expected = {
        "evaluate window.dispatchEvent(context.eventAppear);",
        "evaluate window.dispatchEvent(context.eventDisappear);",
        "evaluate window.dispatchEvent(context.enterforeground);",
    };
    EXPECT_EQ(backend(*page).records(), expected);
    page->appearCallback()(4);
    page->appearCallback()(4);
    EXPECT_TRUE(page->timerSuspend());
    EXPECT_TRUE(page->gcdTimer()->isSuspended());
    page->appearCallback()(6);
    EXPECT_FALSE(page->timerSuspend());
    EXPECT_FALSE(page->gcdTimer()->isSuspended()) << "two background codes suspended it only once";
    EXPECT_TRUE(recorded(*page, "evaluate window.dispatchEvent(context.enterbackground);"));
}

TEST_F(WebContainerTest, FinishFailureAndTheWatchdogReportToTheHost) {
    auto page = open({});
    backend(*page).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    settle();
    EXPECT_TRUE(page->loadFinish());
    EXPECT_TRUE(recorded(*page, "evaluate document.documentElement.style.webkitTouchCallout='none';"));
    EXPECT_TRUE(recorded(*page, "evaluate document.documentElement.style.webkitUserSelect='none';"));
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_TRUE(ends_[0].status);
    EXPECT_EQ(ends_[0].kind, "web");
    advanceBy(11);
    EXPECT_EQ(ends_.size(), 1u) << "the watchdog stays quiet after a finish";

    ends_.clear();
    auto failing = open({});
    backend(*failing).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"),
                                       platform::Error("NSURLErrorDomain", -1004));
    settle();
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_FALSE(ends_[0].status);
    EXPECT_EQ(ends_[0].error->code(), -1004);
    EXPECT_TRUE(failing->errorView());
    EXPECT_FALSE(failing->loadFinish());

    ends_.clear();
    auto silent = open({});
    advanceBy(9);
    EXPECT_TRUE(ends_.empty());
    advanceBy(1.5);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_TRUE(ends_[0].status) << "loading is over; the error says the finish never came";
    EXPECT_EQ(ends_[0].error->domain(), platform::Error::kCocoaErrorDomain);
    EXPECT_EQ(ends_[0].error->code(), 204);
    EXPECT_EQ(ends_[0].error->userInfo()["errorInfo"].stringValue(), "renderFinish is no trigger");
}

TEST_F(WebContainerTest, WhiteSnapshotsUpToTheLimitShowTheErrorView) {
    auto page = open({{"x-checkWhitePixelTime", "3"}});
    backend(*page).setSnapshot(filled(true));
    advanceBy(4);
    EXPECT_EQ(facade_->whiteScreensCount(), 0) << "no check before the page finished";
    backend(*page).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    settle();
    advanceBy(2.5); // the tick at 6
    EXPECT_EQ(facade_->whiteScreensCount(), 1);
    EXPECT_FALSE(page->errorView());
    advanceBy(3); // the tick at 9
    EXPECT_EQ(facade_->whiteScreensCount(), 2);
    EXPECT_TRUE(page->errorView());
    advanceBy(6);
    EXPECT_EQ(facade_->whiteScreensCount(), 2) << "the error view stops the checks";

    auto drawn = open({{"x-checkWhitePixelTime", "1"}});
    backend(*drawn).setSnapshot(filled(false));
    backend(*drawn).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    advanceBy(5);
    EXPECT_EQ(facade_->whiteScreensCount(), 0);
    EXPECT_FALSE(drawn->errorView());
}

TEST_F(WebContainerTest, PanelsRetryAndTheKeyboardTitleBar) {
    auto page = open({{"x-canShowNavigation", "yes"}});
    std::optional<bool> confirmed;
    std::optional<std::string> prompted;
    bool alerted = false;
    platform::SecurityOrigin origin;
    page->webview()->backendAlert("hi", origin, [&] { alerted = true; });
    settle();
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    finishTransitions();
    page->webview()->backendConfirm("sure?", origin, [&](bool yes) { confirmed = yes; });
    settle();
    EXPECT_TRUE(platform::pressAlertAction("取消"));
    finishTransitions();
    page->webview()->backendPrompt("name?", "default", origin, [&](std::optional<std::string> t) { prompted = t; });
    settle();
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    finishTransitions();
    EXPECT_TRUE(alerted);
    EXPECT_EQ(confirmed, false);
    EXPECT_EQ(prompted, "");

    // Retry: the error view goes, the worker replaces the stage, the page reloads from the origin.
    page->addErrorView();
    ASSERT_TRUE(page->errorView());
    backend(*page).clearRecords();
    page->onclick_refresh();
    EXPECT_FALSE(page->errorView());
    EXPECT_TRUE(logged(" >>>>>> self.ctx 存在 self.stageId :s1"));
    EXPECT_TRUE(recorded(*page, "reload from-origin"));

    ASSERT_TRUE(page->titleLabel());
    EXPECT_TRUE(navigation_->isNavigationBarHidden());
    platform::NotificationCenter::defaultCenter().post(WebViewController::kKeyboardWillShow);
    settle();
    EXPECT_FALSE(navigation_->isNavigationBarHidden());
    platform::NotificationCenter::defaultCenter().post(WebViewController::kKeyboardWillHide);
    settle();
    EXPECT_TRUE(navigation_->isNavigationBarHidden());
}

TEST_F(WebContainerTest, OnlyLoopbackChallengesMeetThePinAndAMismatchCancels) {
    zevtest::CertOptions options;
    options.commonName = "127.0.0.1";
    options.ipAddresses = {"127.0.0.1"};
    options.keyType = zevtest::KeyType::Rsa2048;
    zevtest::KeyAndCert pinned = zevtest::makeCertificate(options, nullptr);
    zevtest::KeyAndCert other = zevtest::makeCertificate(options, nullptr);
    auto trust = [](const zevtest::KeyAndCert& cert, const std::string& host) {
        return platform::ServerTrust::make({platform::Certificate::fromPEM(cert.certPem())}, host);
    };
    ZEVSingleClass::setPinnedModulusForTesting(platform::Certificate::fromPEM(pinned.certPem())->rsaModulusHex());
    auto page = open({});
    backend(*page).injectChallenge("127.0.0.1", 8443, trust(pinned, "127.0.0.1"));
    EXPECT_TRUE(recorded(*page, "trust accept 127.0.0.1"));
    backend(*page).clearRecords();
    backend(*page).injectChallenge("127.0.0.1", 8443, trust(other, "127.0.0.1"));
    EXPECT_TRUE(recorded(*page, "trust refuse 127.0.0.1"));
    EXPECT_TRUE(logged("verifyServerCertInfoWithChallenge ===>fail!"));
    int checks = loggedCount("verifyServerCertInfoWithChallenge ===>");
    backend(*page).injectChallenge("bank.example", 443, trust(pinned, "bank.example"));
    EXPECT_TRUE(recorded(*page, "trust refuse bank.example"));
    EXPECT_EQ(loggedCount("verifyServerCertInfoWithChallenge ===>"), checks) << "another host never meets the pin";
}

TEST_F(WebContainerTest, TheWebRouteOpensTheWebContainerOverTheWorkerSchemes) {
    ZEVEngine::mapStageRoutes();
    auto navigation = platform::NavigationController::create();
    ZEVRouter::sharedRouter()->setNavigationController(navigation);
    window_ = platform::Window::create();
    window_->setRootViewController(navigation);
    window_->makeKeyAndVisible();
    ZEVRouter::sharedRouter()->open(
        "web", false,
        ZEVCoreObjects::extraParams(zevcoretest::contextWith({}), "web stage", "zevhttp://127.0.0.1:1/a.html", "w1"));
    finishTransitions();
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto page = std::dynamic_pointer_cast<WebViewController>(navigation->viewControllers()[0]);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->webview());
    // The port service is off: both zev schemes are the view's (CORS-enabled; "zevhttps" secure), and
    // the page loads from the origin with the stage type.
    const auto& schemes = page->webview()->configuration()->urlSchemeHandlers();
    ASSERT_EQ(schemes.count("zevhttp"), 1u);
    ASSERT_EQ(schemes.count("zevhttps"), 1u);
    EXPECT_TRUE(schemes.at("zevhttp").options.corsEnabled);
    EXPECT_FALSE(schemes.at("zevhttp").options.secure);
    EXPECT_TRUE(schemes.at("zevhttps").options.secure);
    const auto& records = backend(*page).records();
    auto load = std::find_if(records.begin(), records.end(), [](const std::string& r) {
        return r.rfind("load GET zevhttp://127.0.0.1:1/a.html", 0) == 0;
    });
    ASSERT_NE(load, records.end());
    EXPECT_NE(load->find("[stage-type: web]"), std::string::npos) << *load;
    EXPECT_NE(load->find("from-origin"), std::string::npos) << *load;
}

} // namespace
