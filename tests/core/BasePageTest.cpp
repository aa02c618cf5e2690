// The base of every stage page on the platform's navigation controller: appear codes, the
// transparent-page relay, the stage parameters every page reads, and the placeholder image.

#include "core/facade/ZEVSingleClass.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVPageClass.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/TempDir.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace zevcoretest;
using Strings = std::vector<std::string>;

// Every appear code of every recording page, as "<stage id><code>".
Strings& journal() {
    // A function-local static gives the page callbacks and the fixture the same list. It outlives
    // a single test, so SetUp empties it before any page opens.
    static Strings codes;
    return codes;
}

// A page that writes its appear codes into the journal. The string className returns is the one
// SetUp registers the class under and maps the "rec" route to, so the three must stay equal.
class RecordingPage : public ZEVBaseViewController {
public:
    std::string className() const override { return "RecordingPage"; }
    void initWithRouterParams(const platform::Value& params) override {
        // The base call comes first because stageId() is read right after it for the callback. The
        // id is captured by value, so the callback holds no pointer to the page; stage "P" with
        // code 0 becomes "P0".
        ZEVBaseViewController::initWithRouterParams(params);
        setAppearCallback([id = stageId()](int code) { journal().push_back(id + std::to_string(code)); });
    }
};

class BasePageTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        journal().clear();
        // The relay's covered state is static, not held by a page. Without this reset, a test that
        // ends with a covered parent would change the codes of the next one.
        ZEVBaseViewController::resetRelayForTesting();
        platform::Screen::main().reset();
        // The route names its page class by string, so the class is registered under that string
        // before a test opens "rec".
        ZEVPageClass::registerClass<RecordingPage>("RecordingPage");
        router_ = ZEVRouter::newRouter();
        router_->mapToController("rec", "RecordingPage");
        navigation_ = showNavigation(router_);
    }
    void TearDown() override {
        // The facade is one shared object, and several tests give it hooks that capture their
        // local variables by reference. Those locals are gone once the test body returns, so the
        // hooks and the page pair are cleared here, before the next test can trigger them.
        auto facade = ZEVSingleClass::getInstance();
        facade->setTrsParentVC(nullptr);
        facade->setTransparentVC(nullptr);
        facade->setCustomerScreenshots(nullptr);
        facade->setCustomerLoadingStart(nullptr);
        facade->setEnterfuncPoint(nullptr);
        facade->setQuitfuncPoint(nullptr);
        facade->setIsMonochromatic(false);
        StageTest::TearDown();
        ZEVPageClass::unregisterClass("RecordingPage");
        platform::Screen::main().reset();
    }

    // Opens a stage through the "rec" route and returns its page, or null when no page with its
    // context is found. The result may be a page on the stack or one laid over a stack page.
    std::shared_ptr<RecordingPage> open(const std::string& stageId, std::map<std::string, std::string> params = {}) {
        // The context is made fresh for this call, and the search below compares it by pointer.
        // That finds the right page even when two pages carry the same stage id.
        auto context = contextWith(std::move(params));
        router_->open("rec", false, ZEVCoreObjects::extraParams(context, "stage " + stageId, "/" + stageId, stageId));
        // Transitions are run to their end first, so the appear codes are already in the journal
        // when open returns.
        finishTransitions();
        std::vector<std::shared_ptr<platform::ViewController>> pages;
        for (const auto& page : navigation_->viewControllers()) {
            pages.push_back(page);
            // A transparent page is a child of the page it lies over and has no place of its own
            // on the stack, so the direct children are searched too.
            for (const auto& child : page->children()) {
                pages.push_back(child);
            }
        }
        for (const auto& page : pages) {
            auto recording = std::dynamic_pointer_cast<RecordingPage>(page);
            if (recording && recording->ctx() == context) {
                return recording;
            }
        }
        return nullptr;
    }
    // Takes a laid-over page away as the router does.
    void removeChild(const std::shared_ptr<platform::ViewController>& child) {
        // The view leaves before the parent link is cut, so the codes caused by the view's removal
        // run while the page still counts as a child. Swapping the two steps would change what the
        // relay sees.
        child->willMoveToParent(nullptr);
        child->view()->removeFromSuperview();
        child->removeFromParent();
        finishTransitions();
    }
    // Returns the codes since the last call and empties the journal, so an expectation covers just
    // the steps between two calls.
    Strings take() {
        Strings codes = journal();
        journal().clear();
        return codes;
    }

    std::shared_ptr<ZEVRouterObject> router_;
    std::shared_ptr<platform::NavigationController> navigation_;
};

