// Cell views hosted in the table's rows: one reuse identifier, the host's z position from "zIndex", views
// of recyclable cells unloaded when their rows leave and rebuilt when they return, children that are not
// rows never shown, a long list scrolled end to end; and the first screen measured from rendered rows.
#include "engine/runtime/monitor/VLMonitor.h"
#include "platform/ui/Layer.h"
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace listtest {
namespace {

using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kScreenRenderPoint = 6;

// Callers use the result without checking it, so they ask only for rows that are in view at that
// moment.
std::shared_ptr<platform::TableViewCell> hostOf(const std::shared_ptr<VLTableView>& table, size_t section, size_t row) {
    return table->cellForRowAtIndexPath(platform::IndexPath{section, row});
}

// Two rows are enough to compare a cell that sets "zIndex" and "testId" with one that sets
// neither. Both hosts share the identifier and the clear background, while the z position and the
// accessibility identifier come from the cell in the row.
TEST_F(ListTest, HostRowsShareOneIdentifierAndCarryTheCellViews) {
    Page p = makePage();
    render(p, page({cell("c0", 50, Value::dictionary({{"zIndex", "3"}, {"testId", "row0"}})), cell("c1", 60)}));
    auto t = table(p);
    ASSERT_TRUE(t);
    const auto hosts = t->visibleCells();
    ASSERT_EQ(hosts.size(), 2u);
    for (const auto& host : hosts) {
        EXPECT_EQ(host->reuseIdentifier(), VLListComponent::kReuseIdentifier);
        EXPECT_EQ(host->backgroundColor(), platform::Color::clear());
    }
    auto row0 = hostOf(t, 0, 0);
    auto c0 = component(p, "c0");
    // The cell's view is the only subview of the host's content view; a view left over from an
    // earlier row would fail here.
    EXPECT_THAT(row0->contentView()->subviews(), ElementsAre(c0->view()));
    EXPECT_EQ(c0->view()->frame(), Rect(0, 0, 375, 50));
    EXPECT_EQ(row0->layer()->zPosition(), 3);
    EXPECT_EQ(row0->accessibilityIdentifier(), "row0");
    auto row1 = hostOf(t, 0, 1);
    EXPECT_THAT(row1->contentView()->subviews(), ElementsAre(component(p, "c1")->view()));
    // A cell without "zIndex" leaves its host at 0.
    EXPECT_EQ(row1->layer()->zPosition(), 0);
}

TEST_F(ListTest, ARecyclableCellsViewIsUnloadedWhenItsRowLeavesAndRebuiltWhenItReturns) {
    std::vector<Value> children;
    for (int i = 0; i < 40; ++i) {
        // Cells are recyclable unless told otherwise, so c1 is the one exception among the forty.
        const Value attr = i == 1 ? Value::dictionary({{"recycle", false}}) : Value::dictionary();
        children.push_back(cell("c" + std::to_string(i), 50, attr,
                                {node("div", "d" + std::to_string(i), Value::dictionary({{"height", 20}}))}));
    }
    Page p = makePage();
    render(p, page(children));
    auto c0 = component(p, "c0");
    auto d0 = component(p, "d0");
    auto c1 = component(p, "c1");
    ASSERT_TRUE(c0->isViewLoaded() && d0->isViewLoaded() && c1->isViewLoaded());

    // Rows 0 and 1 end at 50 and 100, so both are far above the visible part now.
    scrollTo(p, 1200);
    EXPECT_FALSE(c0->isViewLoaded());
    // Unloading takes the whole subtree: the div inside the cell loses its view together with the
    // cell.
    EXPECT_FALSE(d0->isViewLoaded());
    // Not recyclable: its view stays, though its host went to the queue.
    EXPECT_TRUE(c1->isViewLoaded());

    scrollTo(p, 0);
    ASSERT_TRUE(c0->isViewLoaded() && d0->isViewLoaded());
    auto t = table(p);
    EXPECT_THAT(hostOf(t, 0, 0)->contentView()->subviews(), ElementsAre(c0->view()));
    // The child's view has to be put back under the rebuilt view of its cell, not merely be
    // created again.
    EXPECT_EQ(d0->view()->superview(), c0->view());
    EXPECT_THAT(hostOf(t, 0, 1)->contentView()->subviews(), ElementsAre(c1->view()));
    EXPECT_THAT(inconsistencies, IsEmpty());
}

// A row that leaves its host while still in view (reloaded) keeps its view; one scrolled away loses it
// only once no point of it is left inside the table.
TEST_F(ListTest, ARowStillInViewKeepsItsCellsViewAndOneScrolledPastItsEndLosesIt) {
    std::vector<Value> children;
    for (int i = 0; i < 40; ++i) {
        children.push_back(cell("c" + std::to_string(i), 50));
    }
    Page p = makePage();
    render(p, page(children));
    auto c0 = component(p, "c0");
    auto c1 = component(p, "c1");
    // Kept so that the comparison after the reload shows the very same view is in use, not one
    // rebuilt in its place.
    const std::shared_ptr<platform::View> view1 = c1->view();

    markCalls(p);
    updateStyle(p, "c1", Value::dictionary({{"height", 80}}));
    // Confirms that the row really went through a reload; without one, the checks on the kept view
    // would prove nothing.
    ASSERT_EQ(callsSinceMark(p), (std::vector<std::string>{"reloadRows 0-1 none"}));
    ASSERT_TRUE(c1->isViewLoaded());
    EXPECT_EQ(c1->view(), view1);
    auto t = table(p);
    EXPECT_THAT(hostOf(t, 0, 1)->contentView()->subviews(), ElementsAre(view1));

    const std::shared_ptr<platform::View> view0 = c0->view();
    // Row 0 covers 0 to 50, so at 49 its last point is still inside the table. At 50 its bottom
    // edge meets the table's top and nothing of it is left, while c1, now from 50 to 130, is in
    // full view.
    scrollTo(p, 49);
    ASSERT_TRUE(c0->isViewLoaded());
    EXPECT_EQ(c0->view(), view0);
    scrollTo(p, 50);
    EXPECT_FALSE(c0->isViewLoaded());
    EXPECT_TRUE(c1->isViewLoaded());
    EXPECT_THAT(inconsistencies, IsEmpty());
}

// The div stands between two cells, so the test also shows that the rows on either side of it
// close up: c1 becomes row 1 of the section and the div takes no index.
TEST_F(ListTest, AChildThatIsNotARowIsLoggedAndNeverShown) {
    Page p = makePage();
    render(p, page({cell("c0", 50), node("div", "d", Value::dictionary({{"height", 40}})), cell("c1", 50)}));
    EXPECT_TRUE(log().contains("list only support cell/header/refresh/loading/fixed-component as child."));
    auto d = component(p, "d");
    EXPECT_TRUE(d->isViewTreeIgnored());
    // Holds both when no view was made and when one exists but hangs nowhere. isViewLoaded() is
    // asked first because view() would create a missing view.
    EXPECT_FALSE(d->isViewLoaded() && d->view()->superview());
    auto l = list(p);
    EXPECT_EQ(completedShape(l), "-: c0 c1");
    expectInStep(l);
}

// 100 sections of a header and 100 rows, scrolled down one screen at a time.
TEST_F(ListTest, ATenThousandRowListScrollsEndToEndWithoutACountCheckReport) {
    std::vector<Value> children;
    for (int s = 0; s < 100; ++s) {
        children.push_back(header("h" + std::to_string(s), 30));
        for (int r = 0; r < 100; ++r) {
            // Numbering runs on across sections, so row 5 of section 2 is c205 and no ref occurs
            // twice.
            children.push_back(cell("c" + std::to_string(s * 100 + r), 50));
        }
    }
    Page p = makePage();
    render(p, page(children));
    auto t = table(p);
    // The first child is a header, so no extra section without a header is opened before it.
    ASSERT_EQ(t->numberOfSections(), 100u);
    const double end = t->contentSize().height - t->frame().size.height;
    // 3,000 points of headers and 500,000 of rows, less the table's 812, make 502,188 the last
    // offset.
    ASSERT_EQ(end, 100 * 30 + 10000 * 50 - 812);
    std::set<const platform::TableViewCell*> hosts;
    size_t mostShown = 0;
    // The last step is shortened to land on the end exactly, which lets the loop compare y with
    // end by equality and stop.
    for (double y = 0;; y = std::min(y + 812, end)) {
        scrollTo(p, y);
        const auto shown = t->visibleCells();
        mostShown = std::max(mostShown, shown.size());
        for (const auto& host : shown) {
            hosts.insert(host.get());
        }
        if (y == end) {
            break;
        }
    }
    const std::vector<platform::IndexPath> visible = t->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back(), (platform::IndexPath{99, 99}));
    // Bounds the hosts met over the whole scroll by twice the most shown at once. Making new hosts
    // for each screen instead of reusing them would go far beyond that.
    EXPECT_LE(hosts.size(), 2 * mostShown);
    EXPECT_THAT(inconsistencies, IsEmpty());
}

// ---- First screen --------------------------------------------------------------------------------

TEST_F(ListTest, TheScreenPointEndsWhenARenderedRowReachesTheTableBottom) {
    Page p = makePage();
    render(p, page({}));
    // The page's creation ended the point; it starts again for the rows that come now.
    VLMonitor::performancePointWillStartWithInstance(kScreenRenderPoint, p.instance);
    addElement(p, "list", cell("c0", 300));
    addElement(p, "list", cell("c1", 300));
    // The two rows end at 600, short of the table's bottom at 812, so the point has to stay open.
    EXPECT_FALSE(VLMonitor::performancePointIsRecordedWithInstance(kScreenRenderPoint, p.instance));
    // Its bottom lies at 900, below the table's 812.
    addElement(p, "list", cell("c2", 300));
    EXPECT_TRUE(VLMonitor::performancePointIsRecordedWithInstance(kScreenRenderPoint, p.instance));
}

TEST_F(ListTest, RenderProgressGetsEachRenderedRowsRectangleInTheRootView) {
    Page p = makePage();
    std::vector<Rect> rendered;
    // Set before the first render, so that the rows rendered by it are caught too.
    p.instance->setOnRenderProgress([&](const Rect& rect) { rendered.push_back(rect); });
    // The list starts 100 points down the root view.
    render(p, node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                   {node("div", "top", Value::dictionary({{"height", 100}})),
                    node("list", "list", Value::dictionary({{"height", 712}}), Value::dictionary(), {},
                         {cell("c0", 400), cell("c1", 400), cell("c2", 400)})}));
    // Rows at 0 and 400 in the list lie at 100 and 500 in the root view. c2 starts at 800, past
    // the list's 712 points, and is not reported yet.
    EXPECT_THAT(rendered, ElementsAre(Rect(0, 100, 375, 400), Rect(0, 500, 375, 400)));
    rendered.clear();
    scrollTo(p, 300);
    // Only c2 is new on screen: 100 for the list's place, 800 for the row's place in it, less the
    // 300 scrolled, gives 600. The two rows rendered before are not reported again.
    EXPECT_THAT(rendered, ElementsAre(Rect(0, 100 + 800 - 300, 375, 400)));
}

TEST_F(ListTest, ARenderedCellOutsideTheModelIsAWarning) {
    Page p = makePage();
    std::vector<Rect> rendered;
    p.instance->setOnRenderProgress([&](const Rect& rect) { rendered.push_back(rect); });
    render(p, page({cell("c0", 50), cell("c1", 50)}));
    // Taken before the removal, so that the component is still at hand to pass to the list
    // afterwards.
    auto c1 = std::dynamic_pointer_cast<VLCellComponent>(component(p, "c1"));
    removeElement(p, "c1");
    // Drops the rectangles of the first render, which leaves only what the call below might add.
    rendered.clear();
    // Called directly to stand for a row reported as rendered after its cell has left the model.
    // The list must log the cell and skip the progress callback, as there is no row to take a
    // rectangle from.
    list(p)->cellDidRendered(c1);
    EXPECT_TRUE(log().contains("Rendered cell:"));
    EXPECT_TRUE(log().contains("out of range, sections:"));
    EXPECT_THAT(rendered, IsEmpty());
}

} // namespace
} // namespace listtest
