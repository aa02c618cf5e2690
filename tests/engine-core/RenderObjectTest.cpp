// Render objects: style application in page units, attributes and events, children, copies and the
// platform-backed measure function and hooks.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/render/RenderObject.h"
#include "tests/engine-core/FakePageLookup.h"
#include "tests/engine-core/RecordingPlatformSide.h"

namespace {

using namespace VellCore;
using zevtest::FakePageLookup;

// Shared setup for the object tests. The scale option is set for each test and cleared afterwards
// because the environment is a singleton. Most tests do not name the page member, yet the unit
// conversions they check depend on it being there.
class RenderObjectTest : public testing::Test {
protected:
    void SetUp() override { VLCoreEnvironment::getInstance().PutOption("scale", "2"); }
    void TearDown() override { VLCoreEnvironment::getInstance().resetForTesting(); }
    FakePageLookup page; // viewport 750, device 375: a page unit is half a device unit
};

// One row of the style table. The pairs in before are applied in order, then key and value; kind
// is what that last ApplyStyle must return, and check looks at the resulting object.
struct StyleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;
    std::string key, value;
    StyleKind kind;
    std::function<void(const RenderObject&)> check;
    // Kept last with a default, so a row can leave it out unless the object has to be a root.
    bool root = false;
};

// Lets GoogleTest print a row by its name in a failure message instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const StyleCase& c) {
    return out << c.name;
}

