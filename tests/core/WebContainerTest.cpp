// The web container on the recording web backend under virtual time: the stage-parameter tables, the
// web view's set-up and place, the skeleton image, the splash view, the close button's image, the
// progress bar's fade, the appear scripts and the detector's pause, the watchdog, finish and failure,
// white snapshots (and titles on old systems) up to the limit, the script panels, retry, the native
// navigation bar with its back button, back gestures, the keyboard, and the loopback challenges; a
// stage with the splash and the navigation bar composited.
#include "core/web/WebViewController.h"

#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "platform/testing/AlertActions.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/TextField.h"
#include "platform/web/RecordingWebBackend.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Params = std::map<std::string, std::string>;

// Runs web container cases against a recording backend and a facade made anew for the case. A case
// calls open() to get a page, feeds it events through backend(), moves virtual time on, then reads
// the page's state, the backend's record lines, the log and the loading reports in ends_. A second
// open() in one case replaces navigation_ and window_, but an earlier page lives on while the case
// holds its pointer, and its reports still land in ends_.
class WebContainerTest : public zevcoretest::StageTest {
protected:
    void SetUp() override {
        zevcoretest::StageTest::SetUp();
        // The default must be in place before a page creates its web view, because backend()
        // dereferences the recording backend without a check.
        platform::WebView::setDefaultBackend(platform::WebBackendKind::Recording);
        // The reset comes before getInstance(), so hooks and counts that an earlier case left on
        // the singleton do not reach this one.
        ZEVSingleClass::resetForTesting();
        facade_ = ZEVSingleClass::getInstance();
        // The hook captures the fixture, so it must not outlive it; the facade that holds it is
        // reset again in TearDown.
        facade_->setCustomerLoadingEnd([this](const std::shared_ptr<ZEVContext>&, const std::string& kind, bool status,
                                              const std::optional<platform::Error>& error) {
            ends_.push_back({kind, status, error});
        });
    }
    // Undoes the process-wide settings that the cases change: screen size, status bar, system
    // version, pinned modulus and web backend. It happens here rather than at the end of the cases
    // because a failed ASSERT leaves the test body early and would otherwise carry those settings
    // into the next case.
    void TearDown() override {
        navigation_.reset();
        platform::Screen::main().reset();
        platform::Application::shared().setStatusBarHidden(false);
        platform::Device::current().reset();
        ZEVSingleClass::setPinnedModulusForTesting(std::nullopt);
        zevcoretest::StageTest::TearDown();
        ZEVSingleClass::resetForTesting();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
    }

    // A web stage shown in the key window, under a first page so that it can be closed.
    // `beforePush` runs once the window shows, before the page loads its view.
    std::shared_ptr<WebViewController> open(Params params, const std::string& url = "http://127.0.0.1:8123/a.html",
                                            const std::function<void()>& beforePush = nullptr) {
        // The parameters are given before the push, since the page reads them while its view
        // loads. The fixture keeps the window and the navigation controller; the caller gets the
        // page.
        auto page = std::make_shared<WebViewController>();
        page->initWithRouterParams(
            ZEVCoreObjects::extraParams(zevcoretest::contextWith(std::move(params)), "web stage", url, "s1"));
        navigation_ = platform::NavigationController::create(std::make_shared<platform::ViewController>());
        // The bar starts hidden, so a case that finds it showing knows that the page or a keyboard
        // notification brought it.
        navigation_->setNavigationBarHidden(true, false);
        window_ = platform::Window::create();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        if (beforePush) {
            beforePush();
        }
        // The push is not animated and is followed by settle(), so callers can read the web view,
        // the timer or the splash view as soon as open() returns.
        navigation_->pushViewController(page, false);
        settle();
        return page;
    }
    // Works just for pages whose web view was made with the recording backend; the reference is
    // good only while that web view lives.
    static platform::RecordingWebBackend& backend(WebViewController& page) {
        return *page.webview()->recordingBackend();
    }
    // Compares whole record lines, so a line with a variable tail, such as a load with its
    // headers, needs a prefix search instead.
    static bool recorded(WebViewController& page, const std::string& line) {
        const auto& records = backend(page).records();
        return std::find(records.begin(), records.end(), line) != records.end();
    }
    // A main bundle with the framework's resource bundle and an application image "appimage" of 30 by
    // 30 points.
    void makeAppBundle() {
        // The copy does not allow overwriting, so a second call in one case would throw on the
        // files already there. Call it before open(), because the page looks its images up while
        // it loads.
        std::filesystem::copy(std::filesystem::path(ZEV_CORE_SOURCE_DIR) / "ZEVCoreSource.bundle",
                              app_ / "ZEVCoreSource.bundle", std::filesystem::copy_options::recursive);
        // At scale 1 the 30 by 30 points are 30 by 30 pixels, which is the size the cases expect
        // back from the decoded PNG.
        auto context = platform::BitmapContext::create(platform::Size{30, 30}, 1);
        context->setFillColor(platform::Color::rgba(1, 0, 0, 1));
        context->fillRect(platform::Rect(0, 0, 30, 30));
        std::vector<uint8_t> png = context->image()->pngData();
        app_.write("appimage.png", std::string(png.begin(), png.end()));
        platform::Bundle::setMainPath(app_.path().string());
    }
    // White, or half white and half grey.
    static std::shared_ptr<const platform::Image> filled(bool white) {
        // With false, rows 0 to 24 are filled with 0xFF and rows 25 to 49 with 0x40, so half of
        // the picture is white, far under the default scale of 99.9. The fill writes the same byte
        // to all four channels, and bytesPerRow() also covers any padding of the row.
        platform::Bitmap bitmap(50, 50, platform::PixelFormat::ARGB32);
        for (int y = 0; y < bitmap.height(); ++y) {
            std::memset(bitmap.row(y), white || y < bitmap.height() / 2 ? 0xFF : 0x40, bitmap.bytesPerRow());
        }
        return platform::Image::fromBitmap(std::move(bitmap));
    }

