// Load more and the direction of moves: "loadmore" once within "loadmoreoffset" of the end, re-armed by a
// content change, by the page's resetLoadmore (through the export table) and by a new "loadmoreretry";
// never while pulled down or on a move away from the end; the direction decided by x first, with only
// moves along the main axis asking. Custom paging by "pageSize" at release.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLComponentMethod.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/ScrollView.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;

// A scroller whose own resetLoadmore notes the thread the page's call ran on.
class ResetNotingScroller : public VLScrollerComponent {
public:
    void resetLoadmore() override {
        calls.push_back(platform::Thread::isMainThread() ? "main" : "other");
        VLScrollerComponent::resetLoadmore();
    }
    static inline std::vector<std::string> calls;
};

class ScrollerLoadMoreTest : public ScrollerTest {
protected:
    // A vertical scroller of 812 points over `count` blocks of 100, listening for "loadmore".
    std::shared_ptr<VLScrollerComponent> make(const std::string& type, int count, const Value& attr) {
        clearSent();
        page_ = makePage();
        render(page_,
               node(type, "_root", Value::dictionary({{"height", 812}}), attr, {"loadmore"}, blocks("b", count, 100)));
        return scroller(page_, "_root");
    }
    // Moves the content to y and answers how many "loadmore" the page has had.
    size_t moveTo(const std::shared_ptr<VLScrollerComponent>& s, double y) {
        viewOf(s)->setContentOffset(Point(0, y));
        return sent("loadmore").size();
    }
    Page page_;
};

