// The page-engine container with a recording page instance: where the page is placed, which bundle
// it renders, what the instance's callbacks do to the overlays and the host's hooks, the watchdog,
// page states, retry, closing and the splash countdown.

#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/VellViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "tests/core/StageTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "tests/support/TempDir.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using namespace zevcoretest;
using Strings = std::vector<std::string>;

// Records what the container asks and lets the test play the engine's callbacks.
class RecordingInstance : public VellPageInstance {
public:
    explicit RecordingInstance(int number) : id_(std::to_string(number)) {}

    std::string instanceId() const override { return id_; }
    void destroyInstance() override { calls.push_back("destroy"); }
    // Kept weakly, so the instance does not keep alive the container that holds it.
    void setViewController(const std::shared_ptr<platform::ViewController>& controller) override {
        controller_ = controller;
    }
    void setFrame(const platform::Rect& frame) override { frame_ = frame; }
    platform::Rect frame() const override { return frame_; }
    void setIsRootViewFrozen(bool frozen) override { frozen_ = frozen; }
    bool isRootViewFrozen() const override { return frozen_; }
    int64_t state() const override { return state_; }
    // Stores the value without acting on it, so a test reads back exactly what the container last
    // set.
    void setState(int64_t state) override { state_ = state; }
    void setOnJSDownloadedFinish(DownloadedBlock block) override { downloaded = std::move(block); }
    void setOnCreate(ViewBlock block) override { create = std::move(block); }
    void setOnFailed(FailedBlock block) override { failed = std::move(block); }
    void setRenderFinish(ViewBlock block) override { renderFinish = std::move(block); }
    void setUpdateFinish(ViewBlock block) override { updateFinish = std::move(block); }
    void setOnJSRuntimeException(ExceptionBlock block) override { exception = std::move(block); }
    // Writes the URL and then the bundleUrl option, which is why a plain page shows the same
    // address twice in the expected call.
    void renderWithURL(const platform::URL& url, const platform::Value& options) override {
        calls.push_back("render " + url.absoluteString() + " " + options["bundleUrl"].string());
    }
    void fireEvent(const std::string& ref, const std::string& type) override { calls.push_back(type + "@" + ref); }
    // Keeps just the "key" entry of the parameters, so the container's background event reads
    // "global enterbackground value".
    void fireGlobalEvent(const std::string& name, const platform::Value& params) override {
        calls.push_back("global " + name + " " + params["key"].string());
    }

    // The engine's usual order: the bundle arrived, the root view made, the first render done.
    void playRender() {
        // Needs a container that has already set its callbacks. The root view is made with the
        // frame the container gave and kept, so a test can check that this very view was placed in
        // the page.
        downloaded();
        rootView = platform::View::create(frame_);
        create(rootView);
        renderFinish(rootView);
    }

    // All calls in one list, so the order of rendering, events and destruction can be checked.
    Strings calls;
    DownloadedBlock downloaded;
    ViewBlock create, renderFinish, updateFinish;
    FailedBlock failed;
    ExceptionBlock exception;
    std::shared_ptr<platform::View> rootView;

private:
    std::string id_;
    std::weak_ptr<platform::ViewController> controller_;
    platform::Rect frame_;
    bool frozen_ = false;
    int64_t state_ = 0;
};

// Stands in for the engine. It shares ownership of the instances it made, so a test can still read
// the calls of one that the container has destroyed and let go.
class RecordingFactory : public VellInstanceFactory {
public:
    std::shared_ptr<VellPageInstance> makeInstance() override {
        // Numbers start at 1: the size is read before the new instance is added.
        made.push_back(std::make_shared<RecordingInstance>(static_cast<int>(made.size()) + 1));
        return made.back();
    }
    // Decides whether a page takes the prepared instance; instanceFromUrl itself does not look at
    // the URL.
    bool isTaskExist(const std::string& url) override { return url == prerenderedUrl; }
    std::shared_ptr<VellPageInstance> instanceFromUrl(const std::string&) override { return prerendered; }

    std::vector<std::shared_ptr<RecordingInstance>> made;
    std::string prerenderedUrl;
    std::shared_ptr<RecordingInstance> prerendered;
};

