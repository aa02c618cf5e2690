// Embedded pages: the nested page rendered into the embed's view once it is visible and laid out, the
// parent page's states forwarded to it after its first render, its navigation styles applied before it
// appears, reloading only for a new source or an explicit refresh, and the error view on failure.

#include "engine/runtime/embed/VLEmbedComponentLogic.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLErrorView.h"
#include "platform/graphics/Image.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeEmbedHost.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture scripts an answer for kNested and kOther. It registers none for kBroken, which is
// how the failure test gets a render that fails.
constexpr const char* kNested = "https://pages.test/nested/index.js";
constexpr const char* kOther = "https://pages.test/other/index.js";
constexpr const char* kBroken = "https://pages.test/broken/index.js"; // answered 404

// Notes how many page events had been fired when the navigation styles were applied.
class OrderedHost : public vltest::FakeEmbedHost {
public:
    OrderedHost(std::shared_ptr<VLSDKInstance> page, std::shared_ptr<vltest::FakeBridgeManager> bridge)
        : FakeEmbedHost(std::move(page), platform::Rect(0, 0, 300, 200)), bridge_(std::move(bridge)) {}
    // The count is taken before the base class records the styles, so entry i belongs to entry i
    // of navigationStyles(), and an event fired later is not in it.
    void setNavigationWithStyles(const Value& styles) override {
        eventsBeforeNavigation.push_back(bridge_->events().size());
        FakeEmbedHost::setNavigationWithStyles(styles);
    }
    std::vector<size_t> eventsBeforeNavigation;

private:
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
};

// SetUp() builds the fakes, the parent page and the host, but not the component. A test can
// therefore still change the host's frame, styles, attributes or invert flag before load() makes
// the component from them. Work is posted rather than done at once in many places, so the helpers
// end by settling the virtual time; a test that calls the component directly settles it itself
// where the result comes later.
class EmbedTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        bridge_ = vltest::FakeBridgeManager::install();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        VLSDKEngine::registerDefaults();
        handler_ = vltest::ScriptedResourceHandler::install();
        for (const char* url : {kNested, kOther}) {
            vltest::ScriptedResourceHandler::Answer answer;
            answer.body = "page";
            handler_->answer(url, answer);
        }
        // Registered before the parent page is created, so the parent's record is made through it
        // too and comes before the nested page's.
        apm_ = std::make_shared<vltest::RecordingApmGenerator>();
        VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(apm_);
        parent_ = VLSDKInstance::create();
        parent_->setPageName("parent page");
        host_ = std::make_shared<OrderedHost>(parent_, bridge_);
        // The origin is deliberately not zero: a nested page that took over the whole frame
        // instead of just its size would show up in the frame checks.
        host_->setCalculatedFrame(platform::Rect(10, 20, 300, 200));
        host_->setAttributes(Value::dictionary({{"src", kNested}}));
    }
    void TearDown() override {
        // The component goes first and the time is settled after it, so that what its destruction
        // sets off, such as destroying the nested page, runs while the fakes are still installed.
        logic_.reset();
        time_.settle();
        RuntimeTestBase::TearDown();
    }

    // The component is made and its view loaded.
    void load() {
        // A second call replaces the component with a fresh one on the same host, which lets a
        // test run several cases in a loop.
        logic_ = VLEmbedComponentLogic::create(host_);
        logic_->viewDidLoad();
        time_.settle();
    }
    // The nested page's first render ends (the component manager's callback on the main thread).
    void finishRender() {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // after the failure.
        auto nested = logic_->embedInstance();
        ASSERT_NE(nested, nullptr);
        nested->renderFinish()(nested->rootView());
        time_.settle();
    }
    void parentState(int64_t state) {
        parent_->updateState(state);
        time_.settle();
    }
    // The events fired at the nested page's root, as "type".
    std::vector<std::string> nestedEvents() const {
        std::vector<std::string> types;
        for (const auto& event : bridge_->events()) {
            // Matched by the id of the page the embed holds now: after a reload, events of the
            // page before it are no longer counted, nor are the parent's.
            if (logic_->embedInstance() && event["instanceId"].stringValue() == logic_->embedInstance()->instanceId()) {
                EXPECT_EQ(event["ref"].stringValue(), "_root");
                types.push_back(event["type"].stringValue());
            }
        }
        return types;
    }
    size_t errorViewsShown() const {
        size_t count = 0;
        for (const auto& subview : host_->view()->subviews()) {
            // Looks at the direct subviews of the host's view; one of another class casts to null
            // and adds nothing.
            count += std::dynamic_pointer_cast<VLErrorView>(subview) ? 1 : 0;
        }
        return count;
    }

    // Members are initialised in the order they are declared, so this call runs before time_ is
    // constructed. Moving it below time_ would reverse that.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    // Declared before the fakes, pages and component, and so destroyed after them: the virtual
    // time still exists while they are released.
    platform::VirtualTime time_;
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<vltest::ScriptedResourceHandler> handler_;
    std::shared_ptr<vltest::RecordingApmGenerator> apm_;
    std::shared_ptr<VLSDKInstance> parent_;
    std::shared_ptr<OrderedHost> host_;
    std::shared_ptr<VLEmbedComponentLogic> logic_;
};

