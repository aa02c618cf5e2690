// Flex layout cases as tables: each case builds a small tree (node 0 is the root), lays it out and
// checks frames as left, top, width, height. Expected values are exact in single precision.
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/layout/VLCoreLayoutNode.h"
#include "tests/engine-core/LayoutTree.h"
#include "tests/engine-core/StyleBuilder.h"

namespace {

using namespace VellCore;
using zevtest::LayoutTree;
using zevtest::St;

// The expected place of one node, given as a width and height. The layout stores right and bottom
// edges instead, so the test subtracts before it compares.
struct Frame {
    // Position in the order the case added its nodes, with the root as 0. Absolute and fixed nodes
    // take an index too, even though they take no place in the flow.
    size_t node;
    float left, top, width, height;
};

// One row of a table. The build function must add the root first, since layout starts from node 0.
// The expected list may name only the nodes that matter to the case; the others are not checked.
struct LayoutCase {
    const char* name;
    std::function<void(LayoutTree&)> build;
    std::vector<Frame> expected;
    // Comes last and has a default, so a case can leave it out. The two fixed-position cases set
    // 320 by 480, because their results depend on it.
    VLCoreRenderSize page{1000, 1000};
};

// GoogleTest uses this to print the parameter when a case fails. Without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name;
}

class FlexLayout : public testing::TestWithParam<LayoutCase> {};

// Runs once for each table row. Every expected frame is compared both through the edges of frame()
// and through layoutWidth() and layoutHeight(), so the two must agree.
TEST_P(FlexLayout, Frames) {
    const LayoutCase& c = GetParam();
    LayoutTree tree;
    c.build(tree);
    tree.at(0)->calculateLayout(c.page);
    for (const Frame& f : c.expected) {
        SCOPED_TRACE(testing::Message() << "node " << f.node);
        const VLCorePosition& frame = tree.at(f.node)->frame();
        // The comparisons are exact, with no tolerance, so a new case should use sizes whose
        // shares a float can hold precisely, such as 400 split 1 to 3.
        EXPECT_EQ(frame.left, f.left);
        EXPECT_EQ(frame.top, f.top);
        EXPECT_EQ(frame.right - frame.left, f.width);
        EXPECT_EQ(frame.bottom - frame.top, f.height);
        EXPECT_EQ(tree.at(f.node)->layoutWidth(), f.width);
        EXPECT_EQ(tree.at(f.node)->layoutHeight(), f.height);
    }
}

// Gives each test the name of its table row. GoogleTest accepts only letters, digits and
// underscores here, and names must be unique within one table.
std::string caseName(const testing::TestParamInfo<LayoutCase>& info) {
    return info.param.name;
}

// Two children of a row container of the given style.
std::function<void(LayoutTree&)> rowOfTwo(St root, St a, St b) {
    // The styles are captured by value because the function runs long after the table entry that
    // made them is complete. The root becomes node 0 and the children nodes 1 and 2.
    return [=](LayoutTree& t) {
        auto* r = t.add(nullptr, root);
        t.add(r, a);
        t.add(r, b);
    };
}

// Flexible items share the free main size by weight: 400 split 1 to 3 gives 100 and 300, and a
// lone weight of 0.5 takes just 200. A limit changes only its own item, and the rest is not shared
// out again. With a maximum of 50 the neighbour stays at 200 and 150 is left empty; with a minimum
// of 300 the two add up to 500 and overflow. Padding comes off first: 420 less 20 gives 200 each.
// A flexible item's own width of 100 does not count.
const LayoutCase kGrowth[] = {
    {"Flex1To3",
     rowOfTwo(St().row().size(400, 100), St().flex(1), St().flex(3)),
     {{1, 0, 0, 100, 100}, {2, 100, 0, 300, 100}}},
    {"TotalFlexBelowOne",
     [](LayoutTree& t) { t.add(t.add(nullptr, St().row().size(400, 100)), St().flex(0.5f)); },
     {{1, 0, 0, 200, 100}}},
    {"MaxWidthLeavesSpace",
     rowOfTwo(St().row().size(400, 100), St().flex(1).maxW(50), St().flex(1)),
     {{1, 0, 0, 50, 100}, {2, 50, 0, 200, 100}}},
    {"LastItemClamped",
     rowOfTwo(St().row().size(400, 100), St().flex(1), St().flex(1).maxW(50)),
     {{1, 0, 0, 200, 100}, {2, 200, 0, 50, 100}}},
    {"MinWidthRaises",
     rowOfTwo(St().row().size(400, 100), St().flex(1).minW(300), St().flex(1)),
     {{1, 0, 0, 300, 100}, {2, 300, 0, 200, 100}}},
    {"PaddingNarrowsInnerSize",
     rowOfTwo(St().row().size(420, 100).padding(10), St().flex(1), St().flex(1)),
     {{1, 10, 10, 200, 80}, {2, 210, 10, 200, 80}}},
    {"FixedItemKeepsItsSize",
     rowOfTwo(St().row().size(400, 100), St().w(100), St().flex(1)),
     {{1, 0, 0, 100, 100}, {2, 100, 0, 300, 100}}},
    {"FlexibleItemsGrowFromZero",
     rowOfTwo(St().row().size(400, 100), St().flex(1).w(100), St().flex(1)),
     {{1, 0, 0, 200, 100}, {2, 200, 0, 200, 100}}},
    {"Column", rowOfTwo(St().size(100, 400), St().flex(1), St().flex(3)), {{1, 0, 0, 100, 100}, {2, 0, 100, 100, 300}}},
};
// Test names are built from the table and the row, as in Growth/FlexLayout.Frames/Flex1To3, so a
// single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Growth, FlexLayout, testing::ValuesIn(kGrowth), caseName);

