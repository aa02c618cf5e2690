// Controllers: the appearance calls of push, pop, present, dismiss, set-stack and a child laid over a
// page, in the platform's order and in the update cycle after the call; animated transitions on the
// clock; alerts and over-full-screen presentations that leave the presenter alone; the pop gesture; the
// navigation bar drawn with the top page's item, and a bar standing alone with its own items.

#include "tests/platform/UiTestSupport.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/testing/BarButtonItems.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::Log;
using uitest::UiTest;

// The logging controllers write their calls to one log, and take() hands over what has gathered
// since the last take. Comparing whole logs therefore checks the order across controllers and also
// that no extra call was made.
TEST_F(UiTest, PushAndPopSendAppearanceCallsInTheUpdateAfterTheCall) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    EXPECT_EQ(take(), (Log{"A load", "A willAppear", "A didAppear"}));

    auto b = controller("B");
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->topViewController(), b); // the stack changes at once
    EXPECT_TRUE(take().empty());            // what is shown follows in the update
    settle();
    // The new page loads before either side hears of the change. Both will calls come before both
    // did calls, with the leaving page first in each pair.
    EXPECT_EQ(take(), (Log{"B load", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(b->view()->superview(), nav->view());
    EXPECT_FALSE(a->view()->superview());

    // The stack gives up B at once, but an animated pop splits the calls: the will pair comes in
    // the update and the did pair when the transition ends.
    EXPECT_EQ(nav->popViewController(true), b);
    settle();
    EXPECT_EQ(take(), (Log{"B willDisappear", "A willAppear"}));
    // The clock stops 0.01 before the end and then goes 0.01 past it, which pins the did calls to
    // the transition's duration.
    advanceBy(ViewController::kTransitionDuration - 0.01);
    EXPECT_TRUE(take().empty());
    advanceBy(0.02);
    EXPECT_EQ(take(), (Log{"B didDisappear", "A didAppear"}));
    EXPECT_FALSE(nav->popViewController(false)); // the root stays
}

TEST_F(UiTest, SetStackAndPopToReplaceWhatIsShown) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    auto b = controller("B"), c = controller("C");
    nav->pushViewController(b, false);
    settle();
    take();
    // The stack goes from A, B to C alone. A was covered by B, so it gets no appearance calls, yet
    // it still loses its parent.
    nav->setViewControllers({c}, false);
    settle();
    EXPECT_EQ(take(), (Log{"C load", "B willDisappear", "C willAppear", "B didDisappear", "C didAppear"}));
    EXPECT_FALSE(a->parent());
    EXPECT_EQ(c->parent(), nav);

    auto d = controller("D"), e = controller("E");
    nav->pushViewController(d, false);
    nav->pushViewController(e, false); // two pushes in one turn show only the last
    settle();
    EXPECT_EQ(take(), (Log{"E load", "C willDisappear", "E willAppear", "C didDisappear", "E didAppear"}));
    // The popped controllers come back from bottom to top. D is among them although it was never
    // loaded, because the update looked only at the top of the stack once the turn was over.
    EXPECT_EQ(nav->popToRootViewController(false), (std::vector<std::shared_ptr<ViewController>>{d, e}));
    settle();
    EXPECT_EQ(take(), (Log{"E willDisappear", "C willAppear", "E didDisappear", "C didAppear"}));
}

TEST_F(UiTest, AnimatedPushOntoAnEmptyStackIsNotAnimatedAndAChangeCompletesARunningTransition) {
    auto nav = NavigationController::create();
    auto window = showWindow(nav);
    auto a = controller("A");
    // There is no page to move away from, so the animated flag has no effect and didAppear arrives
    // in the same update as willAppear.
    nav->pushViewController(a, true);
    settle();
    EXPECT_EQ(take(), (Log{"A load", "A willAppear", "A didAppear"}));

    auto b = controller("B");
    nav->pushViewController(b, true);
    settle();
    EXPECT_EQ(take(), (Log{"B load", "A willDisappear", "B willAppear"}));
    advanceBy(ViewController::kTransitionDuration);
    EXPECT_EQ(take(), (Log{"A didDisappear", "B didAppear"}));

    auto c = controller("C");
    // This push is left running on purpose; take() throws away its will calls so that the next log
    // holds just what the interruption causes.
    nav->pushViewController(c, true);
    settle();
    take();
    // A change while the push runs finishes it first.
    auto d = controller("D");
    nav->pushViewController(d, false);
    // The did calls of the running push arrive inside pushViewController, before any update. C is
    // thus fully shown before D starts to replace it, and no controller gets a new will call while
    // its did call is still owed.
    EXPECT_EQ(take(), (Log{"B didDisappear", "C didAppear"}));
    settle();
    EXPECT_EQ(take(), (Log{"D load", "C willDisappear", "D willAppear", "C didDisappear", "D didAppear"}));
}

TEST_F(UiTest, PresentAndDismissTellBothSidesAndRunTheCompletions) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    take();
    auto c = controller("C");
    bool presented = false;
    // The navigation controller is the presenter, but it is A, the page it shows, that appears in
    // the log as the covered side.
    nav->present(c, false, [&] { presented = true; });
    EXPECT_EQ(nav->presentedViewController(), c);
    EXPECT_EQ(a->presentedViewController(), c); // asked of a child, the answer is its container's
    settle();
    EXPECT_EQ(take(), (Log{"C load", "A willDisappear", "C willAppear", "A didDisappear", "C didAppear"}));
    EXPECT_TRUE(presented);
    EXPECT_EQ(nav->visibleViewController(), c);

    // A second presentation is refused and logged.
    auto extra = controller("X");
    nav->present(extra, false);
    settle();
    // The refused controller is not even loaded, and C stays presented.
    EXPECT_TRUE(take().empty());
    ASSERT_EQ(uiLog.size(), 1u);
    EXPECT_NE(uiLog[0].find("already presenting"), std::string::npos);

    bool dismissed = false;
    // Dismissal is asked of the presented controller itself, and its completion waits for the end
    // of the transition, together with the did calls. The presentation above was not animated, so
    // there the completion had run after one settle.
    c->dismiss(true, [&] { dismissed = true; });
    settle();
    EXPECT_EQ(take(), (Log{"C willDisappear", "A willAppear"}));
    EXPECT_FALSE(dismissed);
    advanceBy(ViewController::kTransitionDuration);
    EXPECT_EQ(take(), (Log{"C didDisappear", "A didAppear"}));
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(UiTest, AlertsAndOverFullScreenPresentationsSendThePresenterNothing) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    take();
    auto over = controller("O");
    over->setModalPresentationStyle(ViewController::ModalPresentationStyle::OverFullScreen);
    nav->present(over, false);
    settle();
    // A stays visible underneath, so O's calls stand alone here, and again on dismissal. With the
    // default style, A would be told that it disappears and comes back.
    EXPECT_EQ(take(), (Log{"O load", "O willAppear", "O didAppear"}));
    EXPECT_EQ(over->presentedStyle(), ViewController::ModalPresentationStyle::OverFullScreen);
    over->dismiss(false);
    settle();
    EXPECT_EQ(take(), (Log{"O willDisappear", "O didDisappear"}));

    auto alert = AlertController::create("T", "M");
    alert->addAction(AlertAction::create("OK"));
    nav->present(alert, false);
    settle();
    // The alert is not one of the logging controllers, so an empty log means that A was told
    // nothing.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(nav->presentedViewController(), alert);
    EXPECT_FALSE(a->view()->isHidden());
}