    // One loading report as the host's hook received it. The status and the error are independent:
    // when the watchdog fires, the status is true and an error is present.
    struct End {
        std::string kind;
        bool status;
        std::optional<platform::Error> error;
    };
    std::shared_ptr<ZEVSingleClass> facade_;
    std::shared_ptr<platform::NavigationController> navigation_;
    // Reports in order of arrival, from whichever page sent them, since the hook belongs to the
    // facade. Cases that open several pages clear it in between, and check its size before they
    // index it.
    std::vector<End> ends_;
    zevtest::TempDir app_{"zev-web-app"};
};

TEST_F(WebContainerTest, StageParametersReadAsTheContainerDefines) {
    // A height of "0" is not taken literally: the bar falls back to 2 points. The track colour is
    // left out here to reach its default, while the progress colour is present but empty.
    auto bar = open({{"x-progressBar", "yes"}, {"x-progressBarHeight", "0"}, {"x-progressBarPgColor", ""}});
    ASSERT_TRUE(bar->progress());
    EXPECT_EQ(bar->progress()->frame().height(), 2);
    // An empty colour is clear; a missing one takes the default.
    EXPECT_EQ(bar->progress()->progressTintColor()->alpha(), 0);
    EXPECT_EQ(bar->progress()->trackTintColor(), UIColorHex::colorWithHexString("#FFFFFF"));

    // One row of detector parameters with the values expected from them. A time of "0", "abc" or
    // "" gives the period of 6 seconds, and a count of "0" gives the limit of 2. A scale of "9" is
    // dropped for 99.9, whereas "95" is taken as it stands.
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
        // The timer exists unless the detector is switched off, so its presence is checked before
        // the numbers that drive it.
        ASSERT_TRUE(page->gcdTimer());
        EXPECT_EQ(page->checkPeriod(), c.period);
        EXPECT_EQ(page->checkLimit(), c.limit);
        EXPECT_FLOAT_EQ(page->checkScale(), c.scale);
    }
    // The parameter is matched as a word and not read as a boolean: these three spellings switch
    // the detector off, while "false" below leaves it running.
    for (const char* off : {"no", "No", "NO"}) {
        EXPECT_FALSE(open({{"x-checkWhitePixel", off}})->gcdTimer()) << off;
    }
    EXPECT_TRUE(open({{"x-checkWhitePixel", "false"}})->gcdTimer());
}