TEST_F(BasePageTest, TransparentPageOverAPageInFrontRelaysItsCodes) {
    auto p = open("P");
    // Code 0 is will-appear and 2 is did-appear; 1 and 3 are the matching will-disappear and
    // did-disappear.
    EXPECT_EQ(take(), (Strings{"P0", "P2"}));

    auto t = open("T", {{"x-transparent", "yes"}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent(), p);
    // The laid page appears; the page under it is told it went away.
    EXPECT_EQ(take(), (Strings{"T0", "P1", "T2", "P3"}));
    auto facade = ZEVSingleClass::getInstance();
    EXPECT_EQ(facade->trsParentVC(), p);
    EXPECT_EQ(facade->transparentVC(), t);
    EXPECT_TRUE(logged("透明页viewWillAppear->"));
    EXPECT_TRUE(logged("透明页父页viewWillDisappear->"));

    // Taking it away (view first, then the parent link, as the router does) gives the parent its
    // appearance back; its relayed did-appear comes while the page is still its child, so the parent
    // counts as still covered and the pair stays until its next did-appear without child pages.
    removeChild(t);
    EXPECT_EQ(take(), (Strings{"T1", "P0", "T3"}));
    EXPECT_EQ(t->manualFlag(), 2);
    EXPECT_TRUE(ZEVBaseViewController::parentStillCovered());
    EXPECT_EQ(facade->trsParentVC(), p);
    p->viewDidAppear(false);
    EXPECT_EQ(take(), (Strings{"P2"}));
    EXPECT_EQ(facade->trsParentVC(), nullptr);
    EXPECT_EQ(facade->transparentVC(), nullptr);
}

TEST_F(BasePageTest, ParentThatAppearsWhileStillCoveredKeepsItsCodes) {
    auto p = open("P");
    auto t = open("T", {{"x-transparent", "yes"}});
    // Drops the opening codes, so that the empty list expected below speaks for the two manual
    // calls alone.
    take();
    // The parent is shown again while the transparent page still lies over it: no code for it.
    p->viewWillAppear(false);
    p->viewDidAppear(false);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(ZEVBaseViewController::parentStillCovered());
    // The transparent page's next did-appear then does not send the parent away again.
    t->viewDidAppear(false);
    EXPECT_EQ(take(), (Strings{"T2"}));
    EXPECT_FALSE(ZEVBaseViewController::parentStillCovered());

    // A page pushed over the parent makes it leave the front: the parent's own disappearance is silent.
    auto q = open("Q");
    Strings codes = take();
    // Counts single codes instead of comparing the whole list, because T is still laid over P and
    // the test makes no claim about T's codes here.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "Q0"), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "P1"), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "P3"), 0);
}

TEST_F(BasePageTest, ApplicationStatesGiveTheirCodesToTheShownPage) {
    auto p = open("P");
    take();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::Application::kDidEnterBackgroundNotification);
    center.post(platform::Application::kWillEnterForegroundNotification);
    center.post(platform::Application::kDidBecomeActiveNotification);
    // Background gives 4, will-enter-foreground gives 5 and did-become-active gives 6, in the
    // order they were posted.
    EXPECT_EQ(take(), (Strings{"P4", "P5", "P6"}));
    // From will-disappear on, the page no longer listens.
    auto q = open("Q");
    take();
    center.post(platform::Application::kDidEnterBackgroundNotification);
    // P is still on the stack below Q, so a listener it had kept would add a "P4" here.
    EXPECT_EQ(take(), (Strings{"Q4"}));
}

TEST_F(BasePageTest, SecurePagesWarnOfScreenshotsAndRecording) {
    auto p = open("P", {{"x-secure", "yes"}});
    platform::Screen::main().simulateScreenshot();
    settle();
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(p->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "不要截图，录制或分享给他人以保障安全");
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    finishTransitions();
    EXPECT_EQ(p->presentedViewController(), nullptr);

    // Back in the foreground without recording: only the log line.
    platform::NotificationCenter::defaultCenter().post(platform::Application::kWillEnterForegroundNotification);
    EXPECT_TRUE(logged("屏幕结束录制"));
    EXPECT_EQ(p->presentedViewController(), nullptr);

    // With the host's hook, the hook gets the text and the kind, and nothing is shown.
    std::vector<std::pair<std::string, bool>> calls;
    // The screenshot arrives with false and the start of capturing with true; both carry the same
    // text.
    ZEVSingleClass::getInstance()->setCustomerScreenshots(
        [&](const std::string& message, bool recording) { calls.emplace_back(message, recording); });
    platform::Screen::main().simulateScreenshot();
    platform::Screen::main().setCaptured(true);
    settle();
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"不要截图，录制或分享给他人以保障安全", false},
                                                                {"不要截图，录制或分享给他人以保障安全", true}}));
    EXPECT_EQ(p->presentedViewController(), nullptr);
    EXPECT_TRUE(logged("自定义:防止截屏页面"));
    EXPECT_TRUE(logged("自定义:防止录屏页面"));
}