TEST_F(UiTest, AChildLaidOverAPageHearsItsViewEnterAndLeaveTheWindow) {
    auto page = controller("P");
    auto nav = NavigationController::create(page);
    auto window = showWindow(nav);
    take();
    auto child = controller("T");
    // Containment takes three steps in this order: link the child, put its view in the page, then
    // tell the child it has moved. The appearance calls need no settle(), since they follow the
    // child's view into a window that is already showing.
    page->addChild(child);
    page->view()->addSubview(child->view());
    child->didMoveToParent(page);
    EXPECT_EQ(take(), (Log{"T load", "T willAppear", "T didAppear"}));
    EXPECT_EQ(page->children(), (std::vector<std::shared_ptr<ViewController>>{child}));

    // Leaving mirrors entering: the child is warned first, its view is taken out, and the link is
    // cut last. Both disappearance calls come from the view leaving the window.
    child->willMoveToParent(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParent();
    EXPECT_EQ(take(), (Log{"T willDisappear", "T didDisappear"}));
    EXPECT_TRUE(page->children().empty());
}

TEST_F(UiTest, PopGestureNeedsTwoControllersAndPopsWhenDraggedFarEnough) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    take();
    TouchInjector touches(window, time_);
    // The drag starts 5 points from the left edge and covers 295 points. That is far enough to
    // pop, as the last pan of this test shows, so the single controller on the stack is what
    // prevents it.
    touches.pan(Point(5, 400), Point(300, 400));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    auto b = controller("B");
    nav->pushViewController(b, false);
    settle();
    take();
    // Not far enough, slowly: the pop is undone.
    touches.pan(Point(5, 400), Point(60, 400), 2.0, 20);
    // An undone pop is not silent. The first pair of will calls announces the pop, the second pair
    // takes it back, and the did calls then match the second pair. B therefore gets no
    // didDisappear and A no didAppear.
    EXPECT_EQ(take(), (Log{"B willDisappear", "A willAppear", "B willAppear", "A willDisappear", "B didAppear",
                           "A didDisappear"}));
    EXPECT_EQ(nav->topViewController(), b);
    touches.pan(Point(5, 400), Point(300, 400));
    EXPECT_EQ(take(), (Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{a}));
    EXPECT_FALSE(b->parent());
}

