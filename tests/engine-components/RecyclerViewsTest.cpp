// The recycler's views: cell components' views hosted in reused collection-view cells (unloaded for reuse
// when their host is handed out again, kept when they may not be recycled or are already in place),
// header views in reused header views, the content offset's rounding, the first-screen time taken from
// rendered cells, and a window snapshot of two columns under a pinned sticky header.
#include "tests/engine-components/RecyclerTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/components/recycler/VLCollectionViewCell.h"
#include "engine/components/recycler/VLMultiColumnLayoutHeaderAttributes.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/graphics/Bitmap.h"
#include "platform/testing/WindowSnapshot.h"

#include <gmock/gmock.h>

#include <cmath>
#include <set>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Rect;
using platform::Value;
using ::testing::ElementsAre;

TEST_F(RecyclerTest, CellViewsAreHostedInReusedCellsAndUnloadedWhenTheirHostIsReused) {
    // 60 cells of 100 points in an 812-point view; c1 may not be recycled and carries a test id.
    std::vector<Value> children{header("h0", 50)};
    for (int i = 0; i < 60; ++i) {
        Value attr = Value::dictionary();
        if (i == 1) {
            attr = Value::dictionary({{"recycle", false}, {"testId", "keep-me"}});
        }
        children.push_back(cell("c" + std::to_string(i), 100, attr,
                                {node("div", "inner" + std::to_string(i), Value::dictionary({{"height", 30}}))}));
    }
    Page page = makeRecycler("recycler", Value::dictionary({{"height", 812}}), Value::dictionary(), children);
    auto r = recycler(page);
    auto view = r->collectionView();
    auto cellComponent = [&](int i) { return component(page, "c" + std::to_string(i)); };

    // Every shown item's host is a reused cell holding that component's view, with the cell's test id.
    std::set<const platform::View*> hosts;
    auto checkShown = [&] {
        for (const platform::IndexPath& path : view->indexPathsForVisibleItems()) {
            auto host = std::dynamic_pointer_cast<VLCollectionViewCell>(view->cellForItemAtIndexPath(path));
            ASSERT_TRUE(host);
            EXPECT_EQ(host->reuseIdentifier(), VLRecyclerComponent::kCellReuseIdentifier);
            auto shownComponent = cellComponent(static_cast<int>(path.item()));
            EXPECT_EQ(vl_component(*host), shownComponent);
            ASSERT_TRUE(shownComponent->isViewLoaded());
            EXPECT_EQ(shownComponent->view()->superview(), host->contentView());
            EXPECT_EQ(host->contentView()->subviews().size(), 1u);
            EXPECT_EQ(shownComponent->view()->frame(), Rect(0, 0, 375, 100));
            hosts.insert(host.get());
        }
    };
    checkShown();
    ASSERT_TRUE(cellComponent(1)->isViewLoaded());
    auto keptView = cellComponent(1)->view();
    EXPECT_EQ(view->cellForItemAtIndexPath(platform::IndexPath{0, 1})->accessibilityIdentifier(), "keep-me");
    auto header = view->layoutAttributesForSupplementaryElementOfKind(kCollectionSupplementaryViewKindHeader,
                                                                      platform::IndexPath{0, 0});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 50));
    auto headerView = component(page, "h0")->view();
    ASSERT_TRUE(headerView->superview());
    EXPECT_EQ(headerView->superview()->superview(), view) << "inside its reused header view";

    // Down to the end and back, a screen at a time.
    for (double y = 0; y <= 6050 - 812; y += 700) {
        view->setContentOffset(Point(0, y));
        settle();
        checkShown();
    }
    EXPECT_FALSE(cellComponent(0)->isViewLoaded()) << "its host was handed to another item";
    EXPECT_FALSE(cellComponent(5)->isViewLoaded());
    EXPECT_TRUE(cellComponent(1)->isViewLoaded()) << "a cell that may not be recycled keeps its view";
    EXPECT_EQ(cellComponent(1)->view(), keptView);
    view->setContentOffset(Point(0, 0));
    settle();
    checkShown();
    EXPECT_TRUE(cellComponent(0)->isViewLoaded()) << "made again when shown";
    EXPECT_LE(hosts.size(), 12u) << "hosts are reused";
    EXPECT_THAT(inconsistencies(), ElementsAre());

    // A reload of the kept cell's item finds its view in place and leaves it.
    updateStyle(page, "c1", Value::dictionary({{"height", 120}}));
    addElement(page, "r", cell("c60", 100));
    EXPECT_EQ(cellComponent(1)->view(), keptView);
    ASSERT_TRUE(keptView->superview());
    EXPECT_EQ(keptView->superview()->superview(), view->cellForItemAtIndexPath(platform::IndexPath{0, 1}));
    EXPECT_EQ(keptView->frame(), Rect(0, 0, 375, 120));
}