// One call of the host's loading-end hook. The code is empty when the hook got no error, which
// tells a normal end from one by the watchdog, as both have status true.
struct LoadingEnd {
    bool status;
    std::optional<int64_t> code;
};

// Sets up a recording engine, a hook that collects loading ends, and a navigation to push pages
// on. The factory is shared before a page can ask it for an instance.
class VellPageTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        platform::Screen::main().reset();
        factory_ = std::make_shared<RecordingFactory>();
        VellInstanceFactory::setShared(factory_);
        // The hook refers to this fixture through its captured pointer, while the facade lives on
        // after the test, so TearDown has to take it away.
        ZEVSingleClass::getInstance()->setCustomerLoadingEnd([this](const std::shared_ptr<ZEVContext>&,
                                                                    const std::string& kind, bool status,
                                                                    const std::optional<platform::Error>& error) {
            EXPECT_EQ(kind, "vell");
            ends_.push_back({status, error ? std::optional<int64_t>(error->code()) : std::nullopt});
        });
        router_ = ZEVRouter::newRouter();
        navigation_ = showNavigation(router_);
    }
    void TearDown() override {
        auto facade = ZEVSingleClass::getInstance();
        facade->setCustomerLoadingEnd(nullptr);
        facade->setCustomerErrorView(nullptr);
        facade->setCustomerSplash(nullptr);
        StageTest::TearDown();
        // The factory is removed after the stage's own tear-down, so it remains available while
        // that runs.
        VellInstanceFactory::setShared(nullptr);
        platform::Screen::main().reset();
    }

    // Makes a page that is not yet shown, so a test can set its frame and drive layout and
    // rendering by hand.
    std::shared_ptr<VellViewController> page(std::map<std::string, std::string> params = {},
                                             const std::string& path = "http://127.0.0.1:7000/app/home.js") {
        auto page = std::make_shared<VellViewController>();
        page->initWithRouterParams(ZEVCoreObjects::extraParams(contextWith(std::move(params)), "home", path, "S1"));
        return page;
    }
    // Pushes without animation and finishes the transition, so the page is loaded and has appeared
    // when this returns. No render has finished yet: the test plays that part.
    std::shared_ptr<VellViewController> show(std::map<std::string, std::string> params = {}) {
        auto shown = page(std::move(params));
        navigation_->pushViewController(shown, false);
        finishTransitions();
        return shown;
    }
    // The newest instance the factory made; a page must have asked for one first. A prerendered
    // instance is never found here.
    RecordingInstance& last() { return *factory_->made.back(); }

    std::shared_ptr<RecordingFactory> factory_;
    std::shared_ptr<ZEVRouterObject> router_;
    std::shared_ptr<platform::NavigationController> navigation_;
    std::vector<LoadingEnd> ends_;
};

