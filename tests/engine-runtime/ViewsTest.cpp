// The runtime's views: the root view's frame reports and first touch, the component view's hit testing,
// magic tap and layer class, the view-to-component link, and the root navigation controller.

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/view/VLRootView.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "engine/runtime/view/VLView.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "engine/runtime/view/VLWeakObjectWrapper.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Point;
using platform::Rect;
using platform::View;

// Exercises the runtime's views on a main loop that the tests drive themselves: settle runs what
// is waiting, and advanceBy moves time so that animations can end. SetUp resets the runtime, then
// starts the log capture and installs a fake core bridge; TearDown lets waiting work finish before
// it takes these away. The tests build small view trees, link fake components to them and read the
// answers back from the views, the layers or recording helpers. Links to components are weak, so a
// test has to hold its component for as long as it needs an answer.
class ViewsTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // Comes before the capture and the fake bridge, so that the test starts from a clean
        // runtime and then puts its own objects in.
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
    }
    void TearDown() override {
        // Work still queued runs here, while the log and the bridge it may use are in place.
        settle();
        // One test registers a class under this name. Registering null takes it out again, since
        // the same test first expects to find no such class.
        platform::ClassRegistry<platform::ViewController>::shared().registerClass("VLBaseViewController", nullptr);
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    std::unique_ptr<vltest::LogCapture> log_;
};

TEST_F(ViewsTest, TheRootViewReportsOnlyChangedFramesAndOnlyToABlock) {
    auto instance = VLSDKInstance::create();
    auto root = VLRootView::create({0, 0, 320, 480});
    root->setInstance(instance);
    root->setFrame({0, 0, 320, 500}); // no block: applied, nothing else
    EXPECT_EQ(root->frame(), Rect(0, 0, 320, 500));

    std::vector<Rect> reported;
    // The block reads the frame from the view itself, so the new frame must already be applied
    // when the report comes.
    instance->setOnLayoutChange([&](const std::shared_ptr<View>& view) {
        EXPECT_EQ(view, root);
        reported.push_back(view->frame());
    });
    // The same frame as the one set before there was a block, so nothing has changed and nothing
    // is reported.
    root->setFrame({0, 0, 320, 500});
    EXPECT_TRUE(reported.empty());
    // Only y differs, from 0 to 10, and that is enough for one report.
    root->setFrame({0, 10, 320, 500});
    EXPECT_THAT(reported, ::testing::ElementsAre(Rect(0, 10, 320, 500)));

    // Without a page the frame is applied.
    auto orphan = VLRootView::create();
    orphan->setFrame({1, 2, 3, 4});
    EXPECT_EQ(orphan->frame(), Rect(1, 2, 3, 4));
}

// Notes each touch it is told about. The two lists grow together, so the same index in both
// belongs to one touch.
class RecordingPageEvents : public VLPageEventNotifyEventProtocol {
public:
    // Claims only the operation that is overridden below.
    bool answers(Operation operation) const override { return operation == Operation::HitTest; }
    void hitTest(const platform::Point& point, const platform::Event*, const std::shared_ptr<View>& view) override {
        points.push_back(point);
        views.push_back(view);
    }
    std::vector<Point> points;
    std::vector<std::shared_ptr<View>> views;
};

TEST_F(ViewsTest, TheRootViewNotesTheTouchAndTellsThePageEventHandler) {
    auto events = std::make_shared<RecordingPageEvents>();
    VLHandlerFactory::registerHandler<VLPageEventNotifyEventProtocol>(events);
    auto root = VLRootView::create({0, 0, 100, 100});
    auto child = View::create({10, 10, 20, 20});
    root->addSubview(child);
    // The mark is off until the first hit test, even though the root already has a child.
    EXPECT_FALSE(root->isHasEvent());
    // The child covers 10 to 30 on both axes, so (15, 15) falls on it.
    EXPECT_EQ(root->hitTest({15, 15}, nullptr), child);
    EXPECT_TRUE(root->isHasEvent());
    // A touch outside the root hits nothing, but the handler hears of it all the same, as the
    // second recorded point shows.
    EXPECT_EQ(root->hitTest({500, 500}, nullptr), nullptr);
    EXPECT_THAT(events->points, ::testing::ElementsAre(Point(15, 15), Point(500, 500)));
    // The handler is given the root view and not the child that was hit.
    EXPECT_EQ(events->views[0], root);
}