float width(const RenderObject& o) {
    return o.style.styleWidth;
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores. Plain and px lengths are converted as value * 375 / 750.
const StyleCase kStyleCases[] = {
    {"PlainNumberInPageUnits",
     {},
     "width",
     "100",
     kStyleKindLayout,
     [](const RenderObject& o) {
         EXPECT_EQ(width(o), 50);
         // A width given as a length sets level 1; the percentage row below leaves the level at 3.
         EXPECT_EQ(o.style.widthLevel, 1);
     }},
    {"PxSuffix", {}, "width", "100px", kStyleKindLayout, [](const RenderObject& o) { EXPECT_EQ(width(o), 50); }},
    {"SpacesAround", {}, "width", "  100 ", kStyleKindLayout, [](const RenderObject& o) { EXPECT_EQ(width(o), 50); }},
    {"VlUsesScaleOnly",
     {},
     "width",
     "10vl",
     kStyleKindLayout,
     [](const RenderObject& o) {
         // Step by step: 10 * 2 = 20, * 750 / 375 = 40, * 375 / 750 = 20. The viewport cancels
         // out, leaving value times scale. The product is written in this order because the exact
         // comparison needs the same float rounding.
         const float expected = 10.0f * 2.0f * 750.0f / 375.0f * 375.0f / 750.0f;
         EXPECT_EQ(width(o), expected);
         EXPECT_FLOAT_EQ(width(o), 20);
     }},
    {"PercentKeepsOldValue",
     {{"width", "100"}},
     "width",
     "50%",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(width(o), 50); }},
    {"PercentLeavesLevel",
     {},
     "width",
     "50%",
     kStyleKindLayout,
     [](const RenderObject& o) {
         // A percentage is not turned into a length: on a new object the width stays undefined,
         // and in the row above an earlier width of 50 survives it.
         EXPECT_TRUE(std::isnan(width(o)));
         EXPECT_EQ(o.style.widthLevel, 3);
     }},
    {"AutoKeeps",
     {{"width", "100"}},
     "width",
     "auto",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(width(o), 50); }},
    {"EmptyResets",
     {{"width", "100"}},
     "width",
     "",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_TRUE(std::isnan(width(o))); }},
    {"EmptyMarginIsZero",
     {{"margin", "20"}},
     "margin",
     "",
     kStyleKindMargin,
     [](const RenderObject& o) {
         // Clearing a margin gives 0, whereas clearing a width makes it undefined.
         EXPECT_EQ(o.style.margin.top, 0);
         EXPECT_EQ(o.style.margin.right, 0);
     }},
    {"BlankPaddingAllEdges",
     {},
     "padding",
     " 8 ",
     kStyleKindPadding,
     [](const RenderObject& o) {
         // The blanks are trimmed and the one value goes to the edges as 8 * 375 / 750 = 4.
         EXPECT_EQ(o.style.padding.left, 4);
         EXPECT_EQ(o.style.padding.bottom, 4);
     }},
    {"OneBorderEdge",
     {},
     "borderLeftWidth",
     "6",
     kStyleKindBorder,
     [](const RenderObject& o) {
         // The edge-specific key changes its own edge only: left becomes 6 / 2 = 3 and top stays
         // 0.
         EXPECT_EQ(o.style.borderWidth.left, 3);
         EXPECT_EQ(o.style.borderWidth.top, 0);
     }},
    {"PositionOffset",
     {},
     "top",
     "30",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(o.style.stylePosition.top, 15); }},
    {"FlexIsAPlainNumber",
     {},
     "flex",
     "2",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(o.style.flex, 2); }},
    {"FlexWithUnitIgnored",
     {{"flex", "3"}},
     "flex",
     "2px",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(o.style.flex, 3); }},
    {"EmptyFlexIsZero",
     {{"flex", "3"}},
     "flex",
     "",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(o.style.flex, 0); }},
    {"InheritOnRootIsLtr",
     {},
     "direction",
     "inherit",
     kStyleKindInherited,
     [](const RenderObject& o) { EXPECT_EQ(o.style.direction, VLCoreDirection::LTR); },
     true},
    {"InheritElsewhereStays",
     {},
     "direction",
     "inherit",
     kStyleKindInherited,
     [](const RenderObject& o) { EXPECT_EQ(o.style.direction, VLCoreDirection::Inherit); }},
    {"StickyIsRelativeAndKept",
     {},
     "position",
     "sticky",
     kStyleKindPlain,
     [](const RenderObject& o) {
         // Layout has no sticky type of its own here, so the object is laid out as relative while
         // the flag and the kept text still tell that it is sticky.
         EXPECT_EQ(o.style.positionType, VLCorePositionType::Relative);
         EXPECT_TRUE(o.is_sticky);
         EXPECT_EQ(o.GetStyle("position"), "sticky");
     }},
    {"PlainKeyKept",
     {},
     "color",
     "red",
     kStyleKindPlain,
     [](const RenderObject& o) { EXPECT_EQ(o.GetStyle("color"), "red"); }},
    {"BraceValueKeptAndTriedAsLength",
     {{"width", "100"}},
     "width",
     "{\"a\":1}",
     kStyleKindLayout,
     [](const RenderObject& o) {
         // The text is stored as a style value, and it is also tried as a length. That attempt
         // fails and leaves the earlier width of 50.
         EXPECT_EQ(o.GetStyle("width"), "{\"a\":1}");
         EXPECT_EQ(width(o), 50);
     }},
    {"KeywordsFallBack",
     {},
     "alignSelf",
     "middle",
     kStyleKindLayout,
     [](const RenderObject& o) { EXPECT_EQ(o.style.alignSelf, VLCoreAlignSelf::Auto); }},
};

class ApplyStyle : public RenderObjectTest, public testing::WithParamInterface<StyleCase> {};

// Builds a new object for each row, so no style carries over from one row to the next.
TEST_P(ApplyStyle, Converts) {
    const StyleCase& c = GetParam();
    RenderObject object;
    // Set before any style is applied, because "inherit" as a direction resolves to left-to-right
    // on a root and stays Inherit elsewhere.
    object.is_root_render = c.root;
    for (const auto& [key, value] : c.before) {
        object.ApplyStyle(key, value, false);
    }
    // The kind follows from the key even when the value is ignored: flex "2px" leaves the old 3
    // and still returns the layout kind.
    EXPECT_EQ(object.ApplyStyle(c.key, c.value, false), c.kind);
    c.check(object);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyStyle, testing::ValuesIn(kStyleCases),
                         [](const testing::TestParamInfo<StyleCase>& info) { return info.param.name; });

