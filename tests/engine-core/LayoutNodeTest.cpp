// Layout node behaviour around the pass: edge records, keyword parsers, dirty marking, the measure
// hook, frame reporting, incremental relayout and deep trees.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/layout/VLCoreLayoutNode.h"
#include "tests/engine-core/LayoutTree.h"
#include "tests/engine-core/StyleBuilder.h"

namespace {

using namespace VellCore;
using zevtest::LayoutTree;
using zevtest::St;

// These tests drive layout nodes directly, mostly in four steps: build a small tree with
// LayoutTree, run calculateLayout on its root, change something, then read frames, dirty flags or
// recorded measure calls. Nothing is shared between tests, since each builds its own nodes. When a
// node's style or children change after a pass, a node is marked dirty before the next pass,
// because incremental layout skips what is still clean. The later tests repeat passes over the
// same tree to show that reused results match what a full layout gives.
TEST(LayoutRecords, EdgeReadsAndWrites) {
    VLCoreMargin margin;
    EXPECT_TRUE(margin.setMargin(VLCoreMarginEdge::Left, 7));
    EXPECT_EQ(margin.getMargin(VLCoreMarginEdge::Left), 7);
    EXPECT_EQ(margin.getMargin(VLCoreMarginEdge::All), 0) << "all is never a stored value";
    EXPECT_FALSE(margin.setMargin(VLCoreMarginEdge::Left, 7));

    // The four edges are compared as a group: after All has written 4 a second All 4 changes
    // nothing, but once Top is 1 the same call has an edge to rewrite and reports a change again.
    VLCorePadding padding;
    EXPECT_TRUE(padding.setPadding(VLCorePaddingEdge::All, 4));
    EXPECT_FALSE(padding.setPadding(VLCorePaddingEdge::All, 4)) << "four equal edges: nothing written";
    EXPECT_TRUE(padding.setPadding(VLCorePaddingEdge::Top, 1));
    EXPECT_TRUE(padding.setPadding(VLCorePaddingEdge::All, 4));
    EXPECT_TRUE(padding.setPadding(VLCorePaddingEdge::All, kVLCoreUndefined));
    EXPECT_TRUE(padding.setPadding(VLCorePaddingEdge::All, kVLCoreUndefined)) << "NaN always reports a change";
    EXPECT_TRUE(std::isnan(padding.getPadding(VLCorePaddingEdge::Right)));

    // An unset position edge reads as NaN, so "not given" stays distinct from 0. Edge values
    // outside the handled ones must not touch the record: 4 reads as 0, and a write to -1 returns
    // false.
    VLCorePosition position;
    EXPECT_TRUE(std::isnan(position.getPosition(VLCorePositionEdge::Top)));
    EXPECT_TRUE(position.setPosition(VLCorePositionEdge::Right, 3));
    EXPECT_EQ(position.right, 3);
    EXPECT_EQ(position.getPosition(static_cast<VLCorePositionEdge>(4)), 0);
    EXPECT_FALSE(position.setPosition(static_cast<VLCorePositionEdge>(-1), 3));
}

TEST(LayoutKeywords, ParseExactlyWithFallbacks) {
    // Every text goes through all seven parsers, so a row checks the parsers that know the word
    // and the fallback of those that don't. The numbers are the enums' underlying values, so
    // renumbering an enum breaks the table. The fallback row is 1, 0, 0, 3, -1, 0, 0, as for the
    // empty text; "Row" gives the same, which shows that matching is case-sensitive, while
    // "center" differs from it in three columns.
    struct Case {
        std::string text;
        int32_t direction, flexDirection, justify, alignItems, alignSelf, wrap, position;
    };
    const Case cases[] = {
        {"inherit", 0, 0, 0, 3, -1, 0, 0},      {"rtl", 2, 0, 0, 3, -1, 0, 0},
        {"row", 1, 2, 0, 3, -1, 0, 0},          {"Row", 1, 0, 0, 3, -1, 0, 0},
        {"row-reverse", 1, 3, 0, 3, -1, 0, 0},  {"column-reverse", 1, 1, 0, 3, -1, 0, 0},
        {"center", 1, 0, 1, 1, 1, 0, 0},        {"flex-end", 1, 0, 2, 2, 2, 0, 0},
        {"flex-start", 1, 0, 0, 0, 0, 0, 0},    {"space-between", 1, 0, 3, 3, -1, 0, 0},
        {"space-around", 1, 0, 4, 3, -1, 0, 0}, {"stretch", 1, 0, 0, 3, 3, 0, 0},
        {"wrap", 1, 0, 0, 3, -1, 1, 0},         {"wrap-reverse", 1, 0, 0, 3, -1, 2, 0},
        {"absolute", 1, 0, 0, 3, -1, 0, 1},     {"fixed", 1, 0, 0, 3, -1, 0, 2},
        {"sticky", 1, 0, 0, 3, -1, 0, 0},       {"", 1, 0, 0, 3, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreDirection(c.text)), c.direction);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreFlexDirection(c.text)), c.flexDirection);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreJustifyContent(c.text)), c.justify);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreAlignItem(c.text)), c.alignItems);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreAlignSelf(c.text)), c.alignSelf);
        EXPECT_EQ(static_cast<int32_t>(GetVLCoreFlexWrap(c.text)), c.wrap);
        EXPECT_EQ(static_cast<int32_t>(GetVLCorePositionType(c.text)), c.position);
    }
}

