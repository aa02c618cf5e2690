// The "navigator" module and the default navigation handler, called from a Vue page on the real engine:
// pushes and pops on a platform navigation controller (the pushed page controller is a recording stand-in
// registered under the engine page controller's class name), bar visibility, colour and items with their
// taps, and the places a page may push from.
#include "engine/modules/navigator/VLBarButton.h"
#include "engine/modules/navigator/VLBaseViewController.h"
#include "engine/modules/navigator/VLNavigationDefaultImpl.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Json.h"
#include "platform/graphics/Color.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// Stands in for the engine page controller: keeps the URL it was told.
class RecordingPageController : public platform::ViewController, public VLSourceURLViewController {
public:
    // Keeps the absolute text of the URL, so a test can compare it with the very string the page
    // passed to push.
    void initWithSourceURL(const platform::URL& url) override { sourceURL = url.absoluteString(); }
    std::string sourceURL;
};

// Puts a recording controller at the root of a navigation controller and makes it the page's own
// view controller, since that is where the handler starts looking for a navigation controller to
// act on. Tests call the module through ask() and then compare the answered code with the state of
// navigation_ and of page_'s navigation item.
class NavigatorModuleTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        platform::ClassRegistry<platform::ViewController>::shared().registerClass<RecordingPageController>(
            VLRootViewController::kBaseViewControllerClass);
        openPage("h('div', { style: { width: '750px', height: '400px' } })");
        page_ = std::make_shared<RecordingPageController>();
        navigation_ = platform::NavigationController::create(page_);
        window_->setRootViewController(navigation_);
        settle();
        // Comes last, when page_ already sits in navigation_. An instance whose controller has no
        // navigation controller gets VL_FAILED, as a later test shows.
        instance_->setViewController(page_);
    }
    void TearDown() override {
        // The list of added hosts is static, so a host allowed by one test would otherwise stay
        // allowed in the next.
        VLNavigationDefaultImpl::resetAllowedHostsForTesting();
        platform::ClassRegistry<platform::ViewController>::shared().registerClass(
            VLRootViewController::kBaseViewControllerClass, nullptr);
        // The instance and the window get host_ back before the controllers are released and the
        // base class tears down what it set up.
        instance_->setViewController(host_);
        window_->setRootViewController(host_);
        navigation_.reset();
        page_.reset();
        EngineModulesPageTest::TearDown();
    }

    // Calls the method with one callback and answers its first answer (nil when none came).
    Value ask(const std::string& method, Value param) {
        // A fresh name for each call keeps its answer apart from those of earlier calls, even to
        // the same method.
        static int asked = 0;
        const std::string name = "nav#" + std::to_string(++asked);
        callModule("navigator", method, {std::move(param)}, name);
        // There is no waiting here beyond what callModule does itself, so an answer that came
        // later would be read as nil.
        auto answers = notesNamed(name);
        return answers.empty() ? Value() : platform::Json::parse(answers.front());
    }
    // Null when the top controller is of another class, such as the plain controllers some tests
    // push.
    std::shared_ptr<RecordingPageController> pushed() const {
        return std::dynamic_pointer_cast<RecordingPageController>(navigation_->topViewController());
    }
    std::string pageURL() const { return instance_->scriptURL()->absoluteString(); }

    std::shared_ptr<RecordingPageController> page_;
    std::shared_ptr<platform::NavigationController> navigation_;
};