// One row of the hit test table. The flag childHidden applies to both children, and the component
// supplies penetration, while the other flags are set on the view itself.
struct HitCase {
    const char* name;
    bool penetration;
    bool clips;
    bool hidden;
    bool interaction;
    bool childHidden;
    Point point;
    const char* expected; // "view", "child" or "none"
};

class VLViewHitTest : public ViewsTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(VLViewHitTest, Answers) {
    const HitCase& c = GetParam();
    // A 100 × 100 view with a 20 × 20 child inside at (10, 10) and one outside at (150, 10).
    auto view = VLView::create({0, 0, 100, 100});
    auto inside = View::create({10, 10, 20, 20});
    auto outside = View::create({150, 10, 20, 20});
    view->addSubview(inside);
    view->addSubview(outside);
    inside->setHidden(c.childHidden);
    outside->setHidden(c.childHidden);
    view->setClipsToBounds(c.clips);
    view->setHidden(c.hidden);
    view->setUserInteractionEnabled(c.interaction);
    // Held in a local until the hit test is done, because the view's link does not keep the
    // component alive.
    auto component = std::make_shared<vltest::FakeComponent>("1", "div");
    component->setEventPenetrationEnabled(c.penetration);
    vl_setComponent(*view, component);

    auto found = view->hitTest(c.point, nullptr);
    // "child" covers either child; the point of the row decides which of them it can be.
    std::string answer = !found ? "none" : found == view ? "view" : "child";
    EXPECT_EQ(answer, c.expected);
}