TEST_F(UiTest, ThePopGesturesDelegateCanBeReplaced) {
    struct Never : GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
    };
    auto a = controller("A"), b = controller("B");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    nav->pushViewController(b, false);
    settle();
    // Kept in a local so that the delegate lives through the pan, however the recognizer holds it.
    auto never = std::make_shared<Never>();
    nav->interactivePopGestureRecognizer()->setDelegate(never);
    TouchInjector touches(window, time_);
    // The same drag pops B in the test above, so the delegate's refusal is the one thing that can
    // keep B on top here.
    touches.pan(Point(5, 400), Point(300, 400));
    EXPECT_EQ(nav->topViewController(), b);
}

TEST_F(UiTest, TheStatusBarFollowsTheControllerInFront) {
    auto a = controller("A"), b = controller("B");
    // Each controller states its own style; A keeps the default, so the change seen after the push
    // can come only from B.
    b->style = ViewController::StatusBarStyle::LightContent;
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    EXPECT_EQ(Application::shared().statusBarStyle(), ViewController::StatusBarStyle::Default);
    nav->pushViewController(b, false);
    settle();
    EXPECT_EQ(Application::shared().statusBarStyle(), ViewController::StatusBarStyle::LightContent);
    EXPECT_EQ(Application::shared().statusBarFrame(), Rect(0, 0, 375, 44));
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(UiTest, APresentedNavigationControllersTopAppearsWithIt) {
    auto a = controller("A");
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    take();
    auto c = controller("C");
    auto inner = NavigationController::create(c);
    nav->present(inner, false);
    settle();
    // The log is the same as when C is presented directly: the inner navigation controller passes
    // its appearance on to its top page, just as the outer one does for A.
    EXPECT_EQ(take(), (Log{"C load", "A willDisappear", "C willAppear", "A didDisappear", "C didAppear"}));
    // The lookup stops at the presented controller and does not go on into it; the inner one has
    // to be asked for C.
    EXPECT_EQ(nav->visibleViewController(), inner);
    EXPECT_EQ(inner->visibleViewController(), c);
}

// The bar draws its tint over its own background colour, and the item of the page on top: the title view
// centred, the left item's image at the leading edge, whose tap runs the item's action. A pop shows the
// page below's title in the bar's title attributes.
TEST_F(UiTest, TheNavigationBarDrawsItsTintAndTheTopPagesItem) {
    const Color red = Color::rgba(1, 0, 0, 1), green = Color::rgba(0, 1, 0, 1), blue = Color::rgba(0, 0, 1, 1);
    auto a = controller("A");
    a->navigationItem().title = "A";
    auto nav = NavigationController::create(a);
    auto window = showWindow(nav);
    std::shared_ptr<NavigationBar> bar = nav->navigationBar();
    bar->setBackgroundColor(Color::black());
    bar->setBarTintColor(green);

    auto b = controller("B");
    auto title = View::create(Rect(0, 0, 100, 20));
    title->setBackgroundColor(red);
    b->navigationItem().titleView = title;
    auto context = BitmapContext::create(Size{20, 20}, 1);
    context->setFillColor(blue);
    context->fillRect(Rect(0, 0, 20, 20));
    int pressed = 0;
    b->navigationItem().setLeftBarButtonItem(BarButtonItem::withImage(context->image(), BarButtonItem::Style::Plain,
                                                                      [&pressed](BarButtonItem&) { ++pressed; }));
    nav->pushViewController(b, false);
    settle();

    std::shared_ptr<const Image> shot = WindowSnapshot::image(window);
    ASSERT_TRUE(shot);
    const Rect frame = bar->frame();
    // Turns a point measured from the bar's top left into a pixel of the shot. Only y gets the
    // bar's offset, so this relies on the bar starting at the window's left edge. At a scale of 3,
    // for example, row 22 is 66 pixels below the bar's top.
    auto at = [&](double x, double y) {
        return shot->bitmap().pixel(static_cast<int>(x * shot->scale()),
                                    static_cast<int>((frame.origin.y + y) * shot->scale()));
    };
    // The title view is 20 high, so row 22 falls inside it while row 5, in the same column, passes
    // above it and shows the bar itself.
    EXPECT_EQ(at(frame.width() / 2, 22), (Pixel{255, 0, 0, 255})) << "the title view";
    EXPECT_EQ(at(frame.width() / 2, 5), (Pixel{0, 255, 0, 255})) << "the tint, over the bar's black";
    EXPECT_EQ(at(NavigationBar::kItemMargin + 10, 22), (Pixel{0, 0, 255, 255})) << "the left item's image";
    TouchInjector touches(window, time_);
    // Touches are given in points of the window, so the bar's offset is added but the scale is
    // not.
    touches.tap(Point(NavigationBar::kItemMargin + 10, frame.origin.y + 22));
    EXPECT_EQ(pressed, 1);

    TextAttributes attributes;
    attributes.foregroundColor = red;
    // Set while B's own title view is showing. The attributes matter once the pop brings back A,
    // whose item has a plain title that the bar shows in a label.
    bar->setTitleTextAttributes(attributes);
    nav->popViewController(false);
    settle();
    auto label = std::dynamic_pointer_cast<Label>(bar->shownTitleView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "A");
    EXPECT_EQ(label->textColor(), red);
    // The left button came from B's item, so it must go when B does.
    EXPECT_FALSE(bar->shownLeftButton());
}

TEST_F(UiTest, ABarStandingAloneShowsItsTopItemWithTheRightItemAtTheTrailingEdge) {
    auto page = controller("page");
    auto window = showWindow(page);
    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame(Rect(0, 20, 320, NavigationBar::kHeight));
    page->view()->addSubview(bar);

    auto first = std::make_shared<NavigationItem>();
    first->title = "first";
    int done = 0;
    auto second = std::make_shared<NavigationItem>();
    second->title = "second";
    second->setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Done, [&done](BarButtonItem&) { ++done; }));
    // The last item of the list is the top one, and the bar shows that one alone. The animated
    // flag can be read back through itemsChangedAnimated().
    bar->setItems({first, second}, true);
    settle();

    EXPECT_EQ(bar->items().size(), 2u);
    EXPECT_EQ(bar->topItem(), second);
    EXPECT_TRUE(bar->itemsChangedAnimated());
    auto label = std::dynamic_pointer_cast<Label>(bar->shownTitleView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "second");
    std::shared_ptr<Button> button = bar->shownRightButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(Control::Normal), std::optional<std::string>("Done"));
    // The frame is in the bar's own coordinates, so the bar's y of 20 does not appear. The button
    // is a square as high as the bar, one margin in from the trailing edge.
    EXPECT_EQ(button->frame(), Rect(320 - NavigationBar::kItemMargin - NavigationBar::kHeight, 0,
                                    NavigationBar::kHeight, NavigationBar::kHeight));
    EXPECT_FALSE(bar->shownLeftButton());
    // Neither the item nor the bar has a tint: the title is in the system's blue, seen on the white bar.
    EXPECT_EQ(button->titleColor(Control::Normal), Color::rgba(0, 122.0 / 255, 1, 1));

    // A tap on the trailing edge presses the item, and so does pressing it by its title.
    TouchInjector touches(window, time_);
    // In the window the bar starts at y = 20, so 20 + 22 is row 22 of the bar.
    touches.tap(Point(320 - NavigationBar::kItemMargin - 10, 20 + 22));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(pressBarButtonItem(window, "Done"));
    EXPECT_EQ(done, 2);

    bar->setItems({first}, false);
    settle();
    EXPECT_FALSE(bar->shownRightButton());
    // With the item gone the lookup by title finds nothing to press and says so with false.
    EXPECT_FALSE(pressBarButtonItem(window, "Done"));
    label = std::dynamic_pointer_cast<Label>(bar->shownTitleView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "first");
}

} // namespace
} // namespace platform