// root -> a -> leaf (measured), root -> b
struct SmallTree {
    // The root owns the whole tree. The raw pointers beside it are valid only while their objects
    // stay in the tree or in the pointer that RemoveRenderObject hands back.
    std::unique_ptr<RenderObject> root = std::make_unique<RenderObject>();
    RenderObject* a = nullptr;
    RenderObject* leaf = nullptr;
    RenderObject* b = nullptr;

    SmallTree() {
        root->ref = "root";
        a = add(root.get(), "a");
        leaf = add(a, "leaf");
        b = add(root.get(), "b");
    }
    // Appends a child and returns its address. The address is taken before the add, because a
    // successful add moves the object out of the unique_ptr and leaves it null.
    static RenderObject* add(RenderObject* parent, const std::string& ref) {
        auto child = std::make_unique<RenderObject>();
        child->ref = ref;
        RenderObject* raw = child.get();
        parent->AddRenderObject(-1, child);
        return raw;
    }
};

// Each update may mark only the objects whose layout it can change. A layout pass runs between the
// steps to clear the marks, so every check sees the effect of one update.
TEST_F(RenderObjectTest, UpdatesMarkWhatTheirChangeAffects) {
    SmallTree t;
    // Having a measure function is what sets leaf apart here; the size it returns does not matter
    // to the checks.
    t.leaf->measureFunc = [](VLCoreLayoutNode*, float, MeasureMode, float, MeasureMode) { return VLCoreSize{}; };
    t.root->calculateLayout(375, 800);

    t.root->UpdateStyle("width", "300");
    EXPECT_TRUE(t.root->dirty);
    EXPECT_TRUE(t.leaf->dirty) << "a measured leaf under an auto width depends on the new width";
    // b is also affected by the parent's width, but it has no measure function and is not marked.
    EXPECT_FALSE(t.b->dirty);

    t.root->calculateLayout(375, 800);
    t.root->UpdateStyle("justifyContent", "center");
    EXPECT_FALSE(t.root->dirty) << "placement only";
    t.root->UpdateStyle("flexDirection", "row");
    EXPECT_TRUE(t.a->dirty);
    EXPECT_TRUE(t.b->dirty);
    EXPECT_FALSE(t.leaf->dirty) << "only the children themselves";

    t.root->calculateLayout(375, 800);
    // Written straight into the style, so this line marks nothing; b only gains a direction of its
    // own for the next update to stop at.
    t.b->style.direction = VLCoreDirection::LTR;
    t.root->UpdateStyle("direction", "rtl");
    EXPECT_TRUE(t.leaf->dirty) << "inherited below";
    EXPECT_FALSE(t.b->dirty) << "an explicit direction stops the inheritance";
    EXPECT_EQ(t.root->UpdateStyle("direction", "rtl"), kStyleKindInherited);
}