TEST_F(NavigatorModuleTest, PushAndPopAnswerTheirCodes) {
    struct Case {
        const char* name;
        Value param;
        const char* code;
        bool pushes;
        bool animated;
    };
    const Case cases[] = {
        {"local worker page", Value::dictionary({{"url", "http://127.0.0.1:8081/next.js"}}), "VL_SUCCESS", true, true},
        {"text false", Value::dictionary({{"url", "http://127.0.0.1/next.js"}, {"animated", "false"}}), "VL_SUCCESS",
         true, false},
        {"boolean false", Value::dictionary({{"url", "http://127.0.0.1/next.js"}, {"animated", false}}), "VL_SUCCESS",
         true, false},
        {"empty", Value::dictionary({}), "VL_PARAM_ERR", false, false},
        {"no url", Value::dictionary({{"animated", true}}), "VL_PARAM_ERR", false, false},
        {"foreign host", Value::dictionary({{"url", "https://evil.example/x.js?token=1"}}), "VL_PARAM_ERR", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pushed pages stay on the stack from case to case, so the depth is read anew each time.
        // It starts at 1 with page_ and stands at 4 after the three cases that push.
        const size_t depth = navigation_->viewControllers().size();
        EXPECT_EQ(ask("push", c.param), Value(c.code));
        ASSERT_EQ(navigation_->viewControllers().size(), depth + (c.pushes ? 1 : 0));
        if (!c.pushes) {
            // A refused push creates no controller, so there is no new page to look at.
            continue;
        }
        auto top = pushed();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->sourceURL, c.param["url"].string());
        EXPECT_TRUE(top->hidesBottomBarWhenPushed());
        // An animated push shows the page only once its transition is over.
        EXPECT_EQ(top->isVisible(), !c.animated);
        // Half a second of virtual time outlasts the transition of an animated push, and for one
        // without animation nothing changes.
        advanceBy(0.5);
        EXPECT_TRUE(top->isVisible());
    }
    // The refusal is logged with the address but without its query. The loop below goes through
    // the lines holding "Refused" and makes sure the token from the query is in none of them.
    EXPECT_TRUE(logged("https://evil.example/x.js"));
    for (const auto& line : logLines()) {
        if (line.find("Refused") != std::string::npos) {
            EXPECT_EQ(line.find("token=1"), std::string::npos) << line;
        }
    }

    const size_t depth = navigation_->viewControllers().size();
    // The wait that follows makes the depth check hold whether or not the text "0" turns the
    // animation off.
    EXPECT_EQ(ask("pop", Value::dictionary({{"animated", "0"}})), Value("VL_SUCCESS"));
    advanceBy(0.5);
    EXPECT_EQ(navigation_->viewControllers().size(), depth - 1);
}

TEST_F(NavigatorModuleTest, PopToRootIsAnimatedUnlessTheTextSaysFalse) {
    VLNavigationDefaultImpl handler;
    // The first text differs from "false" in case alone and must still switch the animation off.
    // The second is some other text and leaves it on.
    for (const char* animated : {"FALSE", "yes"}) {
        SCOPED_TRACE(animated);
        // Two controllers above the root tell a pop to the root from a plain pop, which would
        // leave a depth of 2.
        navigation_->pushViewController(std::make_shared<platform::ViewController>(), false);
        navigation_->pushViewController(std::make_shared<platform::ViewController>(), false);
        settle();
        std::string code;
        // The handler is called directly, without the module. The callback writes to a local
        // variable, and the check right after the call relies on it being answered before the call
        // returns.
        handler.popToRootViewControllerWithParam(
            Value::dictionary({{"animated", animated}}),
            [&](const std::string& answered, const Value&) { code = answered; }, page_);
        EXPECT_EQ(code, "VL_SUCCESS");
        // Finishes pending work without carrying the clock past the transition, so the two kinds
        // of pop can still be told apart.
        settle();
        // Not animated: the root shows at once; animated: once the transition is over.
        EXPECT_EQ(page_->isVisible(), std::string(animated) == "FALSE");
        advanceBy(0.5);
        EXPECT_TRUE(page_->isVisible());
        EXPECT_EQ(navigation_->viewControllers().size(), 1u);
    }
}

TEST_F(NavigatorModuleTest, TitleViewsAreFixedLabels) {
    auto label = VLNavigationDefaultImpl::titleView(Value::dictionary({{"title", "Shop"}}));
    ASSERT_TRUE(label);
    // The frame does not depend on the text.
    EXPECT_EQ(label->frame(), platform::Rect(0, 0, 200, 20));
    EXPECT_EQ(label->text(), "Shop");
    // Blue is the default for a title view, while bar items start out white, as the test of the
    // bar items shows.
    EXPECT_EQ(label->textColor(), platform::Color::blue());
    auto red = VLNavigationDefaultImpl::titleView(Value::dictionary({{"title", "Shop"}, {"titleColor", "#ff0000"}}));
    EXPECT_EQ(red->textColor(), platform::Color::rgba(1, 0, 0, 1));
    // Without a title there is no label at all, so a caller has to expect null.
    EXPECT_FALSE(VLNavigationDefaultImpl::titleView(Value::dictionary({})));
}