TEST_F(ScrollerLoadMoreTest, LoadMoreFiresOnceNearTheEndUntilSomethingReArmsIt) {
    ResetNotingScroller::calls.clear();
    VLClassObject::registerClass<ResetNotingScroller>("ResetNotingScroller", "VLScrollerComponent");
    VLComponentFactory::registerComponent("noting-scroller", "ResetNotingScroller", Value());
    auto s = make("noting-scroller", 20, Value::dictionary({{"loadmoreoffset", 100}}));
    EXPECT_EQ(moveTo(s, 1000), 0u) << "188 points left";
    EXPECT_EQ(moveTo(s, 1100), 1u) << "88 points left";
    EXPECT_EQ(moveTo(s, 1150), 1u) << "disarmed at this content size";
    EXPECT_EQ(s->previousLoadMoreContentHeight(), 2000);

    // More content re-arms it.
    addElement(page_, "_root", node("div", "more", Value::dictionary({{"height", 100}})));
    ASSERT_EQ(viewOf(s)->contentSize().height, 2100);
    EXPECT_EQ(moveTo(s, 1200), 2u);
    EXPECT_EQ(moveTo(s, 1250), 2u);

    // The page's resetLoadmore goes through the export table and runs on the main thread, in the
    // subclass's own override.
    auto entry = VLComponentFactory::methodWithComponentName("noting-scroller", "resetLoadmore");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, "resetLoadmore");
    VLComponentMethod("_root", "resetLoadmore", Value::array(), page_.instance).invoke();
    settle();
    EXPECT_THAT(ResetNotingScroller::calls, ::testing::ElementsAre("main"));
    EXPECT_EQ(moveTo(s, 1240), 2u) << "a move away from the end does not ask";
    EXPECT_EQ(moveTo(s, 1241), 3u) << "a tiny move towards it does";

    // A new retry token re-arms; the same one again does not.
    updateAttributes(page_, "_root", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(s->loadmoreretry(), 1u);
    EXPECT_EQ(moveTo(s, 1242), 4u);
    updateAttributes(page_, "_root", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(moveTo(s, 1243), 4u);

    // Without the listener nothing fires.
    s->resetLoadmore();
    removeEvent(page_, "_root", "loadmore");
    EXPECT_EQ(moveTo(s, 1244), 4u);
}

TEST_F(ScrollerLoadMoreTest, PullingTheContentDownNeverLoadsMore) {
    // Three blocks: the end is always in view.
    auto s = make("scroller", 3, Value::dictionary());
    EXPECT_EQ(moveTo(s, -60), 0u);
    EXPECT_EQ(moveTo(s, -30), 0u) << "towards the end, but pulled down";
    EXPECT_EQ(moveTo(s, 0), 1u) << "at the start it is not pulled down";
    EXPECT_EQ(moveTo(s, 1), 1u);
    // A negative threshold never loads more.
    auto never = make("scroller", 3, Value::dictionary({{"loadmoreoffset", -1}}));
    EXPECT_EQ(moveTo(never, 10), 0u);
}

TEST_F(ScrollerLoadMoreTest, TheDirectionComesFromXFirstAndOnlyMovesAlongTheMainAxisLoadMore) {
    struct Step {
        Point to;
        const char* direction;
        size_t loads;
    };
    struct Case {
        const char* name;
        const char* scrollDirection;
        std::vector<Step> steps;
    } cases[] = {
        {"a horizontal scroller moving in y",
         "horizontal",
         {{{0, 10}, "up", 0}, {{0, 5}, "down", 0}, {{10, 20}, "left", 1}, {{5, 30}, "right", 1}}},
        {"a vertical scroller whose x moves",
         "vertical",
         {{{5, 10}, "left", 0}, {{0, 20}, "right", 0}, {{0, 30}, "up", 1}, {{0, 30}, "up", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSent();
        // The whole content is within the threshold, so every move that asks fires.
        auto s = make("scroller", 20,
                      Value::dictionary({{"scrollDirection", c.scrollDirection}, {"loadmoreoffset", 100000}}));
        for (const auto& step : c.steps) {
            viewOf(s)->setContentOffset(step.to);
            EXPECT_EQ(s->direction(), std::optional<std::string>(step.direction)) << step.to.x << "," << step.to.y;
            EXPECT_EQ(sent("loadmore").size(), step.loads) << step.to.x << "," << step.to.y;
        }
    }
}

TEST_F(ScrollerLoadMoreTest, CustomPagingSettlesOnThePageTheVelocityAndTheStartPageGive) {
    struct Case {
        double start;    // offset when the drag begins
        double moved;    // points the content moves during the drag
        double velocity; // points per millisecond at release, towards growing offsets
        double settled;
    } cases[] = {
        // 0.3 is not fast: the projected page (round((210 + 36) / 100) = 2) stays.
        {200, 10, 0.3, 200},
        // Just faster: the next page after the start page.
        {200, 10, 0.31, 300},
        // Backwards fast with the projection not behind the start: the page before.
        {200, 10, -0.31, 100},
        // A far projection is taken as it is.
        {200, 10, 1.0, 300},
        {200, 150, 0.31, 400},
        // Halves go away from zero: 250 / 100 rounds to 3.
        {200, 50, 0, 300},
        // Never before the first page.
        {0, 10, -0.31, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " +" + std::to_string(c.moved) + " v" + std::to_string(c.velocity));
        auto s = make("scroller", 20, Value::dictionary({{"pagingEnabled", true}, {"pageSize", 100}}));
        auto view = viewOf(s);
        auto delegate = std::make_shared<RecordingDelegate>();
        s->addScrollDelegate(delegate);
        view->setContentOffset(Point(0, c.start));
        // A finger moving up moves the content down; its velocity is the other way round, per second.
        driver_->drag(view, Point(0, -c.moved), 0.1, Point(0, -c.velocity * 1000));
        EXPECT_EQ(delegate->target, Point(0, c.settled)) << "the extra delegate hears the paged target";
        ASSERT_TRUE(pumpUntil([&] { return !view->isDecelerating(); }));
        advanceBy(0.2);
        EXPECT_EQ(view->contentOffset(), Point(0, c.settled));
    }
}

} // namespace
} // namespace scrolltest