TEST_F(EmbedTest, AVisibleLaidOutEmbedRendersItsSourceIntoItsView) {
    host_->setInvert(true);
    load();
    auto nested = logic_->embedInstance();
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->parentInstance(), parent_);
    EXPECT_EQ(nested->parentNodeRef(), "embed-1");
    // The embed's calculated frame is (10, 20, 300, 200); the nested page keeps the size but
    // starts at (0, 0), since it lies inside the embed's view.
    EXPECT_EQ(nested->frame(), platform::Rect(0, 0, 300, 200));
    EXPECT_EQ(nested->pageName(), kNested);
    EXPECT_EQ(nested->autoInvertingBehavior(), 1u);
    EXPECT_EQ(nested->options()["bundleUrl"].stringValue(), kNested);
    EXPECT_TRUE(logic_->createFinished());
    ASSERT_NE(logic_->embedView(), nullptr);
    EXPECT_EQ(logic_->embedView(), nested->rootView());
    EXPECT_EQ(logic_->embedView()->superview(), host_->view());
    // The nested page's APM record names it an embed of the parent page.
    const auto records = apm_->made();
    // One record for the parent and one for the nested page. The nested page is created later, so
    // its record is the last.
    ASSERT_GE(records.size(), 2u);
    EXPECT_THAT(records.back()->calls(), ::testing::Contains(HasSubstr("property vlInstanceType embed")));
    EXPECT_THAT(records.back()->calls(), ::testing::Contains(HasSubstr("property vlParentPage parent page")));

    // A calculated frame reaches the nested page; the component going away destroys it.
    host_->setCalculatedFrame(platform::Rect(0, 0, 320, 240));
    // Setting the frame on the host does not tell the component; this call does, and the nested
    // page is resized from it.
    logic_->frameDidCalculated();
    time_.settle();
    EXPECT_EQ(nested->frame(), platform::Rect(0, 0, 320, 240));
    // The local pointer keeps the page object alive past the component, so its destruction is
    // checked through the bridge call and this id, not through the object.
    const std::string id = nested->instanceId();
    logic_.reset();
    time_.settle();
    ASSERT_EQ(bridge_->callsNamed("destroyInstance").size(), 1u);
    EXPECT_EQ(bridge_->callsNamed("destroyInstance")[0]["instanceId"].stringValue(), id);
}

