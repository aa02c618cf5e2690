// A recycler's column, gap and drag attributes at creation and on update, and its padding: the border
// and padding of each edge on the pixel grid, fed to the layout as insets.
#include "tests/engine-components/RecyclerTestSupport.h"

#include "engine/components/recycler/VLMultiColumnLayout.h"
#include "engine/components/recycler/VLRecyclerDragController.h"
#include "engine/runtime/base/VLPixelHelpers.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace scrolltest {
namespace {

using platform::Value;
using ::testing::Contains;
using ::testing::Not;

// Builds recyclers through the page and reads back what their attributes and styles became in the
// layout, the drag controller and the view. The first test covers creation, the second a chain of
// updates to one recycler, and the third the insets made from padding and border. Expected lengths
// are in points, after the page's scale has been applied. The update test also reads the view's
// log, because reloading more often than needed would be a fault the final layout cannot show.
TEST_F(RecyclerTest, ColumnsAndGapsAreReadInPointsWithNormalGapsOf32PageUnits) {
    // With a scale of 2 a columnGap of 10 becomes 20 and the normal 32 becomes 64. Where the width
    // is worked out, the gaps come off the 375 points first: left 5 and right 10 become 10 and 20,
    // so two columns without a gap get (375 - 30) / 2 = 172.5 each.
    struct Case {
        std::string type;
        Value attr;
        float gap, left, right;
        int32_t count;
        float width; // the layout's column width
    } cases[] = {
        // At scale 2. A waterfall's core works out what is auto and sends it back.
        {"recycler", Value::dictionary(), 64, 0, 0, 1, 375},
        {"recycler", Value::dictionary({{"columnGap", 10}}), 20, 0, 0, 1, 375},
        {"recycler", Value::dictionary({{"columnGap", "normal"}, {"columnCount", 2}}), 64, 0, 0, 2, (375 - 64) / 2.0f},
        {"recycler", Value::dictionary({{"columnCount", 2}, {"leftGap", 5}, {"rightGap", 10}, {"columnGap", 0}}), 0, 10,
         20, 2, (375 - 30) / 2.0f},
        {"recycler", Value::dictionary({{"columnWidth", 100}, {"columnCount", 3}}), 64, 0, 0, 3, 200},
        {"recycler", Value::dictionary({{"layout", "multi-column"}}), 64, 0, 0, 1, 0},
        {"waterfall", Value::dictionary(), 64, 0, 0, 1, 375},
        {"waterfall", Value::dictionary({{"columnGap", 10}, {"columnCount", 2}}), 20, 0, 0, 2, (375 - 20) / 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.attr.description());
        Page page = makeRecycler(c.type, Value::dictionary({{"height", 300}}), c.attr, cells("c", 2, 50), 2);
        auto layout = recycler(page)->collectionViewlayout();
        ASSERT_TRUE(layout);
        EXPECT_FLOAT_EQ(layout->columnGap(), c.gap);
        EXPECT_FLOAT_EQ(layout->leftGap(), c.left);
        EXPECT_FLOAT_EQ(layout->rightGap(), c.right);
        EXPECT_EQ(layout->computedColumnCount(), c.count);
        EXPECT_NEAR(layout->computedColumnWidth(), c.width, 1e-3);
        // The waterfall reports the same layout type as the recycler.
        EXPECT_EQ(recycler(page)->layoutType(), VLRecyclerComponent::kLayoutMultiColumn);
    }
}

TEST_F(RecyclerTest, OnlyColumnAttributesReloadAndDragFollowsItsOwnAttribute) {
    Page page = makeRecycler("recycler", Value::dictionary({{"height", 300}}),
                             Value::dictionary({{"draggable", true}, {"columnCount", 2}}), cells("c", 4, 50), 2);
    auto r = recycler(page);
    auto view = r->collectionView();
    auto drag = r->dragController();
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->isDragable());
    EXPECT_EQ(drag->dragTriggerType(), VLRecyclerDragController::kDragTriggerLongPress);
    // Drops what creation recorded, so that the steps count only their own reloads.
    takeUpdates(view);

