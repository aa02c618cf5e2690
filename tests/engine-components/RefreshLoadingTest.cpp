// The refresh and loading areas and their indicators as the page uses them, on a real scroller: "display"
// recorded before the view exists, the refresh fired when the whole area was pulled into view (and only
// while hidden), shown by the content offset or, in the "refreshForAppear" mode, by the top inset, hidden
// with the scroll view's animation soon after showing and with a view animation later; the last refresh
// child inserted taking the reports; the loading area fired when wholly in view, scrolled in and out; the
// indicators started and stopped by their areas; bad "display" values; and a window snapshot of a list
// with its refresh area pulled into view.
#include "engine/component/core/VLCoreBridge.h"
#include "engine/components/scroller/VLLoadingIndicator.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listtest {
namespace {

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RefreshLoadingTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The real areas (the scroller's own tests record them).
        VLComponentFactory::registerComponent("refresh", "VLRefreshComponent", Value::dictionary({{"append", "tree"}}));
        VLComponentFactory::registerComponent("loading", "VLLoadingComponent", Value::dictionary({{"append", "tree"}}));
    }

    // A refresh area "r" of 60 holding the indicator "ri" (red, not animating), a loading area "l" of 80
    // holding "li", both listening for their events.
    static Value refreshArea(const std::string& ref, const Value& attr = Value::dictionary()) {
        return node("refresh", ref, Value::dictionary({{"width", 375}, {"height", 60}}), attr,
                    {"refresh", "pullingdown"},
                    {node("loading-indicator", ref + "i",
                          Value::dictionary({{"width", 40}, {"height", 40}, {"color", "#ff0000"}}),
                          Value::dictionary({{"animating", false}}))});
    }
    static Value loadingArea(const Value& attr = Value::dictionary()) {
        return node("loading", "l", Value::dictionary({{"width", 375}, {"height", 80}}), attr, {"loading"},
                    {node("loading-indicator", "li", Value::dictionary({{"width", 40}, {"height", 40}}))});
    }
    // A scroller of 812 at scale 1: the refresh area, 20 blocks of 100 (content 2,000, the end at 1,188),
    // the loading area.
    std::shared_ptr<VLScrollerComponent> make(const Value& scrollerAttr = Value::dictionary(),
                                              const Value& refreshAttr = Value::dictionary(),
                                              const Value& loadingAttr = Value::dictionary()) {
        page_ = makePage();
        std::vector<Value> children = {refreshArea("r", refreshAttr)};
        for (auto& block : blocks("b", 20, 100)) {
            children.push_back(block);
        }
        children.push_back(loadingArea(loadingAttr));
        render(page_, node("scroller", "_root", Value::dictionary({{"height", 812}}), scrollerAttr, {}, children));
        auto s = scroller(page_, "_root");
        view_ = viewOf(s);
        EXPECT_TRUE(view_);
        EXPECT_EQ(view_->contentSize().height, 2000) << "the areas take no room in the content";
        return s;
    }
    std::shared_ptr<VLRefreshComponent> refresh(const std::string& ref = "r") {
        return std::dynamic_pointer_cast<VLRefreshComponent>(component(page_, ref));
    }
    std::shared_ptr<VLLoadingComponent> loading() {
        return std::dynamic_pointer_cast<VLLoadingComponent>(component(page_, "l"));
    }
    std::shared_ptr<platform::ActivityIndicatorView> spinner(const std::string& ref) {
        auto indicator = std::dynamic_pointer_cast<VLLoadingIndicator>(component(page_, ref));
        return indicator ? indicator->indicator() : nullptr;
    }
    void display(const std::string& ref, const char* value) {
        updateAttributes(page_, ref, Value::dictionary({{"display", value}}));
    }
    void settleScroll() {
        ASSERT_TRUE(pumpUntil([&] { return !view_->isDecelerating(); }));
        advanceBy(0.5);
    }
    // The refs of the events of that type since the last clearSent.
    std::vector<std::string> refsOf(const std::string& type) {
        std::vector<std::string> refs;
        for (const auto& event : sent(type)) {
            refs.push_back(event["ref"].stringValue());
        }
        return refs;
    }
    Page page_;
    std::shared_ptr<platform::ScrollView> view_;
};

