// The scroller's events to the page: payloads in page units with the offset negated, thinning by
// "offsetAccuracy", the start and end of drags, decelerations and animations, "snapend", the native
// hooks, the instance's hook for the root scroller, the page-event handler and the extra delegates.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/ui/ScrollView.h"

#include <cmath>
#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;
using ::testing::ElementsAre;

// Most tests use a scroller "s" inside a plain root. Only a scroller that is itself "_root"
// reports to the instance's scroll hook, so the test of that hook passes the ref explicitly.
class ScrollerEventsTest : public ScrollerTest {
protected:
    // A page with a vertical scroller filling it (the root itself, or the root's one child), its content
    // 20 blocks of 100 points.
    std::shared_ptr<VLScrollerComponent> make(double scale, std::vector<std::string> events,
                                              const Value& attr = Value::dictionary(), const std::string& ref = "s") {
        // Styles are in page units, so sizes are divided by the scale to stay the same in points:
        // at scale 2 the height is 406 units and a block 50, still 812 and 100 points in the view.
        page_ = makePage(scale);
        Value body = node("scroller", ref, Value::dictionary({{"height", 812 / scale}}), attr, std::move(events),
                          blocks("b", 20, 100 / scale));
        if (ref != "_root") {
            body = node("div", "_root", Value::dictionary(), Value::dictionary(), {}, {body});
        }
        render(page_, body);
        auto made = scroller(page_, ref);
        EXPECT_TRUE(viewOf(made));
        return made;
    }
    Page page_;
};

// The view works in points and the page in its own units. At scale 2 the second move goes to 200
// points, and the page reads 200 / 2 negated, -100. The content height of 2000 points reads as
// 1000.
TEST_F(ScrollerEventsTest, ScrollPayloadsAreInPageUnitsWithTheOffsetNegated) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        clearSent();
        auto s = make(scale, {"scroll"});
        auto view = viewOf(s);
        // Only the main axis of the content size comes from layout.
        EXPECT_EQ(view->contentSize(), platform::Size(0, 2000));
        EXPECT_FALSE(s->direction()) << "no direction before the first move";
        // The first move goes up to 120 units and the second back to 100, so both directions are
        // seen while the content stays above its start.
        view->setContentOffset(Point(0, 120 * scale));
        EXPECT_EQ(s->direction(), std::optional<std::string>("up"));
        view->setContentOffset(Point(0, 100 * scale));
        EXPECT_EQ(s->direction(), std::optional<std::string>("down"));
        auto scrolls = sent("scroll");
        ASSERT_EQ(scrolls.size(), 2u);
        const Value params = scrolls[1]["params"];
        EXPECT_EQ(params["contentOffset"], Value::dictionary({{"x", 0.0}, {"y", -100.0}}));
        // Negative zero equals zero, so the comparison above cannot tell them apart; the sign bit
        // can. Simply negating an offset of 0 would give -0.
        EXPECT_FALSE(std::signbit(params["contentOffset"]["x"].doubleValue())) << "an unmoved axis is +0";
        EXPECT_EQ(params["contentSize"], Value::dictionary({{"width", 0.0}, {"height", 2000 / scale}}));
        EXPECT_TRUE(params["timestamp"]);
        EXPECT_EQ(scrolls[1]["ref"].stringValue(), "s");
        EXPECT_FALSE(scrolls[1]["domChanges"]);
    }
}

TEST_F(ScrollerEventsTest, OffsetAccuracyThinsScrollEventsAlongTheMainAxis) {
    auto s = make(1, {"scroll"}, Value::dictionary({{"offsetAccuracy", 10}}));
    auto view = viewOf(s);
    // The distance is measured from the last offset reported, not from the last move. After the
    // event at 10, 19.99 is 9.99 away and stays silent, while 20 is 10 away and fires. Going back
    // from 20 to 10 counts the same.
    struct Step {
        double y;
        size_t total;
    } steps[] = {{5, 0}, {9.5, 0}, {10, 1}, {15, 1}, {19.99, 1}, {20, 2}, {10, 3}};
    for (const auto& step : steps) {
        view->setContentOffset(Point(0, step.y));
        EXPECT_EQ(sent("scroll").size(), step.total) << "at " << step.y;
    }
    // A move across the main axis alone does not count.
    view->setContentOffset(Point(30, 10));
    // The last event was at y = 10, so this move is 0 along the main axis, however far x went.
    EXPECT_EQ(sent("scroll").size(), 3u);
}