TEST_F(NavigatorModuleTest, PagesPushOnlyFromTrustedPlaces) {
    // The page's own file URL is a file the loader allows; its origin, the local worker and added hosts.
    EXPECT_EQ(ask("push", Value::dictionary({{"url", pageURL()}})), Value("VL_SUCCESS"));
    // Being a file URL is not enough: the page's own script was accepted just above, and this path
    // is refused.
    EXPECT_EQ(ask("push", Value::dictionary({{"url", "file:///etc/passwd"}})), Value("VL_PARAM_ERR"));
    EXPECT_EQ(ask("push", Value::dictionary({{"url", "https://cdn.tarvik.test/a.js"}})), Value("VL_PARAM_ERR"));
    // The same URL is refused before this call and accepted after it, so the added host is what
    // makes the difference.
    VLNavigationDefaultImpl::addAllowedHost("cdn.tarvik.test");
    EXPECT_EQ(ask("push", Value::dictionary({{"url", "https://cdn.tarvik.test/a.js"}})), Value("VL_SUCCESS"));

    // The second argument stands for the address of the page that pushes. Scheme, host and port
    // must all match it: leaving out the port means 443 for https, which is not 8443, and http on
    // the right port fails by its scheme.
    const auto same = platform::URL::make("https://pages.tarvik.test:8443/home.js");
    EXPECT_TRUE(
        VLNavigationDefaultImpl::isAllowedPushURL(*platform::URL::make("https://pages.tarvik.test:8443/b.js"), same));
    EXPECT_FALSE(
        VLNavigationDefaultImpl::isAllowedPushURL(*platform::URL::make("https://pages.tarvik.test/b.js"), same));
    EXPECT_FALSE(
        VLNavigationDefaultImpl::isAllowedPushURL(*platform::URL::make("http://pages.tarvik.test:8443/b.js"), same));
}

TEST_F(NavigatorModuleTest, WithoutANavigationControllerTheNavigationFails) {
    // This controller is in no navigation controller. The parameters below are all valid, so the
    // answer is VL_FAILED and not VL_PARAM_ERR.
    auto lone = std::make_shared<RecordingPageController>();
    instance_->setViewController(lone);
    EXPECT_EQ(ask("push", Value::dictionary({{"url", "http://127.0.0.1/next.js"}})), Value("VL_FAILED"));
    EXPECT_EQ(ask("pop", Value::dictionary({})), Value("VL_FAILED"));
    EXPECT_EQ(ask("setNavBarHidden", Value::dictionary({{"hidden", 1}})), Value("VL_FAILED"));
    EXPECT_EQ(ask("setNavBarBackgroundColor", Value::dictionary({{"backgroundColor", "#ff0000"}})), Value("VL_FAILED"));
}

TEST_F(NavigatorModuleTest, TheBarHidesOnlyForEnginePageControllersAndTakesItsColour) {
    struct Case {
        Value hidden;
        const char* code;
    };
    // Accepted are the numbers and texts for 0 and 1 as well as real booleans. The word "true", a
    // 2 in either form and a nil value are refused.
    const Case cases[] = {{Value("true"), "VL_FAILED"}, {Value("2"), "VL_FAILED"},  {Value(2), "VL_FAILED"},
                          {Value(1), "VL_SUCCESS"},     {Value("0"), "VL_SUCCESS"}, {Value(true), "VL_SUCCESS"},
                          {Value(), "VL_FAILED"}};
    // An engine page controller (its view renders nothing without a URL) on top.
    auto base = std::make_shared<VLBaseViewController>();
    navigation_->pushViewController(base, false);
    settle();
    instance_->setViewController(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden.description());
        // Shows the bar again before each call, so a bar hidden by the previous case cannot pass
        // for the result of this one.
        navigation_->setNavigationBarHidden(false, false);
        EXPECT_EQ(ask("setNavBarHidden", Value::dictionary({{"hidden", c.hidden}})), Value(c.code));
        // The bar must hide when the call succeeded and the value is true. The text "0" succeeds
        // and leaves the bar visible; the text "true" fails and leaves it visible too.
        EXPECT_EQ(navigation_->isNavigationBarHidden(), std::string(c.code) == "VL_SUCCESS" && c.hidden.boolValue());
    }
    // A plain controller in the same navigation controller: answered, but the bar stays.
    auto plain = std::make_shared<platform::ViewController>();
    navigation_->pushViewController(plain, false);
    settle();
    instance_->setViewController(plain);
    navigation_->setNavigationBarHidden(false, false);
    EXPECT_EQ(ask("setNavBarHidden", Value::dictionary({{"hidden", "1"}})), Value("VL_SUCCESS"));
    EXPECT_FALSE(navigation_->isNavigationBarHidden());

    // The colour, unlike the hiding, also takes effect when the page's controller is a plain one.
    EXPECT_EQ(ask("setNavBarBackgroundColor", Value::dictionary({{"backgroundColor", "#ff0000"}})),
              Value("VL_SUCCESS"));
    EXPECT_EQ(navigation_->navigationBar()->barTintColor(), platform::Color::rgba(1, 0, 0, 1));
    // Without a colour the call is refused, and the red set before must still be there.
    EXPECT_EQ(ask("setNavBarBackgroundColor", Value::dictionary({})), Value("VL_PARAM_ERR"));
    EXPECT_EQ(navigation_->navigationBar()->barTintColor(), platform::Color::rgba(1, 0, 0, 1));
}