// root -> a -> (a1, a2 with a measure function), root -> b (width 100) -> b1 (measure function).
struct MarkingTree {
    // Members are initialised in declaration order, so the tree must come first and each parent
    // before its children.
    LayoutTree tree;
    VLCoreLayoutNode* root = tree.add(nullptr, St().size(300, 300));
    VLCoreLayoutNode* a = tree.add(root);
    VLCoreLayoutNode* a1 = tree.add(a);
    VLCoreLayoutNode* a2 = tree.add(a);
    VLCoreLayoutNode* b = tree.add(root, St().w(100));
    VLCoreLayoutNode* b1 = tree.add(b);

    MarkingTree() {
        // The size is the same whatever is offered; these tests care only whether a node has a
        // measure function, not what it returns.
        auto measure = [](VLCoreLayoutNode*, float, MeasureMode, float, MeasureMode) {
            return VLCoreSize{0, 0, 10, 10};
        };
        a2->measureFunc = measure;
        b1->measureFunc = measure;
        // The pass runs after the measure functions are set, so tests start from a laid-out, clean
        // tree and any flag they see comes from their own call.
        root->calculateLayout(300, 300);
    }
    // The order is root, a, a1, a2, b, b1; the expected vectors in the marking tests depend on it.
    std::vector<bool> dirtyFlags() const { return {root->dirty, a->dirty, a1->dirty, a2->dirty, b->dirty, b1->dirty}; }
};

TEST(LayoutDirtyMarking, MarkDirtyWalksUpToFirstDirtyAncestor) {
    MarkingTree t;
    EXPECT_EQ(t.dirtyFlags(), std::vector<bool>(6, false)) << "a pass leaves every node clean";
    t.a1->markDirty();
    EXPECT_EQ(t.dirtyFlags(), (std::vector<bool>{true, true, true, false, false, false}));
    // Clearing root by hand while a stays dirty makes the early stop visible: if the walk from a2
    // went on past a, root would turn dirty again.
    t.root->dirty = false;
    t.a2->markDirty();
    EXPECT_FALSE(t.root->dirty) << "the walk stops at the already dirty parent";
    EXPECT_TRUE(t.a2->dirty);

    t.root->calculateLayout(300, 300);
    // Unlike markDirty, this goes down the subtree only, so root stays clean although its child is
    // dirty.
    t.a->markAllDirty();
    EXPECT_EQ(t.dirtyFlags(), (std::vector<bool>{false, true, true, true, false, false}));
}

