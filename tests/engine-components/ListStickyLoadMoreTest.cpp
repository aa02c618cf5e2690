// "sticky" and "unsticky" on the headers of the sections the first visible row enters and leaves, and
// load more that also waits for the table's row count to change unless the page re-arms it.
#include "engine/runtime/module/VLComponentMethod.h"
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listtest {
namespace {

using platform::Point;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ListStickyTest : public ListTest {
protected:
    // Four sections of a 50-point header and ten 100-point rows: section s spans 1050·s to 1050·(s + 1),
    // its rows from 1050·s + 50. The headers of sections 0 to 2 listen for both events, section 3's for
    // neither.
    std::shared_ptr<VLTableView> make() {
        page_ = makePage();
        std::vector<Value> children;
        for (int s = 0; s < 4; ++s) {
            const std::vector<std::string> events =
                s < 3 ? std::vector<std::string>{"sticky", "unsticky"} : std::vector<std::string>{};
            children.push_back(node("header", "h" + std::to_string(s), Value::dictionary({{"height", 50}}),
                                    Value::dictionary(), events));
            for (auto& row : cells("c" + std::to_string(s) + "-", 10, 100)) {
                children.push_back(row);
            }
        }
        render(page_, page(children));
        auto t = table(page_);
        EXPECT_TRUE(t);
        return t;
    }
    // The header events since the last look, as "sticky h1".
    std::vector<std::string> headerEvents() {
        std::vector<std::string> seen;
        for (const auto& event : sentEvents()) {
            const std::string type = event["type"].stringValue();
            if (type == "sticky" || type == "unsticky") {
                seen.push_back(type + " " + event["ref"].stringValue());
            }
        }
        clearSent();
        return seen;
    }
    Page page_;
};

TEST_F(ListStickyTest, TheTopSectionsHeaderIsToldWhenItsSectionBecomesAndStopsBeingTheTop) {
    auto t = make();
    EXPECT_THAT(headerEvents(), IsEmpty()) << "section 0 is the top from the start";
    struct Step {
        double y;
        std::vector<std::string> events;
    } steps[] = {
        {1000, {}},                           // the last row of section 0 still shows
        {1060, {"sticky h1"}},                // 0 -> 1
        {1500, {}},                           // within section 1
        {900, {"unsticky h1", "sticky h0"}},  // 1 -> 0
        {1060, {"sticky h1"}},                // section 0 never hears "unsticky"
        {2110, {"unsticky h1", "sticky h2"}}, // 1 -> 2
        {3160, {"unsticky h2"}},              // 2 -> 3: its header does not listen
        {2200, {"sticky h2"}},                // 3 -> 2
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.y);
        scrollTo(page_, step.y);
        EXPECT_EQ(headerEvents(), step.events);
    }
    EXPECT_EQ(list(page_)->currentTopVisibleSection(), 2);
    // A drag crossing a section's start tells the same way.
    driver_->drag(t, Point(0, -200), 0.2, Point());
    ASSERT_TRUE(pumpUntil([&] { return !t->isDecelerating(); }));
    EXPECT_EQ(t->contentOffset(), Point(0, 2400));
    EXPECT_THAT(headerEvents(), IsEmpty());
    driver_->drag(t, Point(0, -800), 0.3, Point());
    EXPECT_THAT(headerEvents(), ElementsAre("unsticky h2"));
    // Events carry nothing but the timestamp.
    scrollTo(page_, 0);
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["params"].count(), 1u);
    EXPECT_TRUE(events[0]["params"]["timestamp"]);
}

class ListLoadMoreTest : public ListTest {
protected:
    // 20 rows of 50 points (content 1,000 in a table of 812), load more within 20 points of the end.
    std::shared_ptr<VLListComponent> make() {
        page_ = makePage();
        render(page_, node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                           {node("list", "list", Value::dictionary({{"height", 812}}),
                                 Value::dictionary({{"loadmoreoffset", 20}}), {"loadmore"}, cells("c", 20, 50))}));
        return list(page_);
    }
    // Moves the content to y and answers how many "loadmore" the page has had.
    size_t moveTo(double y) {
        table(page_)->setContentOffset(Point(0, y));
        return sent("loadmore").size();
    }
    Page page_;
};

TEST_F(ListLoadMoreTest, AfterALoadMoreTheNextWaitsForTheRowCountUnlessThePageReArmsIt) {
    auto l = make();
    EXPECT_EQ(moveTo(100), 0u);
    EXPECT_EQ(moveTo(170), 1u);
    EXPECT_EQ(l->previousLoadMoreRowNumber(), 20);
    EXPECT_EQ(l->totalNumberOfRows(), 20);

    // Taller content arms the scroller's own condition, but the table still has 20 rows.
    updateStyle(page_, "c0", Value::dictionary({{"height", 100}}));
    ASSERT_EQ(table(page_)->contentSize().height, 1050);
    EXPECT_EQ(moveTo(220), 1u);
    EXPECT_TRUE(l->VLScrollerComponent::isNeedLoadMore()) << "the scroller alone would load more";
    EXPECT_FALSE(l->isNeedLoadMore());

    // The page's resetLoadmore (through the export table, on the main thread) re-arms both.
    VLComponentMethod("list", "resetLoadmore", Value::array(), page_.instance).invoke();
    settle();
    EXPECT_EQ(l->previousLoadMoreRowNumber(), 0);
    EXPECT_EQ(moveTo(225), 2u);
    EXPECT_EQ(moveTo(230), 2u);

    // So does a new "loadmoreretry"; the same one again does not.
    updateAttributes(page_, "list", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(moveTo(232), 3u);
    updateAttributes(page_, "list", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(moveTo(234), 3u);

    // One row more.
    addElement(page_, "list", cell("c20", 50));
    ASSERT_EQ(l->totalNumberOfRows(), 21);
    EXPECT_EQ(moveTo(280), 4u);
    EXPECT_EQ(l->previousLoadMoreRowNumber(), 21);
    EXPECT_EQ(moveTo(285), 4u);
    EXPECT_THAT(inconsistencies, IsEmpty());
}

} // namespace
} // namespace listtest