// Covers the index rules of AddRenderObject, who owns the object after a refusal, lookup by ref,
// and the refusal to form a cycle.
TEST_F(RenderObjectTest, ChildrenIndexesAndCycles) {
    SmallTree t;
    auto extra = std::make_unique<RenderObject>();
    extra->ref = "extra";
    RenderObject* raw = extra.get();
    // With two children, index 5 is past the end, so the object is appended and -1 comes back in
    // place of a position.
    EXPECT_EQ(t.root->AddRenderObject(5, extra), -1) << "out of range appends";
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(t.root->GetChild(2), raw);
    EXPECT_EQ(raw->parent_render, t.root.get());

    auto first = std::make_unique<RenderObject>();
    first->ref = "first";
    EXPECT_EQ(t.root->AddRenderObject(0, first), 0);
    EXPECT_EQ(t.root->GetChild(0)->ref, "first");

    auto refused = std::make_unique<RenderObject>();
    // -1 asks for an append, but -2 is refused and returned as it came.
    EXPECT_EQ(t.root->AddRenderObject(-2, refused), -2);
    EXPECT_NE(refused, nullptr) << "a refused child stays the caller's";

    // The same ref finds the first child with it, whichever object asks.
    RenderObject twin;
    // The twin is not in the tree. IndexOf compares refs, not addresses, and finds a at 1 because
    // "first" was inserted ahead of it.
    twin.ref = "a";
    EXPECT_EQ(t.root->IndexOf(&twin), 1);
    twin.ref = "nobody";
    EXPECT_EQ(t.root->IndexOf(&twin), -1);
    EXPECT_EQ(t.root->IndexOf(nullptr), -1);

    // Detach a subtree, then try to hang it under its own descendant.
    std::unique_ptr<RenderObject> detached = t.root->RemoveRenderObject(t.a);
    ASSERT_EQ(detached.get(), t.a);
    EXPECT_EQ(t.root->IndexOf(t.a), -1);
    EXPECT_EQ(t.a->parent_render, t.root.get()) << "a removed child keeps its parent pointers";
    // Removal leaves both parent pointers set, so they are cleared by hand to make a the top of
    // its own detached tree.
    t.a->parent_render = nullptr;
    t.a->parent = nullptr;
    // -1 is also what a successful append returns, so the return value alone cannot show the
    // refusal. The pointer that is still set and the empty child list do.
    EXPECT_EQ(t.leaf->AddRenderObject(-1, detached), -1);
    EXPECT_NE(detached, nullptr) << "refused: the leaf is inside the object";
    EXPECT_TRUE(t.leaf->childList.empty());
    std::unique_ptr<RenderObject> self = std::move(detached);
    // The call needs a plain pointer, since the unique_ptr that owns the object is also the
    // argument being passed.
    RenderObject* selfRaw = self.get();
    EXPECT_EQ(selfRaw->AddRenderObject(-1, self), -1);
    EXPECT_NE(self, nullptr) << "refused: under itself";
}

TEST_F(RenderObjectTest, ARemovedSubtreeLeavesNoFormattingContextListAboveIt) {
    // root -> a -> leaf, with leaf and b taken out of flow: the last pass left both in root's list.
    SmallTree t;
    // leaf sits inside a, yet out-of-flow objects are collected in the list of an ancestor, here
    // root. Removing a therefore has to clean a list that does not name a itself.
    t.leaf->style.positionType = VLCorePositionType::Absolute;
    t.b->style.positionType = VLCorePositionType::Absolute;
    t.root->calculateLayout(375, 800);
    ASSERT_EQ(t.root->bfcList(), (std::vector<VLCoreLayoutNode*>{t.leaf, t.b}));

    // Freed at once: the list, read again before the next pass, must not name the freed leaf.
    t.root->RemoveRenderObject(t.a).reset();
    // Only b may remain: leaf was destroyed together with a, and no layout pass has run since to
    // rebuild the list.
    EXPECT_EQ(t.root->bfcList(), std::vector<VLCoreLayoutNode*>{t.b});
    t.root->RemoveRenderObject(t.b).reset();
    EXPECT_TRUE(t.root->bfcList().empty());
    // A further pass over the now childless root must cope with the emptied list.
    t.root->calculateLayout(375, 800);
}

// Children of a richtext object are kept as shadows outside childList, so layout does not see
// them, while their parent links still lead back to the richtext object.
TEST_F(RenderObjectTest, RichtextChildrenTakeNoPartInLayout) {
    RenderObject rich;
    rich.type = "richtext";
    auto span = std::make_unique<RenderObject>();
    span->type = "span";
    RenderObject* raw = span.get();
    // Cleared by hand, so that the later check can tell whether adding a span marks the object.
    rich.dirty = false;
    // The given index comes back unchanged although there are no layout children; an ordinary
    // parent would append and return -1.
    EXPECT_EQ(rich.AddRenderObject(3, span), 3);
    EXPECT_TRUE(rich.childList.empty());
    EXPECT_TRUE(rich.hasShadow(raw));
    EXPECT_EQ(raw->parent_render, &rich);
    EXPECT_EQ(raw->RichtextParent(), &rich);
    EXPECT_FALSE(rich.dirty);
    EXPECT_EQ(rich.RemoveRenderObject(raw).get(), raw);
    EXPECT_FALSE(rich.hasShadow(raw));
}