TEST_F(NavigatorModuleTest, BarItemsAreBuiltFromTitlesOrIconsAndTheirTapsReachThePage) {
    EXPECT_EQ(ask("setNavBarTitle", Value::dictionary({{"title", "Home"}})), Value("VL_SUCCESS"));
    EXPECT_EQ(page_->navigationItem().title, "Home");
    EXPECT_EQ(ask("clearNavBarTitle", Value::dictionary({})), Value("VL_SUCCESS"));
    EXPECT_EQ(page_->navigationItem().title, "");

    // Given both a title and an icon, the button shows the title.
    EXPECT_EQ(ask("setNavBarRightItem", Value::dictionary({{"title", "Edit"}, {"icon", "http://127.0.0.1/i.png"}})),
              Value("VL_SUCCESS"));
    auto right = std::dynamic_pointer_cast<VLBarButton>(page_->navigationItem().rightBarButtonItem()->customView);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->title(platform::Control::Normal), "Edit");
    EXPECT_EQ(right->titleColor(platform::Control::Normal), platform::Color::white());
    // The page passed no id. The module added it, and the button keeps it so that a tap can find
    // its way back to the right page.
    EXPECT_EQ(right->instanceId, instance_->instanceId());
    // 1 marks the right side. A tap on a button without a node takes its event from the position.
    EXPECT_EQ(right->position, 1);
    // A colour alone gives nothing to show, so there is no item to build.
    EXPECT_EQ(ask("setNavBarRightItem", Value::dictionary({{"titleColor", "#00ff00"}})), Value("VL_FAILED"));
    // The module adds the page's id to every item, so an empty item reaches the handler as one it cannot
    // build.
    EXPECT_EQ(ask("setNavBarRightItem", Value::dictionary({})), Value("VL_FAILED"));

    // Sixty wide letters would need far more than 70 points, the width at which the button is
    // held.
    EXPECT_EQ(ask("setNavBarLeftItem", Value::dictionary({{"title", std::string(60, 'W')}, {"titleColor", "#00ff00"}})),
              Value("VL_SUCCESS"));
    auto left = std::dynamic_pointer_cast<VLBarButton>(page_->navigationItem().leftBarButtonItem()->customView);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->frame().size.width, 70);
    // The title colour is set for the highlighted state too, so the text keeps it during a press.
    EXPECT_EQ(left->titleColor(platform::Control::Highlighted), platform::Color::rgba(0, 1, 0, 1));

    // No "more" item: the page hears that it failed.
    EXPECT_EQ(ask("setNavBarMoreItem", Value::dictionary({{"title", "More"}})), Value("VL_FAILED"));

    EXPECT_EQ(ask("clearNavBarLeftItem", Value::dictionary({})), Value("VL_SUCCESS"));
    // Clearing removes the whole item and not just its title.
    EXPECT_EQ(page_->navigationItem().leftBarButtonItem(), nullptr);
}