// Two items of 60 need 120, so at width 100 the second starts a new line and the container height
// becomes 20 + 30 = 50. Without wrapping they overflow and the height is the taller item, 30. An
// item wider than the line keeps its 150 and stays alone. WrapReverse stacks upwards from the
// bottom: 100 - 20 = 80, then 80 - 30 = 50. In a wrapping column the container takes the width of
// its first line, 50, although the second line starts there and reaches 120.
const LayoutCase kWrap[] = {
    {"ChildThatDoesNotFitStartsLine",
     rowOfTwo(St().row().w(100).wrap(), St().size(60, 20), St().size(60, 30)),
     {{0, 0, 0, 100, 50}, {1, 0, 0, 60, 20}, {2, 0, 20, 60, 30}}},
    {"WiderFirstChildHasOwnLine",
     rowOfTwo(St().row().w(100).wrap(), St().size(150, 20), St().size(40, 20)),
     {{1, 0, 0, 150, 20}, {2, 0, 20, 40, 20}}},
    {"NoWrapKeepsOneLine",
     rowOfTwo(St().row().w(100), St().size(60, 20), St().size(60, 30)),
     {{0, 0, 0, 100, 30}, {1, 0, 0, 60, 20}, {2, 60, 0, 60, 30}}},
    {"WrapReverseStacksFromBottom",
     rowOfTwo(St().row().size(100, 100).wrap(VLCoreFlexWrap::WrapReverse), St().size(60, 20), St().size(60, 30)),
     {{1, 0, 80, 60, 20}, {2, 0, 50, 60, 30}}},
    {"ColumnWidthFromFirstLine",
     rowOfTwo(St().h(100).wrap(), St().size(50, 60), St().size(70, 60)),
     {{0, 0, 0, 50, 100}, {1, 0, 0, 50, 60}, {2, 50, 0, 70, 60}}},
};
INSTANTIATE_TEST_SUITE_P(Wrap, FlexLayout, testing::ValuesIn(kWrap), caseName);

// A row of 400 by 100 whose items keep to the top edge, so the justify cases differ only in their
// left values.
St justifiedRow(VLCoreJustifyContent j) {
    return St().row().size(400, 100).items(VLCoreAlignItems::FlexStart).justify(j);
}

// Two items of 50 leave 300 of the 400 free. Center puts half of it in front (150), FlexEnd all of
// it (300), and SpaceBetween puts it in the gap, so the second item starts at 350. SpaceAround
// gives each item 150, half on either side: the first starts at 75 and the second at 75 + 50 + 150
// = 275. A single item under SpaceBetween has no gap to fill and stays at 0.
const LayoutCase kJustify[] = {
    {"FlexStart",
     rowOfTwo(justifiedRow(VLCoreJustifyContent::FlexStart), St().size(50, 20), St().size(50, 20)),
     {{1, 0, 0, 50, 20}, {2, 50, 0, 50, 20}}},
    {"Center",
     rowOfTwo(justifiedRow(VLCoreJustifyContent::Center), St().size(50, 20), St().size(50, 20)),
     {{1, 150, 0, 50, 20}, {2, 200, 0, 50, 20}}},
    {"FlexEnd",
     rowOfTwo(justifiedRow(VLCoreJustifyContent::FlexEnd), St().size(50, 20), St().size(50, 20)),
     {{1, 300, 0, 50, 20}, {2, 350, 0, 50, 20}}},
    {"SpaceBetween",
     rowOfTwo(justifiedRow(VLCoreJustifyContent::SpaceBetween), St().size(50, 20), St().size(50, 20)),
     {{1, 0, 0, 50, 20}, {2, 350, 0, 50, 20}}},
    {"SpaceAround",
     rowOfTwo(justifiedRow(VLCoreJustifyContent::SpaceAround), St().size(50, 20), St().size(50, 20)),
     {{1, 75, 0, 50, 20}, {2, 275, 0, 50, 20}}},
    {"SpaceBetweenSingleItemAtStart",
     [](LayoutTree& t) { t.add(t.add(nullptr, justifiedRow(VLCoreJustifyContent::SpaceBetween)), St().size(50, 20)); },
     {{1, 0, 0, 50, 20}}},
    {"ColumnCenter",
     rowOfTwo(St().size(100, 400).items(VLCoreAlignItems::FlexStart).justify(VLCoreJustifyContent::Center),
              St().size(20, 50), St().size(20, 50)),
     {{1, 0, 150, 20, 50}, {2, 0, 200, 20, 50}}},
};
INSTANTIATE_TEST_SUITE_P(Justify, FlexLayout, testing::ValuesIn(kJustify), caseName);