TEST_F(RefreshLoadingTest, ADisplayBeforeTheViewExistsIsRecordedAndOnlyTheLoadingAppliesItAtLoad) {
    // The refresh: recorded, nothing moved until the next "display" update.
    make(Value::dictionary(), Value::dictionary({{"display", "show"}}));
    auto r = refresh();
    EXPECT_TRUE(r->displayState());
    EXPECT_TRUE(r->initFinished());
    EXPECT_EQ(view_->contentOffset(), Point(0, 0));
    EXPECT_EQ(r->view()->frame(), Rect(0, -60, 375, 60)) << "above the content";
    display("r", "show");
    ASSERT_TRUE(pumpUntil([&] { return view_->contentOffset() == Point(0, -60); }));
    EXPECT_TRUE(spinner("ri")->isAnimating());

    // Unloading the view forgets the state, the listener and the load.
    r->_unloadViewWithReusing(false);
    EXPECT_FALSE(r->displayState());
    EXPECT_FALSE(r->refreshEvent());
    EXPECT_FALSE(r->initFinished());

    // The loading: applied when its view loads, which scrolls it into view (the end of the content, 1,188,
    // and its 80).
    make(Value::dictionary(), Value::dictionary(), Value::dictionary({{"display", "show"}}));
    auto l = loading();
    EXPECT_TRUE(l->displayState());
    EXPECT_EQ(l->view()->frame(), Rect(0, 2000, 375, 80)) << "where the content ends";
    EXPECT_FALSE(l->view()->isHidden());
    EXPECT_TRUE(spinner("li")->isAnimating()) << "though its view came after the area's";
    EXPECT_EQ(view_->contentOffset(), Point(0, 1268));
}

TEST_F(RefreshLoadingTest, APullThatBringsTheWholeAreaIntoViewRefreshesOnlyWhileHidden) {
    make();
    struct Case {
        double finger; // down; the content follows at half the rate past the top
        bool refreshes;
    } cases[] = {{100, false}, {120, false}, {122, true}, {300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finger);
        clearSent();
        driver_->drag(view_, Point(0, c.finger), 0.1, Point());
        EXPECT_EQ(sent("refresh").size(), c.refreshes ? 1u : 0u);
        const auto pulls = sent("pullingdown");
        ASSERT_FALSE(pulls.empty());
        EXPECT_EQ(pulls.back()["params"]["type"], Value("pullingdown"));
        EXPECT_EQ(pulls.back()["params"]["viewHeight"], Value(60.0));
        EXPECT_NEAR(pulls.back()["params"]["pullingDistance"].doubleValue(), c.finger / 2, 1e-9);
        settleScroll();
        EXPECT_EQ(view_->contentOffset(), Point(0, 0));
    }
    // Shown, the area is held in view and a pull does not refresh again.
    display("r", "show");
    settleScroll();
    EXPECT_EQ(view_->contentOffset(), Point(0, -60));
    clearSent();
    driver_->drag(view_, Point(0, 300), 0.1, Point());
    EXPECT_THAT(sent("refresh"), IsEmpty());
    EXPECT_FALSE(sent("pullingdown").empty());
}

TEST_F(RefreshLoadingTest, HidingSoonAfterShowingUsesTheScrollViewsAnimationAndLaterAViewAnimation) {
    make();
    auto r = refresh();
    // Within 0.3 s: the scroll view's own animation takes the content back from where it is.
    display("r", "show");
    EXPECT_TRUE(spinner("ri")->isAnimating());
    advanceBy(0.1);
    const double during = view_->contentOffset().y;
    ASSERT_LT(during, 0);
    ASSERT_GT(during, -60);
    display("r", "hide");
    EXPECT_FALSE(spinner("ri")->isAnimating());
    EXPECT_EQ(view_->contentOffset().y, during) << "the animation starts where the content is";
    advanceBy(0.15);
    EXPECT_LT(view_->contentOffset().y, 0);
    advanceBy(0.2);
    EXPECT_EQ(view_->contentOffset(), Point(0, 0));

    // Later: a 0.25 s view animation; the offset is at 0 at once and the layer's bounds animate there.
    display("r", "show");
    advanceBy(1);
    ASSERT_EQ(view_->contentOffset(), Point(0, -60));
    display("r", "hide");
    EXPECT_EQ(view_->contentOffset(), Point(0, 0));
    auto animation = view_->layer()->animationForKey("bounds");
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(animation->duration(), 0.25);
    EXPECT_LT(now() - r->refreshStateTriggerTime(), 1.1);
}