// Taps of bar buttons, on the handler itself with a recording bridge.
class BarButtonTapTest : public emtest::EngineModulesTest {
protected:
    void SetUp() override {
        EngineModulesTest::SetUp();
        // Installed before anything is tapped, so that the events a tap fires end up in the
        // recording bridge, where the test can read them.
        bridge_ = vltest::FakeBridgeManager::install();
        handler_ = std::make_shared<VLNavigationDefaultImpl>();
        container_ = std::make_shared<platform::ViewController>();
    }
    // Sets the item on the shared container and returns the button built for it, or null when
    // there is none. A second call replaces the item of the first. The code is checked straight
    // after the call, so the callback must have been answered by then.
    std::shared_ptr<VLBarButton> left(Value item) {
        std::string code;
        handler_->setNaviBarLeftItem(
            item, [&](const std::string& answered, const Value&) { code = answered; }, container_);
        EXPECT_EQ(code, "VL_SUCCESS");
        auto barItem = container_->navigationItem().leftBarButtonItem();
        return barItem ? std::dynamic_pointer_cast<VLBarButton>(barItem->customView) : nullptr;
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<VLNavigationDefaultImpl> handler_;
    std::shared_ptr<platform::ViewController> container_;
};

TEST_F(BarButtonTapTest, TapsFireThePositionsEventOrClickOnTheNode) {
    struct Case {
        const char* name;
        Value item;
        // Without a nodeRef the event goes to "_root" and its type names the side
        // ("clickleftitem"). With one, that node gets an ordinary "click".
        const char* ref; // nullptr: nothing fired
        const char* type;
    };
    const Case cases[] = {
        {"no node", Value::dictionary({{"title", "Back"}, {"instanceId", "7"}}), "_root", "clickleftitem"},
        {"node", Value::dictionary({{"title", "Back"}, {"instanceId", "7"}, {"nodeRef", "12"}}), "12", "click"},
        {"no instance", Value::dictionary({{"title", "Back"}}), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bridge keeps the events of earlier cases, so the test compares against the count
        // from before this tap.
        const size_t before = bridge_->events().size();
        auto button = left(c.item);
        ASSERT_TRUE(button);
        // Runs the button's actions directly, with no touch and no window involved.
        button->sendActions(platform::Control::TouchUpInside);
        auto events = bridge_->events();
        // An item without an instanceId is still built and answered with VL_SUCCESS, but its tap
        // has no page to go to and fires nothing.
        if (!c.ref) {
            EXPECT_EQ(events.size(), before);
            continue;
        }
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back()["instanceId"], Value("7"));
        EXPECT_EQ(events.back()["ref"], Value(c.ref));
        EXPECT_EQ(events.back()["type"], Value(c.type));
    }
}

} // namespace

namespace {

// The "a" link in a Vue page inside the navigation controller, tapped by touch: its tap and its parent's
// both recognise, and the link pushes through the navigation handler.
class LinkComponentTest : public NavigatorModuleTest {
protected:
    void SetUp() override {
        NavigatorModuleTest::SetUp();
        // The base SetUp already opened a page without a link. That page is destroyed and host_
        // becomes the window's root again, so the new page is opened under the same conditions as
        // the first one. The navigation controller returns once the page exists.
        instance_->destroyInstance();
        window_->setRootViewController(host_);
        settle();
        openPage("h('div', { onClick: () => note('parent', 'tap') }, [h('a', { href: '' }, "
                 "[h('div', { style: { width: '750px', height: '300px' } })])])");
        window_->setRootViewController(navigation_);
        instance_->setViewController(page_);
        // The page was rendered under host_, so its root view is moved into page_'s view.
        // Otherwise it would not be in the window's visible tree, and a touch could not hit the
        // link.
        page_->view()->addSubview(instance_->rootView());
        settle();
        touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
    }
    // The injector was given the window and the clock, so it is released before the base class
    // starts taking things down.
    void TearDown() override {
        touches_.reset();
        NavigatorModuleTest::TearDown();
    }
    // A point inside the link's box (150 points high), below the navigation bar, in the window.
    platform::Point insideLink() const {
        // The point is given in the page's coordinates and converted, because the injector works
        // in those of the window. At y = 130 it is 20 points above the lower edge of the link.
        return instance_->rootView()->convertPointTo(platform::Point(100, 130), window_.get());
    }

    std::unique_ptr<platform::TouchInjector> touches_;
};

TEST_F(LinkComponentTest, AnEmptyLinkOpensThePageItselfAndTheParentsTapStillFires) {
    const size_t depth = navigation_->viewControllers().size();
    touches_->tap(insideLink());
    // Lets the tap reach the page's script and the push take place before anything is counted.
    flushPage();
    ASSERT_EQ(navigation_->viewControllers().size(), depth + 1);
    // An empty href resolves to the address of the page that contains the link.
    EXPECT_EQ(pushed()->sourceURL, pageURL());
    EXPECT_TRUE(logged("Push success -> " + pageURL()));
    // Exactly one note: the link neither swallows its parent's tap nor makes it fire twice.
    EXPECT_EQ(notesNamed("parent").size(), 1u);
}

TEST_F(LinkComponentTest, WithoutANavigationHandlerTheLinkOnlyLogs) {
    // Every handler object can push, so a link without one able to push is a link without a handler.
    VLHandlerFactory::handlerConfigs()->removeObjectForKey(VLNavigationProtocol::kProtocolName);
    const size_t depth = navigation_->viewControllers().size();
    touches_->tap(insideLink());
    flushPage();
    // The tap still lands on the link, as the log line shows, but nothing is pushed.
    EXPECT_EQ(navigation_->viewControllers().size(), depth);
    EXPECT_TRUE(logged("does not respond to pushViewControllerWithParam"));
}

} // namespace