// Every row spoils one condition and leaves the others good: the hidden row, for example, has a
// 300 by 200 frame and a usable source. A row that rendered would thus point to the condition that
// was not honoured.
TEST_F(EmbedTest, NothingRendersForAZeroFrameAHiddenEmbedOrAnUnusableSource) {
    struct Case {
        const char* name;
        platform::Rect frame;
        Value styles;
        Value attributes;
    } cases[] = {
        {"zero frame", platform::Rect(), Value::dictionary(), Value::dictionary({{"src", kNested}})},
        {"hidden", platform::Rect(0, 0, 300, 200), Value::dictionary({{"visibility", "hidden"}}),
         Value::dictionary({{"src", kNested}})},
        {"no src", platform::Rect(0, 0, 300, 200), Value::dictionary(), Value::dictionary()},
        {"empty src", platform::Rect(0, 0, 300, 200), Value::dictionary(), Value::dictionary({{"src", ""}})},
    };
    for (const auto& c : cases) {
        // Frame, styles and attributes are all set again for each row, so nothing carries over
        // from the row before.
        host_->setCalculatedFrame(c.frame);
        host_->setStyles(c.styles);
        host_->setAttributes(c.attributes);
        load();
        EXPECT_EQ(logic_->embedInstance(), nullptr) << c.name;
    }
}

// A good frame on the host is not enough to start the postponed render, nor is an update that
// repeats the source. The update to a new source is what makes the component look at the frame
// again and render.
TEST_F(EmbedTest, AZeroFramePostponesRenderingToALaterLayout) {
    host_->setCalculatedFrame(platform::Rect());
    load();
    EXPECT_EQ(logic_->embedInstance(), nullptr);
    host_->setCalculatedFrame(platform::Rect(0, 0, 300, 200));
    logic_->updateAttributes(Value::dictionary({{"src", kNested}})); // the same source: no layout
    EXPECT_EQ(logic_->embedInstance(), nullptr);
    logic_->updateAttributes(Value::dictionary({{"src", kOther}}));
    time_.settle();
    ASSERT_NE(logic_->embedInstance(), nullptr);
    EXPECT_EQ(logic_->embedInstance()->pageName(), kOther);
}

TEST_F(EmbedTest, AHiddenEmbedRendersOnceVisibleAndHearsTheParentsAppearanceAsDisappear) {
    host_->setStyles(Value::dictionary({{"visibility", "hidden"}}));
    load();
    EXPECT_EQ(logic_->embedInstance(), nullptr);
    parentState(100);
    EXPECT_EQ(logic_->embedInstance(), nullptr);

    logic_->updateStyles(Value::dictionary({{"visibility", "visible"}}));
    time_.settle();
    ASSERT_NE(logic_->embedInstance(), nullptr);
    finishRender();
    EXPECT_THAT(nestedEvents(), ElementsAre("viewappear"));

    logic_->updateStyles(Value::dictionary({{"visibility", "hidden"}}));
    // Read without settling the time: hiding must change the nested page's state within the call
    // itself.
    EXPECT_EQ(logic_->embedInstance()->state(), 101);
    parentState(100); // hidden: heard as 101, unchanged
    EXPECT_EQ(logic_->embedInstance()->state(), 101);
    parentState(103); // the background passes as it is
    EXPECT_EQ(logic_->embedInstance()->state(), 103);
    parentState(100);
    EXPECT_EQ(logic_->embedInstance()->state(), 101);
    // After appearing, the state goes to 101 on hiding, stays there for the parent's 100, then
    // goes to 103 and back to 101. Those three changes give two viewdisappear events, not three.
    EXPECT_THAT(nestedEvents(), ElementsAre("viewappear", "viewdisappear", "viewdisappear"));

    // Another page's states are not the parent's.
    auto stranger = VLSDKInstance::create();
    // Visible again, the nested page should be at 100. Had the embed listened to pages other than
    // its parent, the stranger's 101 would replace it.
    logic_->updateStyles(Value::dictionary({{"visibility", "visible"}}));
    stranger->updateState(101);
    time_.settle();
    EXPECT_EQ(logic_->embedInstance()->state(), 100);
}

TEST_F(EmbedTest, ParentStatesReachTheNestedPageOnlyAfterItsFirstRender) {
    load();
    // Neither 101 nor 100 equals the 0 checked below, so either one getting through before the
    // first render would be seen.
    parentState(101);
    parentState(100);
    EXPECT_TRUE(nestedEvents().empty());
    EXPECT_EQ(logic_->embedInstance()->state(), 0);
    finishRender();
    parentState(101);
    // The repeated state must not fire a second viewdisappear.
    parentState(101);
    EXPECT_THAT(nestedEvents(), ElementsAre("viewappear", "viewdisappear"));
}