TEST_F(VellPageTest, InstanceFrameFollowsStatusBarAndSheets) {
    // A top of -1 stands for the height of the status bar, which is read from the application when
    // the case runs.
    struct Case {
        const char* name;
        platform::Size screen;
        bool barHidden;
        std::map<std::string, std::string> params;
        double top;
    };
    // With the bar hidden the page still keeps clear of the top by an amount that depends on the
    // screen: 54, 44 or 20. Only the full-screen parameter brings it to 0.
    const Case cases[] = {
        {"full screen", {375, 812}, false, {{"x-fullscreen", "yes"}}, 0},
        {"visible bar", {375, 812}, false, {{"x-fullscreen", "no"}}, -1},
        {"hidden bar 393x852", {393, 852}, true, {}, 54},
        {"hidden bar 375x812", {375, 812}, true, {}, 44},
        {"hidden bar 320x568", {320, 568}, true, {}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Screen::main().setBounds({c.screen.width, c.screen.height});
        platform::Application::shared().setStatusBarHidden(c.barHidden);
        auto vell = page(c.params);
        // The page is in no window, so its frame is set and its layout callback called by hand
        // before rendering; the instance's frame is worked out from them.
        vell->view()->setFrame(platform::Rect{{0, 0}, c.screen});
        vell->viewDidLayoutSubviews();
        vell->render();
        const double top = c.top >= 0 ? c.top : platform::Application::shared().statusBarFrame().size.height;
        // What is taken at the top is missing from the height: 812 with a top of 44 leaves 768.
        EXPECT_EQ(last().frame(), (platform::Rect{{0, top}, {c.screen.width, c.screen.height - top}}));
        EXPECT_FALSE(last().isRootViewFrozen());
    }
    platform::Application::shared().setStatusBarHidden(false);

    // A bottom sheet is 0.6 of the height at the bottom edge, its root view frozen; the old instance
    // goes before the new one renders.
    auto sheet = page({{"x-pluginmodule", "bottom"}});
    sheet->view()->setFrame(platform::Rect{{0, 0}, {375, 800}});
    sheet->viewDidLayoutSubviews();
    // The instance made while the sheet's view was loading. It is kept here because last() will
    // mean the next one after render().
    auto before = factory_->made.back();
    sheet->render();
    EXPECT_EQ(before->calls.front(), "render http://127.0.0.1:7000/app/home.js http://127.0.0.1:7000/app/home.js");
    EXPECT_EQ(before->calls.back(), "destroy");
    // 0.6 of 800 is 480, so the sheet begins at 800 - 480 = 320.
    EXPECT_EQ(last().frame(), (platform::Rect{{0, 320}, {375, 480}}));
    EXPECT_TRUE(last().isRootViewFrozen());

    auto top = page({{"x-pluginmodule", "top"}});
    top->view()->setFrame(platform::Rect{{0, 0}, {375, 800}});
    top->viewDidLayoutSubviews();
    top->render();
    // The same height of 480, but held to the upper edge.
    EXPECT_EQ(last().frame(), (platform::Rect{{0, 0}, {375, 480}}));
}

TEST_F(VellPageTest, TemplateParameterNamesTheBundleOnlyFromTrustedOrigins) {
    // The page is never shown; it is needed just to call testURL().
    auto vell = page({}, "http://127.0.0.1:7000/app/home.js");
    struct Case {
        const char* url;
        const char* bundle;
    };
    // The template's value runs to the next "&", so "&x=1" is not part of the bundle. It is taken
    // when scheme, host and port equal those of the page's URL; ports 443 and 8443 on one host are
    // different origins.
    const Case cases[] = {
        {"http://127.0.0.1:7000/app/home.js", "http://127.0.0.1:7000/app/home.js"},
        {"http://127.0.0.1:7000/p?_vl_tpl=http://127.0.0.1:7000/t.js&x=1", "http://127.0.0.1:7000/t.js"},
        {"http://127.0.0.1:7000/p?a=1&_vl_tpl=http://127.0.0.1:7000/t.js", "http://127.0.0.1:7000/t.js"},
        {"https://pages.example.com/p?_vl_tpl=https://pages.example.com/t.js", "https://pages.example.com/t.js"},
        // Without "=" (or with "&" first) the URL renders as it is.
        {"http://127.0.0.1:7000/p?_vl_tpl", "http://127.0.0.1:7000/p?_vl_tpl"},
        {"http://127.0.0.1:7000/p?_vl_tpl&a=http://x/t.js", "http://127.0.0.1:7000/p?_vl_tpl&a=http://x/t.js"},
        // Another origin may not name the page's script: the stage URL renders instead.
        {"https://pages.example.com/p?_vl_tpl=https://evil.example.net/t.js&x=1",
         "https://pages.example.com/p?_vl_tpl=https://evil.example.net/t.js&x=1"},
        {"https://pages.example.com:443/p?_vl_tpl=https://pages.example.com:8443/t.js",
         "https://pages.example.com:443/p?_vl_tpl=https://pages.example.com:8443/t.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto bundle = vell->testURL(c.url);
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->absoluteString(), c.bundle);
    }
    // A refusal leaves a log line that names the template without the parameters behind it.
    EXPECT_TRUE(logged("refused the page template https://evil.example.net/t.js"));
}

TEST_F(VellPageTest, RenderFinishShowsThePageOnceAndClearsTheOverlays) {
    auto vell = show({{"x-skeletonImage", "skeleton"}, {"x-backgroundColor", "#112233"}});
    // Showing the page makes a single instance, so layout and appearing must not start another
    // render.
    ASSERT_EQ(factory_->made.size(), 1u);
    EXPECT_EQ(vell->view()->backgroundColor(), UIColorHex::colorWithHexString("#112233"));
    ASSERT_NE(vell->loadingView(), nullptr);
    EXPECT_NE(vell->loadingView()->superview(), nullptr);
    ASSERT_NE(vell->skeletonImg(), nullptr);
    // The first subview lies at the back, so the skeleton picture is beneath the loading layer.
    EXPECT_EQ(vell->view()->subviews().front(), vell->skeletonImg());

    last().playRender();
    EXPECT_EQ(vell->vellView(), last().rootView);
    EXPECT_EQ(last().rootView->superview(), vell->view());
    EXPECT_EQ(last().state(), VellViewController::kStateAppeared);
    // The page had already appeared on screen when it was pushed, but the script hears of it once
    // the root view exists, and then only once.
    EXPECT_EQ(std::count(last().calls.begin(), last().calls.end(), "viewappear@_root"), 1);
    // The container still holds both overlays after the render; they have merely left the view
    // tree.
    EXPECT_EQ(vell->loadingView()->superview(), nullptr);
    EXPECT_EQ(vell->skeletonImg()->superview(), nullptr);
    last().updateFinish(last().rootView);
    // Render finish and update finish together give two reports, both without an error.
    ASSERT_EQ(ends_.size(), 2u);
    EXPECT_TRUE(ends_[0].status && !ends_[0].code);
    EXPECT_TRUE(ends_[1].status && !ends_[1].code);

    // Appear codes now reach the page: will-appear twice moves it to 100 once; background and
    // foreground are global events.
    vell->appearCallback()(ZEVBaseViewController::kWillAppear);
    // The page already counts as appeared after the render, so the will-appear before this line
    // sends nothing. The disappearing has to come first for the next will-appear to pass, and the
    // repeated one is swallowed again.
    vell->appearCallback()(ZEVBaseViewController::kDidDisappear);
    vell->appearCallback()(ZEVBaseViewController::kWillAppear);
    vell->appearCallback()(ZEVBaseViewController::kWillAppear);
    vell->appearCallback()(ZEVBaseViewController::kDidEnterBackground);
    vell->appearCallback()(ZEVBaseViewController::kWillEnterForeground);
    // Skips the render call at the head of the list; the first "viewappear" left is the one sent
    // when the render finished.
    Strings events(last().calls.begin() + 1, last().calls.end());
    EXPECT_EQ(events, (Strings{"viewappear@_root", "viewdisappear@_root", "viewappear@_root",
                               "global enterbackground value", "global enterforeground value"}));

    // The watchdog is silent once the end was reported.
    advanceBy(VellViewController::kRenderWatchdogSeconds + 1);
    EXPECT_EQ(ends_.size(), 2u);
}

// The flag says loading has ended, the error why: the host's hook relies on the pair.
TEST_F(VellPageTest, WatchdogReportsTheEndWithItsErrorWhenNoRenderEnds) {
    auto vell = show();
    // Half a second short of the limit nothing may be reported; the next step goes half a second
    // past it.
    advanceBy(VellViewController::kRenderWatchdogSeconds - 0.5);
    EXPECT_TRUE(ends_.empty());
    advanceBy(1);
    ASSERT_EQ(ends_.size(), 1u);
    // Unlike a failed render, which reports status false, the watchdog reports true together with
    // code 204.
    EXPECT_TRUE(ends_[0].status);
    EXPECT_EQ(ends_[0].code, 204);
    EXPECT_TRUE(vell->endStatus());
}

TEST_F(VellPageTest, FailuresAndExceptionsClearTheOverlaysAndShowTheErrorView) {
    auto vell = show();
    last().failed(platform::Error("VLRenderError", -2013));
    settle();
    ASSERT_EQ(ends_.size(), 1u);
    // A failure from the engine gives status false and passes the engine's own code on to the
    // host.
    EXPECT_FALSE(ends_[0].status);
    EXPECT_EQ(ends_[0].code, -2013);
    // With no error view set by the host, the container shows its own, whose refresh button is
    // needed for the retry below.
    auto error = std::dynamic_pointer_cast<ZEVErrorView>(vell->errorView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->superview(), vell->view());
    EXPECT_EQ(vell->loadingView()->superview(), nullptr);

    // Retry: the error view goes and, the worker refreshing "main", the page renders again.
    error->refreshButton()->sendActions(platform::Button::TouchUpInside);
    EXPECT_EQ(vell->errorView(), nullptr);
    // The retry asks the factory for a new instance and destroys the failed one; it does not
    // render the old one again.
    EXPECT_EQ(factory_->made.size(), 2u);
    EXPECT_EQ(factory_->made[0]->calls.back(), "destroy");

    // A script exception removes the overlays; only a failed page creation brings the error view.
    last().exception("TypeError: x is undefined");
    settle();
    EXPECT_EQ(vell->errorView(), nullptr);
    EXPECT_TRUE(logged("JSRuntimeException, TypeError: x is undefined"));
    // The stack in this message names createInstance, which marks a page that could not be
    // created; the TypeError before it had no such line and left the page without an error view.
    last().exception("Error: boom\ncreateInstance@vell-main-jsfm.js:1:2");
    settle();
    EXPECT_NE(vell->errorView(), nullptr);
    // A new root view takes the error view away.
    last().playRender();
    EXPECT_EQ(vell->errorView(), nullptr);
}

TEST_F(VellPageTest, ClosingFromTheLoadingLayerLeavesTheRootStage) {
    // The close button's picture comes from the resource bundle under the main bundle.
    zevtest::TempDir app{"zev-vell-app"};
    // The resources are copied to a temporary folder so the main bundle can point there. That has
    // to be done before show(), because the button gets its picture when the page's view is built.
    std::filesystem::copy(std::filesystem::path(ZEV_CORE_SOURCE_DIR) / "ZEVCoreSource.bundle",
                          app / "ZEVCoreSource.bundle", std::filesystem::copy_options::recursive);
    platform::Bundle::setMainPath(app.path().string());
    auto vell = show({{"x-rightButton", "yes"}});
    ASSERT_NE(vell->cancelBtn(), nullptr);
    // 375 - 55 = 320, and with a width of 40 the button ends 15 points before the right edge.
    EXPECT_EQ(vell->cancelBtn()->frame(), (platform::Rect{{375 - 55, 44}, {40, 40}}));
    EXPECT_NE(vell->cancelBtn()->image(platform::Button::Normal), nullptr);
    vell->cancelBtn()->sendActions(platform::Button::TouchUpInside);
    EXPECT_FALSE(logged("关闭当前场景"));
    // One controller remains in the navigation after the tap, and the log has no line about
    // closing the scene.
    EXPECT_EQ(navigation_->viewControllers().size(), 1u);
}

TEST_F(VellPageTest, SplashCountsItsSecondsThenGoes) {
    struct Case {
        const char* seconds;
        double shown;
    };
    // Zero seconds falls back to 3, while a positive number is used as given.
    for (const Case& c : {Case{"0", 3}, Case{"5", 5}}) {
        SCOPED_TRACE(c.seconds);
        auto vell = page({{"x-splash", "yes"}, {"x-splashSeconds", c.seconds}});
        // Loading the view is enough to start the countdown; the page need not be shown. The
        // splash takes the place of the loading layer, which is not made.
        vell->loadViewIfNeeded();
        ASSERT_NE(vell->splashView(), nullptr);
        EXPECT_EQ(vell->loadingView(), nullptr);
        const double start = now();
        // The limit of 10 seconds must stay above the longest case, about 5.1 seconds.
        EXPECT_TRUE(pumpUntil([&] { return vell->splashView()->superview() == nullptr; }, 10));
        // The splash goes about 0.1 seconds after its count ends, so "0" gives roughly 3.1
        // seconds.
        EXPECT_NEAR(now() - start, c.shown + 0.1, 0.05);
    }
}

TEST_F(VellPageTest, PrerenderedPageIsTakenForItsUrl) {
    // Set before show(), since the page looks for a prepared instance while it loads.
    factory_->prerenderedUrl = "http://127.0.0.1:7000/app/home.js";
    factory_->prerendered = std::make_shared<RecordingInstance>(99);
    auto vell = show();
    EXPECT_EQ(vell->instance(), factory_->prerendered);
    // The prepared instance is still told to render, with the same URL and bundle as a new one
    // would be.
    EXPECT_EQ(factory_->prerendered->calls.front(),
              "render http://127.0.0.1:7000/app/home.js http://127.0.0.1:7000/app/home.js");
}

} // namespace