    // The steps run in order on one recycler and each starts from the state the last one left.
    // That is why repeating a value expects no reload, and why dragable stays false until the
    // final step. The side gaps change without a reload, although the layout does take them.
    struct Step {
        Value attr;
        bool reloads;
        bool dragable;
    } steps[] = {
        {Value::dictionary({{"columnCount", 3}}), true, true},  // drag left as it was
        {Value::dictionary({{"columnCount", 3}}), false, true}, // the same count changes nothing
        {Value::dictionary({{"leftGap", 10}, {"rightGap", 4}}), false, true},
        {Value::dictionary({{"draggable", false}}), false, false},
        {Value::dictionary({{"columnGap", 16}}), true, false},
        {Value::dictionary({{"columnGap", 16}}), false, false},
        {Value::dictionary({{"columnWidth", 50}}), true, false},
        {Value::dictionary({{"draggable", true}, {"dragTriggerType", "pan"}}), false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.attr.description());
        updateAttributes(page, "r", step.attr);
        const auto updates = takeUpdates(view);
        // Compares an exact count, so a second reload for the same change would fail as well.
        EXPECT_EQ(std::count(updates.begin(), updates.end(), "reloadData"), step.reloads ? 1 : 0);
        EXPECT_EQ(r->dragController(), drag) << "the controller is kept";
        EXPECT_EQ(drag->isDragable(), step.dragable);
    }
    auto layout = r->collectionViewlayout();
    // These are the sums of all the steps at scale 2: side gaps 10 and 4 give 20 and 8, and the
    // column gap 16 gives 32.
    EXPECT_EQ(layout->computedColumnCount(), 3);
    EXPECT_FLOAT_EQ(layout->leftGap(), 20);
    EXPECT_FLOAT_EQ(layout->rightGap(), 8);
    EXPECT_FLOAT_EQ(layout->columnGap(), 32);
    // The explicit width of 50 is used as 100 points. Sharing out the room left by the gaps would
    // have given (375 - 28 - 64) / 3, about 94.3.
    EXPECT_FLOAT_EQ(layout->computedColumnWidth(), 100);
    EXPECT_EQ(drag->dragTriggerType(), VLRecyclerDragController::kDragTriggerPan);
    // A reload after a column change shows the cells again at the new columns.
    auto second = view->layoutAttributesForItemAtIndexPath(platform::IndexPath{0, 1});
    ASSERT_TRUE(second);
    // Item 1 sits in the second column, past the left gap, one column and one column gap, at 152.
    EXPECT_FLOAT_EQ(second->frame().origin.x, 20 + 100 + 32);
    EXPECT_THAT(inconsistencies(), ::testing::ElementsAre());

    // "draggable" turned on later makes the controller and hands it the view at once.
    Page other = makeRecycler("recycler", Value::dictionary({{"height", 300}}), Value::dictionary(), cells("c", 2, 50));
    auto plain = recycler(other);
    EXPECT_FALSE(plain->dragController());
    // The attribute is given as text here, and "true" has to count as true.
    updateAttributes(other, "r", Value::dictionary({{"draggable", "true"}}));
    ASSERT_TRUE(plain->dragController());
    EXPECT_TRUE(plain->dragController()->isDragable());
    EXPECT_EQ(plain->dragController()->collectionView(), plain->collectionView());
    // The dragged cell is made along with the controller and waits hidden inside the view.
    ASSERT_TRUE(plain->dragController()->dragingCell());
    EXPECT_EQ(plain->dragController()->dragingCell()->superview(), plain->collectionView());
    EXPECT_TRUE(plain->dragController()->dragingCell()->isHidden());
}

TEST_F(RecyclerTest, PaddingAndBorderOfEachEdgeAreInsetsOnThePixelGrid) {
    // Screen scale 3: sums fall to the next third of a point below.
    Page page = makeRecycler("recycler",
                             Value::dictionary({{"height", 300},
                                                {"paddingTop", 10.3},
                                                {"borderTopWidth", 1.2},
                                                {"paddingLeft", 4.5},
                                                {"paddingBottom", 2},
                                                {"borderRightWidth", 0.9}}),
                             Value::dictionary(), cells("c", 2, 50));
    auto r = recycler(page);
    // Border and padding of an edge are added before rounding down. The top is 10.3 + 1.2 = 11.5,
    // or 34.5 thirds, which falls to 34/3; rounding each part first would give 10 + 1 = 11. The
    // left 4.5 falls to 13/3, the right 0.9 to 2/3, and the bottom 2 is already on the grid.
    const platform::EdgeInsets padding = r->padding();
    EXPECT_DOUBLE_EQ(padding.top, VLFloorPixelValue(11.5));
    EXPECT_NEAR(padding.top, 34.0 / 3, 1e-9);
    EXPECT_NEAR(padding.left, 13.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(padding.bottom, 2);
    EXPECT_NEAR(padding.right, 2.0 / 3, 1e-9);
    auto view = r->collectionView();
    auto first = view->layoutAttributesForItemAtIndexPath(platform::IndexPath{0, 0});
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->frame().origin.y, 34.0 / 3, 1e-6) << "the top inset";
    EXPECT_NEAR(first->frame().origin.x, 13.0 / 3, 1e-6);

    // A style update moves the cells to the new insets.
    updateStyle(page, "r", Value::dictionary({{"paddingTop", 20}}));
    // The top border of 1.2 is kept from creation: 20 + 1.2 = 21.2 falls to 63 thirds, exactly 21.
    EXPECT_DOUBLE_EQ(r->padding().top, 21);
    first = view->layoutAttributesForItemAtIndexPath(platform::IndexPath{0, 0});
    EXPECT_DOUBLE_EQ(first->frame().origin.y, 21);
    // Checks the live cell as well as the layout's answer, since the layout could be right while
    // the cell on show had not moved.
    EXPECT_DOUBLE_EQ(view->cellForItemAtIndexPath(platform::IndexPath{0, 0})->frame().origin.y, 21);
}

} // namespace
} // namespace scrolltest