// The nested page's state goes through its own setter: it is broadcast with the nested page as sender,
// leaving commits its exit values, and an embed inside the nested page follows it.
TEST_F(EmbedTest, TheNestedPagesStateIsBroadcastCommittedAndFollowedByItsOwnEmbeds) {
    load();
    finishRender();
    auto nested = logic_->embedInstance();
    // The nested page takes the parent's part here, which gives a chain of three: parent, nested,
    // inner.
    auto innerHost = std::make_shared<vltest::FakeEmbedHost>(nested, platform::Rect(0, 0, 100, 100));
    innerHost->setCalculatedFrame(platform::Rect(0, 0, 100, 100));
    innerHost->setAttributes(Value::dictionary({{"src", kOther}}));
    auto inner = VLEmbedComponentLogic::create(innerHost);
    inner->viewDidLoad();
    time_.settle();
    ASSERT_NE(inner->embedInstance(), nullptr);
    // The inner page follows states only after its own first render, and finishRender() serves
    // just the page held by logic_, so its callback is called by hand.
    inner->embedInstance()->renderFinish()(inner->embedInstance()->rootView());
    time_.settle();
    ASSERT_EQ(inner->embedInstance()->state(), 100);

    std::vector<std::string> broadcast;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens;
    for (const char* name : {"VLInstUpdateStateInternal", "VLInstUpdateState"}) {
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, Value(), [&broadcast, nested](const platform::Notification& note) {
                // The observers are registered without a sender, so they can hear other pages as
                // well; the comparison keeps the nested page's notifications alone.
                if (note.object.asHandle<VLSDKInstance>() == nested) {
                    broadcast.push_back(note.name + " " + note.userInfo["state"].stringValue());
                }
            }));
    }
    // Checked right before the parent leaves, so that the commit seen afterwards can be put down
    // to the 101.
    EXPECT_FALSE(nested->performanceCommit());
    parentState(101);
    EXPECT_THAT(broadcast, ElementsAre("VLInstUpdateStateInternal 101", "VLInstUpdateState 101"));
    EXPECT_TRUE(nested->performanceCommit());
    EXPECT_EQ(inner->embedInstance()->state(), 101);
    parentState(100);
    EXPECT_EQ(inner->embedInstance()->state(), 100);
    std::vector<std::string> innerEvents;
    for (const auto& event : bridge_->events()) {
        if (event["instanceId"].stringValue() == inner->embedInstance()->instanceId()) {
            innerEvents.push_back(event["type"].stringValue());
        }
    }
    // The first event comes from the end of the inner page's first render, the other two from the
    // parent's 101 and 100 passed down through the nested page.
    EXPECT_THAT(innerEvents, ElementsAre("viewappear", "viewdisappear", "viewappear"));
    // The handlers write to the local broadcast list by reference, so they have to be gone before
    // the test returns.
    for (const auto& token : tokens) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    inner.reset();
    time_.settle();
}

TEST_F(EmbedTest, AppearingAppliesTheNestedPagesNavigationStylesBeforeViewappear) {
    load();
    // Set after load(), when the nested page exists, and before its first render ends, which is
    // when it appears.
    logic_->embedInstance()->setNaviBarStyles(Value::dictionary({{"title", "Nested"}}));
    finishRender();
    ASSERT_EQ(host_->navigationStyles().size(), 1u);
    EXPECT_THAT(host_->navigationStyles()[0], HasSubstr("Nested"));
    const size_t eventsBefore = host_->eventsBeforeNavigation[0];
    EXPECT_THAT(nestedEvents(), ElementsAre("viewappear"));
    // One event followed the styles. Had viewappear been fired before them, it would already be in
    // eventsBefore and the two counts would be equal.
    EXPECT_EQ(bridge_->events().size(), eventsBefore + 1);
}

