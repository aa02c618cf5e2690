// The scroller's own layout of its subtree: laid out detached with an unbounded main axis, re-attached,
// its formatting-context list emptied and its page frame kept.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/layout/VLCorePlatformLayout.h"
#include "tests/engine-core/LayoutTree.h"
#include "tests/engine-core/StyleBuilder.h"

namespace {

using namespace VellCore;
using zevtest::LayoutTree;
using zevtest::St;

// A page 320 x 480 with a 50-high bar above a 320 x 200 scroller holding five 100 x 100 children and
// an absolute marker pinned to the content's bottom-right corner.
struct ScrollerPage {
    LayoutTree tree;
    VLCoreLayoutNode* root = tree.add(nullptr, St().size(320, 480));
    VLCoreLayoutNode* bar = tree.add(root, St().h(50));
    VLCoreLayoutNode* scroller = tree.add(root, St().size(320, 200));
    VLCoreLayoutNode* marker = nullptr;

    ScrollerPage() {
        for (int i = 0; i < 5; ++i) {
            tree.add(scroller, St().size(100, 100));
        }
        marker = tree.add(scroller, St().absolute().right(0).bottom(0).size(10, 10));
        root->calculateLayout(320, 480);
    }
};

TEST(ScrollerPlatformLayout, PageFormattingContextListSurvivesThePass) {
    ScrollerPage page;
    ASSERT_EQ(page.root->bfcList().size(), 1u);
    EXPECT_EQ(page.root->bfcList().front(), page.marker);
    EXPECT_EQ(page.marker->frame().top, 190) << "inside the scroller's page frame before its own layout";
}

TEST(ScrollerPlatformLayout, SubtreeLaidOutAloneWithUnboundedMainAxis) {
    struct Case {
        VLCoreScrollAxis axis;
        float markerLeft, markerTop;
        float styleWidth, styleHeight;
    };
    const Case cases[] = {
        {VLCoreScrollAxis::Vertical, 310, 490, 320, kVLCoreUndefined},
        {VLCoreScrollAxis::Horizontal, 490, 190, kVLCoreUndefined, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        ScrollerPage page;
        const VLCorePosition rootFrame = page.root->frame();
        page.scroller->needsPlatformLayout = true;

        layoutScrollerSubtree(*page.scroller, c.axis, VLCoreRenderSize{320, 480});

        EXPECT_EQ(page.marker->frame().left, c.markerLeft);
        EXPECT_EQ(page.marker->frame().top, c.markerTop);
        // The three platform-layout steps: re-attached, list emptied, frame restored.
        EXPECT_EQ(page.scroller->parent, page.root);
        EXPECT_TRUE(page.scroller->bfcList().empty());
        EXPECT_EQ(page.scroller->frame().left, 0);
        EXPECT_EQ(page.scroller->frame().top, 50);
        EXPECT_EQ(page.scroller->frame().right, 320);
        EXPECT_EQ(page.scroller->frame().bottom, 250);
        EXPECT_EQ(page.scroller->layoutWidth(), 320);
        EXPECT_EQ(page.scroller->layoutHeight(), 200);
        EXPECT_FALSE(page.scroller->needsPlatformLayout);
        // The page itself was not laid out, only told that the scroller's styles changed.
        EXPECT_EQ(page.root->frame().bottom, rootFrame.bottom);
        EXPECT_TRUE(page.root->dirty);
        EXPECT_EQ(page.scroller->style.styleWidth == c.styleWidth || std::isnan(c.styleWidth), true);
        EXPECT_EQ(std::isnan(page.scroller->style.styleHeight), std::isnan(c.styleHeight));
    }
}

} // namespace