TEST_F(BasePageTest, PageParametersSetBrightnessGrayAndTrackingHooks) {
    // Set before the page opens, because this is the value that must come back. P raises the
    // brightness to 1.0, and opening Q over it returns it to 0.4.
    platform::Screen::main().setBrightness(0.4);
    std::vector<std::string> entries;
    auto facade = ZEVSingleClass::getInstance();
    facade->setEnterfuncPoint([&](const std::string& id, const std::string& title, const std::string& func) {
        entries.push_back("enter " + id + " " + title + " " + func);
    });
    facade->setQuitfuncPoint(
        [&](const std::string& id, const std::string&, const std::string&) { entries.push_back("quit " + id); });
    auto p = open("P", {{"x-bright", "yes"}, {"x-grayScreen", "yes"}, {"x-funcType", "pay"}});
    EXPECT_DOUBLE_EQ(platform::Screen::main().brightness(), 1.0);
    EXPECT_TRUE(facade->isMonochromatic());
    open("Q");
    EXPECT_DOUBLE_EQ(platform::Screen::main().brightness(), 0.4);
    EXPECT_FALSE(facade->isMonochromatic());
    // P's quit comes before Q's enter. Q was opened without x-funcType, so its last field is empty
    // and the expected text ends in a space.
    EXPECT_EQ(entries, (Strings{"enter P stage P pay", "quit P", "enter Q stage Q "}));
}

TEST_F(BasePageTest, StatusBarStyleFollowsTheFlagThenTheParameter) {
    using Style = platform::ViewController::StatusBarStyle;
    struct Case {
        const char* version;
        const char* param;
        std::optional<std::string> flag;
        Style style;
    };
    // A flag that is set wins over the parameter, even when its text is neither yes nor no: "no"
    // with the flag "maybe" gives Default, not LightContent. Without a flag, "yes" gives
    // DarkContent on 16.0 but falls back to Default on 12.4.
    const Case cases[] = {
        {"16.0", "yes", std::nullopt, Style::DarkContent},
        {"12.4", "yes", std::nullopt, Style::Default},
        {"16.0", "no", std::nullopt, Style::LightContent},
        {"16.0", "", std::nullopt, Style::Default},
        {"16.0", "yes", "yes", Style::Default},
        {"16.0", "yes", "no", Style::LightContent},
        {"16.0", "no", "maybe", Style::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.param + " " + c.flag.value_or("-"));
        platform::Device::current().setSystemVersion(c.version);
        // The page is built directly, without router or navigation; the version, the context and
        // the flag are all this check sets.
        RecordingPage page;
        page.setCtx(contextWith({{"x-statusBarDarkFont", c.param}}));
        page.setStatusBarDarkFont(c.flag);
        EXPECT_EQ(page.preferredStatusBarStyle(), c.style);
    }
}

TEST_F(BasePageTest, PlaceholderIsSizedFromPixelsAndNamesMustBePlain) {
    platform::Screen::main().setScale(2);
    zevtest::TempDir app{"zev-placeholder"};
    std::filesystem::create_directories(app / "assets");
    auto canvas = platform::BitmapContext::create({4, 4}, 1);
    canvas->setFillColor(platform::Color::red());
    canvas->fillRect({{0, 0}, {4, 4}});
    std::vector<uint8_t> png = canvas->image()->pngData();
    // The temporary stream closes at the end of the statement, so the whole image is on disk
    // before a page loads it.
    std::ofstream(app / "assets/wait.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A real image just outside the assets folder. Because "../secret.png" would lead to an
    // existing file, the null view below comes from refusing the name and not from a missing file.
    std::ofstream(app / "secret.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    platform::Bundle::setMainPath(app.path().string());

    auto p = open("P", {{"x-placeholderImageName", "wait.png"},
                        {"x-placeholderImageWidth", "300"},
                        {"x-placeholderImageHeight", "200"}});
    auto placeholder = p->placeholderImageView();
    ASSERT_NE(placeholder, nullptr);
    const platform::Rect page = p->view()->bounds();
    // The size parameters are pixels: at scale 2, 300 by 200 becomes 150 by 100 points, and the
    // origin is half of the space left over on each axis.
    EXPECT_EQ(placeholder->frame(),
              (platform::Rect{{(page.size.width - 150) / 2, (page.size.height - 100) / 2}, {150, 100}}));
    EXPECT_NE(placeholder->image(), nullptr);
    EXPECT_EQ(placeholder->superview(), p->view());

    for (const char* name : {"../secret.png", "a/../../secret.png", ".."}) {
        SCOPED_TRACE(name);
        auto q = open(std::string("Q") + name, {{"x-placeholderImageName", name}});
        EXPECT_EQ(q->placeholderImageView(), nullptr);
    }
    EXPECT_TRUE(logged("x-placeholderImageName is not a plain file name"));

    // With the host's loading hook the host shows its own view.
    std::vector<std::string> kinds;
    ZEVSingleClass::getInstance()->setCustomerLoadingStart(
        [&](const std::shared_ptr<ZEVContext>&, const std::string& kind) { kinds.push_back(kind); });
    // The same image name gave a view above, so the null view here is the effect of the hook
    // alone.
    auto r = open("R", {{"x-placeholderImageName", "wait.png"}});
    EXPECT_EQ(r->placeholderImageView(), nullptr);
    EXPECT_EQ(kinds, (Strings{"vell"}));
}

} // namespace