TEST_F(WebContainerTest, AppearCodesRunThePageEventsAndPauseTheDetectorOnce) {
    auto page = open({});
    // Drops the lines recorded while the page loaded, because the whole list is compared below and
    // not searched for single lines.
    backend(*page).clearRecords();
    // Five codes go in and three scripts come out, so two of these codes must leave no trace in
    // the web view. The exact comparison also pins the order of the scripts.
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
    // Suspending a dispatch timer is counted: two suspends would need two resumes. The page
    // therefore has to remember in timerSuspend() that it is already paused, so that the single
    // code 6 below gets the timer running again.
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
    // An injected navigation without an error stands for a page that finished loading; with an
    // error, as further down, it stands for one that failed.
    backend(*page).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    settle();
    EXPECT_TRUE(page->loadFinish());
    EXPECT_TRUE(recorded(*page, "evaluate document.documentElement.style.webkitTouchCallout='none';"));
    EXPECT_TRUE(recorded(*page, "evaluate document.documentElement.style.webkitUserSelect='none';"));
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_TRUE(ends_[0].status);
    EXPECT_EQ(ends_[0].kind, "web");
    // Passes the watchdog's deadline, which the last part of this case places between 9 and 10.5
    // seconds after opening. The count must stay at the one report from the finish.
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
    // The failed page is still alive, and its own deadline falls within the same 10.5 seconds.
    // Exactly one report at the end thus shows both that the silent page's watchdog fired and that
    // a failure had already ended the other one.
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
    // The period is 3 seconds and the limit is left at its default of 2, so the second white
    // snapshot brings the error view. The tick at 3 finds the page unfinished and counts nothing,
    // the tick at 6 counts one and the tick at 9 counts two.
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
    // Two more ticks, at 12 and 15, would have raised the count to 4 if the checks had gone on
    // behind the error view.
    advanceBy(6);
    EXPECT_EQ(facade_->whiteScreensCount(), 2) << "the error view stops the checks";

    // About five checks run on a half white picture and none counts as white. The facade's count
    // stood at 2 after the first page, so finding 0 here also shows that it does not add up across
    // pages.
    auto drawn = open({{"x-checkWhitePixelTime", "1"}});
    backend(*drawn).setSnapshot(filled(false));
    backend(*drawn).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    advanceBy(5);
    EXPECT_EQ(facade_->whiteScreensCount(), 0);
    EXPECT_FALSE(drawn->errorView());
}

TEST_F(WebContainerTest, PanelsRetryAndTheKeyboardTitleBar) {
    auto page = open({{"x-canShowNavigation", "yes"}});
    // The optionals tell an answer from no answer: a confirm callback that never ran would leave
    // confirmed empty, which is not equal to false.
    std::optional<bool> confirmed;
    std::optional<std::string> prompted;
    bool alerted = false;
    platform::SecurityOrigin origin;
    page->webview()->backendAlert("hi", origin, [&] { alerted = true; });
    settle();
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    // The dismissal has to finish before the next panel is asked for, so that each press finds its
    // own alert and not one that is on its way out.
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
    // The default text was "default" and the field was left untouched, yet confirming answers with
    // an empty string: the default is not handed back as if it had been typed.
    EXPECT_EQ(prompted, "");

    // Retry: the error view goes, the worker replaces the stage, the page reloads from the origin.
    page->addErrorView();
    ASSERT_TRUE(page->errorView());
    // Cleared so that the reload line found below can only come from the retry. No settle()
    // follows the click, so the view's removal, the log line and the reload must all happen within
    // the call.
    backend(*page).clearRecords();
    page->onclick_refresh();
    EXPECT_FALSE(page->errorView());
    EXPECT_TRUE(logged(" >>>>>> self.ctx 存在 self.stageId :s1"));
    EXPECT_TRUE(recorded(*page, "reload from-origin"));

    ASSERT_TRUE(page->titleLabel());
    EXPECT_TRUE(navigation_->isNavigationBarHidden());
    // A field of the page takes focus: the keyboard's will-show brings the bar, its will-hide takes it.
    auto field = platform::TextField::create(platform::Rect(10, 300, 200, 30));
    page->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    settle();
    EXPECT_FALSE(navigation_->isNavigationBarHidden());
    ASSERT_TRUE(field->resignFirstResponder());
    settle();
    EXPECT_TRUE(navigation_->isNavigationBarHidden());
}