// The point (50, 50) lies on the view alone, (15, 15) on the inner child and (155, 15) on the
// outer child, beyond the view's width of 100. Penetration turns an answer of the view itself into
// none but keeps a child's. The outer child is found only while the view does not clip, is visible
// and takes interaction, and the child is not hidden.
INSTANTIATE_TEST_SUITE_P(
    Table, VLViewHitTest,
    ::testing::Values(HitCase{"PlainViewItself", false, false, false, true, false, {50, 50}, "view"},
                      HitCase{
                          "PenetrationWithoutChildPassesThrough", true, false, false, true, false, {50, 50}, "none"},
                      HitCase{"PenetrationWithChildUnderTouch", true, false, false, true, false, {15, 15}, "child"},
                      HitCase{"ChildOutsideNonClippingView", false, false, false, true, false, {155, 15}, "child"},
                      HitCase{"ChildOutsideClippingView", false, true, false, true, false, {155, 15}, "none"},
                      HitCase{"HiddenChildOutsideIsSkipped", false, false, false, true, true, {155, 15}, "none"},
                      HitCase{"NothingAtAll", false, false, false, true, false, {300, 300}, "none"},
                      HitCase{"HiddenView", false, false, true, true, false, {15, 15}, "none"},
                      HitCase{"InteractionOff", false, false, false, false, false, {155, 15}, "none"}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// The views overlap between x = 160 and 200. At 165 the later-added one wins because it is in
// front; at 155 only the back one is under the touch.
TEST_F(ViewsTest, ChildrenOutsideAreAskedFrontToBack) {
    auto view = VLView::create({0, 0, 100, 100});
    auto back = View::create({150, 0, 50, 50});
    auto front = View::create({160, 0, 50, 50});
    view->addSubview(back);
    view->addSubview(front);
    EXPECT_EQ(view->hitTest({165, 10}, nullptr), front);
    EXPECT_EQ(view->hitTest({155, 10}, nullptr), back);
}

TEST_F(ViewsTest, MagicTapFiresTheEventOnlyWhenThePageListens) {
    auto view = VLView::create({0, 0, 10, 10});
    auto component = std::make_shared<vltest::FakeComponent>("1", "div");
    vl_setComponent(*view, component);
    EXPECT_FALSE(view->accessibilityPerformMagicTap());
    // Without a listener the tap is answered with false, so it counts as unhandled, and no event
    // reaches the component.
    EXPECT_TRUE(component->events().empty());
    component->setAccessibilityMagicTapEvent(true);
    view->accessibilityPerformMagicTap();
    EXPECT_THAT(component->events(), ::testing::ElementsAre("accessibilityMagicTap"));
}

// Adds nothing to its base; a dynamic_cast to it tells whether a view's layer came from the
// factory in the slot.
class MarkedLayer : public platform::Layer {};

TEST_F(ViewsTest, TheLayerClassComesFromTheSlot) {
    auto plain = VLView::create();
    EXPECT_EQ(dynamic_cast<MarkedLayer*>(plain->layer().get()), nullptr);
    // The slot is static and is read when a view is made, so views created after this line get the
    // marked layer.
    VLView::setLayerClass([] { return std::make_shared<MarkedLayer>(); });
    auto marked = VLView::create();
    EXPECT_NE(dynamic_cast<MarkedLayer*>(marked->layer().get()), nullptr);
    // Null brings the default layer back. Left in place, the factory would serve every VLView made
    // later.
    VLView::setLayerClass(nullptr);
    EXPECT_EQ(dynamic_cast<MarkedLayer*>(VLView::create()->layer().get()), nullptr);
}

// A layer class that redraws when its geometry is set.
class RedrawnByGeometry : public platform::Layer {
public:
    // Setting a frame changes the layer's bounds and position, so naming these two keys lets a
    // frame change mark the layer for redrawing.
    bool needsDisplayForKey(const std::string& key) const override { return key == "bounds" || key == "position"; }
};

// A new view made with the empty frame: the same view, layer, animations, marks and completion as when
// the empty frame was set on it, before and after the frame it then gets, in and out of animation blocks.
TEST_F(ViewsTest, ANewViewWithTheEmptyFrameIsWhatSettingThatFrameGave) {
    // What can be observed of one view after its creation. The completion flag is optional so that
    // a completion that never ran differs from one that ran with false.
    struct Seen {
        Rect frame, bounds;
        Point position;
        std::vector<std::string> animations;
        bool needsLayout = false, needsDisplay = false;
        std::optional<bool> finished;
    };
    // 0: no block; 1: an animation block; 2: a block of no duration; 3: a block with animations disabled.
    auto make = [&](int context, bool redrawn, bool setEmptyFrame) {
        if (redrawn) {
            VLView::setLayerClass([] { return std::make_shared<RedrawnByGeometry>(); });
        }
        Seen seen;
        std::shared_ptr<VLView> view;
        auto body = [&] {
            if (setEmptyFrame) {
                view = std::make_shared<VLView>();
                view->setFrame(Rect());
            } else {
                view = VLView::create();
            }
            // Read before the real frame is set, since that frame could mark the layer by itself
            // and hide a difference in the creation step.
            seen.needsDisplay = view->layer()->needsDisplay();
            view->setFrame({10, 20, 30, 40});
        };
        // Holds a reference to the local record, so the completion has to run before the lambda
        // returns; the loop steps below see to that.
        auto done = [&seen](bool finished) { seen.finished = finished; };
        if (context == 0) {
            body();
        } else if (context == 3) {
            // Animations are switched off around the block, so the duration of 0.25 is asked for
            // but should not take effect.
            View::performWithoutAnimation([&] { View::animate(0.25, body, done); });
        } else {
            View::animate(context == 1 ? 0.25 : 0, body, done);
        }
        // The animation keys and the layout mark are taken before the loop runs, because a layout
        // pass or a finished animation would clear them.
        seen.animations = view->layer()->animationKeys();
        seen.needsLayout = view->needsLayout();
        settle();
        // Twice the duration of 0.25, so the animation is over and its completion has been called.
        advanceBy(0.5);
        seen.frame = view->frame();
        seen.bounds = view->layer()->bounds();
        seen.position = view->layer()->position();
        // Puts the default layer class back, as the next call may ask for a view without the
        // redrawing layer.
        VLView::setLayerClass(nullptr);
        return seen;
    };
    // Four surroundings with two layer classes make eight combinations, each run once by either
    // route.
    for (int context : {0, 1, 2, 3}) {
        for (bool redrawn : {false, true}) {
            SCOPED_TRACE("context " + std::to_string(context) + (redrawn ? " redrawn by geometry" : ""));
            const Seen before = make(context, redrawn, true);
            const Seen now = make(context, redrawn, false);
            EXPECT_EQ(now.frame, before.frame);
            EXPECT_EQ(now.bounds, before.bounds);
            EXPECT_EQ(now.position, before.position);
            EXPECT_EQ(now.animations, before.animations);
            EXPECT_EQ(now.needsLayout, before.needsLayout);
            EXPECT_EQ(now.needsDisplay, before.needsDisplay);
            EXPECT_EQ(now.finished, before.finished);
            // Checked against the fixed value as well, as two equally wrong results would pass the
            // comparisons above.
            EXPECT_EQ(now.frame, Rect(10, 20, 30, 40));
        }
    }
}

TEST_F(ViewsTest, TheComponentLinkIsWeak) {
    auto view = View::create();
    auto layer = platform::Layer::create();
    EXPECT_EQ(vl_component(*view), nullptr);
    auto component = std::make_shared<vltest::FakeComponent>("3", "text");
    vl_setComponent(*view, component);
    vl_setComponent(*layer, component);
    EXPECT_EQ(vl_component(*view), component);
    EXPECT_EQ(vl_component(*layer), component);
    // Drops the last strong reference. The view and the layer were both linked, yet neither keeps
    // the component alive.
    component.reset();
    EXPECT_EQ(vl_component(*view), nullptr);

    auto other = std::make_shared<vltest::FakeComponent>("4", "text");
    vl_setComponent(*view, other);
    // The component is still alive here, so the empty answer comes from the removed link and not
    // from an expired one.
    vl_setComponent(*view, nullptr);
    EXPECT_EQ(vl_component(*view), nullptr);

    // A wrapper answers its object only as the type it was boxed as.
    auto number = std::make_shared<int>(7);
    VLWeakObjectWrapper wrapper(number);
    EXPECT_EQ(*wrapper.weakObject<int>(), 7);
    // The int is still held by the local pointer, so only the mismatched type can give null.
    EXPECT_EQ(wrapper.weakObject<double>(), nullptr);
}

// Linking a view and its layer in one call answers what linking each on its own answers: the component
// while it lives, none once it is gone, each link replaced or removed on its own, and none for both when
// the call is given none.
TEST_F(ViewsTest, LinkingAViewAndItsLayerTogetherAnswersWhatTwoLinksAnswer) {
    // The default initialisers make a new view and layer for each instance, so the two sets below
    // share nothing.
    struct Links {
        std::shared_ptr<View> view = View::create();
        std::shared_ptr<platform::Layer> layer = platform::Layer::create();
    };
    auto answers = [](const Links& links) {
        return std::make_pair(vl_component(*links.view), vl_component(*links.layer));
    };
    auto component = std::make_shared<vltest::FakeComponent>("5", "div");
    auto other = std::make_shared<vltest::FakeComponent>("6", "div");
    // The first set is linked by two calls and serves as the measure; the second is linked by the
    // single call under test.
    Links apart, together;
    vl_setComponent(*apart.view, component);
    vl_setComponent(*apart.layer, component);
    vl_setComponent(*together.view, *together.layer, component);
    EXPECT_EQ(answers(together), answers(apart));
    // Equal answers alone would also hold if both sets answered none, so the component is checked
    // directly.
    EXPECT_EQ(answers(together).first, component);

    // Replacing one link leaves the other as it was.
    vl_setComponent(*apart.layer, other);
    // Only the layer moves to the other component. If the single call stored one link shared by
    // both, the view would change with it.
    vl_setComponent(*together.layer, other);
    EXPECT_EQ(answers(together), answers(apart));
    EXPECT_EQ(vl_component(*together.view), component);
    EXPECT_EQ(vl_component(*together.layer), other);

    // Neither link keeps its component alive.
    vl_setComponent(*apart.layer, component);
    vl_setComponent(*together.view, *together.layer, component);
    // Shows that the component itself is gone; an empty answer from a link would not prove that.
    std::weak_ptr<vltest::FakeComponent> watch = component;
    component.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(answers(together), answers(apart));
    EXPECT_EQ(vl_component(*together.view), nullptr);
    EXPECT_EQ(vl_component(*together.layer), nullptr);

    // None removes both links.
    vl_setComponent(*together.view, *together.layer, other);
    vl_setComponent(*together.view, *together.layer, nullptr);
    // Looks at the stored entry, since an expired link would also answer none while still taking
    // up its place.
    EXPECT_FALSE(together.view->associatedValue("vl_component").has_value());
    EXPECT_FALSE(together.layer->associatedValue("vl_component").has_value());
}

// Stands in for the page controller that the root controller looks up by name. It needs both
// bases: the first to be registered and pushed as a controller, the second to be handed the page's
// address.
class FakeBaseViewController : public platform::ViewController, public VLSourceURLViewController {
public:
    void initWithSourceURL(const platform::URL& url) override { sourceURL = url.absoluteString(); }
    std::string sourceURL;
};

TEST_F(ViewsTest, TheRootControllerRefusesTheBackSwipeWithOneController) {
    auto url = *platform::URL::make("https://pages.example/home.js");
    // No class is registered under the name yet, so the controller comes up with an empty stack
    // and logs the address it could not open.
    auto empty = VLRootViewController::initWithSourceURL(url);
    EXPECT_TRUE(empty->viewControllers().empty());
    EXPECT_TRUE(log_->contains("There is no VLBaseViewController to open https://pages.example/home.js"));

    platform::ClassRegistry<platform::ViewController>::shared().registerClass<FakeBaseViewController>(
        "VLBaseViewController");
    auto controller = VLRootViewController::initWithSourceURL(url);
    // Stops the test on a wrong count, as the next line reads the first entry.
    ASSERT_EQ(controller->viewControllers().size(), 1u);
    auto root = std::dynamic_pointer_cast<FakeBaseViewController>(controller->viewControllers()[0]);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->sourceURL, "https://pages.example/home.js");

    controller->loadViewIfNeeded();
    auto gesture = controller->interactivePopGestureRecognizer();
    auto delegate = gesture->delegate();
    // The delegate is one of the controller's base classes and may lie at another address within
    // the object, so the controller is converted to that type before the pointers are compared.
    EXPECT_EQ(delegate.get(), static_cast<platform::GestureRecognizerDelegate*>(controller.get()));
    // With only the root on the stack there is nothing to go back to. The push below adds a second
    // controller, and the same question is then answered with true.
    EXPECT_FALSE(delegate->gestureRecognizerShouldBegin(*gesture));
    controller->pushViewController(std::make_shared<platform::ViewController>(), false);
    EXPECT_TRUE(delegate->gestureRecognizerShouldBegin(*gesture));

    bool ran = false;
    controller->addOperationBlock([&] { ran = true; });
    // The block has run by the time the call returns, without any turn of the main loop.
    EXPECT_TRUE(ran);
    // The mark is still set after the block has returned, so the end of the block does not clear
    // it.
    EXPECT_TRUE(controller->operationInProcess());
}

TEST_F(ViewsTest, TheHostingControllerIsNamedByItsClass) {
    auto instance = VLSDKInstance::create();
    EXPECT_EQ(instance->viewControllerClassName(), std::nullopt);
    auto controller = std::make_shared<FakeBaseViewController>();
    instance->setViewController(controller);
    // The class lives in an unnamed namespace, and its name may carry a qualifier, so only the
    // part that is certain is compared.
    EXPECT_THAT(*instance->viewControllerClassName(), ::testing::HasSubstr("FakeBaseViewController"));
    auto plain = std::make_shared<platform::ViewController>();
    // Replacing the controller changes the answer, so the name follows the current controller and
    // is not kept from the first one.
    instance->setViewController(plain);
    EXPECT_EQ(*instance->viewControllerClassName(), "ViewController");
}

} // namespace
