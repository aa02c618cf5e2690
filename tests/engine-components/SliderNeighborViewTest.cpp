// The neighbour slider view's model: the index arithmetic of the circular strip, the window of loaded
// items, the containers and their transforms, the depth order, the layout pass that re-centres an idle
// strip and reports it, reloading, and the item edits.
#include "tests/engine-components/SliderNeighborViewSupport.h"

#include "engine/components/slider/VLIndicatorView.h"
#include "platform/ui/Layer.h"

#include <cmath>
#include <gmock/gmock.h>

namespace neighbortest {
namespace {

using ::testing::ElementsAre;

TEST_F(NeighborViewTest, TheStripIsCircularAndTakesTheShortestWayRound) {
    make(5);
    ASSERT_TRUE(slider_->wrapEnabled());
    struct Offset {
        int64_t index;
        double offset;
    };
    // n = 5 at 0: the items after 2 lie behind.
    for (const Offset& c : {Offset{0, 0}, Offset{1, 1}, Offset{2, 2}, Offset{3, -2}, Offset{4, -1}}) {
        // Past half the count the offset goes round the back: 3 - 5 = -2 and 4 - 5 = -1, while 2
        // is below 2.5 and stays.
        EXPECT_EQ(slider_->offsetForItemAtIndex(c.index), c.offset) << "item " << c.index << " of 5";
    }
    struct Current {
        double offset;
        int64_t current;
    };
    // The offset is rounded first and wrapped afterwards: 4.6 becomes 5 and then 0, -0.5 becomes
    // -1 and then 4. Wrapping -0.5 to 4.5 first would round to 5 and give item 0 instead.
    for (const Current& c : {Current{2.5, 3}, Current{4.6, 0}, Current{2.49, 2}, Current{-0.5, 4}}) {
        slider_->setScrollOffset(c.offset);
        EXPECT_EQ(slider_->currentItemIndex(), c.current) << "at " << c.offset << " (halves away from zero)";
    }
    // Clamping here means wrapping into 0 up to 5, not stopping at the ends: -0.25 + 5 = 4.75, 7.5
    // - 5 = 2.5, and index 12 - 10 = 2.
    EXPECT_EQ(slider_->clampedOffset(-0.25), 4.75);
    EXPECT_EQ(slider_->clampedOffset(7.5), 2.5);
    EXPECT_EQ(slider_->clampedIndex(-1), 4);
    EXPECT_EQ(slider_->clampedIndex(12), 2);
    struct Distance {
        double from, to, distance;
    };
    // The straight way is corrected by one full round when that is shorter: from 4.5 to 0 it is
    // -4.5 + 5 = 0.5, from 0 to 4 it is 4 - 5 = -1. The last case is exactly half of 5 and keeps
    // its positive sign.
    for (const Distance& c : {Distance{4.5, 0, 0.5}, Distance{0, 4, -1}, Distance{1, 3, 2}, Distance{0, 2.5, 2.5}}) {
        EXPECT_EQ(slider_->minScrollDistanceFromOffset(c.from, c.to), c.distance) << c.from << " to " << c.to;
        // The index version is compared for whole numbers only, since the casts would cut 4.5 and
        // 2.5 down to other positions.
        if (c.from == std::floor(c.from) && c.to == std::floor(c.to)) {
            EXPECT_EQ(slider_->minScrollDistanceFromIndex(int64_t(c.from), int64_t(c.to)), int64_t(c.distance));
        }
    }
    slider_->setScrollOffset(0);
    EXPECT_EQ(slider_->lastItemIndex(), 4) << "before the first comes the last";
    slider_->setScrollOffset(4);
    EXPECT_EQ(slider_->nextItemIndex(), 0) << "after the last comes the first";

    // An even count puts one item exactly half-way round, which 5 items cannot do. Item 2 of 4
    // stays at 2, and item 3 goes to 3 - 4 = -1.
    make(4);
    EXPECT_EQ(slider_->offsetForItemAtIndex(2), 2) << "exactly n/2 away keeps its sign";
    EXPECT_EQ(slider_->offsetForItemAtIndex(3), -1);

    make(1);
    EXPECT_EQ(slider_->nextItemIndex(), 0);
    EXPECT_EQ(slider_->lastItemIndex(), 0);

    // A round of length 0 leaves nothing to wrap into, so index and offset both answer -1 for no
    // item.
    make(0);
    EXPECT_EQ(slider_->currentItemIndex(), -1);
    EXPECT_EQ(slider_->clampedIndex(3), -1);
    EXPECT_EQ(slider_->clampedOffset(3), -1);
    EXPECT_TRUE(slider_->indexesForVisibleItems().empty());
}

TEST_F(NeighborViewTest, OnlyTheItemsThatCanBeSeenAreLoaded) {
    struct Case {
        int64_t count;
        std::vector<int64_t> loaded;
    } cases[] = {
        {6, {0, 1, 4, 5}}, // ceil(375 / 300) + 2 = 4, centred on item 0
        {4, {0, 1, 2, 3}},
        {3, {0, 1, 2}}, // never more than there are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        make(c.count);
        EXPECT_EQ(slider_->itemWidth(), 300) << "measured from the first item";
        EXPECT_EQ(slider_->numberOfVisibleItems(), int64_t(c.loaded.size()));
        // The indexes come back in ascending order, not in strip order. With 6 items the window of
        // 4 runs from -2 to 1 around item 0, which wraps to 4, 5, 0, 1.
        EXPECT_EQ(slider_->indexesForVisibleItems(), c.loaded);
        for (int64_t index : c.loaded) {
            auto container = containerOf(index);
            ASSERT_TRUE(container);
            EXPECT_EQ(container->superview(), slider_->contentView());
        }
    }
    // Moving on loads the items coming in and pools the ones going out.
    make(6);
    // The strip moves only at a later tick, so the motion has to finish before the window is read.
    // It then starts two before the current item: 3 - 2 = 1, up to 4.
    slider_->setCurrentItemIndex(3);
    settleMotion();
    EXPECT_EQ(slider_->indexesForVisibleItems(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(source_->item(0)->isDescendantOf(*slider_->contentView())) << "item 0 left the strip";
}

TEST_F(NeighborViewTest, ContainersSitInTheMiddleAndAreShiftedByTheirTransform) {
    make(5);
    // One item in the middle, one ahead and one behind: the shifts are 0, 300 and -300, as item 4
    // of 5 sits at -1.
    for (int64_t index : {0, 1, 4}) {
        SCOPED_TRACE(index);
        auto container = containerOf(index);
        ASSERT_TRUE(container);
        // The centre ignores the transform, so it is the slider's own middle, 375 / 2 and 200 / 2,
        // for all three containers.
        EXPECT_EQ(container->center(), platform::Point(187.5, 100));
        EXPECT_EQ(container->bounds().size, platform::Size(300, 200));
        EXPECT_EQ(source_->item(index)->center(), platform::Point(150, 100)) << "the item centred in it";
        const platform::Transform3D transform = container->layer()->transform();
        EXPECT_EQ(transform.m34, -0.002);
        EXPECT_EQ(transform.m41, slider_->offsetForItemAtIndex(index) * 300);
        EXPECT_EQ(container->layer()->opacity(), 1);
        EXPECT_EQ(container->layer()->rasterizationScale(), 3) << "the screen's scale";
        EXPECT_EQ(container->isUserInteractionEnabled(), index == 0) << "only the current item takes touches";
        EXPECT_FALSE(container->isHidden());
    }
    // Item 1 is drawn 300 points to the right: its left edge 37.5 + 300.
    EXPECT_EQ(containerOf(1)->frame().origin.x, 337.5);
}

TEST_F(NeighborViewTest, TheCurrentItemLiesOnTopAndNearerItemsAboveFartherOnes) {
    make(5);
    slider_->setCurrentItemIndex(2);
    settleMotion();
    ASSERT_EQ(slider_->indexesForVisibleItems(), (std::vector<int64_t>{0, 1, 2, 3}));
    const auto& order = slider_->contentView()->subviews();
    // Subviews run from back to front. The size is asserted first because the lines below index up
    // to 3.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], containerOf(0)) << "two items away, at the back";
    EXPECT_EQ(order[3], containerOf(2)) << "the current item in front";
    // Items 1 and 3 are both one step from item 2, so either may lie above the other.
    EXPECT_THAT((std::vector<std::shared_ptr<platform::View>>{order[1], order[2]}),
                ::testing::UnorderedElementsAre(containerOf(1), containerOf(3)));
    // The comparator never calls two items equal.
    auto a = source_->item(1), b = source_->item(3);
    // A tie gives 1 whichever view comes first, so 1 alone does not prove that the first view is
    // nearer. The -1 below is a real difference: item 0 is two steps away, item 2 none.
    EXPECT_EQ(VLSliderNeighborView::sliderNeighorCompareViewDepth(a, b, *slider_), 1);
    EXPECT_EQ(VLSliderNeighborView::sliderNeighorCompareViewDepth(b, a, *slider_), 1);
    EXPECT_EQ(VLSliderNeighborView::sliderNeighorCompareViewDepth(source_->item(0), source_->item(2), *slider_), -1);
}

TEST_F(NeighborViewTest, EveryLayoutPassOfAnIdleStripReportsItsItem) {
    make(5);
    slider_->setCurrentItemIndex(3);
    settleMotion();
    delegate_->clear();
    for (int pass = 0; pass < 3; ++pass) {
        slider_->setNeedsLayout();
        slider_->layoutIfNeeded();
        // Each pass needs an idle strip. A scroll still running from the previous pass would keep
        // the next one from reporting.
        settleMotion();
    }
    EXPECT_EQ(delegate_->scrolledTo, (std::vector<int64_t>{3, 3, 3}));
    // A pass while a scroll runs leaves the scroll alone and reports nothing.
    slider_->scroll2ItemViewAtIndexAnimated(1, true);
    // Cleared after the scroll has started, so that only reports from the layout pass can show up.
    delegate_->clear();
    slider_->setNeedsLayout();
    slider_->layoutIfNeeded();
    EXPECT_TRUE(delegate_->scrolledTo.empty());
    settleMotion();
    EXPECT_EQ(slider_->currentItemIndex(), 1);
}

TEST_F(NeighborViewTest, AReloadKeepsTheCurrentItemAndAsksForTheItemsAgain) {
    make(5);
    slider_->setCurrentItemIndex(2);
    settleMotion();
    source_->asked.clear();
    delegate_->clear();
    slider_->reloadData();
    // The loaded views go at once, while the new ones arrive with the settle below; in between no
    // item has a container.
    EXPECT_TRUE(slider_->indexesForVisibleItems().empty());
    EXPECT_FALSE(containerOf(2));
    settle();
    settleMotion();
    EXPECT_EQ(slider_->currentItemIndex(), 2);
    EXPECT_EQ(slider_->indexesForVisibleItems(), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(source_->asked[2], 1);
    // Zero also shows that the item is loaded again, because a missing container does not give 0.
    EXPECT_EQ(shiftOf(2), 0);
    EXPECT_EQ(delegate_->scrolledTo, (std::vector<int64_t>{2}));
}

TEST_F(NeighborViewTest, TheMapOfLoadedViewsMakesAndClosesGaps) {
    make(3);
    auto dots = VLIndicatorView::create();
    slider_->setIndicator(dots);
    EXPECT_EQ(dots->pointCount(), 3);
    auto extra = platform::View::create();
    slider_->insertView(extra, 1);
    EXPECT_EQ(slider_->indexesForVisibleItems(), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(slider_->itemViewAtIndex(1), extra);
    // Only the slider's map has shifted. The source was not edited and still numbers this view 1,
    // so the two differ by one behind the gap.
    EXPECT_EQ(slider_->itemViewAtIndex(2), source_->item(1));
    EXPECT_EQ(dots->pointCount(), 4);
    slider_->removeViewAtIndex(0);
    EXPECT_EQ(slider_->itemViewAtIndex(0), extra);
    // Taking out index 0 closes the gap again: the keys hold the extra view, then the source's
    // items 1 and 2.
    EXPECT_EQ(slider_->itemViewAtIndex(2), source_->item(2));
    EXPECT_EQ(dots->pointCount(), 3);
}

TEST_F(NeighborViewTest, ItemEditsMoveTheOthersAndAnimateAsAsked) {
    make(4);
    auto second = source_->item(1);
    // Not animated: the new item is loaded in place and the others move up.
    source_->insertItem(1);
    // The source is edited first, because the slider fetches the view for the new index from it.
    slider_->insertItemAtIndex(1, false);
    EXPECT_EQ(slider_->numberOfItems(), 5);
    EXPECT_EQ(slider_->itemViewAtIndex(1), source_->item(1));
    EXPECT_NE(source_->item(1), second);
    EXPECT_EQ(shiftOf(1), 300);
    // The window runs from -2 to 1, which wraps to 3, 4, 0, 1. The old second item, now at index
    // 2, has dropped out of it.
    EXPECT_EQ(slider_->indexesForVisibleItems(), (std::vector<int64_t>{0, 1, 3, 4})) << "the window of 5 around 0";
    EXPECT_EQ(slider_->itemViewAtIndex(4), source_->item(4));
    // Animated removal: the container fades out over 0.1 s; the rest has moved at once, animating 0.4 s.
    auto gone = containerOf(1);
    // Fetched before the removal, since afterwards index 1 leads to another item's container.
    ASSERT_TRUE(gone);
    source_->removeItem(1);
    slider_->removeItemAtIndex(1, true);
    EXPECT_EQ(slider_->numberOfItems(), 4);
    // The alpha holds its final value as soon as the fade starts, so the superview is what tells
    // that the container is still there.
    EXPECT_EQ(gone->alpha(), 0);
    EXPECT_EQ(gone->superview(), slider_->contentView()) << "still fading";
    // The removal moves this view from index 2 back to 1 and so into the window again.
    EXPECT_EQ(slider_->itemViewAtIndex(1), second);
    // Just past the 0.1 s fade; the further 0.5 s outlasts the 0.4 s move.
    advanceBy(0.12);
    EXPECT_FALSE(gone->superview());
    advanceBy(0.5);
    EXPECT_EQ(slider_->currentItemIndex(), 0);
    EXPECT_EQ(shiftOf(1), 300);
    // Reloading an item keeps its container and takes the data source's view again.
    auto container = containerOf(0);
    source_->asked.clear();
    slider_->reloadItemAtIndex(0, true);
    EXPECT_EQ(containerOf(0), container);
    EXPECT_EQ(source_->asked[0], 1);
    EXPECT_TRUE(container->layer()->animationForKey("transition"));
    slider_->reloadItemAtIndex(3, false);
    EXPECT_EQ(source_->asked[3], 1);
}

} // namespace
} // namespace neighbortest