TEST(LayoutDirtyMarking, InheritableDirtyStopsAtExplicitDirection) {
    MarkingTree t;
    // The direction is set after the constructor's pass and no other pass follows, so b's result
    // is still the LTR of that pass. The marked nodes have theirs reset to Inherit, to be resolved
    // anew; b and everything under it is skipped.
    t.b->style.direction = VLCoreDirection::RTL;
    t.root->markInheritableDirty();
    EXPECT_EQ(t.dirtyFlags(), (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_EQ(t.a1->layoutResult.layoutDirection, VLCoreDirection::Inherit);
    EXPECT_EQ(t.b->layoutResult.layoutDirection, VLCoreDirection::LTR) << "rtl child keeps its resolved direction";
}

TEST(LayoutDirtyMarking, ChildrenDirtyFindsMeasuredLeavesUnderChangedWidth) {
    struct Case {
        const char* name;
        // Picks the start node from a tree passed in, because each case runs on a new MarkingTree
        // whose node pointers don't exist when the table is built.
        std::function<VLCoreLayoutNode*(MarkingTree&)> updated;
        bool result;
        std::vector<bool> flags;
    };
    const Case cases[] = {
        {"auto width on the updated node: nothing", [](MarkingTree& t) { return t.a; }, false,
         std::vector<bool>(6, false)},
        {"fixed width on the updated node: its measured leaves",
         [](MarkingTree& t) { return t.b; },
         true,
         {false, false, false, false, true, true}},
        {"leaf with a measure function marks itself",
         [](MarkingTree& t) { return t.a2; },
         true,
         {false, false, false, true, false, false}},
        {"leaf without one: nothing", [](MarkingTree& t) { return t.a1; }, false, std::vector<bool>(6, false)},
        {"fixed root: descends through auto widths, stops at fixed ones",
         [](MarkingTree& t) { return t.root; },
         true,
         {true, true, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkingTree t;
        t.root->style.styleWidth = 300;
        // The start node and the nodes below it are treated differently: a has an auto width and
        // yields nothing when the call starts there, yet the call on root passes through it to
        // mark a2. Nodes on the path to a marked leaf are marked too, but ancestors of the start
        // node are not: starting at b leaves root clean.
        EXPECT_EQ(c.updated(t)->markChildrenDirty(true), c.result);
        EXPECT_EQ(t.dirtyFlags(), c.flags);
    }
}

TEST(LayoutDirection, ResolvedFromThePathAndHandedToOutOfFlowChildren) {
    LayoutTree t;
    auto* root = t.add(nullptr, St().rtl().size(100, 100));
    auto* mid = t.add(root);
    auto* leaf = t.add(mid);
    // No pass has run, so the answer can only come from walking up leaf's parents to the root's
    // explicit RTL.
    EXPECT_EQ(leaf->getLayoutDirectionFromPathNode(), VLCoreDirection::RTL);
    EXPECT_EQ(mid->layoutResult.layoutDirection, VLCoreDirection::RTL) << "the walk stores what it resolved";

    auto* inherit = t.add(mid, St().absolute());
    auto* explicitLtr = t.add(mid, St().absolute());
    explicitLtr->style.direction = VLCoreDirection::LTR;
    // Without a pass the list of out-of-flow nodes is empty, so it is filled by hand through the
    // reference that bfcList() returns. The call below then passes RTL to the listed nodes, and
    // the one with its own direction keeps LTR.
    mid->bfcList() = {inherit, explicitLtr};
    mid->determineChildLayoutDirection(VLCoreDirection::RTL);
    EXPECT_EQ(inherit->layoutResult.layoutDirection, VLCoreDirection::RTL);
    EXPECT_EQ(explicitLtr->layoutResult.layoutDirection, VLCoreDirection::LTR);
}

TEST(LayoutFrame, HasNewLayoutOnlyForChangedOrAllZeroFrames) {
    VLCoreLayoutNode node;
    node.setFrame(1, 2, 3, 4);
    // The flag is cleared by hand before a repeated setFrame; otherwise a true left over from the
    // earlier call would hide what the second one did.
    node.hasNewLayout = false;
    node.setFrame(1, 2, 3, 4);
    EXPECT_FALSE(node.hasNewLayout) << "unchanged non-zero frame";
    node.setFrame(1, 2, 3, 5);
    EXPECT_TRUE(node.hasNewLayout);
    node.setFrame(0, 0, 0, 0);
    node.hasNewLayout = false;
    node.setFrame(0, 0, 0, 0);
    EXPECT_TRUE(node.hasNewLayout) << "an all-zero frame always reports";

    // Through a pass: an unchanged subtree reports nothing the second time.
    LayoutTree t;
    auto* root = t.add(nullptr, St().row().size(200, 100));
    auto* child = t.add(root, St().flex(1));
    root->calculateLayout(200, 100);
    // Clears what the first pass reported. Both frames are non-zero here, otherwise the all-zero
    // rule would set the flags again on the second pass.
    root->hasNewLayout = child->hasNewLayout = false;
    root->calculateLayout(200, 100);
    EXPECT_FALSE(root->hasNewLayout);
    EXPECT_FALSE(child->hasNewLayout);
    root->style.styleWidth = 300;
    root->markDirty();
    root->calculateLayout(300, 100);
    EXPECT_TRUE(child->hasNewLayout);
    EXPECT_EQ(child->layoutWidth(), 300);
}

// A text-like leaf: its height is 1000 / width, and every call is recorded.
struct MeasuredLeaf {
    std::vector<std::string> calls;
    VLCoreMeasureFunc func() {
        // The function captures this, so the MeasuredLeaf must stay in place and outlive every
        // pass that may call it.
        return [this](VLCoreLayoutNode*, float width, MeasureMode wm, float height, MeasureMode hm) {
            // std::to_string prints six decimals and an undefined size as "nan", hence
            // expectations such as "200.000000 exactly nan auto". Any mode other than Exactly is
            // recorded as auto.
            calls.push_back(std::to_string(width) + (wm == MeasureMode::Exactly ? " exactly " : " auto ") +
                            std::to_string(height) + (hm == MeasureMode::Exactly ? " exactly" : " auto"));
            // With no width offered the leaf is 100 by 10, which fits the same rule, 1000 / 100.
            // The NaN check is needed because 1000 / NaN would make the height undefined as well.
            return VLCoreSize{kVLCoreUndefined, kVLCoreUndefined, std::isnan(width) ? 100.0f : width,
                              std::isnan(width) ? 10.0f : 1000.0f / width};
        };
    }
};

TEST(LayoutMeasure, FlexLeafMeasuredAgainForItsWidthAndCleanLeavesNotAgain) {
    LayoutTree t;
    auto* root = t.add(nullptr, St().row().w(400));
    auto* a = t.add(root, St().flex(1));
    auto* b = t.add(root, St().flex(1));
    MeasuredLeaf ma, mb;
    a->measureFunc = ma.func();
    b->measureFunc = mb.func();
    root->calculateLayout(400, 800);
    // The first call asks for the natural size, 100 by 10. The two equal flex items then share
    // 400, so each is measured again at exactly 200 and gets the height 1000 / 200 = 5. Root has
    // no height of its own and takes 5 from its items, not the 800 passed in.
    EXPECT_EQ(ma.calls, (std::vector<std::string>{"nan auto nan auto", "200.000000 exactly nan auto"}));
    EXPECT_EQ(a->layoutWidth(), 200);
    EXPECT_EQ(a->layoutHeight(), 5);
    EXPECT_EQ(root->layoutHeight(), 5);

    ma.calls.clear();
    mb.calls.clear();
    root->calculateLayout(400, 800);
    EXPECT_TRUE(ma.calls.empty()) << "a clean tree is not measured again";

    // This marks root too, so the pass does run; a must then keep its 200 width and its place from
    // the earlier result.
    b->markDirty();
    root->calculateLayout(400, 800);
    EXPECT_TRUE(ma.calls.empty()) << "a clean sibling is not measured again";
    EXPECT_FALSE(mb.calls.empty());
    EXPECT_EQ(b->layoutWidth(), 200);
    EXPECT_EQ(a->frame().left, 0);
    EXPECT_EQ(b->frame().left, 200);
}

TEST(LayoutMeasure, StretchedColumnLeafOfferedInnerWidthExactly) {
    LayoutTree t;
    auto* root = t.add(nullptr, St().w(300).padding(10));
    auto* leaf = t.add(root, St().padding(5));
    MeasuredLeaf m;
    leaf->measureFunc = m.func();
    root->calculateLayout(300, 800);
    ASSERT_FALSE(m.calls.empty());
    // Root's padding leaves 300 - 2 * 10 = 280 for the leaf, and the leaf's own padding takes 2 *
    // 5 more, so the function sees only the content width. The leaf's padding is added back to the
    // result: 270 + 10 wide and 1000 / 270 + 10 high.
    EXPECT_EQ(m.calls.front(), "270.000000 exactly nan auto") << "280 less the leaf's own padding";
    EXPECT_EQ(leaf->layoutWidth(), 280);
    EXPECT_EQ(leaf->layoutHeight(), 1000.0f / 270.0f + 10.0f);
}

TEST(LayoutMeasure, LimitsHoldForStretchedLeaves) {
    LayoutTree t;
    auto* root = t.add(nullptr, St().w(300));
    // Stretching would give both column items 300: the maximum cuts this one to 200, and the
    // minimum lifts the next to 400 even though it then overflows root. The third item is a row of
    // height 50, whose child would stretch to 50 but is held at 30.
    auto* narrow = t.add(root, St().maxW(200).h(10));
    auto* wide = t.add(root, St().minW(400).h(10));
    auto* tall = t.add(t.add(root, St().row().h(50)), St().w(10).maxH(30));
    root->calculateLayout(300, 800);
    EXPECT_EQ(narrow->layoutWidth(), 200);
    EXPECT_EQ(wide->layoutWidth(), 400);
    EXPECT_EQ(tall->layoutHeight(), 30);
    EXPECT_EQ(wide->frame().top, 10);
}

// 4 levels of `fanOut` children, rows and columns alternating, each node flex 1 and 10 x 10.
void buildGrid(LayoutTree& t, VLCoreLayoutNode* parent, int depth, int fanOut) {
    // Nodes are created depth first, and the index constants of the relayout test rely on it. With
    // depth 3 and fan-out 4 under a root at index 0, the first child is 1, its first child 2, the
    // leaves of that one 3 to 6, and the next container 7.
    for (int i = 0; i < fanOut; ++i) {
        St style = St().flex(1).size(10, 10);
        if (depth % 2 == 0) {
            style.row();
        }
        auto* child = t.add(parent, style);
        if (depth > 1) {
            buildGrid(t, child, depth - 1, fanOut);
        }
    }
}

// Each case changes the tree in steps, laying the tree out after each; the frames must equal those of
// a fresh tree built with every step applied and laid out once. Taking children out of flow and back
// changes which children a container lays out; containers the hypothetical measure left clean but
// that their parent resizes grow their items again from the lines of the last pass; adding a child
// changes which items the flex lines freeze.
TEST(LayoutRelayout, ChangedTreeGivesTheSameFramesAsAFreshLayout) {
    auto build = [](LayoutTree& t) {
        auto* root = t.add(nullptr, St().row().size(900, 700));
        buildGrid(t, root, 3, 4);
    };
    const size_t leaf = 4;      // the second leaf of container 2
    const size_t container = 2; // four leaves, 3 to 6
    // The offsets stay set when a later step makes the node Relative again. That does not upset
    // the comparison, as the fresh tree goes through the same steps.
    auto setPosition = [](VLCoreLayoutNode* node, VLCorePositionType type) {
        node->style.positionType = type;
        node->style.stylePosition.left = 3;
        node->style.stylePosition.top = 4;
        node->markDirty();
    };
    using Step = std::function<void(LayoutTree&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Guards the case itself: without it, a step that changed nothing would still pass the
        // frame comparison.
        bool movesSibling; // the leaf's next sibling ends up elsewhere than in the first layout
    };
    const Case cases[] = {
        {"leaf width",
         {[&](LayoutTree& t) {
             t.at(leaf)->style.styleWidth = 55;
             t.at(leaf)->style.flex = 0;
             t.at(leaf)->markDirty();
         }},
         true},
        {"leaf out of flow", {[&](LayoutTree& t) { setPosition(t.at(leaf), VLCorePositionType::Absolute); }}, true},
        {"leaf out of flow and back",
         {[&](LayoutTree& t) { setPosition(t.at(leaf), VLCorePositionType::Fixed); },
          [&](LayoutTree& t) { setPosition(t.at(leaf), VLCorePositionType::Relative); }},
         false},
        {"all leaves out of flow",
         {[&](LayoutTree& t) {
             for (size_t i = 3; i <= 6; ++i) {
                 setPosition(t.at(i), VLCorePositionType::Absolute);
             }
         }},
         true},
        {"container's flex, which changes the width of a clean sibling column",
         {[&](LayoutTree& t) {
             // The containers inside node 1 keep their own width of 10, so widening node 1 does
             // not move the leaves in container 2. The next case removes that width first, and
             // there the sibling does move.
             t.at(1)->style.flex = 3;
             t.at(1)->markDirty();
         }},
         false},
        {"container's flex, which widens a clean row stretched inside it",
         {[&](LayoutTree& t) {
              t.at(container)->style.styleWidth = kVLCoreUndefined;
              t.at(container)->markDirty();
          },
          [&](LayoutTree& t) {
              t.at(1)->style.flex = 3;
              t.at(1)->markDirty();
          }},
         true},
        {"leaf added",
         {[&](LayoutTree& t) {
             // The new node gets the last index, so the constants above still hold.
             // LayoutTree::add only links it to its parent and marks nothing, so the container has
             // to be marked here.
             t.add(t.at(container), St().flex(2).size(10, 10));
             t.at(container)->markDirty();
         }},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree incremental;
        build(incremental);
        incremental.at(0)->calculateLayout(900, 700);
        // Checks that the index constant still points at a leaf, in case the shape of the grid
        // changes.
        ASSERT_TRUE(incremental.at(leaf)->childList.empty());
        const float siblingLeftBefore = incremental.at(leaf + 1)->frame().left;
        for (const Step& step : c.steps) {
            step(incremental);
            incremental.at(0)->calculateLayout(900, 700);
        }

        LayoutTree fresh;
        build(fresh);
        // All steps are applied with no pass in between, so this tree has no earlier results to
        // reuse and can serve as the reference.
        for (const Step& step : c.steps) {
            step(fresh);
        }
        fresh.at(0)->calculateLayout(900, 700);

        ASSERT_EQ(incremental.size(), fresh.size());
        EXPECT_EQ(incremental.at(leaf + 1)->frame().left != siblingLeftBefore, c.movesSibling);
        for (size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE(i);
            const VLCorePosition& a = incremental.at(i)->frame();
            const VLCorePosition& b = fresh.at(i)->frame();
            // The floats are compared exactly: an incremental pass has to arrive at the same
            // values as a full one, not merely close ones.
            EXPECT_EQ(a.left, b.left);
            EXPECT_EQ(a.top, b.top);
            EXPECT_EQ(a.right, b.right);
            EXPECT_EQ(a.bottom, b.bottom);
        }
        EXPECT_EQ(incremental.at(container)->inFlowChildren().size(), fresh.at(container)->inFlowChildren().size());
    }
}

// Out-of-flow nodes are collected while the pass reaches each subtree; the list must keep tree order
// whether a subtree is entered by the measure (dirty), only walked (clean) or not measured at all.
TEST(LayoutFormattingContext, OutOfFlowNodesListedInTreeOrderWhateverIsDirty) {
    LayoutTree t;
    auto* root = t.add(nullptr, St().row().size(300, 200));
    auto* a = t.add(root, St().flex(1));
    auto* a1 = t.add(a, St().absolute().left(1).top(1));
    auto* a2 = t.add(a, St().h(20));
    auto* a2x = t.add(a2, St().absolute().left(2).top(2));
    auto* a3 = t.add(a, St().absolute().left(3).top(3));
    auto* b = t.add(root, St().absolute().left(4).top(4).size(10, 10));
    auto* bx = t.add(b, St().absolute().left(5).top(5));
    auto* c = t.add(root, St().w(30)); // in flow, with only an out-of-flow child
    auto* c1 = t.add(c, St().absolute().left(6).top(6));
    auto* d = t.add(root, St().fixed().left(7).top(7));
    // Parents come before their children and siblings keep their order, so a2x, nested in the
    // in-flow a2, sits between a1 and a3. bx is absent because it belongs to the list of b, which
    // is itself out of flow.
    const std::vector<VLCoreLayoutNode*> expected{a1, a2x, a3, b, c1, d};

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"first pass, all dirty", [] {}},
        {"only the leaf with an out-of-flow child dirty", [&] { c->style.styleWidth = 40, c->markDirty(); }},
        {"only a deep in-flow node dirty", [&] { a2->style.styleHeight = 25, a2->markDirty(); }},
        {"nothing dirty", [] {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        root->calculateLayout(300, 200);
        // Checked after each of the four passes on one tree, so nodes collected again must not be
        // listed twice.
        EXPECT_EQ(root->bfcList(), expected);
        EXPECT_EQ(b->bfcList(), std::vector<VLCoreLayoutNode*>{bx}) << "a nested context keeps its own list";
        EXPECT_EQ(a2x->frame().left, 2.0f);
        EXPECT_EQ(c1->frame().left, 6.0f);
        EXPECT_EQ(a->inFlowChildren(), std::vector<VLCoreLayoutNode*>{a2});
    }
}

TEST(LayoutDepth, ThousandLevelTree) {
    LayoutTree t;
    VLCoreLayoutNode* node = t.add(nullptr, St().size(500, 5000));
    for (int level = 1; level < 1000; ++level) {
        // The 999 padded levels take 2 * 0.25 each, 499.5 in all, just under the root's 500. 0.25
        // is exact in binary, so no rounding error builds up on the way down.
        St style = St().padding(0.25f);
        if (level % 2 == 0) {
            style.row().flex(1);
        }
        node = t.add(node, style);
    }
    node->measureFunc = [](VLCoreLayoutNode*, float, MeasureMode, float, MeasureMode) {
        return VLCoreSize{0, 0, 10, 10};
    };
    t.at(0)->calculateLayout(500, 5000);
    // Frames are relative to the parent, so even at this depth the offset is just the parent's
    // padding.
    EXPECT_EQ(node->frame().left, 0.25f);
    EXPECT_GT(node->layoutWidth(), 0);
    for (size_t i = 0; i < t.size(); ++i) {
        // ASSERT ends the test at the first dirty node instead of reporting up to a thousand
        // failures.
        ASSERT_FALSE(t.at(i)->dirty);
    }
}

} // namespace