TEST_F(ScrollerEventsTest, ADragStartsWithIsDraggingAndEndsWithItsDeceleration) {
    auto s = make(1, {"scrollstart", "scrollend"});
    auto view = viewOf(s);
    // The release speed is what makes the view decelerate; without it the end would come by the
    // delay that the next test checks.
    driver_->drag(view, Point(0, -200), 0.2, Point(0, -1000));
    ASSERT_TRUE(view->isDecelerating());
    auto starts = sent("scrollstart");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["params"]["isDragging"], Value(true));
    // The start reports where the content was before the finger moved it.
    EXPECT_EQ(starts[0]["params"]["contentOffset"], Value::dictionary({{"x", 0.0}, {"y", 0.0}}));
    EXPECT_TRUE(sent("scrollend").empty()) << "not while decelerating";
    ASSERT_TRUE(pumpUntil([&] { return !view->isDecelerating(); }));
    auto ends = sent("scrollend");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["params"]["contentOffset"]["y"].doubleValue(), -view->contentOffset().y);
    // The two points are the view's own offsets, not negated as in the payloads.
    EXPECT_EQ(s->scrollStartPoint(), Point(0, 0));
    EXPECT_EQ(s->scrollEndPoint(), view->contentOffset());
    // Waits on to catch a second end, such as one from the delay after a still release.
    advanceBy(1);
    EXPECT_EQ(sent("scrollend").size(), 1u);
}

TEST_F(ScrollerEventsTest, AStillReleaseEndsTheScrollATenthOfASecondLater) {
    auto s = make(1, {"scrollstart", "scrollend"});
    auto view = viewOf(s);
    // Released with no speed, so no deceleration follows whose finish could end the scroll.
    driver_->drag(view, Point(0, -100), 0.2, Point(0, 0));
    ASSERT_FALSE(view->isDecelerating());
    // The drag is over at once, although the page is told of the end only later.
    EXPECT_FALSE(s->isDragging());
    // 0.09 seconds is just short of the delay, and 0.02 more makes 0.11, just past it.
    advanceBy(0.09);
    EXPECT_TRUE(sent("scrollend").empty());
    advanceBy(0.02);
    EXPECT_EQ(sent("scrollend").size(), 1u);
    advanceBy(1);
    EXPECT_THAT(sentTypes(), ElementsAre("scrollstart", "scrollend"));
}

TEST_F(ScrollerEventsTest, AnAnimatedScrollStartsOnceAndEndsWithItsAnimation) {
    auto s = make(1, {"scrollstart", "scroll", "scrollend"});
    auto view = viewOf(s);
    s->setContentOffset(Point(0, 300), true);
    auto starts = sent("scrollstart");
    // Nothing has advanced the clock since the call, so the start is sent from within
    // setContentOffset and not by the first frame.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(starts[0]["params"]["isDragging"]) << "a programmatic start has no drag flag";
    EXPECT_EQ(starts[0]["params"]["contentOffset"], Value::dictionary({{"x", 0.0}, {"y", 0.0}}));
    ASSERT_TRUE(pumpUntil([&] { return !sent("scrollend").empty(); }));
    EXPECT_EQ(view->contentOffset(), Point(0, 300));
    EXPECT_EQ(sent("scrollstart").size(), 1u) << "the animation's frames start nothing";
    EXPECT_GT(sent("scroll").size(), 5u);
    // To where it is, or without animation, nothing starts.
    s->setContentOffset(Point(0, 300), true);
    s->setContentOffset(Point(0, 100), false);
    // Leaves time for a late start or end to show up before the counts are checked again.
    advanceBy(1);
    EXPECT_EQ(sent("scrollstart").size(), 1u);
    EXPECT_EQ(sent("scrollend").size(), 1u);
}

TEST_F(ScrollerEventsTest, TheHookGetsThePayloadsWhetherThePageListensOrNot) {
    auto s = make(2, {});
    auto view = viewOf(s);
    std::vector<std::string> heard;
    Value lastScroll;
    s->setScrollEventListener([&](VLScrollerComponent& component, const std::string& name, const Value& payload) {
        EXPECT_EQ(&component, s.get());
        // Repeats in a row are folded into one, because the number of scroll events depends on how
        // the drag is split into steps.
        if (heard.empty() || heard.back() != name) {
            heard.push_back(name);
        }
        if (name == "scroll") {
            lastScroll = payload;
        }
    });
    driver_->drag(view, Point(0, -200), 0.2, Point(0, 0));
    advanceBy(0.2);
    EXPECT_THAT(heard, ElementsAre("scrollstart", "scroll", "scrollend"));
    EXPECT_EQ(lastScroll["contentOffset"]["x"], Value(0.0));
    // Compared with a tolerance because the offset is the sum of the drag's steps.
    EXPECT_NEAR(lastScroll["contentOffset"]["y"].doubleValue(), -100, 1e-9) << "200 points at 2 points per unit";
    // The page was made with no listeners, so the hook alone hears these events.
    EXPECT_TRUE(sentTypes().empty()) << ::testing::PrintToString(sentTypes());
    // The hook also hears a programmatic start.
    heard.clear();
    s->setContentOffset(Point(0, 0), true);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "scrollstart");
}