TEST_F(EmbedTest, TheSameSourceDoesNotReloadButRefreshDoes) {
    load();
    // Holding the first page keeps its id readable after the refresh, and keeps its address from
    // being reused, so the pointer comparison below means a different page.
    auto first = logic_->embedInstance();
    logic_->updateAttributes(Value::dictionary({{"src", kNested}}));
    EXPECT_EQ(logic_->embedInstance(), first);
    logic_->refreshVell();
    time_.settle();
    ASSERT_NE(logic_->embedInstance(), first);
    EXPECT_EQ(logic_->embedInstance()->pageName(), kNested);
    ASSERT_EQ(bridge_->callsNamed("destroyInstance").size(), 1u);
    EXPECT_EQ(bridge_->callsNamed("destroyInstance")[0]["instanceId"].stringValue(), first->instanceId());
}

TEST_F(EmbedTest, FailuresShowOneErrorViewWhoseTapRendersAgain) {
    host_->setAttributes(Value::dictionary({{"src", kBroken}}));
    load();
    auto nested = logic_->embedInstance();
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(errorViewsShown(), 1u);
    // The load has already failed and shown its view; reporting a second failure by hand must not
    // stack another one on it.
    nested->onFailed()(platform::Error("VLErrorDomain", -1));
    time_.settle();
    EXPECT_EQ(errorViewsShown(), 1u);
    EXPECT_TRUE(parent_->apmInstance()->isDegrade());
    auto errorView = logic_->errorView();
    ASSERT_NE(errorView, nullptr);
    // Centred in the 300 by 200 embed: (300 - 135) / 2 = 82.5 and (200 - 130) / 2 = 35.
    EXPECT_EQ(errorView->frame(), platform::Rect(82.5, 35, 135, 130));
    // The build's picture fills the view.
    ASSERT_NE(errorView->imageView()->image(), nullptr);
    // 405 pixels over a width of 135 is three pixels to the point.
    EXPECT_EQ(errorView->imageView()->image()->pixelWidth(), 405);
    EXPECT_EQ(errorView->imageView()->frame(), platform::Rect(0, 0, 135, 130));

    // A real tap on the error view, in a window.
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->addSubview(host_->view());
    window->makeKeyAndVisible();
    platform::TouchInjector touches(window, time_);
    // The centre of the embed, well inside the error view, which spans 82.5 to 217.5 across and 35
    // to 165 down.
    touches.tap(platform::Point(150, 100));
    time_.settle();
    // The count alone would also be 1 if the tap did nothing. The checks after it tell the cases
    // apart: a new error view, a new nested page, and the old view taken out.
    EXPECT_EQ(errorViewsShown(), 1u) << "the new render failed again";
    EXPECT_NE(logic_->errorView(), errorView);
    EXPECT_NE(logic_->embedInstance(), nested);
    EXPECT_EQ(errorView->superview(), nullptr);
}

// The page and copies of its callbacks outlive the component here, as they would if a load
// finished late. Calling them must neither reach the destroyed component nor change the host or
// the parent.
TEST_F(EmbedTest, AfterTheComponentIsGoneItsCallbacksDoNothing) {
    load();
    auto nested = logic_->embedInstance();
    auto onCreate = nested->onCreate();
    auto onFailed = nested->onFailed();
    auto renderFinish = nested->renderFinish();
    logic_.reset();
    time_.settle();
    // Counted after the component's teardown has settled, so that views removed by the teardown
    // are not mistaken for an effect of the callbacks.
    const size_t subviews = host_->view()->subviews().size();
    onCreate(platform::View::create());
    onFailed(platform::Error("VLErrorDomain", -1));
    renderFinish(nullptr);
    time_.settle();
    EXPECT_EQ(host_->view()->subviews().size(), subviews);
    // A failure with a live component marks the parent's record as degraded; this late one must
    // not.
    EXPECT_FALSE(parent_->apmInstance()->isDegrade());
    EXPECT_TRUE(nestedEvents().empty());
}

} // namespace