TEST_F(RecyclerTest, TheOffsetTakesTinyVerticalMovesAndNonNumbersAsZero) {
    Page page =
        makeRecycler("recycler", Value::dictionary({{"height", 400}}), Value::dictionary(), cells("c", 20, 100));
    auto view = collectionViewOf(page);
    struct Case {
        Point given, taken;
    } cases[] = {
        {{0, 0.4}, {0, 0}}, {{0, -0.49}, {0, 0}}, {{0, 0.5}, {0, 0.5}}, {{3, 0.2}, {3, 0}},
        {{0, NAN}, {0, 0}}, {{NAN, 10}, {0, 10}}, {{0, 120}, {0, 120}},
    };
    for (const Case& c : cases) {
        view->setContentOffset(Point(0, 300));
        view->setContentOffset(c.given);
        EXPECT_EQ(view->contentOffset(), c.taken) << c.given.x << ", " << c.given.y;
    }
}

TEST_F(RecyclerTest, TheFirstScreenEndsWithARenderedCellAtTheBottomAndReportsItsFrame) {
    Page page = makePage();
    std::vector<Rect> progress;
    page.instance->setOnRenderProgress([&](const Rect& frame) { progress.push_back(frame); });
    VLMonitor::performancePointWillStartWithInstance(6, page.instance);
    // The recycler sits 100 points down the root and is 400 high; three cells end above its bottom. The
    // page's render has not finished (which would end the point itself).
    onComponentThread([&] {
        VLCoreBridge::callCreateBody(page.id(), node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                                                     {node("div", "top", Value::dictionary({{"height", 100}})),
                                                      node("recycler", "r", Value::dictionary({{"height", 400}}),
                                                           Value::dictionary(), {}, cells("c", 3, 100))}));
    });
    flush(page);
    EXPECT_FALSE(VLMonitor::performancePointIsRecordedWithInstance(6, page.instance));
    EXPECT_THAT(progress, ElementsAre(Rect(0, 100, 375, 100), Rect(0, 200, 375, 100), Rect(0, 300, 375, 100)))
        << "each drawn cell, in the root view's coordinates";
    // A fourth cell reaches the bottom.
    addElement(page, "r", cell("c3", 100));
    EXPECT_TRUE(VLMonitor::performancePointIsRecordedWithInstance(6, page.instance));
    EXPECT_EQ(progress.back(), Rect(0, 400, 375, 100));

    // Once recorded, only a progress block hears of more cells, wherever the content is.
    auto r = recycler(page);
    auto c1 = std::dynamic_pointer_cast<VLCellComponent>(component(page, "c1"));
    r->collectionView()->setContentOffset(Point(0, 50));
    r->cellDidRendered(c1);
    EXPECT_EQ(progress.back(), Rect(0, 150, 375, 100));
    page.instance->setOnRenderProgress(nullptr);
    const size_t told = progress.size();
    addElement(page, "r", cell("c4", 100));
    EXPECT_EQ(progress.size(), told);
}

TEST_F(RecyclerTest, ASnapshotShowsTwoColumnsUnderTheStickyHeaderPinnedAfterAScroll) {
    auto colored = [](const std::string& ref, double height, const std::string& color, bool sticky) {
        Value style = Value::dictionary({{"height", height}, {"backgroundColor", color}});
        if (sticky) {
            style.asDictionary()->setObject(Value("sticky"), "position");
        }
        return node(ref[0] == 'h' ? "header" : "cell", ref, style);
    };
    std::vector<Value> children{colored("h0", 60, "#0000ff", true)};
    for (int i = 0; i < 20; ++i) {
        children.push_back(colored("c" + std::to_string(i), 100, "#ff0000", false));
    }
    children.push_back(colored("h1", 60, "#00ff00", true));
    for (int i = 0; i < 20; ++i) {
        children.push_back(colored("d" + std::to_string(i), 100, "#ff0000", false));
    }
    Page page = makeRecycler("waterfall", Value::dictionary({{"height", 812}, {"backgroundColor", "#ffffff"}}),
                             Value::dictionary({{"columnCount", 2}, {"columnGap", 15}}), children);
    auto view = collectionViewOf(page);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->contentSize().height, 2 * (60 + 1000));
    view->setContentOffset(Point(0, 600));
    settle();
    auto image = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(image);
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    const platform::Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(at(50, 10), blue) << "section 0's header pinned over its cells";
    EXPECT_EQ(at(300, 50), blue);
    EXPECT_EQ(at(50, 100), red) << "a left cell";
    EXPECT_EQ(at(300, 100), red) << "a right cell";
    EXPECT_EQ(at(187, 100), white) << "the gap between the columns";
    EXPECT_EQ(at(50, 1060 - 600 + 20), green) << "section 1's header in its place";
    // Further down section 1's header takes over the top.
    view->setContentOffset(Point(0, 1500));
    settle();
    image = platform::WindowSnapshot::image(window_);
    EXPECT_EQ(at(50, 10), green);
    EXPECT_EQ(at(50, 100), red);
    EXPECT_THAT(inconsistencies(), ElementsAre());
}

} // namespace
} // namespace scrolltest