TEST_F(RefreshLoadingTest, InTheAppearModeTheAreaShowsByTheTopInsetAloneAndRefreshesOnceAtRest) {
    make(Value::dictionary({{"refreshType", "refreshForAppear"}}));
    view_->setContentOffset(Point(0, 300));
    display("r", "show");
    EXPECT_EQ(view_->contentInset(), EdgeInsets(60, 0, 0, 0));
    EXPECT_TRUE(spinner("ri")->isAnimating());
    display("r", "hide");
    EXPECT_EQ(view_->contentInset(), EdgeInsets(0, 0, 0, 0));
    EXPECT_FALSE(spinner("ri")->isAnimating());
    EXPECT_EQ(view_->contentOffset(), Point(0, 300)) << "the offset is never touched";
    settleScroll();
    EXPECT_EQ(view_->contentOffset(), Point(0, 300));

    // Each drag shows the indicator and the inset; a fling to the top refreshes once the view is still.
    clearSent();
    driver_->drag(view_, Point(0, 100), 0.1, Point(0, 3000));
    EXPECT_EQ(view_->contentInset().top, 60);
    EXPECT_TRUE(spinner("ri")->isAnimating());
    ASSERT_TRUE(view_->isDecelerating());
    EXPECT_THAT(sent("refresh"), IsEmpty()) << "not while moving";
    ASSERT_TRUE(pumpUntil([&] { return !sent("refresh").empty(); }));
    EXPECT_FALSE(view_->isDecelerating());
    EXPECT_EQ(view_->contentOffset(), Point(0, -60)) << "at rest at the top of the inset";
    advanceBy(1);
    EXPECT_EQ(sent("refresh").size(), 1u);
}

TEST_F(RefreshLoadingTest, ASecondRefreshChildTakesTheScrollersReports) {
    auto s = make();
    addElement(page_, "_root", refreshArea("r2"));
    EXPECT_EQ(s->refreshComponent(), refresh("r2"));
    clearSent();
    driver_->drag(view_, Point(0, 300), 0.1, Point());
    const auto pulls = refsOf("pullingdown");
    ASSERT_FALSE(pulls.empty());
    EXPECT_THAT(pulls, ::testing::Each(std::string("r2")));
    EXPECT_THAT(refsOf("refresh"), ElementsAre("r2"));
}

TEST_F(RefreshLoadingTest, TheLoadingAreaFiresWhenWhollyInViewAndScrollsInAndOut) {
    make();
    auto l = loading();
    EXPECT_TRUE(l->view()->isHidden()) << "hidden until a drag ends";
    EXPECT_FALSE(spinner("li")->isAnimating());
    // From the end (1,188) the content follows half the finger: 100 shows 50 of the 80, 200 all of it.
    struct Case {
        double finger;
        bool loads;
    } cases[] = {{100, false}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finger);
        view_->setContentOffset(Point(0, 1188));
        clearSent();
        driver_->drag(view_, Point(0, -c.finger), 0.1, Point());
        EXPECT_FALSE(l->view()->isHidden()) << "a drag's end shows it";
        EXPECT_EQ(sent("loading").size(), c.loads ? 1u : 0u);
        settleScroll();
        EXPECT_EQ(view_->contentOffset(), Point(0, 1188));
    }

    // Shown: scrolled into view by a view animation queued on the main queue.
    updateAttributes(page_, "l", Value::dictionary({{"display", "show"}}));
    EXPECT_TRUE(spinner("li")->isAnimating());
    EXPECT_EQ(view_->contentOffset(), Point(0, 1268));
    EXPECT_TRUE(view_->layer()->animationForKey("bounds"));
    // While shown it stays reachable after animated scrolls, and a drag into it does not load again.
    auto s = scroller(page_, "_root");
    s->setContentOffset(Point(0, 600), true);
    settleScroll();
    EXPECT_EQ(view_->contentInset().bottom, 80);
    s->setContentOffset(Point(0, 1268), true);
    settleScroll();
    clearSent();
    driver_->drag(view_, Point(0, -20), 0.1, Point());
    EXPECT_THAT(sent("loading"), IsEmpty());
    settleScroll();

    // Hidden: the indicator stops, the view hides and the content moves up by the area.
    view_->setContentOffset(Point(0, 1268));
    updateAttributes(page_, "l", Value::dictionary({{"display", "hide"}}));
    EXPECT_FALSE(spinner("li")->isAnimating());
    EXPECT_TRUE(l->view()->isHidden());
    EXPECT_EQ(view_->contentOffset(), Point(0, 1188));
    // Hiding within its height of the top leaves the offset.
    display("l", "show");
    view_->setContentOffset(Point(0, 80));
    display("l", "hide");
    EXPECT_EQ(view_->contentOffset(), Point(0, 80));
}