// The web view lies below the status bar (its height, or the screen's row when it is hidden) or over
// it; it and its scroll view are clear and not opaque, the insets are never adjusted, media play inline
// without a user action; the skeleton image lies just above it until the page finishes.
TEST_F(WebContainerTest, ViewLoadingPlacesAClearWebViewAndTheSkeletonAboveIt) {
    // A top of -1 means that the expected value is asked from the application's status bar frame
    // at run time; zero or more is compared as written. The full-screen row needs this
    // distinction, since its expected top is 0.
    struct Case {
        const char* name;
        platform::Screen::Size screen;
        bool barHidden;
        const char* fullscreen;
        double top;
    };
    const Case cases[] = {
        {"full screen", {375, 812}, false, "yes", 0},     {"visible bar", {375, 812}, false, "no", -1},
        {"hidden bar 393x852", {393, 852}, true, "", 54}, {"hidden bar 414x896", {414, 896}, true, "", 44},
        {"hidden bar 320x568", {320, 568}, true, "", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size must be set before open(), because the page computes the web view's frame while
        // its view loads.
        platform::Screen::main().setBounds(c.screen);
        // The window's page decides whether the status bar shows; the web page loads after that.
        auto page = open({{"x-fullscreen", c.fullscreen}}, "http://127.0.0.1:8123/a.html",
                         [&] { platform::Application::shared().setStatusBarHidden(c.barHidden); });
        const double top = c.top >= 0 ? c.top : platform::Application::shared().statusBarFrame().size.height;
        EXPECT_EQ(page->webview()->frame().origin.y, top);
        // The web view takes all the height left under its top edge: with a screen of 852 points
        // and a top of 54, it is 798 high.
        EXPECT_EQ(page->webview()->frame().size.height, page->view()->bounds().size.height - top);
    }
    // Reset here and not just in TearDown, because the log line checked below depends on the
    // default 375 by 812 screen with a visible status bar: top 44, height 812 - 44 = 768.
    platform::Screen::main().reset();
    platform::Application::shared().setStatusBarHidden(false);

    makeAppBundle();
    auto page = open({{"x-skeletonImage", "appimage"}}, "http://127.0.0.1:8123/s.html");
    std::shared_ptr<platform::WebView> web = page->webview();
    EXPECT_FALSE(web->isOpaque());
    EXPECT_EQ(web->backgroundColor(), platform::Color::clear());
    EXPECT_FALSE(web->scrollView().isOpaque());
    EXPECT_EQ(web->scrollView().backgroundColor(), platform::Color::clear());
    EXPECT_EQ(web->scrollView().contentInsetAdjustmentBehavior(),
              platform::WebScrollView::ContentInsetAdjustmentBehavior::Never);
    EXPECT_TRUE(web->configuration()->allowsInlineMediaPlayback());
    EXPECT_EQ(web->configuration()->mediaTypesRequiringUserActionForPlayback(),
              platform::WebViewConfiguration::kMediaTypeNone);
    EXPECT_TRUE(logged("页面 http://127.0.0.1:8123/s.html,x-fullscreen--->"));
    EXPECT_TRUE(logged("self.view.frame={{0, 0}, {375, 812}},  webview.frame={{0, 44}, {375, 768}}"));

    ASSERT_TRUE(page->skeletonImg());
    const auto& subviews = page->view()->subviews();
    // The skeleton must be the very next subview, not merely a later one. Both iterators are
    // checked against the end before use, and the reference to the list is read before the finish
    // changes it.
    auto at = std::find(subviews.begin(), subviews.end(), web);
    ASSERT_NE(at, subviews.end());
    ASSERT_NE(at + 1, subviews.end());
    EXPECT_EQ(*(at + 1), page->skeletonImg());
    // The skeleton takes the web view's bounds, not its frame, so it starts at y 0 of the page
    // while the web view starts at 44.
    EXPECT_EQ(page->skeletonImg()->frame(), web->bounds());
    ASSERT_TRUE(page->skeletonImg()->image());
    EXPECT_EQ(page->skeletonImg()->image()->size(), (platform::Size{30, 30}));
    backend(*page).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/s.html"));
    settle();
    // The page keeps the image view as a member after the finish; it is just taken out of the view
    // tree, which is why the superview is tested and not the pointer.
    EXPECT_FALSE(page->skeletonImg()->superview());
}

// Asked for, the splash view covers the page instead of the loading layer: the default one counts its
// seconds down (3 for "0") and goes; the host's splash hook is given the four values.
TEST_F(WebContainerTest, TheSplashStandsInForTheLoadingLayer) {
    struct Case {
        const char* seconds;
        double shown;
    };
    for (const Case& c : {Case{"0", 3}, Case{"5", 5}}) {
        SCOPED_TRACE(c.seconds);
        // The close button and the progress bar are asked for on purpose: with a splash neither is
        // created, as the two checks below show.
        auto page = open(
            {{"x-splash", "yes"}, {"x-splashSeconds", c.seconds}, {"x-rightButton", "yes"}, {"x-progressBar", "yes"}});
        ASSERT_TRUE(page->splashView());
        EXPECT_EQ(page->splashView()->superview(), page->view());
        EXPECT_EQ(page->splashView()->backgroundColor(), platform::Color::white());
        EXPECT_FALSE(page->cancelBtn());
        EXPECT_FALSE(page->progress());
        const double start = now();
        // The limit of 10 seconds leaves room for the longest row. The splash leaves about 0.1
        // seconds after its count, so "0" must give between 3.05 and 3.15 seconds and "5" between
        // 5.05 and 5.15.
        EXPECT_TRUE(pumpUntil([&] { return page->splashView()->superview() == nullptr; }, 10));
        EXPECT_NEAR(now() - start, c.shown + 0.1, 0.05);
    }
    EXPECT_TRUE(logged("默认闪屏视图:seconds-5==imageUrl--,"));

    struct Seen {
        int64_t seconds;
        std::string image, stage;
    };
    std::optional<Seen> seen;
    auto custom = platform::View::create(platform::Rect(0, 0, 10, 10));
    // The hook runs while the page loads, so its values are ready when open() returns. The view it
    // returns is not used in place of the splash view but is put inside it.
    facade_->setCustomerSplash(
        [&](const std::shared_ptr<ZEVContext>&, int64_t seconds, const std::string& image, const std::string& stage) {
            seen = Seen{seconds, image, stage};
            return custom;
        });
    auto page = open({{"x-splash", "yes"},
                      {"x-splashSeconds", "4"},
                      {"x-splashImgUrl", "./splash.png"},
                      {"x-splashStageUrl", "main.next"}});
    // The hook refers to the locals seen and custom, so it is taken off as soon as the page has
    // opened, before they go out of scope.
    facade_->setCustomerSplash(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->seconds, 4);
    EXPECT_EQ(seen->image, "./splash.png");
    EXPECT_EQ(seen->stage, "main.next");
    EXPECT_EQ(custom->superview(), page->splashView());
    EXPECT_TRUE(logged("自定义视图"));
}

// The close button's picture: the framework's own without a name, the application's image of the name,
// none at once for a mapped path (it is fetched). Once the load is complete, the progress bar fades
// out (after 0.3 s, over 0.5 s) and then goes with the close button.
TEST_F(WebContainerTest, TheCloseButtonsImageAndTheProgressBarsFade) {
    makeAppBundle();
    struct Case {
        const char* name;
        std::optional<platform::Size> size;
    };
    const Case cases[] = {{"", platform::Size{40, 40}}, {"appimage", platform::Size{30, 30}}, {"./close.png", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = open({{"x-rightButton", "yes"}, {"x-closeImageBackgroundResourceName", c.name}});
        ASSERT_TRUE(page->cancelBtn());
        std::shared_ptr<const platform::Image> image = page->cancelBtn()->image(platform::Button::Normal);
        // Comparing optionals lets one line serve all rows: a button without an image gives an
        // empty optional, which equals the empty size of the mapped path.
        EXPECT_EQ(image ? std::optional<platform::Size>(image->size()) : std::nullopt, c.size);
    }

    auto page = open({{"x-rightButton", "yes"}, {"x-progressBar", "yes"}});
    ASSERT_TRUE(page->progress());
    backend(*page).injectProgress(0.5);
    EXPECT_EQ(page->progress()->alpha(), 1);
    backend(*page).injectProgress(1);
    settle();
    EXPECT_EQ(page->progress()->alpha(), 0) << "the model value at once";
    // The fade ends at 0.3 + 0.5 = 0.8 seconds. At 0.7 both views must still be in the page
    // although the alpha already reads 0, and the next step, to 0.9, passes the end.
    advanceBy(0.7);
    EXPECT_EQ(page->progress()->superview(), page->view()) << "still fading";
    EXPECT_EQ(page->cancelBtn()->superview(), page->view());
    advanceBy(0.2);
    EXPECT_FALSE(page->progress()->superview());
    // The bar's value is set back to 0 along with its removal, so the same object does not hold on
    // to a full bar.
    EXPECT_EQ(page->progress()->progress(), 0);
    EXPECT_FALSE(page->cancelBtn()->superview());
    EXPECT_TRUE(page->cancelBtn()->isHidden());
    EXPECT_TRUE(logged("loadingView hidden and remove"));
}

// The native navigation bar: white tint over a black background, black title attributes, not
// translucent; the back item from the framework's bundle, tinted black, sends the page's back event;
// the title is a bold 17-point black label of 250 by 44, centred. Every keyboard notification makes
// drags dismiss the keyboard. With back gestures the page leads the pop gesture until it finishes.
TEST_F(WebContainerTest, TheNavigationBarTheKeyboardAndBackGestures) {
    makeAppBundle();
    EXPECT_TRUE(WebViewController::imageNamed("navback", "ZEVCoreSource.bundle"));
    EXPECT_FALSE(WebViewController::imageNamed("nothing", "ZEVCoreSource.bundle"));
    auto page = open({{"x-canShowNavigation", "yes"}});
    std::shared_ptr<platform::NavigationBar> bar = navigation_->navigationBar();
    EXPECT_EQ(bar->shownBackgroundColor(), platform::Color::white());
    EXPECT_EQ(bar->backgroundColor(), platform::Color::black());
    EXPECT_FALSE(bar->isTranslucent());
    // The title colour may be held by the bar itself or by its standard appearance, so the two
    // sets are merged before the colour is read.
    platform::TextAttributes attributes = bar->titleTextAttributes();
    attributes.merge(bar->standardAppearance().titleTextAttributes);
    EXPECT_EQ(attributes.foregroundColor, platform::Color::black());

    std::shared_ptr<platform::BarButtonItem> back = page->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->style, platform::BarButtonItem::Style::Plain);
    EXPECT_TRUE(back->image);
    EXPECT_EQ(back->tintColor, platform::Color::black());
    backend(*page).clearRecords();
    back->press();
    EXPECT_TRUE(recorded(*page, "evaluate window.dispatchEvent(context.eventBack);"));

    std::shared_ptr<platform::Label> title = page->titleLabel();
    ASSERT_TRUE(title);
    EXPECT_EQ(page->navigationItem().titleView, title);
    EXPECT_EQ(title->frame().size, (platform::Size{250, 44}));
    EXPECT_EQ(title->backgroundColor(), platform::Color::clear());
    EXPECT_EQ(title->font().pointSize(), 17);
    EXPECT_TRUE(title->font().traits() & platform::Font::kTraitBold);
    EXPECT_EQ(title->textColor(), platform::Color::black());
    EXPECT_EQ(title->textAlignment(), platform::ParagraphStyle::Alignment::Center);

    using Dismiss = platform::WebScrollView::KeyboardDismissMode;
    for (const char* name :
         {platform::KeyboardService::kDidShowNotification, platform::KeyboardService::kDidHideNotification}) {
        // The mode is put back to None for each notification; otherwise the second pass would
        // succeed on what the first one had set.
        page->webview()->scrollView().setKeyboardDismissMode(Dismiss::None);
        platform::NotificationCenter::defaultCenter().post(name);
        EXPECT_EQ(page->webview()->scrollView().keyboardDismissMode(), Dismiss::OnDrag) << name;
    }

    auto swiping = open({{"x-backGestures", "yes"}});
    EXPECT_TRUE(swiping->webview()->allowsBackForwardNavigationGestures());
    // The recognizer is read after open(), which replaced navigation_, so it belongs to the
    // controller that holds the swiping page. The cast is needed because the page is compared as
    // its delegate base.
    std::shared_ptr<platform::ScreenEdgePanGestureRecognizer> pop = navigation_->interactivePopGestureRecognizer();
    EXPECT_EQ(pop->delegate(), std::static_pointer_cast<platform::GestureRecognizerDelegate>(swiping));
    EXPECT_TRUE(swiping->gestureRecognizerShouldBegin(*pop));
    EXPECT_TRUE(swiping->shouldRecognizeSimultaneously(*pop, *pop));
    backend(*swiping).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
    settle();
    EXPECT_FALSE(pop->delegate());
}

// Failures one after another show one error view. Below system 11 the detector asks the page for its
// title instead of comparing snapshots: no title, or an error, is a white screen.
TEST_F(WebContainerTest, OneErrorViewAndTheTitleCheckOnOldSystems) {
    auto page = open({});
    for (int i = 0; i < 2; ++i) {
        backend(*page).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"),
                                        platform::Error("NSURLErrorDomain", -1004));
        settle();
    }
    // The page's errorView() can name just one view, so a second one left in the tree would go
    // unnoticed there. Counting the subviews by type catches it.
    EXPECT_EQ(std::count_if(page->view()->subviews().begin(), page->view()->subviews().end(),
                            [](const auto& view) { return std::dynamic_pointer_cast<ZEVErrorView>(view) != nullptr; }),
              1);

    // The version is changed before the pages below are opened and is put back in TearDown.
    platform::Device::current().setSystemVersion("10.3");
    struct Case {
        const char* name;
        platform::Value title;
        platform::Error error;
        bool white;
        const char* line;
    };
    const Case cases[] = {
        {"a title", platform::Value("首页"), platform::Error(), false, "document.title:首页;(null)"},
        {"no title", platform::Value(), platform::Error(), true, "document.title:(null);(null)"},
        {"an error", platform::Value(), platform::Error::withDescription(platform::WebView::kErrorDomain, 4, "boom"),
         true, "document.title:(null);boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto old = open({{"x-checkWhitePixelTime", "1"}});
        // The row is captured by value, so the answer does not depend on the loop variable. Other
        // scripts, such as the style changes run at the finish, get an empty answer and do not
        // affect the result.
        backend(*old).setEvaluationAnswer([c](const std::string& script) {
            return script == "document.title" ? std::make_pair(c.title, c.error)
                                              : std::make_pair(platform::Value(), platform::Error());
        });
        // The finish has to come before time moves on, since the detector skips a page that is
        // still loading.
        backend(*old).injectNavigation(*platform::URL::make("http://127.0.0.1:8123/a.html"));
        settle();
        advanceBy(1.5);
        EXPECT_EQ(old->errorView() != nullptr, c.white);
        EXPECT_TRUE(logged(c.line));
    }
}

// A web stage with the splash and the native navigation bar, composited: the bar (white, its dark
// back chevron and black title) over the white splash, which hides the page and the container's grey.
TEST_F(WebContainerTest, ASplashAndTheNavigationBarComposited) {
    makeAppBundle();
    auto page = open({{"x-splash", "yes"}, {"x-splashSeconds", "5"}, {"x-canShowNavigation", "yes"}});
    // Posting the notification directly brings the navigation bar without a focused field, so no
    // keyboard is involved in the picture.
    platform::NotificationCenter::defaultCenter().post(platform::KeyboardService::kWillShowNotification);
    settle();
    // No worker session here: the title the session would give is set on the label.
    page->titleLabel()->setText("关于我们");
    settle();
    std::shared_ptr<const platform::Image> shot = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(shot);
    const double scale = shot->scale();
    const platform::Rect bar = navigation_->navigationBar()->frame();
    // Coordinates are given in points and multiplied by the snapshot's scale, so the checks hold
    // at whatever scale the picture was taken.
    auto pixel = [&](double x, double y) {
        return shot->bitmap().pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // Counts the dark pixels in a rectangle given in points, with the right and bottom edges left
    // out. A pixel is dark when its channels add up to less than 288: black gives 0 and counts,
    // while the container's grey of 0xF3 gives 729 and does not.
    auto darkIn = [&](double x0, double y0, double x1, double y1) {
        int dark = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y) {
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x) {
                platform::Pixel p = shot->bitmap().pixel(x, y);
                dark += p.red + p.green + p.blue < 3 * 0x60 ? 1 : 0;
            }
        }
        return dark;
    };
    const platform::Pixel white{255, 255, 255, 255};
    EXPECT_EQ(pixel(bar.width() - 20, bar.origin.y + 5), white) << "the bar's white";
    // Lower bounds rather than exact counts, because the number of dark pixels in text and icons
    // varies with the font rendering and the scale.
    EXPECT_GT(darkIn(bar.width() / 2 - 60, bar.origin.y + 8, bar.width() / 2 + 60, bar.origin.y + 36), 40)
        << "the title";
    EXPECT_GT(darkIn(platform::NavigationBar::kItemMargin, bar.origin.y + 10, platform::NavigationBar::kItemMargin + 24,
                     bar.origin.y + 34),
              10)
        << "the back chevron";
    // The right end of the bar has no item, so it must hold no dark pixel at all. This shows that
    // the darkness found above comes from the title and the chevron and not from the bar itself.
    EXPECT_EQ(darkIn(bar.width() - 40, bar.origin.y + 2, bar.width() - 2, bar.origin.y + 42), 0);
    EXPECT_EQ(pixel(bar.width() / 2, 400), white) << "the splash over the page";
    EXPECT_EQ(pixel(bar.width() / 2, 700), white);

    // Without the splash the container's grey shows where the web view draws nothing.
    auto plain = open({});
    std::shared_ptr<const platform::Image> bare = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->bitmap().pixel(static_cast<int>(bar.width() / 2 * scale), static_cast<int>(400 * scale)),
              (platform::Pixel{0xF3, 0xF3, 0xF3, 255}));
}