// A child 50 x 20 with a top margin of 5 and a bottom margin of 3 in a row 100 high.
std::function<void(LayoutTree&)> alignedChild(VLCoreAlignItems items, St child) {
    return [=](LayoutTree& t) { t.add(t.add(nullptr, St().row().size(400, 100).items(items)), child); };
}

// Margins are part of the box being aligned. Center leaves 100 - 20 - 5 - 3 = 72, half of it is
// 36, and the top margin makes 41. FlexEnd gives 100 - 20 - 3 = 77. Stretch fills 100 - 8 = 92,
// which needs a child without a height of its own.
const LayoutCase kAlign[] = {
    {"FlexStart", alignedChild(VLCoreAlignItems::FlexStart, St().size(50, 20).margin(0, 5, 0, 3)), {{1, 0, 5, 50, 20}}},
    {"Center", alignedChild(VLCoreAlignItems::Center, St().size(50, 20).margin(0, 5, 0, 3)), {{1, 0, 41, 50, 20}}},
    {"FlexEnd", alignedChild(VLCoreAlignItems::FlexEnd, St().size(50, 20).margin(0, 5, 0, 3)), {{1, 0, 77, 50, 20}}},
    {"StretchFillsLessMargins",
     alignedChild(VLCoreAlignItems::Stretch, St().w(50).margin(0, 5, 0, 3)),
     {{1, 0, 5, 50, 92}}},
    {"AlignSelfOverridesItems",
     alignedChild(VLCoreAlignItems::FlexStart, St().size(50, 20).margin(0, 5, 0, 3).self(VLCoreAlignSelf::FlexEnd)),
     {{1, 0, 77, 50, 20}}},
    {"ColumnCrossAxis",
     [](LayoutTree& t) {
         // The inner add is an argument of the outer one and so runs first, which makes the root
         // node 0 and the child node 1. In a column the cross axis is horizontal: (300 - 50) / 2 =
         // 125.
         t.add(t.add(nullptr, St().size(300, 100).items(VLCoreAlignItems::Center)), St().size(50, 20));
     },
     {{1, 125, 0, 50, 20}}},
};
INSTANTIATE_TEST_SUITE_P(Align, FlexLayout, testing::ValuesIn(kAlign), caseName);

// Row-reverse and right-to-left each start at the right edge: 400 - 50 = 350, then 350 - 60 = 290.
// Used together they cancel out and items run from 0 again. A reversed column without a fixed
// place to grow from packs its content at the top: the second item is at 0 and the first below it
// at 60, not at the bottom of the 400.
const LayoutCase kReverse[] = {
    {"RowReverseLtrStartsAtRightEdge",
     rowOfTwo(St().rowReverse().size(400, 100).items(VLCoreAlignItems::FlexStart), St().size(50, 20),
              St().size(60, 20)),
     {{1, 350, 0, 50, 20}, {2, 290, 0, 60, 20}}},
    {"RowRtl",
     rowOfTwo(St().row().rtl().size(400, 100).items(VLCoreAlignItems::FlexStart), St().size(50, 20), St().size(60, 20)),
     {{1, 350, 0, 50, 20}, {2, 290, 0, 60, 20}}},
    {"RowReverseRtlRunsLeftToRight",
     rowOfTwo(St().rowReverse().rtl().size(400, 100).items(VLCoreAlignItems::FlexStart), St().size(50, 20),
              St().size(60, 20)),
     {{1, 0, 0, 50, 20}, {2, 50, 0, 60, 20}}},
    {"ColumnReverseFirstLowestPackedAtTop",
     rowOfTwo(St().columnReverse().size(100, 400).items(VLCoreAlignItems::FlexStart), St().size(20, 50),
              St().size(20, 60)),
     {{1, 0, 60, 20, 50}, {2, 0, 0, 20, 60}}},
    {"ColumnRtlStartsAtRight",
     [](LayoutTree& t) {
         // Right-to-left also moves the cross start of a column to the right: 100 - 20 = 80.
         t.add(t.add(nullptr, St().rtl().size(100, 400).items(VLCoreAlignItems::FlexStart)), St().size(20, 50));
     },
     {{1, 80, 0, 20, 50}}},
    {"ChildInheritsRtl",
     [](LayoutTree& t) {
         auto* root = t.add(nullptr, St().rtl().size(100, 400).items(VLCoreAlignItems::FlexStart));
         // The row sets no direction itself. Its child still lands at 80, the right end of the 100
         // wide row, because the direction comes down from the root.
         t.add(t.add(root, St().row().size(100, 50)), St().size(20, 50));
     },
     {{2, 80, 0, 20, 50}}},
};
INSTANTIATE_TEST_SUITE_P(Reverse, FlexLayout, testing::ValuesIn(kReverse), caseName);