TEST_F(ScrollerEventsTest, EveryScrollEndBringsSnapEndWhileSnapping) {
    auto s = make(1, {"scrollend"}, Value::dictionary({{"scrollSnap", true}}));
    auto view = viewOf(s);
    s->setContentOffset(Point(0, 200), true);
    advanceBy(1);
    driver_->drag(view, Point(0, -50), 0.1, Point(0, 0));
    advanceBy(0.2);
    EXPECT_THAT(sentTypes(), ElementsAre("scrollend", "snapend", "scrollend", "snapend"));
    EXPECT_EQ(sent("snapend")[0]["params"]["section"], Value(0));
    EXPECT_EQ(sent("snapend")[0]["params"]["row"], Value(0));
}

TEST_F(ScrollerEventsTest, TheRootScrollerTellsTheInstanceAndTheHandlerHearsTheDecelerationsEnd) {
    auto events = std::make_shared<RecordingPageEvents>();
    VLHandlerFactory::registerHandler<VLPageEventNotifyEventProtocol>(events);
    for (const std::string ref : {"_root", "s"}) {
        SCOPED_TRACE(ref);
        // The same handler serves both turns, so its calls are cleared to let the count of one
        // hold for each.
        events->calls.clear();
        auto s = make(1, {}, Value::dictionary(), ref);
        std::vector<Point> offsets;
        page_.instance->setOnScroll([&](const Point& offset) { offsets.push_back(offset); });
        auto view = viewOf(s);
        // Starting from 50 and not from 0 shows that "from" is the offset at the start of the
        // drag.
        view->setContentOffset(Point(0, 50));
        driver_->drag(view, Point(0, -100), 0.2, Point(0, -800));
        ASSERT_TRUE(pumpUntil([&] { return !view->isDecelerating(); }));
        if (ref == "_root") {
            // The root's hook hears every kind of move: the programmatic one to 50 comes first and
            // the resting offset last.
            ASSERT_GT(offsets.size(), 3u);
            EXPECT_EQ(offsets.front(), Point(0, 50));
            EXPECT_EQ(offsets.back(), view->contentOffset());
        } else {
            EXPECT_TRUE(offsets.empty());
        }
        // One call for the whole gesture, whether the scroller is the root or not; the
        // programmatic move before it makes none.
        ASSERT_EQ(events->calls.size(), 1u);
        EXPECT_EQ(events->calls[0].instanceId, page_.id());
        EXPECT_EQ(events->calls[0].from, Point(0, 50));
        EXPECT_EQ(events->calls[0].to, view->contentOffset());
    }
}

TEST_F(ScrollerEventsTest, ExtraDelegatesHearEachCallbackAfterTheScrollerUntilRemovedOrGone) {
    auto s = make(1, {"scroll"});
    auto view = viewOf(s);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Added twice on purpose: the single removal further down must silence it completely. The null
    // after it must do no harm.
    s->addScrollDelegate(delegate);
    s->addScrollDelegate(delegate);
    s->addScrollDelegate(nullptr);
    // By the time a delegate hears of a move, the page has.
    size_t scrollsSeen = 0;
    class Checking : public platform::ScrollViewDelegate {
    public:
        std::function<void()> onScroll;
        void scrollViewDidScroll(platform::ScrollView&) override { onScroll(); }
    };
    auto checking = std::make_shared<Checking>();
    // The count is taken inside the callback. If delegates heard first, the last value would be
    // one short of the final total.
    checking->onScroll = [&] { scrollsSeen = sent("scroll").size(); };
    s->addScrollDelegate(checking);
    driver_->drag(view, Point(0, -100), 0.1, Point(0, -600));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDecelerating(); }));
    EXPECT_EQ(scrollsSeen, sent("scroll").size());
    std::vector<std::string> lines;
    for (const auto& line : delegate->lines) {
        // Only runs of the same line are folded, so the order of the phases stays visible, with
        // "didScroll" once for the drag and once for the deceleration.
        if (lines.empty() || lines.back() != line) {
            lines.push_back(line);
        }
    }
    EXPECT_THAT(lines, ElementsAre("willBeginDragging", "didScroll", "willEndDragging", "didEndDragging decelerating",
                                   "didScroll", "didEndDecelerating"));
    s->removeScrollDelegate(delegate);
    // This delegate is let go without being removed, so the move below takes place after the test
    // has dropped its only reference.
    checking.reset();
    const size_t heard = delegate->lines.size();
    view->setContentOffset(Point(0, 10));
    EXPECT_EQ(delegate->lines.size(), heard);
}

} // namespace
} // namespace scrolltest