TEST_F(WebContainerTest, OnlyLoopbackChallengesMeetThePinAndAMismatchCancels) {
    zevtest::CertOptions options;
    options.commonName = "127.0.0.1";
    options.ipAddresses = {"127.0.0.1"};
    options.keyType = zevtest::KeyType::Rsa2048;
    // Both certificates are made from the same options, so they agree in name and address and
    // differ in their keys. The refusal of the second can then be laid to the modulus, which is
    // what the pin compares.
    zevtest::KeyAndCert pinned = zevtest::makeCertificate(options, nullptr);
    zevtest::KeyAndCert other = zevtest::makeCertificate(options, nullptr);
    auto trust = [](const zevtest::KeyAndCert& cert, const std::string& host) {
        return platform::ServerTrust::make({platform::Certificate::fromPEM(cert.certPem())}, host);
    };
    // The pin must be set before the first challenge; TearDown removes it again.
    ZEVSingleClass::setPinnedModulusForTesting(platform::Certificate::fromPEM(pinned.certPem())->rsaModulusHex());
    auto page = open({});
    backend(*page).injectChallenge("127.0.0.1", 8443, trust(pinned, "127.0.0.1"));
    EXPECT_TRUE(recorded(*page, "trust accept 127.0.0.1"));
    backend(*page).clearRecords();
    backend(*page).injectChallenge("127.0.0.1", 8443, trust(other, "127.0.0.1"));
    EXPECT_TRUE(recorded(*page, "trust refuse 127.0.0.1"));
    EXPECT_TRUE(logged("verifyServerCertInfoWithChallenge ===>fail!"));
    // The prefix stops before the outcome, so it counts passed and failed pin checks alike. If it
    // does not grow after the next challenge, no pin check of either kind was logged.
    int checks = loggedCount("verifyServerCertInfoWithChallenge ===>");
    // This challenge carries the pinned certificate itself. Had the pin been consulted for this
    // host, the modulus would have matched, so the refusal shows that the decision was made
    // without it.
    backend(*page).injectChallenge("bank.example", 443, trust(pinned, "bank.example"));
    EXPECT_TRUE(recorded(*page, "trust refuse bank.example"));
    EXPECT_EQ(loggedCount("verifyServerCertInfoWithChallenge ===>"), checks) << "another host never meets the pin";
}

