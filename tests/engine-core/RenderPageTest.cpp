// The render page against a recording platform side: the order of actions for bodies, adds, moves,
// removals, style and attribute updates, batches, layouts and the create-finish sequence.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/CoreClock.h"
#include "engine/core/base/CoreLog.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/TreeLimits.h"
#include "tests/engine-core/PageFixture.h"

namespace {

using namespace VellCore;
using Calls = std::vector<std::string>;

// Base for the page tests. The fixture's page has id 1, and calls() lists what the recording
// platform side received, in order, so most tests compare whole action lists.
class RenderPageTest : public zevtest::PageTest {
protected:
    // r0 (width 750) -> a, b, c
    void buildFlat() {
        // 750 page units give a root of 375 device units. The three children have no size of their
        // own and take the root's width with a height of 0.
        auto root = make("div", "r0", {{"width", "750"}});
        for (const char* ref : {"a", "b", "c"}) {
            hang(root.get(), make("div", ref));
        }
        ASSERT_TRUE(page->CreateRootRender(std::move(root)));
        // The actions for the body are dropped, so each test sees only what it causes itself.
        calls().clear();
    }
};

// A parent must reach the platform before its children. Layout children go out as AddElement with
// their index; children of a rich text go out as AddChildToRichtext.
TEST_F(RenderPageTest, BodyGoesOutInPreOrder) {
    auto root = make("div", "r0", {}, {{"append", "tree"}});
    RenderObject* a = hang(root.get(), make("div", "a", {}, {{"append", "tree"}}));
    hang(a, make("div", "a1"));
    RenderObject* rich = hang(root.get(), make("richtext", "rich"));
    RenderObject* s1 = hang(rich, make("span", "s1"));
    hang(s1, make("span", "s1a"));
    hang(rich, make("span", "s2"));
    hang(root.get(), make("div", "b"));

    ASSERT_TRUE(page->CreateRootRender(std::move(root)));
    // A span names its direct parent and its richtext root, and the parent is empty when it is the
    // root itself. The spans take no layout index, so b follows rich at 2. Both r0 and a carry
    // append=tree, but only the body's root sends the closing action.
    EXPECT_EQ(calls(), (Calls{
                           "CreateBody(1, div, r0, {}, {append: tree})",
                           "AddElement(1, div, a, 0, r0, layout)",
                           "AddElement(1, div, a1, 0, a, layout)",
                           "AddElement(1, richtext, rich, 1, r0, layout)",
                           "AddChildToRichtext(1, span, s1, , rich)",
                           "AddChildToRichtext(1, span, s1a, s1, rich)",
                           "AddChildToRichtext(1, span, s2, , rich)",
                           "AddElement(1, div, b, 2, r0, layout)",
                           "AppendTreeCreateFinish(1, r0)",
                       }));
    // Spans are outside the layout tree but must be registered as well, or later commands could
    // not find them by ref.
    for (const char* ref : {"r0", "a", "a1", "rich", "s1", "s1a", "s2", "b"}) {
        EXPECT_NE(page->GetRenderObject(ref), nullptr) << ref;
    }
    EXPECT_EQ(page->render_root()->style.styleWidth, 375) << "no width: the device width";
    // Level 3 goes with a width that did not come from a style, so a wrap setting or a later style
    // can still replace it.
    EXPECT_EQ(page->render_root()->style.widthLevel, 3);
}

// CreateFinish sends the batch signal first, then its own action, then one layout per object with
// the parent first, and the success report last.
TEST_F(RenderPageTest, CreateFinishSequence) {
    buildFlat();
    ASSERT_TRUE(page->CreateFinish());
    // The numbers in a Layout action are top, bottom, left, right, height and width, followed by
    // the direction and the object's index among its siblings.
    EXPECT_EQ(calls(), (Calls{
                           "TriggerVSync(1)",
                           "CreateFinish(1)",
                           "Layout(1, r0, 0, 0, 0, 375, 0, 375, ltr, 0)",
                           "Layout(1, a, 0, 0, 0, 375, 0, 375, ltr, 0)",
                           "Layout(1, b, 0, 0, 0, 375, 0, 375, ltr, 1)",
                           "Layout(1, c, 0, 0, 0, 375, 0, 375, ltr, 2)",
                           "RenderSuccess(1)",
                       }));
    EXPECT_FALSE(page->is_dirty());
    // A page without a root has nothing to finish and reports false.
    RenderPage empty("3");
    EXPECT_FALSE(empty.CreateFinish());
}

// Covers how an index is passed on, who owns a refused object, and how adds look under a recycle
// list.
TEST_F(RenderPageTest, AddIndexesAndBatches) {
    buildFlat();
    auto late = make("div", "late");
    EXPECT_TRUE(page->AddRenderObject("r0", 5, late));
    // r0 has three children, so index 5 means append: the platform is told -1 and the object ends
    // up at position 3.
    EXPECT_EQ(calls(), (Calls{"AddElement(1, div, late, -1, r0, layout)", "TriggerVSync(1)"}));
    EXPECT_EQ(page->render_root()->GetChild(3)->ref, "late");

    calls().clear();
    auto refused = make("div", "refused");
    EXPECT_FALSE(page->AddRenderObject("r0", -2, refused));
    EXPECT_NE(refused, nullptr) << "the object stays the caller's";
    // The same object can be offered again after the first refusal, because it was left with the
    // caller. An unknown parent refuses it too.
    EXPECT_FALSE(page->AddRenderObject("missing", 0, refused));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(page->GetRenderObject("refused"), nullptr);

    // Under a recycle list nothing is laid out by the platform.
    auto list = make("recycle-list", "rl");
    hang(list.get(), make("div", "inner"));
    hang(list.get(), make("cell", "cell0"));
    EXPECT_TRUE(page->AddRenderObject("r0", -1, list));
    // Only the adds are compared. The div keeps its index 0, while the cell is sent with -1
    // because it is held apart from the ordinary children; a later test relies on the same rule.
    const Calls adds = installed.side().callsStartingWith("AddElement");
    EXPECT_EQ(adds,
              (Calls{"AddElement(1, recycle-list, rl, -1, r0, layout)", "AddElement(1, div, inner, 0, rl, no layout)",
                     "AddElement(1, cell, cell0, -1, rl, no layout)"}));
}

// Style, attribute and root-size updates close with a batch signal of their own. Events, moves and
// removals do not.
TEST_F(RenderPageTest, OperationsThatEndWithABatch) {
    buildFlat();
    struct Case {
        const char* name;
        std::function<void(RenderPage&)> run;
        bool batch;
    };
    // The cases share one page and run in this order: AddEvent gives RemoveEvent a click to take
    // away, and c is removed last.
    const Case cases[] = {
        {"UpdateStyle",
         [](RenderPage& p) {
             PairList l{{"color", "red"}};
             p.UpdateStyle("a", l);
         },
         true},
        {"UpdateAttr",
         [](RenderPage& p) {
             PairList l{{"value", "1"}};
             p.UpdateAttr("a", l);
         },
         true},
        {"SetDefaultHeightAndWidth",
         [](RenderPage& p) { p.SetDefaultHeightAndWidthIntoRootRender(375, 600, false, false); }, true},
        {"AddEvent", [](RenderPage& p) { p.AddEvent("a", "click"); }, false},
        {"RemoveEvent", [](RenderPage& p) { p.RemoveEvent("a", "click"); }, false},
        {"MoveElement", [](RenderPage& p) { p.MoveRenderObject("a", "r0", 2); }, false},
        {"RemoveElement", [](RenderPage& p) { p.RemoveRenderObject("c"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        c.run(*page);
        ASSERT_FALSE(calls().empty());
        // Both sides are booleans, so the last call is streamed as well to show in a failure what
        // was actually sent.
        EXPECT_EQ(calls().back() == "TriggerVSync(1)", c.batch) << calls().back();
    }
    // The list still holds the calls of the last case, since it is cleared at the start of a case
    // and not at its end.
    EXPECT_EQ(installed.side().callsStartingWith("RemoveElement"), (Calls{"RemoveElement(1, c)"}));
    EXPECT_EQ(page->GetRenderObject("c"), nullptr);
    EXPECT_FALSE(page->RemoveRenderObject("r0")) << "the root stays";
}

// A color alone does not need a layout. The four Layout actions, for r0, a, b and c, come from the
// request flag, which the batch acts on and then clears.
TEST_F(RenderPageTest, RequestedLayoutRunsInTheBatch) {
    buildFlat();
    page->set_layout_requested(true);
    PairList l{{"color", "red"}};
    page->UpdateStyle("b", l);
    const Calls layouts = installed.side().callsStartingWith("Layout");
    EXPECT_EQ(layouts.size(), 4u);
    // The signal goes out after the layouts, so the platform has the new frames when the batch
    // ends.
    EXPECT_EQ(calls().back(), "TriggerVSync(1)");
    EXPECT_FALSE(page->layout_requested());
    EXPECT_FALSE(page->is_dirty());
}

// The target index of a move is counted with the object still in its old place. Within one parent
// it is lowered by one if the old slot lies before it, and the bounds are checked after that.
TEST_F(RenderPageTest, MoveAdjustsIndexesAndReportsBounds) {
    buildFlat();
    auto other = make("div", "other");
    for (const char* ref : {"o1", "o2", "o3"}) {
        hang(other.get(), make("div", ref));
    }
    ASSERT_TRUE(page->AddRenderObject("r0", -1, other));
    calls().clear();

    EXPECT_FALSE(page->MoveRenderObject("a", "r0", 0)) << "already there";
    EXPECT_TRUE(calls().empty());
    // From a, b, c, other, taking a out of slot 0 turns target 2 into 1, giving b, a, c, other.
    EXPECT_TRUE(page->MoveRenderObject("a", "r0", 2));
    EXPECT_EQ(calls(), (Calls{"MoveElement(1, a, r0, 1)"})) << "its own slot is freed first";
    EXPECT_EQ(page->render_root()->GetChild(1)->ref, "a");

    calls().clear();
    // other has three children, so 3 is the last index allowed for an object coming from outside
    // and 4 is reported.
    EXPECT_FALSE(page->MoveRenderObject("b", "other", 4));
    EXPECT_EQ(calls(), (Calls{"ReportException(1, RenderPage::MoveRenderObject, Out of array bounds when "
                              "RenderPage::MoveRenderObject, specified index: 4array size 3)"}));
    calls().clear();
    // An index equal to the child count appends; the children are now o1, o2, o3, b.
    EXPECT_TRUE(page->MoveRenderObject("b", "other", 3));
    EXPECT_EQ(page->GetRenderObject("other")->GetChild(3)->ref, "b");
    EXPECT_EQ(page->GetRenderObject("b")->parent_render, page->GetRenderObject("other"));

    // Within one parent of four children, index 5 (count + 1) becomes 4 after its own slot: past the end.
    calls().clear();
    EXPECT_FALSE(page->MoveRenderObject("o1", "other", 5));
    EXPECT_EQ(calls(), (Calls{"ReportException(1, RenderPage::MoveRenderObject, Out of array bounds when "
                              "RenderPage::MoveRenderObject, specified index: 4array size 3)"}));
    EXPECT_EQ(page->GetRenderObject("other")->GetChild(0)->ref, "o1") << "nothing moved";
    // Index 4 becomes 3 once o1's own slot is gone, which is the end of the remaining three: o2,
    // o3, b, o1.
    EXPECT_TRUE(page->MoveRenderObject("o1", "other", 4));
    EXPECT_EQ(page->GetRenderObject("other")->GetChild(3)->ref, "o1");
}

// A log sink that keeps only the message texts, for tests that check what was logged.
struct CaptureSink : vell::base::LogBase {
    std::vector<std::string> messages;
    bool log(int32_t, const char*, const char*, unsigned long, const char* message) override {
        messages.push_back(message);
        return true;
    }
};

// A move that would make an object its own ancestor must be refused before anything changes or is
// sent.
TEST_F(RenderPageTest, MoveIntoOwnSubtreeRefusedWithALogLine) {
    buildFlat();
    auto inner = make("div", "inner");
    ASSERT_TRUE(page->AddRenderObject("a", -1, inner));
    CaptureSink sink;
    // The log is shared by the whole process and keeps this address, so the sink is taken off
    // again before it goes out of scope.
    vell::base::LogImplement::getLog().setSink(&sink);
    calls().clear();
    EXPECT_FALSE(page->MoveRenderObject("a", "inner", 0));
    // Moving an object under itself is the shortest cycle and is refused in the same way, with a
    // log line of its own.
    EXPECT_FALSE(page->MoveRenderObject("a", "a", 0));
    vell::base::LogImplement::getLog().setSink(nullptr);
    EXPECT_TRUE(calls().empty());
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], "MoveRenderObject: a cannot move into its own subtree");
    EXPECT_EQ(page->GetRenderObject("inner")->parent_render, page->GetRenderObject("a"));
}

// Closing a page says so at info level: a sink at the default (error) threshold hears nothing of it.
TEST_F(RenderPageTest, DeletingAPageIsAnInfoLine) {
    // Keeps the level beside the text, since the level is what this test is about.
    struct LevelSink : vell::base::LogBase {
        std::vector<std::pair<int32_t, std::string>> lines;
        bool log(int32_t level, const char*, const char*, unsigned long, const char* message) override {
            lines.emplace_back(level, message);
            return true;
        }
    };
    LevelSink sink;
    vell::base::LogImplement::getLog().setSink(&sink);
    // Destroys the fixture's own page while the sink still has its default threshold, so nothing
    // may arrive.
    page.reset();
    EXPECT_TRUE(sink.lines.empty());
    sink.setThreshold(VellCore::kLogLevelInfo);
    // The fixture's page is gone by now, so a second one is made to be destroyed at the lowered
    // threshold. The single line expected below also shows that making a page logs nothing at this
    // level.
    auto other = std::make_unique<VellCore::RenderPage>("7");
    other.reset();
    vell::base::LogImplement::getLog().setSink(nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].first, VellCore::kLogLevelInfo);
    EXPECT_EQ(sink.lines[0].second, "[RenderPage] Delete RenderPage >>>> pageId: 7");
}

// The report of elements cut off below the deepest level, as the platform side gets it.
std::string tooDeep(const std::string& function, const std::string& refs) {
    // The limit is written out as 200 here, and refs such as d198 and n201 follow from it.
    // Changing kMaxRenderTreeDepth means updating these texts as well.
    return "ReportException(1, RenderPage::" + function + ", elements below the page's deepest level (200) are " +
           "not shown, with everything inside them: " + refs + ")";
}

// Works at the edge of the depth limit. An add keeps the top of a subtree and cuts what lies too
// deep, while a move is all or nothing, because cutting there would lose objects already shown.
TEST_F(RenderPageTest, AddsAndMovesStayWithinTheTreeDepth) {
    // r0 -> a -> d3 -> ... -> d200: the 200th level is the last one.
    buildFlat();
    // Returns the reports made since the last use and clears all recorded calls, so each check
    // covers just the step before it.
    auto reports = [this] {
        Calls found;
        for (const std::string& call : calls()) {
            if (call.rfind("ReportException", 0) == 0) {
                found.push_back(call);
            }
        }
        calls().clear();
        return found;
    };
    std::string parent = "a";
    // r0 is level 1 and a is level 2, so the chain starts at 3. When the loop ends, parent is
    // "d200", the deepest level allowed.
    for (int level = 3; level <= kMaxRenderTreeDepth; ++level) {
        std::string ref = "d" + std::to_string(level);
        auto object = make("div", ref);
        ASSERT_TRUE(page->AddRenderObject(parent, -1, object)) << ref;
        parent = ref;
    }
    EXPECT_EQ(reports(), Calls{});
    auto deeper = make("div", "deeper");
    // This object would be at level 201 itself, so nothing of it can stay and the whole add is
    // refused.
    EXPECT_FALSE(page->AddRenderObject(parent, -1, deeper));
    EXPECT_NE(deeper, nullptr) << "a refused object stays the caller's";
    EXPECT_EQ(page->GetRenderObject("deeper"), nullptr);
    EXPECT_EQ(reports(), Calls{tooDeep("AddRenderObject", "deeper")});

    // A two-level subtree added at the deepest level keeps its top; its children are cut off and named.
    auto pair = make("div", "pair");
    RenderObject* child = hang(pair.get(), make("div", "pair-child"));
    hang(child, make("div", "pair-grandchild"));
    hang(pair.get(), make("div", "pair-second"));
    // pair lands on level 200 and stays. The add counts as successful although everything below
    // pair is cut off.
    EXPECT_TRUE(page->AddRenderObject("d199", -1, pair));
    EXPECT_NE(page->GetRenderObject("pair"), nullptr);
    for (const char* ref : {"pair-child", "pair-grandchild", "pair-second"}) {
        EXPECT_EQ(page->GetRenderObject(ref), nullptr) << ref;
    }
    // Only the tops of the cut parts are named: pair-grandchild went with pair-child and is not
    // listed.
    EXPECT_EQ(reports(), Calls{tooDeep("AddRenderObject", "pair-child, pair-second")});

    // One level higher up it fits whole; a move takes the whole subtree or nothing.
    auto fits = make("div", "fits");
    hang(fits.get(), make("div", "fits-child"));
    // Under d198, fits is at level 199 and its child at 200, the last level that is allowed.
    EXPECT_TRUE(page->AddRenderObject("d198", -1, fits));
    EXPECT_NE(page->GetRenderObject("fits-child"), nullptr);
    EXPECT_EQ(reports(), Calls{});
    // Under d199 the child would be at level 201, so the move is refused as a whole.
    EXPECT_FALSE(page->MoveRenderObject("fits", "d199", 0));
    EXPECT_EQ(reports(), Calls{tooDeep("MoveRenderObject", "fits")});
    EXPECT_NE(page->GetRenderObject("fits-child"), nullptr) << "nothing of a refused move is lost";
    EXPECT_TRUE(page->MoveRenderObject("fits", "b", 0));
    // The height of the moved subtree counts, and so does the level it would start at: under d200
    // even b alone would be too deep.
    EXPECT_FALSE(page->MoveRenderObject("b", parent, 0)) << "b now holds two levels below it";
    EXPECT_EQ(reports(), Calls{tooDeep("MoveRenderObject", "b")});
    // A tree of the full depth must also get through the layout and the finish sequence.
    ASSERT_TRUE(page->CreateFinish());
}

// A body is cut in the same way as an added subtree: creation succeeds, the levels that fit are
// kept, and one report names the tops of all parts removed.
TEST_F(RenderPageTest, ABodyDeeperThanTheLimitKeepsTheLevelsThatFit) {
    // r0 -> n2 -> ... -> n203, and a branch "side" at level 200 (before n200, in tree order) with two children.
    auto root = make("div", "r0");
    RenderObject* at = root.get();
    RenderObject* branch = nullptr;
    for (int level = 2; level <= kMaxRenderTreeDepth + 3; ++level) {
        at = hang(at, make("div", "n" + std::to_string(level)));
        // At this step at is n199, so side is hung there before n200 is made and comes first among
        // its children, on level 200.
        if (level == kMaxRenderTreeDepth - 1) {
            branch = hang(at, make("div", "side"));
        }
    }
    hang(branch, make("div", "side-a"));
    hang(branch, make("div", "side-b"));
    ASSERT_TRUE(page->CreateRootRender(std::move(root)));
    EXPECT_NE(page->GetRenderObject("n200"), nullptr);
    EXPECT_NE(page->GetRenderObject("side"), nullptr);
    for (const char* ref : {"n201", "n202", "n203", "side-a", "side-b"}) {
        EXPECT_EQ(page->GetRenderObject(ref), nullptr) << ref;
    }
    Calls reports;
    for (const std::string& call : calls()) {
        if (call.rfind("ReportException", 0) == 0) {
            reports.push_back(call);
        }
    }
    // The refs stand in tree order, with side's children before n201. n202 and n203 are not listed
    // because they lie inside n201.
    EXPECT_EQ(reports, Calls{tooDeep("CreateRootRender", "side-a, side-b, n201")});
    // The kept adds are n2 to n200, which is 199, plus side, which makes 200. r0 goes out as the
    // body and not as an add.
    EXPECT_EQ(std::count_if(calls().begin(), calls().end(),
                            [](const std::string& call) { return call.rfind("AddElement", 0) == 0; }),
              kMaxRenderTreeDepth);
    ASSERT_TRUE(page->CreateFinish());
}

// Checks how a list of styles is split for the platform. The four lists are plain styles, margins,
// paddings and borders, and lengths in the last three are sent in device units.
TEST_F(RenderPageTest, StyleUpdatesSortedForThePlatform) {
    buildFlat();
    struct Case {
        const char* name;
        PairList pairs;
        bool result;
        Calls sent;
        PairList rewritten;
    };
    // A layout-only key such as width or flex appears in none of the lists. A direction forces an
    // UpdateStyle even though all four lists are absent, and the result is still false. In the
    // mixed case 5 becomes 2.5 and 3 becomes 1.5.
    const Case cases[] = {
        {"MarginInDeviceUnits",
         {{"marginTop", "20"}},
         true,
         {"UpdateStyle(1, a, none, [(marginTop, 10)], none, none)", "TriggerVSync(1)"},
         {{"marginTop", "10"}}},
        {"LayoutOnlySendsNothing", {{"width", "100"}}, false, {"TriggerVSync(1)"}, {{"width", "100"}}},
        {"DirectionWithFourAbsentLists",
         {{"direction", "rtl"}},
         false,
         {"UpdateStyle(1, a, none, none, none, none)", "TriggerVSync(1)"},
         {{"direction", "rtl"}}},
        {"MixedKinds",
         {{"color", "red"}, {"padding", "5"}, {"borderWidth", "3"}, {"flex", "1"}},
         true,
         {"UpdateStyle(1, a, [(color, red)], none, [(padding, 2.5)], [(borderWidth, 1.5)])", "TriggerVSync(1)"},
         {{"color", "red"}, {"padding", "2.5"}, {"borderWidth", "1.5"}, {"flex", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        // The page empties the list it is given, so it gets a copy and the table stays as it is.
        PairList pairs = c.pairs;
        PairList seen;
        installed.side().measure = nullptr;
        EXPECT_EQ(page->UpdateStyle("a", pairs), c.result);
        // The transition question comes with the updates but is not part of what is compared here,
        // so it is filtered out.
        const Calls sent = [&] {
            Calls out;
            for (const std::string& call : calls()) {
                if (call.rfind("HasTransitionPros", 0) != 0) {
                    out.push_back(call);
                }
            }
            return out;
        }();
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(pairs.empty()) << "the page empties the caller's list";
    }
    // The cases ran on one page, so the width from the second and the margin from the first are
    // both still in effect.
    EXPECT_EQ(page->GetRenderObject("a")->style.styleWidth, 50);
    EXPECT_EQ(page->GetRenderObject("a")->style.margin.top, 10);

    // The root keeps the rewritten pairs in its styles.
    PairList rootPairs{{"marginLeft", "8"}};
    page->UpdateStyle("r0", rootPairs);
    // 8 page units become 4, and it is the converted text that the root keeps.
    EXPECT_EQ(page->render_root()->GetStyle("marginLeft"), "4");

    // Transitions: the raw list is sent and the layout is left alone.
    calls().clear();
    // Makes the platform answer that b has a transition for these styles. The pairs then go out
    // unconverted in the first list, width included.
    installed.side().transitionAnswer = 1;
    PairList animated{{"width", "300"}, {"opacity", "0"}};
    EXPECT_FALSE(page->UpdateStyle("b", animated));
    EXPECT_EQ(calls(), (Calls{"HasTransitionPros(1, b, [(width, 300), (opacity, 0)])",
                              "UpdateStyle(1, b, [(width, 300), (opacity, 0)], none, none, none)", "TriggerVSync(1)"}));
    // The width was left to the platform's animation, so the object's own layout value is still
    // undefined.
    EXPECT_TRUE(std::isnan(page->GetRenderObject("b")->style.styleWidth));

    PairList empty;
    EXPECT_FALSE(page->UpdateStyle("a", empty));
    PairList unknown{{"color", "red"}};
    // For an unknown ref the page returns before it touches the list, unlike the updates above,
    // which empty it.
    EXPECT_FALSE(page->UpdateStyle("missing", unknown));
    EXPECT_EQ(unknown.size(), 1u) << "nothing else happens";
}

// Reads the object's attribute while the platform is being told about the update.
struct AttributeWatcher : zevtest::RecordingPlatformSide {
    RenderObject* watched = nullptr;
    std::string valueDuringUpdate;
    int UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) override {
        // Read before the base class records the call, so it holds whatever the object has stored
        // at that moment.
        valueDuringUpdate = watched->GetAttr("value");
        return RecordingPlatformSide::UpdateAttr(pageId, ref, attributes);
    }
};

// The order matters to a platform side that looks at the object during the call: it still sees the
// old value, and the new one is stored only after the call.
TEST_F(RenderPageTest, AttributeUpdateSentBeforeItIsStored) {
    buildFlat();
    auto watcher = std::make_unique<AttributeWatcher>();
    // The bridge takes over the watcher, so a plain pointer is kept for the checks; it is valid
    // for as long as the bridge exists.
    AttributeWatcher* spy = watcher.get();
    PlatformBridge bridge(std::move(watcher));
    VellCoreManager::Instance().setPlatformBridge(&bridge);
    spy->watched = page->GetRenderObject("a");
    // Set on the object directly and not through the page, so no platform call is recorded for it.
    spy->watched->UpdateAttr("value", "old");
    PairList pairs{{"value", "new"}};
    EXPECT_TRUE(page->UpdateAttr("a", pairs));
    // The bridge is a local object, so the manager must drop its address before the test returns.
    // The watcher can still be read, as the bridge has not been destroyed yet.
    VellCoreManager::Instance().setPlatformBridge(nullptr);
    EXPECT_EQ(spy->calls, (Calls{"UpdateAttr(1, a, [(value, new)])", "TriggerVSync(1)"}));
    EXPECT_EQ(spy->valueDuringUpdate, "old");
    EXPECT_EQ(spy->watched->GetAttr("value"), "new");
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(page->is_dirty());
}

// The cells belong to their recycle list and are not ordinary children, so removing the list has
// to unregister them and their contents too. Otherwise the registry would lead to destroyed
// objects.
TEST_F(RenderPageTest, RemovingARecycleListLeavesNoCellInTheRegistry) {
    buildFlat();
    auto list = make("recycle-list", "rl");
    hang(list.get(), make("cell", "cellA"));
    ASSERT_TRUE(page->AddRenderObject("r0", -1, list));
    auto lateCell = make("cell", "cellB");
    hang(lateCell.get(), make("div", "cellB-child"));
    // A cell added after the list was built takes a different path from one that arrives with it,
    // and both have to be registered.
    ASSERT_TRUE(page->AddRenderObject("rl", -1, lateCell));
    ASSERT_NE(page->GetRenderObject("cellB"), nullptr) << "an added cell is registered";
    ASSERT_NE(page->GetRenderObject("cellB-child"), nullptr);
    EXPECT_FALSE(page->RemoveRenderObject("cellB")) << "a cell has no render-tree parent; its list owns it";

    ASSERT_TRUE(page->RemoveRenderObject("rl"));
    calls().clear();
    PairList pairs{{"color", "red"}};
    // False here means that the ref is unknown. The empty call list below confirms that nothing
    // was sent for the removed cells.
    EXPECT_FALSE(page->UpdateStyle("cellB", pairs));
    EXPECT_FALSE(page->UpdateStyle("cellB-child", pairs));
    EXPECT_FALSE(page->AddEvent("cellB", "click"));
    EXPECT_TRUE(calls().empty());
}

// Two objects may share a ref, and the first one registered is the one found. Unregistering must
// therefore compare the object as well as the ref, or removing b would take away the entry of the
// other a.
TEST_F(RenderPageTest, UnregisteringKeepsTheFirstObjectOfASharedRef) {
    buildFlat();
    auto twin = make("div", "a");
    ASSERT_TRUE(page->AddRenderObject("b", -1, twin));
    RenderObject* first = page->GetRenderObject("a");
    // Makes sure that the object found is the original under the root and not the twin under b.
    ASSERT_EQ(first->parent_render, page->render_root());
    ASSERT_TRUE(page->RemoveRenderObject("b"));
    EXPECT_EQ(page->GetRenderObject("a"), first) << "removing the twin leaves the first registration";
}

// Changes to a span are sent with its direct parent and its richtext root, as the platform draws
// the rich text as a whole. For s1 the parent is empty, because that parent is the root itself.
TEST_F(RenderPageTest, RichTextUpdatesGoToTheRichTextRoot) {
    auto root = make("div", "r0", {{"width", "750"}});
    RenderObject* rich = hang(root.get(), make("richtext", "rich"));
    RenderObject* s1 = hang(rich, make("span", "s1"));
    hang(s1, make("span", "s1a"));
    ASSERT_TRUE(page->CreateRootRender(std::move(root)));
    calls().clear();
    PairList style{{"color", "red"}};
    EXPECT_TRUE(page->UpdateStyle("s1a", style));
    PairList attr{{"value", "x"}};
    EXPECT_TRUE(page->UpdateAttr("s1", attr));
    EXPECT_TRUE(page->RemoveRenderObject("s1a"));
    // Each of the three changes ends with its own batch signal, the removal included, although
    // removing an ordinary element sends none.
    EXPECT_EQ(calls(), (Calls{"UpdateRichtextStyle(1, s1a, [(color, red)], s1, rich)", "TriggerVSync(1)",
                              "UpdateRichtextChildAttr(1, s1, [(value, x)], , rich)", "TriggerVSync(1)",
                              "RemoveChildFromRichtext(1, s1a, s1, rich)", "TriggerVSync(1)"}));
    EXPECT_EQ(s1->GetAttr("value"), "") << "a rich-text child's own attributes stay";
    EXPECT_EQ(page->GetRenderObject("s1a"), nullptr);
}

// The platform's size is only a default: it does not replace a width that a style has set, while a
// missing height is taken over with level 2.
TEST_F(RenderPageTest, RootSizeFromThePlatform) {
    buildFlat();
    page->SetDefaultHeightAndWidthIntoRootRender(320, 600, false, false);
    EXPECT_EQ(page->render_root()->style.styleWidth, 375) << "a width from a style stays";
    EXPECT_EQ(page->render_root()->style.styleHeight, 600);
    EXPECT_EQ(page->render_root()->style.heightLevel, 2);

    // A second page whose root has no width of its own. With wrapping on, the root and the page
    // size get an undefined width in place of the 320 that was passed.
    RenderPage wrapping("5");
    wrapping.CreateRootRender(make("div", "w"));
    wrapping.SetDefaultHeightAndWidthIntoRootRender(320, 600, true, true);
    EXPECT_TRUE(std::isnan(wrapping.render_root()->style.styleWidth));
    EXPECT_TRUE(std::isnan(wrapping.render_page_size().width));
    EXPECT_TRUE(wrapping.width_wrap_content());
    EXPECT_TRUE(std::isnan(wrapping.render_root()->style.styleHeight)) << "a wrapping height is left alone";
}

// Reapplying needs the original texts, so without the reserve setting the page logs a line and
// reports false.
TEST_F(RenderPageTest, ReapplyStylesNeedsKeptStyles) {
    buildFlat();
    CaptureSink sink;
    vell::base::LogImplement::getLog().setSink(&sink);
    EXPECT_FALSE(page->ReapplyStyles());
    vell::base::LogImplement::getLog().setSink(nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "CSS styles of page 1 are dropped, unable to do reapply styles actions.");

    page->set_reserve_css_styles(true);
    // The kept styles are put in directly, as the page was built before the setting was switched
    // on.
    page->GetRenderObject("a")->styles = {{"color", "red"}, {"marginTop", "20"}, {"width", "100"}};
    calls().clear();
    EXPECT_TRUE(page->ReapplyStyles());
    // The width affects only the layout and is not sent; the margin goes out converted, 20 to 10.
    EXPECT_EQ(calls(), (Calls{"UpdateStyle(1, a, [(color, red)], [(marginTop, 10)], none, none)", "TriggerVSync(1)"}));
    // The map must stay in page units. Were it rewritten, a second run would convert 10 again and
    // send 5.
    EXPECT_EQ(page->GetRenderObject("a")->GetStyle("marginTop"), "20") << "the kept map is unchanged";
}

// The registry against a plain reference kept beside it: the first object registered under a ref is
// the one found, a removal takes only its own entries, and a later add under a freed ref is found.
TEST_F(RenderPageTest, RegistryFindsWhatAReferenceMapFindsThroughAddsAndRemovals) {
    // emplace leaves an existing entry alone, which mirrors the rule that the first object
    // registered under a ref wins.
    std::map<std::string, RenderObject*> reference;
    auto root = make("div", "r0");
    reference.emplace("r0", root.get());
    std::vector<RenderObject*> rows;
    for (int row = 0; row < 40; ++row) {
        RenderObject* r = hang(root.get(), make("div", "row" + std::to_string(row)));
        reference.emplace(r->ref, r);
        rows.push_back(r);
        for (int item = 0; item < 8; ++item) {
            // Every row's third item shares the ref "shared": the first row's stays registered.
            const std::string ref = item == 3 ? "shared" : "row" + std::to_string(row) + "/" + std::to_string(item);
            RenderObject* child = hang(r, make("div", ref));
            reference.emplace(ref, child);
        }
    }
    ASSERT_TRUE(page->CreateRootRender(std::move(root)));
    const auto expectSame = [&](const char* when) {
        for (const auto& [ref, object] : reference) {
            EXPECT_EQ(page->GetRenderObject(ref), object) << when << ": " << ref;
        }
    };
    expectSame("body");

    // Removing the row holding the registered "shared" frees that ref; the other rows' copies stay out.
    const auto dropRow = [&](RenderObject* row) {
        // Drops the row and its direct children from the reference. It follows object pointers, so
        // it has to run before the page destroys the row.
        for (auto it = reference.begin(); it != reference.end();) {
            const bool inRow = it->second == row || it->second->parent_render == row;
            it = inRow ? reference.erase(it) : std::next(it);
        }
    };
    // The first, a middle and the last row, so that removals hit both ends of the registry as well
    // as its inside.
    for (int row : {0, 7, 39}) {
        // A copy, because the row that holds the original string is destroyed by the removal.
        const std::string ref = rows[row]->ref;
        dropRow(rows[row]);
        ASSERT_TRUE(page->RemoveRenderObject(ref));
    }
    expectSame("after removals");
    EXPECT_EQ(page->GetRenderObject("shared"), nullptr) << "its registered object went with row0";
    EXPECT_EQ(page->GetRenderObject("row0/1"), nullptr);

    auto late = make("div", "shared");
    RenderObject* lateObject = late.get();
    // row0 took the registered "shared" with it, so the ref is free again and the new object is
    // found, although other rows still hold objects with that ref.
    ASSERT_TRUE(page->AddRenderObject("row5", 0, late));
    reference.emplace("shared", lateObject);
    // A second object under a ref in use, taken or refused: the first one stays the one found.
    auto again = make("div", "row5");
    // Whether this add is accepted is left open; the check only demands that "row5" still leads to
    // the first object.
    page->AddRenderObject("row6", 0, again);
    expectSame("after adds");
}

// Reapplied styles go out in the order of the refs, whatever order the elements were made in.
TEST_F(RenderPageTest, ReapplyStylesGoesOutInTheOrderOfTheRefs) {
    auto root = make("div", "r0");
    std::vector<std::string> refs;
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so the products modulo 60 give each number from 0 to 59 once
        // in a mixed order: 0, 37, 14, 51 and so on.
        refs.push_back("e" + std::to_string((i * 37) % 60));
        hang(root.get(), make("div", refs.back()));
    }
    ASSERT_TRUE(page->CreateRootRender(std::move(root)));
    page->set_reserve_css_styles(true);
    for (const std::string& ref : refs) {
        page->GetRenderObject(ref)->styles = {{"color", "red"}};
    }
    calls().clear();
    ASSERT_TRUE(page->ReapplyStyles());
    std::vector<std::string> sorted = refs;
    // The refs are compared as text, so "e10" comes before "e2".
    std::sort(sorted.begin(), sorted.end());
    Calls expected;
    for (const std::string& ref : sorted) {
        expected.push_back("UpdateStyle(1, " + ref + ", [(color, red)], none, none, none)");
    }
    // The whole run is closed by a single signal, not one per element. r0 has no kept styles and
    // so does not appear in the list.
    expected.push_back("TriggerVSync(1)");
    EXPECT_EQ(calls(), expected);
}

// Replaces the wall clock by one that moves on with each reading, so the measured layout time is
// exact and does not depend on the machine.
TEST_F(RenderPageTest, LayoutTimeOnTheInjectedClock) {
    buildFlat();
    int64_t now = 5000000999000;
    // Each reading adds 12000, and the layout time comes out as 12, so the clock's unit is divided
    // by 1000 on the way.
    CoreClock::setWallSource([&now] {
        const int64_t value = now;
        now += 12000;
        return value;
    });
    // Nothing has been laid out yet, so all three times are zero.
    EXPECT_EQ(page->PrintFirstScreenLog(), (std::vector<int64_t>{0, 0, 0}));
    page->CreateFinish();
    // The source refers to the local variable now, so it is taken off before that variable goes
    // out of scope.
    CoreClock::setWallSource({});
    EXPECT_EQ(page->PrintRenderSuccessLog(), (std::vector<int64_t>{0, 12, 0}));
    EXPECT_EQ(page->getPerformance().first_screen_css_layout_time_, 0);
    // Only the first call reports an update; repeated calls give false.
    EXPECT_TRUE(page->getPerformance().onInteractionTimeUpdate());
    EXPECT_FALSE(page->getPerformance().onInteractionTimeUpdate());
    std::map<std::string, std::string> data;
    page->getPerformance().getPerformanceStringData(data);
    EXPECT_EQ(data["vlLayoutTime"], "12");
}

// Checks the frames of a right-to-left page, and that a page without changes sends no layout
// again.
TEST_F(RenderPageTest, LayoutActionCarriesTheDirection) {
    auto root = make("div", "r0", {{"width", "750"}, {"direction", "rtl"}});
    hang(root.get(), make("div", "a", {{"width", "100"}, {"height", "10"}}));
    page->CreateRootRender(std::move(root));
    page->GetRenderObject("r0")->style.alignItems = VLCoreAlignItems::FlexStart;
    calls().clear();
    page->LayoutImmediately();
    // Under rtl the start edge is the right one: a is 100 * 375 / 750 = 50 wide, so it spans 325
    // to 375. Its height of 5 also becomes the root's height.
    EXPECT_EQ(installed.side().callsStartingWith("Layout"),
              (Calls{"Layout(1, r0, 0, 5, 0, 375, 5, 375, rtl, 0)", "Layout(1, a, 0, 5, 325, 375, 5, 50, rtl, 0)"}));
    calls().clear();
    // The first pass left the page clean, so this call has to return without a single action.
    page->LayoutImmediately();
    EXPECT_TRUE(calls().empty()) << "a clean page is not laid out again";
}

} // namespace