const LayoutCase kOutOfFlow[] = {
    {"AbsoluteLeftAndRightGiveWidth",
     [](LayoutTree& t) {
         // Left and right together fix the width, with margins taken off as well: 300 - 10 - 10 -
         // 5 - 5 = 270. The left edge is the offset plus the margin, 15.
         t.add(t.add(nullptr, St().size(300, 200)), St().absolute().left(10).right(10).margin(5, 0, 5, 0).h(20));
     },
     {{1, 15, 0, 270, 20}}},
    {"AbsoluteRightAndTop",
     [](LayoutTree& t) {
         // With only right given, the left edge follows from the item's own width: 300 - 20 - 50 =
         // 230.
         t.add(t.add(nullptr, St().row().size(300, 200)), St().absolute().right(20).top(10).size(50, 30));
     },
     {{1, 230, 10, 50, 30}}},
    {"AbsoluteOnlyTopPlacedAsOnlyItem",
     [](LayoutTree& t) {
         // The absolute child has no left or right, so the container's justify places it as if it
         // were alone: (400 - 50) / 2 = 175. The 100 wide sibling does not shift it. Its top of 10
         // takes precedence over the centred cross alignment.
         auto* root = t.add(
             nullptr, St().row().size(400, 200).justify(VLCoreJustifyContent::Center).items(VLCoreAlignItems::Center));
         t.add(root, St().size(100, 100));
         t.add(root, St().absolute().top(10).size(50, 30));
     },
     {{2, 175, 10, 50, 30}}},
    {"AbsoluteCountsBorderNotPadding",
     [](LayoutTree& t) {
         // Offsets are measured from inside the border, so 4 + 10 = 14 on both axes; the padding
         // of 6 is not added.
         t.add(t.add(nullptr, St().size(300, 200).border(4).padding(6)), St().absolute().left(10).top(10).size(20, 20));
     },
     {{1, 14, 14, 20, 20}}},
    {"AbsoluteTakesNoPlaceInFlow",
     [](LayoutTree& t) {
         auto* root = t.add(nullptr, St().row().size(300, 100));
         t.add(root, St().size(50, 50));
         // Sits between two items in the flow. Node 3 must still start at 50, right after node 1.
         t.add(root, St().absolute().left(0).top(0).size(10, 10));
         t.add(root, St().size(50, 50));
     },
     {{2, 0, 0, 10, 10}, {3, 50, 0, 50, 50}}},
    {"FixedAgainstRenderPage",
     [](LayoutTree& t) {
         // The root is deliberately a different size from the page. Measured against the page, the
         // fixed node is at 320 - 10 - 50 = 260 and 480 - 10 - 50 = 420; measured against the root
         // it would be at 240 and 340.
         auto* root = t.add(nullptr, St().size(300, 400));
         auto* inner = t.add(root, St().size(200, 200).margin(20, 30, 0, 0));
         // The margins of 20 and 30 on its parent do not show in the expected position, as the
         // frame of a fixed node is not relative to the parent here.
         t.add(inner, St().fixed().right(10).bottom(10).size(50, 50));
     },
     {{2, 260, 420, 50, 50}},
     {320, 480}},
    {"FixedLeftAndRightGiveWidthFromPage",
     [](LayoutTree& t) {
         // The width comes from the page, 320 - 10 - 10 = 300, and not from the 100 wide parent.
         t.add(t.add(t.add(nullptr, St().size(300, 400)), St().size(100, 100)),
               St().fixed().left(10).right(10).top(0).h(20));
     },
     {{2, 10, 0, 300, 20}},
     {320, 480}},
};
INSTANTIATE_TEST_SUITE_P(OutOfFlow, FlexLayout, testing::ValuesIn(kOutOfFlow), caseName);

} // namespace