// The receiver's own entries win and the source fills the gaps: the color stays blue, while the
// opacity, the width and the click event are taken over.
TEST_F(RenderObjectTest, CopyFromKeepsExistingEntries) {
    RenderObject source;
    source.ApplyStyle("width", "100", false);
    source.ApplyStyle("color", "red", false);
    source.ApplyStyle("opacity", "0.5", false);
    source.UpdateAttr("value", "source");
    source.AddEvent("click");
    RenderObject copy;
    copy.ApplyStyle("color", "blue", false);
    copy.UpdateAttr("value", "mine");
    copy.CopyFrom(source);
    // The converted value is copied, 100 page units already turned into 50.
    EXPECT_EQ(copy.style.styleWidth, 50);
    EXPECT_EQ(copy.GetStyle("color"), "blue");
    EXPECT_EQ(copy.GetStyle("opacity"), "0.5");
    EXPECT_EQ(copy.GetAttr("value"), "mine");
    EXPECT_TRUE(copy.events.count("click"));
    // The event came with the copy, so adding it again reports false; it can then be removed
    // exactly once.
    EXPECT_FALSE(copy.AddEvent("click"));
    EXPECT_TRUE(copy.RemoveEvent("click"));
    EXPECT_FALSE(copy.RemoveEvent("click"));
}

// Runs the hooks and a layout by hand, in the order before, layout, platform, after, and compares
// the platform calls that result.
TEST_F(RenderObjectTest, MeasureAndHooksGoThroughThePlatformSide) {
    zevtest::InstalledPlatformSide installed;
    installed.side().measure = [](float w, MeasureMode, float, MeasureMode) { return VLCoreSize{0, 0, 40, 12}; };
    SmallTree t;
    // The platform calls identify the page by the id kept in each object, so all four objects need
    // it.
    t.root->page_id = t.a->page_id = t.leaf->page_id = t.b->page_id = "2";
    // 600 page units become 300, the width the measure calls receive.
    t.root->ApplyStyle("width", "600", false);
    // Without this the column would stretch leaf to the full 300; at flex-start it keeps the
    // measured 40.
    t.leaf->ApplyStyle("alignSelf", "flex-start", false);
    // From here on, measuring leaf goes to the platform side, which answers through the callback
    // set above.
    t.leaf->BindMeasureFunc();
    t.b->needsPlatformLayout = true;
    t.root->LayoutBeforeImpl();
    t.root->calculateLayout(300, 800);
    t.root->LayoutPlatformImpl();
    t.root->LayoutAfterImpl();
    // Four objects give only one call for each hook: the objects without a measure function or the
    // platform-layout flag send none.
    EXPECT_EQ(installed.side().calls,
              (std::vector<std::string>{"InvokeLayoutBefore(2)", "InvokeMeasureFunction(2, 300, nan)",
                                        "InvokeMeasureFunction(2, 300, nan)", "InvokeLayoutPlatform(2)",
                                        "InvokeLayoutAfter(2, 40, 12)"}))
        << "the hypothetical pass, then the real one for the width the column gives";
    EXPECT_EQ(t.leaf->layoutWidth(), 40);
    EXPECT_TRUE(t.root->ViewInit());
    RenderObject unsized;
    // An object without a width is not ready. A root without one becomes ready only when its page
    // wraps its width, as the next lines set up.
    EXPECT_FALSE(unsized.ViewInit());
    unsized.is_root_render = true;
    page.widthWrapContent = true;
    EXPECT_TRUE(unsized.ViewInit()) << "a root that wraps its width";
}

} // namespace
