// Scrolling a list to a component by the row or section it is in (through the component manager, as the
// page's DOM call goes), and the snap targets the list picks row by row when a drag ends.
#include "engine/components/scroller/VLScrollSnapData.h"
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listtest {
namespace {

using platform::IndexPath;
using platform::Point;
using ::testing::IsEmpty;

class ListScrollToTest : public ListTest {
protected:
    // Scale 2, a table of 812 points: header h0 (50 points), rows c0…c19 (100 each; c3 holds "inner" 20
    // points down, which holds "deep" 10 points down), header h1, rows d0…d9: h0 at 0, c_i at 50 + 100·i,
    // h1 at 2050, d_j at 2100 + 100·j; content 3,100, the end at 2,288.
    std::shared_ptr<VLTableView> make(const Value& listAttr = Value::dictionary()) {
        page_ = makePage(2);
        std::vector<Value> children = {header("h0", 25)};
        for (int i = 0; i < 20; ++i) {
            std::vector<Value> inside;
            if (i == 3) {
                inside.push_back(node("div", "inner", Value::dictionary({{"marginTop", 10}, {"height", 30}}),
                                      Value::dictionary(), {},
                                      {node("div", "deep", Value::dictionary({{"marginTop", 5}, {"height", 10}}))}));
            }
            children.push_back(cell("c" + std::to_string(i), 50, Value::dictionary(), inside));
        }
        children.push_back(header("h1", 25));
        for (auto& row : cells("d", 10, 50)) {
            children.push_back(row);
        }
        render(page_, node("div", "_root", Value::dictionary({{"height", 406}}), Value::dictionary(), {},
                           {node("list", "list", Value::dictionary({{"height", 406}}), listAttr, {}, children)}));
        auto t = table(page_);
        EXPECT_TRUE(t);
        EXPECT_EQ(t->contentSize().height, 3100);
        return t;
    }
    // The page's scrollToElement: through the component manager, which hands it to the list in a UI task.
    void scrollToElement(const std::string& ref, const Value& options) {
        onComponentThread([&] { page_.manager->scrollToComponent(ref, options); });
        flush(page_);
    }
    Page page_;
};

TEST_F(ListScrollToTest, TheTargetIsItsRowOrSectionPlusItsPlaceInsidePlusTheOffsetClampedAtTheEnd) {
    auto t = make();
    struct Case {
        const char* ref;
        double offset; // page units
        double y;
    } cases[] =
        {
            {"c3", 10, 350 + 20},   {"c0", 0, 50},         {"c19", 10, 1950 + 20},
            {"d9", 10, 2288},       {"h1", 0, 2050},       {"h0", 5, 10},
            {"inner", 0, 350 + 20}, {"deep", 0, 350 + 30}, {"c3", -200, 350 - 400}, // only the end is clamped
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        t->setContentOffset(Point(0, 700));
        scrollToElement(c.ref, Value::dictionary({{"offset", c.offset}, {"animated", false}}));
        EXPECT_EQ(t->contentOffset(), Point(0, c.y));
    }
    // Animated unless the page says otherwise.
    t->setContentOffset(Point(0, 0));
    scrollToElement("d0", Value::dictionary());
    EXPECT_EQ(t->contentOffset(), Point(0, 0));
    ASSERT_TRUE(pumpUntil([&] { return t->contentOffset() == Point(0, 2100); }));
}

TEST_F(ListScrollToTest, WhenTheListSnapsTheRowLinesUpWithTheSnapLineAndTheOffsetIsUnused) {
    struct Case {
        const char* align;
        const char* ref;
        double y;
    } cases[] = {
        {"start", "c10", 1050},
        {"center", "c10", 1050 - 406 + 50}, // the line in the middle of 812, half the row below it
        {"end", "c10", 1050 - 812 + 100},
        {"center", "c0", 0},                     // raised to 0
        {"center", "deep", 350 + 30 - 406 + 50}, // its place inside the row counts
        {"start", "d9", 2288},                   // lowered to the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.align) + " " + c.ref);
        auto t = make(Value::dictionary({{"scrollSnap", true}, {"scrollSnapAlign", c.align}}));
        t->setContentOffset(Point(0, 700));
        scrollToElement(c.ref, Value::dictionary({{"offset", 10}, {"animated", false}}));
        EXPECT_EQ(t->contentOffset(), Point(0, c.y));
    }
}

TEST_F(ListScrollToTest, ShortContentOrAComponentInNoRowScrollsNowhere) {
    // Content of 300 in a table of 812: nothing, and nothing said.
    page_ = makePage();
    render(page_, page(cells("c", 3, 100)));
    auto t = table(page_);
    t->setContentOffset(Point(0, 30));
    scrollToElement("c2", Value::dictionary({{"animated", false}}));
    EXPECT_EQ(t->contentOffset(), Point(0, 30));
    EXPECT_FALSE(log().contains("in no row or section"));

    // A child of the list that is neither row nor header, nor inside one.
    std::vector<Value> children = cells("c", 20, 100);
    children.push_back(node("div", "stray", Value::dictionary({{"height", 40}})));
    page_ = makePage();
    render(page_, page(children));
    t = table(page_);
    t->setContentOffset(Point(0, 30));
    scrollToElement("stray", Value::dictionary({{"animated", false}}));
    EXPECT_EQ(t->contentOffset(), Point(0, 30));
    EXPECT_TRUE(log().contains("scroll to component:stray that is in no row or section of list:list"));
    EXPECT_THAT(inconsistencies, IsEmpty());
}

class ListSnapTest : public ListTest {
protected:
    // Scale 1, a table of 812: header h0 (0–50), rows c0…c4 of 100 (c_i at 50 + 100·i; c2 and c3 ignore
    // snapping), header h1 with no rows (550–600), header h2 (600–650), rows d0…d9 of 100 (d_j at
    // 650 + 100·j). Content 1,650.
    std::shared_ptr<VLTableView> make(const Value& listAttr) {
        page_ = makePage();
        std::vector<Value> children = {header("h0", 50)};
        for (int i = 0; i < 5; ++i) {
            children.push_back(
                cell("c" + std::to_string(i), 100, Value::dictionary({{"scrollSnapIgnore", i == 2 || i == 3}})));
        }
        children.push_back(header("h1", 50));
        children.push_back(header("h2", 50));
        for (auto& row : cells("d", 10, 100)) {
            children.push_back(row);
        }
        render(page_, page(children, listAttr));
        auto t = table(page_);
        EXPECT_TRUE(t);
        EXPECT_EQ(t->contentSize().height, 1650);
        return t;
    }
    Page page_;
};

TEST_F(ListSnapTest, TheTargetRowComesFromTheDistanceAndTheVelocityAndSkipsWhatCannotBeSnappedTo) {
    VLLog::setLogLevel(VLLogLevelInfo);
    auto t = make(Value::dictionary({{"scrollSnap", true}}));
    auto l = list(page_);
    struct Case {
        const char* name;
        double start;    // where the drag started
        double offset;   // where it is at the release
        double velocity; // points per millisecond
        double result;
        std::optional<IndexPath> target; // none: the start is answered and no target set
    } cases[] = {
        {"61 down: next", 50, 111, 0, 150, IndexPath{0, 1}},
        {"60 down: stay", 50, 110, 0, 50, IndexPath{0, 0}},
        {"121 up: previous", 150, 29, 0, 50, IndexPath{0, 0}},
        {"119 up: stay", 150, 31, 0, 150, IndexPath{0, 1}},
        {"fast down: next, past two rows that ignore snapping", 150, 150, 1.21, 450, IndexPath{0, 4}},
        {"fast up: previous", 150, 150, -1.21, 50, IndexPath{0, 0}},
        {"next of the section's last row: past the empty section", 450, 520, 0, 650, IndexPath{2, 0}},
        {"previous of the first row: past the empty section", 650, 500, 0, 450, IndexPath{0, 4}},
        {"previous of the very first row: stays", 50, 0, -2, 50, IndexPath{0, 0}},
        {"next of the very last row: stays", 1550, 1611, 0, 1550, IndexPath{2, 9}},
        {"a negative offset: the start", 50, -10, 0, 50, std::nullopt},
        {"no row under the probe (the empty section's header): the start", 545, 545, 2, 545, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        l->snapData()->setTargetIndexPath(std::nullopt);
        l->snapData()->setSnapping(false);
        t->setContentOffset(Point(0, c.offset));
        const Point result = l->calculateSnapPosition(*t, Point(0, c.velocity), Point(0, c.start), Point(0, 999));
        EXPECT_EQ(result, Point(0, c.result));
        EXPECT_EQ(l->snapData()->targetIndexPath(), c.target);
        EXPECT_EQ(l->snapData()->snapping(), c.target.has_value());
        EXPECT_EQ(l->snapData()->startPosition(), Point(0, c.start));
    }
    EXPECT_TRUE(log().contains("[scroll snap] veloc:1.21 (0.00,150.00)=>(0.00,450.00)"));

    // A last row that ignores snapping is still where stepping on ends.
    updateAttributes(page_, "d9", Value::dictionary({{"scrollSnapIgnore", true}}));
    t->setContentOffset(Point(0, 1450));
    EXPECT_EQ(l->calculateSnapPosition(*t, Point(0, 2), Point(0, 1450), Point()), Point(0, 1550));
    EXPECT_EQ(l->snapData()->targetIndexPath(), (IndexPath{2, 9}));
}

TEST_F(ListSnapTest, TheSnapLineAndTheAlignmentPlaceTheRow) {
    struct Case {
        const char* name;
        Value attr;
        double start;
        double result;
    } cases[] = {
        // The line at 406; the probe on it finds d0 (650–750), whose middle goes to the line.
        {"center", Value::dictionary({{"scrollSnapAlign", "center"}}), 300, 650 - 406 + 50},
        // The line at 812 - 62 = 750; the probe 10 above it finds d1 (750–850), whose bottom goes to the line.
        {"end with a bottom padding", Value::dictionary({{"scrollSnapAlign", "end"}, {"scrollPaddingBottom", 62}}), 100,
         750 - 750 + 100},
        // The line 30 down; the probe 10 below it finds c1 (150–250), whose top goes to the line.
        {"start with a top padding", Value::dictionary({{"scrollPaddingTop", 30}}), 115, 150 - 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value attr = c.attr.mutableCopy();
        attr.asDictionary()->setObject(Value(true), "scrollSnap");
        auto t = make(attr);
        auto l = list(page_);
        t->setContentOffset(Point(0, c.start));
        EXPECT_EQ(l->calculateSnapPosition(*t, Point(), Point(0, c.start), Point()), Point(0, c.result));
    }
}

TEST_F(ListSnapTest, ADragEndsOnTheNextRowAndSnapEndReportsIt) {
    auto t = make(Value::dictionary({{"scrollSnap", true}}));
    t->setContentOffset(Point(0, 650));
    addEvent(page_, "list", "scrollend");
    clearSent();
    driver_->drag(t, Point(0, -80), 0.2, Point());
    ASSERT_TRUE(pumpUntil([&] { return !sent("snapend").empty(); }));
    EXPECT_EQ(t->contentOffset(), Point(0, 750)) << "d1 at the top";
    const auto ends = sent("snapend");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["params"]["section"], Value(2));
    EXPECT_EQ(ends[0]["params"]["row"], Value(1));
    EXPECT_EQ(sent("scrollend").size(), 1u);
    advanceBy(1);
    EXPECT_FALSE(list(page_)->snapData()->snapping()) << "cleared when the scroll ended";
    EXPECT_THAT(inconsistencies, IsEmpty());
}

} // namespace
} // namespace listtest