TEST_F(RefreshLoadingTest, AnIndicatorFollowsItsAttributesAndIsStartedAndStoppedByItsArea) {
    make();
    auto ri = spinner("ri");
    ASSERT_TRUE(ri);
    EXPECT_FALSE(ri->isAnimating()) << "\"animating\" false";
    EXPECT_EQ(ri->color(), platform::Color::rgba(1, 0, 0, 1));
    EXPECT_TRUE(ri->isHidden());
    display("r", "show");
    EXPECT_TRUE(ri->isAnimating()) << "its area starts it, whatever it says itself";
    EXPECT_FALSE(ri->isHidden());
    display("r", "hide");
    EXPECT_FALSE(ri->isAnimating());
    updateAttributes(page_, "ri", Value::dictionary({{"animating", true}}));
    EXPECT_TRUE(ri->isAnimating());
    updateAttributes(page_, "ri", Value::dictionary({{"animating", false}}));
    EXPECT_FALSE(ri->isAnimating());
    // The style: a new colour, then reset to black.
    onComponentThread([&] {
        VLCoreBridge::callUpdateStyle(page_.id(), "ri", Value::dictionary({{"color", "#00ff00"}}));
    });
    flush(page_);
    EXPECT_EQ(ri->color(), platform::Color::rgba(0, 1, 0, 1));
    onComponentThread([&] { VLCoreBridge::callUpdateStyle(page_.id(), "ri", Value::dictionary({{"color", ""}})); });
    flush(page_);
    EXPECT_EQ(ri->color(), platform::Color::black());
}

TEST_F(RefreshLoadingTest, AnUnknownDisplayIsAnErrorLineThatKeepsTheStateAndIsAppliedAllTheSame) {
    make();
    auto r = refresh();
    display("r", "show");
    settleScroll();
    view_->setContentOffset(Point(0, 300));
    log().clear();
    display("r", "maybe");
    bool errorLine = false;
    for (const auto& line : log().lines()) {
        errorLine = errorLine || (line.find("[error]VLRefreshComponent.cpp:") != std::string::npos &&
                                  line.size() >= 2 && line.compare(line.size() - 2, 2, ", ") == 0);
    }
    EXPECT_TRUE(errorLine) << "an error line with an empty message";
    EXPECT_TRUE(r->displayState());
    ASSERT_TRUE(pumpUntil([&] { return view_->contentOffset() == Point(0, -60); })) << "shown again";

    // The loading: kept hidden.
    updateAttributes(page_, "l", Value::dictionary({{"display", 7}}));
    EXPECT_FALSE(loading()->displayState());
    EXPECT_TRUE(loading()->view()->isHidden());
}

TEST_F(RefreshLoadingTest, ASnapshotShowsAListsRefreshAreaPulledIntoViewAboveItsRows) {
    page_ = makePage();
    std::vector<Value> children = {node(
        "refresh", "r", Value::dictionary({{"width", 375}, {"height", 80}, {"backgroundColor", "#ff0000"}}),
        Value::dictionary(), {},
        {node("loading-indicator", "ri",
              Value::dictionary(
                  {{"width", 40}, {"height", 40}, {"marginLeft", 167.5}, {"marginTop", 20}, {"color", "#0000ff"}}))})};
    for (int i = 0; i < 20; ++i) {
        children.push_back(cell("c" + std::to_string(i), 100, Value::dictionary(), {},
                                Value::dictionary({{"backgroundColor", "#00ff00"}})));
    }
    render(page_, page(children));
    auto t = table(page_);
    ASSERT_EQ(component(page_, "r")->view()->superview(), t);
    display("r", "show");
    ASSERT_TRUE(pumpUntil([&] { return t->contentOffset() == Point(0, -80); }));
    advanceBy(0.5);
    auto image = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(image);
    ASSERT_TRUE(platform::WindowSnapshot::png(window_, ::testing::TempDir() + "list-refresh.png"));
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    const platform::Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(at(20, 10), red) << "the area above the content";
    EXPECT_EQ(at(187.5, 40), red) << "the indicator's hub is open";
    EXPECT_EQ(at(187.5 + 13.5, 40), blue) << "a spoke of the indicator";
    EXPECT_EQ(at(187.5, 40 - 13.5), blue) << "another";
    EXPECT_EQ(at(20, 85), green) << "the first row right below";
    EXPECT_EQ(at(20, 805), green);
}

} // namespace
} // namespace listtest
