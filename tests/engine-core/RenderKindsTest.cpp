// The render-object kinds and the factory: defaults of masks, app bars, scrollers and lists, the
// waterfall column computation, recycle-list cells and affine type chains.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/render/RenderAppBar.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/RenderMask.h"
#include "engine/core/render/RenderScroller.h"
#include "engine/core/render/RenderText.h"
#include "engine/core/render/RenderUtils.h"
#include "tests/engine-core/FakePageLookup.h"

namespace {

using namespace VellCore;
using zevtest::FakePageLookup;

// With a viewport of 750 over a device width of 375, two page units make one layout unit. That
// factor runs through the expectations below: a style width of 100 reads back as 200 page units,
// and a padding of "8" is stored as 4.
class RenderKinds : public testing::Test {
protected:
    // The environment is one shared instance, so options put by one test would otherwise still be
    // set in the next.
    void TearDown() override { VLCoreEnvironment::getInstance().resetForTesting(); }
    VLCoreEnvironment& env = VLCoreEnvironment::getInstance();
    FakePageLookup page; // viewport 750, device 375
};

TEST_F(RenderKinds, FactoryTypesAndAffineChains) {
    RenderCreator& creator = RenderCreator::Instance();
    struct Case {
        const char* type;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*is)(RenderObject*);
    };
    // Three type names share RenderList. The "div" row compares typeid, since a dynamic_cast to
    // the base class would succeed for every kind and prove nothing.
    const Case cases[] = {
        {"text", [](RenderObject* o) { return dynamic_cast<RenderText*>(o) != nullptr; }},
        {"list", [](RenderObject* o) { return dynamic_cast<RenderList*>(o) != nullptr; }},
        {"waterfall", [](RenderObject* o) { return dynamic_cast<RenderList*>(o) != nullptr; }},
        {"recycle-list", [](RenderObject* o) { return dynamic_cast<RenderList*>(o) != nullptr; }},
        {"mask", [](RenderObject* o) { return dynamic_cast<RenderMask*>(o) != nullptr; }},
        {"scroller", [](RenderObject* o) { return dynamic_cast<RenderScroller*>(o) != nullptr; }},
        {"appbar", [](RenderObject* o) { return dynamic_cast<RenderAppBar*>(o) != nullptr; }},
        {"div", [](RenderObject* o) { return typeid(*o) == typeid(RenderObject); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<RenderObject> object = creator.CreateRender(c.type, "r1");
        EXPECT_TRUE(c.is(object.get()));
        EXPECT_EQ(object->ref, "r1");
        // The requested name is kept even where several names share a class, so a RenderList can
        // still tell a waterfall from a recycle-list.
        EXPECT_EQ(object->type, c.type);
    }

    // This holds without any registration of "k-same"; registering it to itself is refused. The
    // creator is a shared instance that TearDown does not touch, so these "k-" names should not be
    // reused by tests that expect them to be unknown.
    EXPECT_TRUE(creator.IsAffineType("k-same", "k-same")) << "a type is affine to itself";
    EXPECT_FALSE(creator.RegisterAffineType("k-same", "k-same"));
    EXPECT_TRUE(creator.RegisterAffineType("k-hlist", "list"));
    // Builds the chain k-grid, k-hlist, list. "k-grid" is not tied to "list" directly, so creating
    // a RenderList for it requires following both links.
    EXPECT_TRUE(creator.RegisterAffineType("k-grid", "k-hlist"));
    std::unique_ptr<RenderObject> grid = creator.CreateRender("k-grid", "g");
    EXPECT_NE(dynamic_cast<RenderList*>(grid.get()), nullptr) << "the chain is followed to its end";
    EXPECT_EQ(grid->type, "k-grid");
    EXPECT_TRUE(creator.IsAffineType("k-grid", "list"));
    // Affinity runs one way, from the derived name to its base.
    EXPECT_FALSE(creator.IsAffineType("list", "k-grid"));
    // Accepting this would close the circle list, k-grid, k-hlist, list, and a lookup that follows
    // the chain would have no end.
    EXPECT_FALSE(creator.RegisterAffineType("list", "k-grid")) << "a loop is refused";
    EXPECT_FALSE(creator.RegisterAffineType("k-hlist", "k-grid"));
    EXPECT_TRUE(creator.IsAffineType("k-hlist", "list")) << "the refused registration changed nothing";
    EXPECT_FALSE(creator.RegisterAffineType("", "list"));
}

TEST_F(RenderKinds, TextRemeasuresOnEveryUpdate) {
    RenderText text;
    // The flag is cleared by hand before each update, so a true value afterwards can come only
    // from that update.
    text.dirty = false;
    text.UpdateAttr("value", "hello");
    EXPECT_TRUE(text.dirty);
    text.dirty = false;
    // A colour is reported as a plain style, yet the text still becomes dirty.
    EXPECT_EQ(text.UpdateStyle("color", "red"), kStyleKindPlain);
    EXPECT_TRUE(text.dirty);
}

TEST_F(RenderKinds, MaskCoversTheScreenInPageUnits) {
    // The fraction does not reach the result: the width comes out as 375 * 2 = 750, not 751.8. The
    // height is 812 * 2 = 1624.
    env.SetDeviceWidthAndHeight(375.9f, 812);
    struct Case {
        const char* widthPixels;
        const char* heightPixels;
        const char* width;
        const char* height;
    };
    // Pixel options win when both are present: 1125 * 2 = 2250 and 2436 * 2 = 4872. With one
    // missing, both are ignored, so width and height do not come from different sources.
    const Case cases[] = {
        {"", "", "750", "1624"},
        {"1125", "2436", "2250", "4872"},
        {"1125", "", "750", "1624"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthPixels);
        // Both options are written in each round, even when empty, because the values of the
        // previous row are still in the environment.
        env.PutOption("screen_width_pixels", c.widthPixels);
        env.PutOption("screen_height_pixels", c.heightPixels);
        RenderMask mask;
        const StyleMap defaults = *mask.GetDefaultStyle();
        EXPECT_EQ(defaults,
                  (StyleMap{{"height", c.height}, {"position", "absolute"}, {"top", "0"}, {"width", c.width}}));
    }
}

TEST_F(RenderKinds, AppBarPaddingsMakeRoomForItsButtons) {
    env.PutOption("defaultNavWidth", "20");
    env.PutOption("defaultOverflowWidth", "10");
    env.PutOption("appbar_color", "#ffffff");
    RenderAppBar bar;
    // Set before the defaults are applied, to show that a default does not overwrite a style
    // already there.
    bar.ApplyStyle("color", "#000000", false);
    bar.ApplyDefaultStyle(false);
    EXPECT_EQ(bar.GetStyle("color"), "#000000") << "the page's colour wins";
    EXPECT_EQ(bar.GetStyle("backgroundColor"), "") << "no background option";
    EXPECT_EQ(bar.style.padding.left, 22 + 20);
    EXPECT_EQ(bar.style.padding.right, 22 + 10);
    // The shorthand is converted first and the button widths are added after: 8 page units become
    // 4, giving 4 + 20 on the left and 4 + 10 on the right. Top and bottom get the bare 4.
    EXPECT_EQ(bar.ApplyStyle("padding", "8", true), kStyleKindPadding);
    EXPECT_EQ(bar.style.padding.left, 4 + 20);
    EXPECT_EQ(bar.style.padding.right, 4 + 10);
    EXPECT_EQ(bar.style.padding.top, 4);
    EXPECT_EQ(bar.style.padding.bottom, 4);
    // "auto" is still reported as a padding style, but the right side stays at the 4 + 10 from
    // before.
    EXPECT_EQ(bar.ApplyStyle("paddingRight", "auto", true), kStyleKindPadding);
    EXPECT_EQ(bar.style.padding.right, 14);

    // The trailing unit makes the option unreadable as a number, giving NaN. The overflow width is
    // read separately and keeps its 10.
    env.PutOption("defaultNavWidth", "20px");
    RenderAppBar unreadable;
    unreadable.GetDefaultStyle();
    EXPECT_TRUE(std::isnan(unreadable.default_nav_width));
    EXPECT_EQ(unreadable.default_overflow_width, 10);
}

TEST_F(RenderKinds, ScrollerAndListGrowAlongTheirAxisByDefault) {
    RenderScroller scroller;
    EXPECT_EQ(*scroller.GetDefaultStyle(), (StyleMap{{"flex", "1"}}));
    scroller.ApplyStyle("flex", "2", false);
    // No defaults means an empty map, not a null pointer, so the result can be dereferenced.
    EXPECT_TRUE(scroller.GetDefaultStyle()->empty()) << "an explicit flex";
    RenderScroller tall;
    tall.ApplyStyle("height", "100", false);
    EXPECT_TRUE(tall.GetDefaultStyle()->empty());
    EXPECT_TRUE(std::isnan(scroller.CalculateFreeSpaceAlongMainAxis(100, 100, 0))) << "never wraps";

    // A horizontal parent makes width the scroller's main key. The height of 100 set below
    // therefore does not count as a main size, and the flex default still applies.
    RenderObject horizontalParent;
    horizontalParent.UpdateAttr("scrollDirection", "horizontal");
    auto child = std::make_unique<RenderScroller>();
    auto* sideways = child.get();
    child->ApplyStyle("height", "100", false);
    // AddRenderObject takes the owning pointer by reference, so a RenderScroller owner has to be
    // moved into a base-typed variable first. The raw pointer taken above keeps the child
    // reachable.
    std::unique_ptr<RenderObject> owned = std::move(child);
    horizontalParent.AddRenderObject(-1, owned);
    EXPECT_EQ(*sideways->GetDefaultStyle(), (StyleMap{{"flex", "1"}})) << "main key width, which is unset";

    RenderList list;
    EXPECT_EQ(*list.GetDefaultStyle(), (StyleMap{{"flex", "1"}}));
    // The first GetDefaultStyle call has a side effect: it sets this flag, so the second call
    // returns nothing.
    EXPECT_TRUE(list.is_set_flex);
    EXPECT_TRUE(list.GetDefaultStyle()->empty());
    RenderObject hlist;
    hlist.type = "hlist";
    auto inner = std::make_unique<RenderList>();
    auto* innerRaw = inner.get();
    owned = std::move(inner);
    hlist.AddRenderObject(-1, owned);
    EXPECT_TRUE(innerRaw->GetDefaultStyle()->empty()) << "the width falls back to the viewport, so it is set";
}

TEST_F(RenderKinds, ScrollerPlacesLeftToRightInRtlPages) {
    RenderObject root;
    root.style.direction = VLCoreDirection::RTL;
    root.style.styleWidth = 300;
    auto child = std::make_unique<RenderScroller>();
    RenderScroller* scroller = child.get();
    child->style.flexDirection = VLCoreFlexDirection::Row;
    child->style.alignItems = VLCoreAlignItems::FlexStart;
    std::unique_ptr<RenderObject> owned = std::move(child);
    root.AddRenderObject(-1, owned);
    auto item = std::make_unique<RenderObject>();
    RenderObject* itemRaw = item.get();
    item->style.styleWidth = 50;
    item->style.styleHeight = 10;
    scroller->AddRenderObject(-1, item);
    root.calculateLayout(300, 500);
    // In a right-to-left row, flex-start would mean the right edge, and this item of width 50
    // would not sit at 0 in a wider scroller. The children are placed left to right although the
    // direction reported below is still RTL.
    EXPECT_EQ(itemRaw->frame().left, 0);
    EXPECT_EQ(scroller->getLayoutDirection(), VLCoreDirection::RTL) << "read from the path, not the stored result";
}

// `expected` is exact: a column attribute missing from it must be empty after the computation.
struct ColumnCase {
    const char* name;
    StyleMap attrs;
    StyleMap expected;
};

class Waterfall : public RenderKinds, public testing::WithParamInterface<ColumnCase> {};

TEST_P(Waterfall, ColumnsInPageUnits) {
    const ColumnCase& c = GetParam();
    RenderList list;
    list.type = "waterfall";
    list.page_id = "p";
    list.ref = "w";
    for (const auto& [key, value] : c.attrs) {
        list.AddAttr(key, value);
    }
    // Take BothGivenCountCapped: the side gaps leave 750 - 40 = 710, and (710 + 10) / (200 + 10) =
    // 3.4 allows three columns, fewer than the five asked for. Each is then 720 / 3 - 10 = 230
    // wide.
    list.PreCalculateCellWidth();
    StyleMap columns;
    for (const char* key : {"columnCount", "columnGap", "columnWidth", "spanOffsets"}) {
        // Empty attributes are skipped, which is how the one-column case ends up without
        // spanOffsets.
        if (!list.GetAttr(key).empty()) {
            columns[key] = list.GetAttr(key);
        }
    }
    EXPECT_EQ(columns, c.expected);
    // The computed attributes go out in a single update, whose text is rebuilt below in the map's
    // iteration order.
    ASSERT_EQ(page.sent.size(), 1u);
    std::string line = "p w:";
    for (const auto& [key, value] : c.expected) {
        line += " " + key + "=" + value;
    }
    EXPECT_EQ(page.sent[0], line);
}

// First row: (750 + 32) / (300 + 32) = 2.4 gives two columns of 782 / 2 - 32 = 359. The offsets
// match each column's start minus its equal share of the width: the second starts at 359 + 32 =
// 391, its share at 375, so 16. With side gaps of 20 the last row's columns start at 20, 260 and
// 500 against 0, 250 and 500, hence [20,10,0]. A gap of "0" is reported as -1.
const ColumnCase kColumns[] = {
    {"WidthGivenCountFromIt",
     {{"columnWidth", "300"}},
     {{"columnCount", "2"}, {"columnGap", "32"}, {"columnWidth", "359"}, {"spanOffsets", "[0,16]"}}},
    {"CountGivenWidthFromIt",
     {{"columnCount", "3"}, {"leftGap", "0"}, {"rightGap", "0"}},
     {{"columnCount", "3"}, {"columnGap", "32"}, {"columnWidth", "228.667"}, {"spanOffsets", "[0,10.6667,21.3334]"}}},
    {"BothAutoOneColumn", {{"columnGap", "0"}}, {{"columnCount", "1"}, {"columnGap", "-1"}, {"columnWidth", "750"}}},
    {"BothGivenCountCapped",
     {{"columnCount", "5"}, {"columnWidth", "200"}, {"columnGap", "10"}, {"leftGap", "20"}, {"rightGap", "20"}},
     {{"columnCount", "3"}, {"columnGap", "10"}, {"columnWidth", "230"}, {"spanOffsets", "[20,10,0]"}}},
};
// The name becomes part of the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Waterfall, testing::ValuesIn(kColumns),
                         [](const testing::TestParamInfo<ColumnCase>& info) { return info.param.name; });

TEST_F(RenderKinds, ListAttributeReadersAndStyleWidth) {
    RenderList list;
    struct Case {
        const char* text;
        int count;
        float width, gap, side;
    };
    // -1 stands for auto. The same text reads differently per attribute: "normal" is width 0 but
    // gap 32, and "0" is an automatic count and gap but a width of 0. "4px" is not read as 4; it
    // gives the same answers as "0".
    const Case cases[] = {
        {"", -1, -1, 32, 0},  {"auto", -1, -1, -1, 0}, {"normal", -1, 0, 32, 0}, {"0", -1, 0, -1, 0},
        {"-3", -1, 0, -1, 0}, {"4", 4, 4, 4, 4},       {"4px", -1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* key : {"columnCount", "columnWidth", "columnGap", "leftGap", "rightGap"}) {
            // Written straight into the raw attributes, replacing the previous row's text.
            list.raw_attrs[key] = c.text;
        }
        EXPECT_EQ(list.TakeColumnCount(), c.count);
        EXPECT_EQ(list.TakeColumnWidth(), c.width);
        EXPECT_EQ(list.TakeColumnGap(), c.gap);
        EXPECT_EQ(list.TakeLeftGap(), c.side);
        EXPECT_EQ(list.TakeRightGap(), c.side);
    }

    // The sources are added from weakest to strongest without removing earlier ones: viewport, own
    // style width, the parent's measured width, own measured width. Each new value must win over
    // those before it, and layout units are doubled, so 150 reads as 300.
    EXPECT_EQ(list.TakeStyleWidth(), 750) << "nothing measured or set: the viewport";
    list.style.styleWidth = 100;
    EXPECT_EQ(list.TakeStyleWidth(), 200);
    RenderObject parent;
    parent.layoutResult.layoutSize.width = 150;
    list.parent = &parent;
    EXPECT_EQ(list.TakeStyleWidth(), 300);
    list.layoutResult.layoutSize.width = 160;
    EXPECT_EQ(list.TakeStyleWidth(), 320);
    // `parent` is declared after `list` and so destroyed first; clearing the pointer keeps the
    // list from holding a dangling parent while it is destroyed.
    list.parent = nullptr;
}

TEST_F(RenderKinds, RecycleListKeepsCellsOutOfTheLayoutTree) {
    RenderList list;
    list.type = "recycle-list";
    list.AddAttr("columnCount", "2");
    list.ApplyStyle("width", "750", false);
    for (const char* type : {"cell", "header", "cell-slot", "div"}) {
        std::unique_ptr<RenderObject> child = RenderCreator::Instance().CreateRender(type, type);
        // Ownership passes to the list in the next call, so the raw pointer is what the checks
        // use.
        RenderObject* raw = child.get();
        const int index = list.AddRenderObject(-1, child);
        SCOPED_TRACE(type);
        EXPECT_EQ(index, -1);
        // `parent` is the layout link and is set for all four children, while `parent_render` is
        // set only for the one that joins the render tree.
        EXPECT_EQ(raw->parent, &list);
        if (std::string(type) == "div") {
            EXPECT_EQ(list.childList.size(), 1u);
            EXPECT_EQ(raw->parent_render, &list);
        } else {
            EXPECT_EQ(raw->parent_render, nullptr) << "not a render-tree child";
        }
    }
    // The cell, the header and the cell-slot, in the order added; the div is not among them.
    ASSERT_EQ(list.cell_slots.size(), 3u);
    // Two columns of (750 + 32) / 2 - 32 = 359 page units: cells get the column, headers the whole width.
    EXPECT_EQ(list.cell_slots[0]->style.styleWidth, 179.5f);
    // 750 page units are 375 layout units, just as 359 became 179.5 for the cell.
    EXPECT_EQ(list.cell_slots[1]->style.styleWidth, 375);
    // Marking dirty travels up through `parent`, so a cell change reaches the list although the
    // cell is not in its childList.
    list.cell_slots[0]->markDirty();
    EXPECT_TRUE(list.dirty) << "the list is a cell's layout parent";

    list.AddCellSlotCopyTrack(std::make_unique<RenderObject>());
    ASSERT_EQ(list.cell_slots_copys.size(), 1u);
    EXPECT_EQ(list.cell_slots_copys[0]->parent, &list);
}

// Floats keep six significant digits and switch to an exponent for large values, so 1e7 is
// "1e+07". std::to_string would write fixed decimals instead, and the column attributes and update
// lines compared above would no longer match.
TEST_F(RenderKinds, NumbersAsTheStreamWritesThem) {
    EXPECT_EQ(to_string(3), "3");
    EXPECT_EQ(to_string(228.66667f), "228.667");
    EXPECT_EQ(to_string(32.0f), "32");
    EXPECT_EQ(to_string(1e7f), "1e+07");
    EXPECT_EQ(to_string(std::string("x")), "x");
}

} // namespace