TEST_F(WebContainerTest, TheWebRouteOpensTheWebContainerOverTheWorkerSchemes) {
    // The routes must be mapped before the router is asked for "web". This case does not use the
    // fixture's open(), because the router itself has to create the page.
    ZEVEngine::mapStageRoutes();
    // The controller starts empty, so the routed page becomes its single entry, and the cast below
    // proves that the route led to the web container.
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
    // The counts are asserted first because at() throws on a missing scheme, which would end the
    // case without saying which one was absent.
    ASSERT_EQ(schemes.count("zevhttp"), 1u);
    ASSERT_EQ(schemes.count("zevhttps"), 1u);
    EXPECT_TRUE(schemes.at("zevhttp").options.corsEnabled);
    EXPECT_FALSE(schemes.at("zevhttp").options.secure);
    EXPECT_TRUE(schemes.at("zevhttps").options.secure);
    const auto& records = backend(*page).records();
    // The record goes on after the address with the header and the cache policy, so the start of
    // the line is matched here and those parts are looked for separately.
    auto load = std::find_if(records.begin(), records.end(), [](const std::string& r) {
        return r.rfind("load GET zevhttp://127.0.0.1:1/a.html", 0) == 0;
    });
    ASSERT_NE(load, records.end());
    EXPECT_NE(load->find("[stage-type: web]"), std::string::npos) << *load;
    EXPECT_NE(load->find("from-origin"), std::string::npos) << *load;
}

} // namespace
