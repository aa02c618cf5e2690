// The component's side of layout, through the real core: the keyword and reset tables, the dirty rules
// of writing layout styles, reading values back, the measure function, removing a child's node, the
// frame task on the main thread and right-to-left mirroring.

#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/base/VLDivComponent.h"
#include "engine/component/base/VLFlexValue.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPage.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-component/ScrollerProtocolStub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>

namespace comptest {
namespace {

using platform::Value;
using VellCore::RenderObject;
using VellCore::VLCoreLayoutNode;

// Counts layout requests; with `forward` off the request does not mark the node, so only the writes do.
class LayoutProbe : public VLDivComponent {
public:
    // The count goes up before `forward` is looked at, so a swallowed request is still seen. The
    // switch lets a test tell a node marked by the style write itself from one marked by the
    // request that follows it.
    void setNeedsLayout() override {
        ++layoutRequests;
        if (forward) {
            VLComponent::setNeedsLayout();
        }
    }
    // Both members are atomic because the test body resets and reads them while styles are written
    // on the component thread.
    std::atomic<int> layoutRequests{0};
    std::atomic<bool> forward{true};
};

// A leaf with content of a fixed size. The block ignores the constraints it is given, so a
// laid-out size of 120 by 40 can only have come from measuring.
class MeasuredProbe : public VLDivComponent {
public:
    MeasureBlock measureBlock() override {
        return [](double, double) { return platform::Size(120, 40); };
    }
};

// A scrolling container as the layout bridge sees one.
class RTLScroller : public VLDivComponent, public vltest::ScrollerProtocolStub {
public:
    // The scrolling, sticky and listener calls do nothing, since no test here scrolls. The class
    // has only to be a component that also carries the scroller protocol, which is what the
    // mirroring test needs.
    void scrollToComponent(const std::shared_ptr<VLComponent>&, double, bool) override {}
    void addStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void removeStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void adjustSticky() override {}
    void addScrollToListener(const std::shared_ptr<VLComponent>&) override {}
    void removeScrollToListener(const std::shared_ptr<VLComponent>&) override {}
};

// A render object whose destruction is counted, to see a subtree freed exactly once.
class CountedRenderObject : public RenderObject {
public:
    // The counter is a function-level static shared by all instances, so it has to be set back to
    // 0 before a test counts. SetUp does that, and the removal test does it again for each round.
    ~CountedRenderObject() override { ++destroyed(); }
    static std::atomic<int>& destroyed() {
        static std::atomic<int> count{0};
        return count;
    }
};

using Styles = std::map<std::string, std::string>;

// Makes the render object by hand so that the core tree holds the counting subclass. Its type is
// set to "box", so the component built for it is a plain VLDivComponent. The returned pointer is
// to the base class, and the overriding destructor still runs through it.
std::unique_ptr<RenderObject> counted(const std::string& pageId, const std::string& ref, const Styles& styles = {}) {
    auto object = std::make_unique<CountedRenderObject>();
    object->ref = ref;
    object->type = "box";
    object->page_id = pageId;
    for (const auto& [key, value] : styles) {
        object->AddStyle(key, value, false);
    }
    object->ApplyDefaultStyle(false);
    object->ApplyDefaultAttr();
    return object;
}

// A tree description: ref, type, styles, children.
struct Node {
    // Members are filled in this order by brace lists, and trailing ones may be left out:
    // {"grand", "box"} is a box with no styles and no children. The type "counted" is not a
    // registered component; build() turns it into a CountedRenderObject.
    std::string ref;
    std::string type;
    Styles styles;
    std::vector<Node> children;
};

// Gives each test fresh registrations and helpers that go from a tree description to a laid-out
// page, and from there to the components, the core page and the layout nodes.
class LayoutBridgeTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        VLComponent::install();
        // The class names registered here are the strings that the component registrations below
        // refer to, so the two sets have to agree. The types "probe", "label" and "scroller" are
        // then usable in a Node.
        VLClassObject::registerClass<LayoutProbe>("LayoutProbe", "VLComponent");
        VLClassObject::registerClass<MeasuredProbe>("MeasuredProbe", "VLComponent");
        VLClassObject::registerClass<RTLScroller>("RTLScroller", "VLComponent");
        VLComponentFactory::registerComponent("box", "VLDivComponent", Value::dictionary());
        VLComponentFactory::registerComponent("probe", "LayoutProbe", Value::dictionary());
        VLComponentFactory::registerComponent("label", "MeasuredProbe", Value::dictionary());
        VLComponentFactory::registerComponent("scroller", "RTLScroller", Value::dictionary());
        // The mirroring test switches this process-wide setting off for a while, so it is set here
        // to give each test the same start.
        VLUtility::setEnableRTLLayoutDirection(true);
        CountedRenderObject::destroyed() = 0;
    }

    // A page at `factor` points per page unit whose core tree is `root`; with `withViews` the page has a
    // root view, so a tick's UI tasks make and place the views.
    Page buildPage(const Node& root, double factor = 0.5, bool withViews = false) {
        Page page = makePage();
        // The design width is 750 page units, so a factor of 0.5 gives a screen 375 points wide
        // and a style width of 100 becomes 50 points. The size is stored before the tree is
        // created, because creation and layout convert with it.
        page.instance->storeScreenSize({750 * factor, 1624});
        if (withViews) {
            page.instance->setRootView(platform::View::create(platform::Rect(0, 0, 375, 812)));
        }
        const std::string id = page.id();
        createCorePage(page, [&] { return build(id, root); });
        // The tick and the wait come before the return, so a caller can look up components, and
        // views if there is a root view, straight away.
        tick(page);
        settle();
        return page;
    }
    static std::unique_ptr<RenderObject> build(const std::string& id, const Node& node) {
        // Only "counted" takes the hand-made path; any other type goes through the shared
        // element() helper, which looks nothing like a counted object to the destruction counter.
        std::unique_ptr<RenderObject> object =
            node.type == "counted" ? counted(id, node.ref, node.styles) : element(id, node.ref, node.type, node.styles);
        for (const Node& child : node.children) {
            // A child is built with its whole subtree before it is attached. The index -1 puts it
            // after those already there, so the order of the description is kept; the snapshot
            // test relies on "left" coming before "right". The call takes a named unique_ptr,
            // which cannot be copied, so it is passed by reference.
            auto built = build(id, child);
            object->AddRenderObject(-1, built);
        }
        return object;
    }
    static void layout(const Page& page) {
        // Runs a layout pass directly on the component thread, without a tick. Tests use it to get
        // a tree of clean nodes before they look at what a later write marks.
        onComponentThread([&] { VLCoreBridge::layoutPage(page.id(), true); });
    }
    std::shared_ptr<LayoutProbe> probe(const Page& page, const std::string& ref) {
        // The result is null unless the element was described with the type "probe", as only that
        // type is made as a LayoutProbe.
        return std::dynamic_pointer_cast<LayoutProbe>(component(page, ref));
    }
    static VellCore::RenderPage* corePage(const Page& page) {
        // The pointer is not owned by the caller, and it is null if the manager has no page with
        // this id or the page is not a RenderPage.
        return dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(page.id()));
    }
};

TEST(FlexValueTest, OnlyNotANumberIsAnUndefinedLayoutValue) {
    // NaN is the one marker for "not set". The sign of the NaN and a narrowing from double must
    // not matter, while infinity and the largest float are ordinary defined values, so a check
    // against a big sentinel number would fail here.
    const struct {
        const char* name;
        float value;
        bool undefined;
    } cases[] = {
        {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), true},
        {"negative NaN", -std::numeric_limits<float>::quiet_NaN(), true},
        {"a double NaN narrowed", static_cast<float>(std::nan("")), true},
        {"zero", 0.0f, false},
        {"negative zero", -0.0f, false},
        {"infinity", std::numeric_limits<float>::infinity(), false},
        {"a length", 12.5f, false},
        {"the largest float", std::numeric_limits<float>::max(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flexIsUndefined(c.value), c.undefined) << c.name;
    }
}

TEST_F(LayoutBridgeTest, KeywordTablesAndTheResetTable) {
    struct Case {
        // The converters are static members, so plain function pointers can hold them and one loop
        // can run the whole table.
        int32_t (*convert)(const Value&);
        Value value;
        int32_t expected;
    };
    // Matching is exact and by string: "RTL" and the number 2 both fall to the default 0, although
    // 2 is the result for "rtl". The two align tables differ at "auto", which gives 3 for the
    // container and -1 for the item. An item given the number -1 still gets the default 3, so a
    // result cannot be fed back in as a value.
    const Case cases[] = {
        {&VLComponent::fxDirection, Value("rtl"), 2},
        {&VLComponent::fxDirection, Value("ltr"), 1},
        {&VLComponent::fxDirection, Value(2), 0},
        {&VLComponent::fxDirection, Value("RTL"), 0},
        {&VLComponent::fxFlexDirection, Value("row-reverse"), 3},
        {&VLComponent::fxFlexDirection, Value("column-reverse"), 1},
        {&VLComponent::fxFlexDirection, Value("sideways"), 0},
        {&VLComponent::fxAlign, Value("auto"), 3},
        {&VLComponent::fxAlign, Value("baseline"), 3},
        {&VLComponent::fxAlign, Value("flex-end"), 2},
        {&VLComponent::fxAlignSelf, Value("auto"), -1},
        {&VLComponent::fxAlignSelf, Value("baseline"), 3},
        {&VLComponent::fxAlignSelf, Value("center"), 1},
        {&VLComponent::fxAlignSelf, Value(-1), 3},
        {&VLComponent::fxWrap, Value("wrap-reverse"), 2},
        {&VLComponent::fxWrap, Value(1), 0},
        {&VLComponent::fxJustify, Value("space-around"), 4},
        {&VLComponent::fxJustify, Value("space-evenly"), 0},
        {&VLComponent::fxPositionType, Value("fixed"), 2},
        {&VLComponent::fxPositionType, Value("sticky"), 0},
        {&VLComponent::fxPositionType, Value("absolute"), 1},
        {&VLComponent::fxPositionType, Value(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.convert(c.value), c.expected) << c.value.description();
    }

    Page page = buildPage({"root", "box", {}, {{"box", "probe", {}, {}}}});
    auto box = probe(page, "box");
    // The update and the reset run in one block, with no layout between them. The update first
    // moves the fields away from their reset values, for example position to 1 and alignItems to
    // 1, so that a reset which skipped a key would show below.
    onComponentThread([&] {
        box->_updateCSSNodeStyles(Value::dictionary({{"direction", "rtl"},
                                                     {"flexDirection", "row"},
                                                     {"alignItems", "center"},
                                                     {"alignSelf", "flex-end"},
                                                     {"flexWrap", "wrap"},
                                                     {"justifyContent", "center"},
                                                     {"position", "absolute"},
                                                     {"flex", 2},
                                                     {"left", 10},
                                                     {"width", 100},
                                                     {"maxHeight", 80},
                                                     {"margin", 4},
                                                     {"borderWidth", 2},
                                                     {"paddingTop", 6}}));
        box->_resetCSSNodeStyles({"direction", "flexDirection", "alignItems", "alignSelf", "flexWrap", "justifyContent",
                                  "position", "flex", "left", "width", "maxHeight", "margin", "borderWidth",
                                  "paddingTop"});
    });
    const VellCore::VLCoreCSSStyle& style = box->flexCssNode()->style;
    EXPECT_EQ(box->getCssDirection(), 0);
    EXPECT_EQ(box->getCssStyleFlexDirection(), 0);
    EXPECT_EQ(box->getCssStyleAlignItems(), 3);
    EXPECT_EQ(box->getCssStyleAlignSelf(), 3) << "a reset gives stretch, not auto";
    EXPECT_EQ(box->getCssStyleFlexWrap(), 0);
    EXPECT_EQ(box->getCssStyleJustifyContent(), 0);
    EXPECT_EQ(box->getCssStylePositionType(), 0);
    EXPECT_EQ(style.flex, 0);
    // Positions, sizes and limits go back to NaN, meaning undefined, whereas margins, borders and
    // paddings go back to 0. Mixing up the two would turn an unset width into a width of zero.
    EXPECT_TRUE(std::isnan(style.stylePosition.left));
    EXPECT_TRUE(std::isnan(style.styleWidth));
    EXPECT_TRUE(std::isnan(style.maxHeight));
    // The keys "margin" and "borderWidth" stand for all four edges, so edges that were never named
    // on their own are checked.
    EXPECT_EQ(style.margin.left, 0);
    EXPECT_EQ(style.margin.bottom, 0);
    EXPECT_EQ(style.borderWidth.right, 0);
    EXPECT_EQ(style.padding.top, 0);
}

TEST_F(LayoutBridgeTest, NodesAreMarkedOnlyWhenAValueChanges) {
    struct Case {
        const char* name;
        Value before; // written, then laid out so that every node is clean
        Value update;
        bool dirty;
        int requests;
    };
    // Two things are told apart: whether the value written marks the node, and whether layout is
    // asked for. An equal width asks once but marks nothing. Writing an undefined width over an
    // undefined one does mark, in keeping with NaN being unequal to itself. Changing only
    // justifyContent leaves the marking to the request, and a colour alone does neither.
    const Case cases[] = {
        {"equal width", Value::dictionary({{"width", 100}}), Value::dictionary({{"width", 100}}), false, 1},
        {"new width", Value::dictionary({{"width", 100}}), Value::dictionary({{"width", 120}}), true, 1},
        {"undefined width again", Value::dictionary({{"width", "auto"}}), Value::dictionary({{"width", ""}}), true, 1},
        {"equal margin", Value::dictionary({{"marginTop", 3}}), Value::dictionary({{"marginTop", 3}}), false, 1},
        {"justify only", Value::dictionary(), Value::dictionary({{"justifyContent", "center"}}), false, 1},
        {"no layout key, defined flex", Value::dictionary({{"flex", 1}}), Value::dictionary({{"color", "red"}}), false,
         0},
    };
    for (const Case& c : cases) {
        Page page = buildPage({"root", "box", {}, {{"box", "probe", {}, {}}}});
        auto box = probe(page, "box");
        onComponentThread([&] { box->_updateCSSNodeStyles(c.before); });
        // The first styles are written with forwarding on and then laid out, so the node is clean
        // and any mark seen later comes from the second write.
        layout(page);
        VLCoreLayoutNode* node = box->flexCssNode();
        ASSERT_FALSE(node->dirty) << c.name;
        // Forwarding goes off only now, after the setup. Left on, the request would mark the node
        // and hide the difference between an equal and a new value. Resetting the counter drops
        // the requests made by creation and by the first write.
        box->forward = false;
        box->layoutRequests = 0;
        onComponentThread([&] { box->_updateCSSNodeStyles(c.update); });
        EXPECT_EQ(node->dirty, c.dirty) << c.name;
        // A mark has to reach the parent as well, or a pass starting at the root would not find
        // the changed node.
        EXPECT_EQ(node->parent->dirty, c.dirty) << c.name;
        EXPECT_EQ(box->layoutRequests, c.requests) << c.name;
    }

    // An undefined flex becomes 0 and asks for layout even without a layout key.
    Page page = buildPage({"root", "box", {}, {{"box", "probe", {}, {}}}});
    auto box = probe(page, "box");
    box->forward = false;
    box->layoutRequests = 0;
    onComponentThread([&] {
        // NaN is put straight into the node, past the style code, so that the next update meets an
        // undefined flex although the only key it carries is a colour.
        box->flexCssNode()->style.flex = NAN;
        box->_updateCSSNodeStyles(Value::dictionary({{"color", "red"}}));
    });
    EXPECT_EQ(box->flexCssNode()->style.flex, 0);
    EXPECT_EQ(box->layoutRequests, 1);

    // Marking climbs to the first ancestor already dirty and stops there.
    page = buildPage({"root", "box", {}, {{"mid", "box", {}, {{"leaf", "probe", {}, {}}}}}});
    auto leaf = probe(page, "leaf");
    // These node pointers belong to the core tree and are good only as long as the page keeps
    // those elements.
    VLCoreLayoutNode* mid = leaf->flexCssNode()->parent;
    VLCoreLayoutNode* root = mid->parent;
    layout(page);
    onComponentThread([&] {
        // Normally a dirty node has dirty ancestors, which is why the climb may stop at the first
        // one. Here the middle node is marked by hand under a clean root; the root staying clean
        // shows that the climb ended at the middle node.
        mid->dirty = true;
        leaf->_updateCSSNodeStyles(Value::dictionary({{"height", 30}}));
    });
    EXPECT_TRUE(leaf->flexCssNode()->dirty);
    EXPECT_FALSE(root->dirty);
}

TEST_F(LayoutBridgeTest, DirectionAndAxisUpdatesReachTheNodesTheyAffect) {
    struct Case {
        const char* name;
        Value styles;
        bool isUpdate;
        bool childDirty;
        bool grandchildDirty;
    };
    // Direction is inherited, so an update reaches the grandchild, while the main axis matters
    // only to direct children. At creation only the node itself is marked.
    const Case cases[] = {
        {"direction update", Value::dictionary({{"direction", "rtl"}}), true, true, true},
        {"direction at creation", Value::dictionary({{"direction", "rtl"}}), false, false, false},
        {"axis update", Value::dictionary({{"flexDirection", "row"}}), true, true, false},
        {"axis at creation", Value::dictionary({{"flexDirection", "row"}}), false, false, false},
    };
    for (const Case& c : cases) {
        Page page = buildPage({"root", "box", {}, {{"box", "probe", {}, {{"child", "box", {}, {{"grand", "box"}}}}}}});
        auto box = probe(page, "box");
        auto child = component(page, "child");
        auto grand = component(page, "grand");
        layout(page);
        // The fill is called directly because the update flag is what the cases vary; going
        // through the style update would not let the test choose it.
        onComponentThread([&] { box->_fillCSSNode(c.styles, c.isUpdate); });
        EXPECT_TRUE(box->flexCssNode()->dirty) << c.name;
        EXPECT_EQ(child->flexCssNode()->dirty, c.childDirty) << c.name;
        EXPECT_EQ(grand->flexCssNode()->dirty, c.grandchildDirty) << c.name;
    }
}

TEST_F(LayoutBridgeTest, ValuesReadBackInPointsAndPageUnits) {
    Page page = buildPage({"root", "box", {}, {{"box", "probe", {}, {}}}}, 0.5);
    auto box = probe(page, "box");
    onComponentThread([&] {
        box->_updateCSSNodeStyles(Value::dictionary({{"width", 100}, {"marginLeft", 8}, {"flex", 2}, {"top", "6vl"}}));
    });
    // At 0.5 points per unit, 100 reads back as 50 and 8 as 4. Flex is a plain ratio and is not
    // scaled.
    EXPECT_EQ(box->getCssStyleValueForKey("width"), 50);
    EXPECT_EQ(box->getCssStyleValueForKey("margin-left"), 4);
    EXPECT_EQ(box->getCssStyleValueForKey("flex-grow"), 2);
    EXPECT_EQ(box->getCssStyleValueForKey("top"), 6) << "vl lengths are points already";
    EXPECT_TRUE(std::isnan(box->getCssStyleValueForKey("marginLeft"))) << "only hyphenated keys";

    VLCoreLayoutNode* node = box->flexCssNode();
    // The results are written into the node by hand to give round numbers. The conversion runs the
    // other way from the styles: 375 / 0.5 = 750 and 10 / 0.5 = 20, printed with six decimals. A
    // key with no layout value gives "0".
    node->layoutResult.layoutSize.width = 375;
    node->layoutResult.layoutPosition.left = 10;
    EXPECT_EQ(box->convertLayoutValueToStyleValue("width"), "750.000000");
    EXPECT_EQ(box->convertLayoutValueToStyleValue("left"), "20.000000");
    EXPECT_EQ(box->convertLayoutValueToStyleValue("opacity"), "0");

    // The container width falls back to the parent's laid-out width, then to the screen.
    onComponentThread([&] { box->_updateCSSNodeStyles(Value::dictionary({{"width", "auto"}})); });
    node->parent->layoutResult.layoutSize.width = 300;
    EXPECT_EQ(box->safeContainerStyleWidth(), 300);
    node->parent->layoutResult.layoutSize.width = 0;
    EXPECT_EQ(box->safeContainerStyleWidth(), platform::Screen::main().bounds().width);

    // Without a node: the defaults.
    auto detached = std::make_shared<VLDivComponent>();
    // These defaults are not the reset table: without a node alignSelf is -1 and the direction is
    // 1 (left to right), where a reset gives 3 and 0. The container width is 0 here and does not
    // fall back to the screen.
    EXPECT_EQ(detached->getCssStyleFlexDirection(), 0);
    EXPECT_EQ(detached->getCssStyleFlexWrap(), 0);
    EXPECT_EQ(detached->getCssStyleJustifyContent(), 0);
    EXPECT_EQ(detached->getCssStyleAlignItems(), 3);
    EXPECT_EQ(detached->getCssStyleAlignSelf(), -1);
    EXPECT_EQ(detached->getCssStylePositionType(), 0);
    EXPECT_EQ(detached->getCssDirection(), 1);
    EXPECT_TRUE(std::isnan(detached->getCssStyleValueForKey("width")));
    EXPECT_EQ(detached->convertLayoutValueToStyleValue("width"), "0");
    EXPECT_EQ(detached->safeContainerStyleWidth(), 0);
}

TEST_F(LayoutBridgeTest, TheMeasureFunctionAsksTheNodesComponentAtEachPass) {
    // The root aligns its items to flex-start because the default, stretch, would widen the label
    // to its container and hide the measured width.
    Page page = buildPage({"root", "box", {{"alignItems", "flex-start"}}, {{"label", "label", {}, {}}}});
    auto label = component(page, "label");
    VLCoreLayoutNode* node = label->flexCssNode();
    layout(page);
    EXPECT_EQ(node->layoutWidth(), 120);
    EXPECT_EQ(node->layoutHeight(), 40);
    // A node whose component has let go of it measures 0 by 0 in the next pass.
    onComponentThread([&] {
        // The component is cut off while the node stays in the tree, so the pass still calls the
        // measure function for it. The node has to be marked, or the pass could keep the earlier
        // 120 by 40.
        label->_setRenderObject(nullptr);
        node->markDirty();
    });
    layout(page);
    EXPECT_EQ(node->layoutWidth(), 0);
    EXPECT_EQ(node->layoutHeight(), 0);
}

TEST_F(LayoutBridgeTest, RemovingAChildFreesItsSubtreeOnceAndLeavesNoPageEntry) {
    enum class Removal { Script, DisplayNone };
    for (Removal removal : {Removal::Script, Removal::DisplayNone}) {
        SCOPED_TRACE(removal == Removal::Script ? "removed by the page" : "display type 0");
        CountedRenderObject::destroyed() = 0;
        // All four elements below the root are counted. The child and its own child should go,
        // which makes 2, while the holder and the sibling stay. The absolute positions put one
        // node outside the normal flow in the freed subtree and one in the part that is left.
        Page page = buildPage(
            {"root",
             "box",
             {},
             {{"holder", "counted", {}, {{"child", "counted", {}, {{"grand", "counted", {{"position", "absolute"}}}}}}},
              {"sibling", "counted", {{"position", "absolute"}}}}});
        // The components are held here so that they outlive the removal and can be asked for their
        // nodes afterwards.
        auto holder = component(page, "holder");
        auto child = component(page, "child");
        auto grand = component(page, "grand");
        layout(page);
        onComponentThread([&] {
            if (removal == Removal::Script) {
                VLCoreBridge::callRemoveElement(page.id(), "child");
            } else {
                child->setDisplayType(VLComponent::kDisplayNone);
            }
        });
        EXPECT_EQ(CountedRenderObject::destroyed(), 2);
        EXPECT_EQ(corePage(page)->GetRenderObject("child"), nullptr);
        EXPECT_EQ(corePage(page)->GetRenderObject("grand"), nullptr);
        EXPECT_TRUE(holder->flexCssNode()->childList.empty());
        EXPECT_TRUE(holder->needsLayout());
        // A component that is still held must give up its node pointer when the node is freed;
        // otherwise later calls on it would read released memory.
        EXPECT_EQ(child->flexCssNode(), nullptr);
        EXPECT_EQ(grand->flexCssNode(), nullptr);
        // The next passes walk a tree without the freed nodes.
        tick(page);
        layout(page);
        settle();
        // The count is taken again after the passes, because a second release or a late one would
        // only show up then.
        EXPECT_EQ(CountedRenderObject::destroyed(), 2);
    }
}

TEST_F(LayoutBridgeTest, TheFrameTaskFollowsTheCalculatedFrameOnly) {
    Page page = buildPage({"root", "box", {}, {{"item", "box", {{"width", "200"}, {"height", "100"}}, {}}}}, 0.5, true);
    auto item = component(page, "item");
    auto view = item->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), item->calculatedFrame());
    const double firstWidth = view->frame().size.width;

    // The width goes from 200 to 300 units, which is 100 to 150 points, hence the factor of 1.5
    // below.
    onComponentThread([&] { item->updateLayoutStyles(Value::dictionary({{"width", "300"}})); });
    tick(page);
    settle();
    EXPECT_EQ(view->frame(), item->calculatedFrame());
    EXPECT_NEAR(view->frame().size.width, firstWidth * 1.5, 1e-3) << "the frame followed the new width";

    // A component that stopped following its frame after the task was queued keeps its view's frame.
    const platform::Rect before = view->frame();
    onComponentThread([&] {
        // The order is the point: the frame is assigned and the task queued while the component
        // still follows its frame, then following is switched off, and only then does the display
        // link send the tasks out. The flag therefore has to be read when the task runs.
        item->_assignCalculatedFrame(platform::Rect(5, 5, 40, 40));
        item->_frameDidCalculated(true);
        item->setIsViewFrameSyncWithCalculated(false);
        page.manager->handleDisplayLink();
    });
    settle();
    EXPECT_EQ(view->frame(), before);

    // A transform set before the first layout is kept and applied once there is a frame.
    auto late = std::make_shared<VLDivComponent>();
    // Made directly, not through the core, so it has no calculated frame until one is assigned
    // below.
    late->initWithRef("late", "box", Value::dictionary(), Value::dictionary(), Value::array(), page.instance);
    auto lateView = late->view();
    late->_updateStylesOnMainThread(Value::dictionary({{"transform", "rotate(90deg)"}}), {});
    EXPECT_TRUE(late->transform());
    EXPECT_TRUE(lateView->layer()->transform().isIdentity());
    onComponentThread([&] {
        late->_assignCalculatedFrame(platform::Rect(0, 0, 50, 20));
        late->_frameDidCalculated(true);
        page.manager->handleDisplayLink();
    });
    settle();
    // The frame of a transformed view is the box around it, so 50 by 20 turned by 90 degrees
    // becomes 20 by 50. The matrix entry m12 is the sine of the angle, here 1.
    EXPECT_NEAR(lateView->frame().size.width, 20, 1e-4) << "a quarter turn";
    EXPECT_NEAR(lateView->frame().size.height, 50, 1e-4);
    EXPECT_NEAR(lateView->layer()->transform().m12, 1, 1e-6);
}

TEST_F(LayoutBridgeTest, RightToLeftMirrorsOnlyInsideScrollersThatTransformTheirSubviews) {
    const Styles square = {{"width", "100"}, {"height", "100"}};
    Page page =
        buildPage({"root",
                   "box",
                   {},
                   {{"scroller",
                     "scroller",
                     {{"direction", "rtl"}, {"flexDirection", "row"}, {"height", "200"}},
                     {{"inside", "box", square, {}},
                      {"pinned", "box", {{"position", "fixed"}, {"width", "20"}, {"height", "20"}}, {}}}},
                    {"plain", "box", {{"direction", "rtl"}, {"flexDirection", "row"}}, {{"outside", "box", square}}}}},
                  0.5, true);
    const platform::Transform3D mirror = platform::Transform3D::scale(-1, 1, 1);
    auto inside = component(page, "inside");
    auto pinned = component(page, "pinned");
    auto outside = component(page, "outside");
    // Both containers must really be right-to-left. Otherwise the unmirrored "outside" could be
    // due to its direction and not to its container being no scroller.
    ASSERT_TRUE(component(page, "scroller")->isDirectionRTL());
    ASSERT_TRUE(component(page, "plain")->isDirectionRTL());
    EXPECT_EQ(inside->view()->layer()->transform(), mirror);
    EXPECT_TRUE(outside->view()->layer()->transform().isIdentity()) << "not a scroller";
    EXPECT_TRUE(pinned->view()->layer()->transform().isIdentity()) << "fixed components are never mirrored";

    // A new frame re-applies the transform from the identity: still mirrored once.
    onComponentThread([&] { inside->updateLayoutStyles(Value::dictionary({{"width", "150"}})); });
    tick(page);
    settle();
    EXPECT_EQ(inside->view()->frame().size.width, inside->calculatedFrame().size.width);
    EXPECT_EQ(inside->view()->layer()->transform(), mirror);

    // With right-to-left layout switched off nothing is mirrored.
    VLUtility::setEnableRTLLayoutDirection(false);
    // The container still has its "rtl" style; the global setting is asked on each call and
    // overrules it.
    EXPECT_FALSE(component(page, "scroller")->isDirectionRTL());
    // The layer still carries the mirror from before, so it is cleared by hand. The identity
    // afterwards shows that the adjustment added nothing.
    inside->view()->layer()->setTransform(platform::Transform3D::identity());
    inside->_adjustForRTL();
    EXPECT_TRUE(inside->view()->layer()->transform().isIdentity());
    VLUtility::setEnableRTLLayoutDirection(true);
}

// The window as the compositor draws it, probed at the laid-out frames of the components.
class WindowProbe {
public:
    // The window has the size of the page's root view, which is placed in it at the origin, so
    // frames added up from the root are window coordinates.
    explicit WindowProbe(const std::shared_ptr<platform::View>& rootView) {
        window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
        window_->makeKeyAndVisible();
        window_->addSubview(rootView);
    }
    void draw() {
        // Pending view layout runs first so that the picture shows the current frames. At scale 1
        // a point is a pixel. The bitmap is not refreshed by itself, so a test has to draw again
        // after a change before it probes.
        platform::ViewLayoutPass::runNow();
        bitmap_ = platform::Compositor::snapshot(*window_->layer(), {375, 812}, 1)->bitmap();
    }
    // The pixel at a point of the component's own space.
    platform::Pixel at(VLComponent& component, platform::Point point) const {
        const platform::Point inWindow = component.view()->convertPointTo(point, window_.get());
        return bitmap_.pixel(static_cast<int>(std::floor(inWindow.x)), static_cast<int>(std::floor(inWindow.y)));
    }
    platform::Pixel atWindow(platform::Point point) const {
        return bitmap_.pixel(static_cast<int>(point.x), static_cast<int>(point.y));
    }
    // The centre of a component's calculated frame, in the window (parents' frames added up).
    static platform::Point centre(VLComponent& component) {
        platform::Point origin;
        // Adds origins up to the component without a parent. It uses calculated frames only and so
        // ignores transforms, which does not move the centre of a view rotated about its centre.
        // For "left" in the snapshot test the frame is 100 by 100 at the origin, giving (50, 50).
        for (VLComponent* walk = &component; walk != nullptr;) {
            origin.x += walk->calculatedFrame().origin.x;
            origin.y += walk->calculatedFrame().origin.y;
            auto parent = walk->supercomponent();
            walk = parent.get();
        }
        return {origin.x + component.calculatedFrame().size.width / 2,
                origin.y + component.calculatedFrame().size.height / 2};
    }

private:
    std::shared_ptr<platform::Window> window_;
    platform::Bitmap bitmap_;
};

const platform::Pixel kRed{255, 0, 0, 255};
const platform::Pixel kGreen{0, 128, 0, 255};
const platform::Pixel kBlue{0, 0, 255, 255};
const platform::Pixel kWhite{255, 255, 255, 255};

TEST_F(LayoutBridgeTest, WindowSnapshotsShowTheLaidOutFramesAndTransforms) {
    Page page = buildPage(
        {"root",
         "box",
         {{"backgroundColor", "white"}},
         {{"row",
           "box",
           {{"flexDirection", "row"}, {"height", "200"}},
           {{"left", "box", {{"width", "200"}, {"backgroundColor", "red"}}, {}},
            {"right", "box", {{"flex", "1"}, {"backgroundColor", "green"}}, {}}}},
          {"column",
           "box",
           {{"width", "300"}, {"height", "300"}, {"marginTop", "100"}, {"marginLeft", "200"}},
           {{"turned",
             "box",
             {{"width", "300"}, {"height", "300"}, {"backgroundColor", "blue"}, {"transform", "rotate(45deg)"}},
             {}}}}}},
        0.5, true);
    // At 0.5, "left" is 100 points wide and "right" takes the remaining 275 of 375. The column
    // starts 50 points below the 100-point row and 100 points in from the left, so the turned
    // square of 150 has its centre at (175, 225).
    auto left = component(page, "left");
    auto right = component(page, "right");
    auto turned = component(page, "turned");
    WindowProbe probe(page.instance->rootView());
    probe.draw();
    EXPECT_EQ(probe.atWindow(WindowProbe::centre(*left)), kRed);
    EXPECT_EQ(probe.atWindow(WindowProbe::centre(*right)), kGreen);
    // The row's children meet where the left one ends.
    const platform::Rect leftFrame = left->calculatedFrame();
    // The probes stand 2 points to either side of the edge, at x = 98 and x = 102, clear of any
    // blending on the edge itself. The frame can be used as window coordinates because "left" sits
    // at the window's origin.
    EXPECT_EQ(probe.atWindow({leftFrame.size.width - 2, leftFrame.size.height / 2}), kRed);
    EXPECT_EQ(probe.atWindow({leftFrame.size.width + 2, leftFrame.size.height / 2}), kGreen);

    // One width update and one tick move the edge.
    onComponentThread([&] { left->updateLayoutStyles(Value::dictionary({{"width", "400"}})); });
    tick(page);
    settle();
    probe.draw();
    const platform::Rect wider = left->calculatedFrame();
    // The width of 400 units is 200 points, twice the first 100. "right" shrinks to 175, so its
    // centre moves from 237.5 to 287.5 and must be looked up again.
    EXPECT_NEAR(wider.size.width, leftFrame.size.width * 2, 1e-3);
    EXPECT_EQ(probe.atWindow({wider.size.width - 2, wider.size.height / 2}), kRed);
    EXPECT_EQ(probe.atWindow({wider.size.width + 2, wider.size.height / 2}), kGreen);
    EXPECT_EQ(probe.atWindow(WindowProbe::centre(*right)), kGreen);

    // The turned square stands on a corner about its centre: its corners lie straight above, below and
    // beside the centre, and the corners of its frame are left uncovered.
    const platform::Point centre = WindowProbe::centre(*turned);
    // The calculated frame is not changed by the transform, so this is half the true side, 75. The
    // view's own frame would be the larger box around the turned square.
    const double half = turned->calculatedFrame().size.width / 2;
    // A corner lies 75 * 1.414, about 106, from the centre; nine tenths of that is about 95. This
    // is inside the turned square but beyond the 75 that an unturned one would reach, so blue
    // there proves the rotation.
    const double reach = half * std::sqrt(2.0) * 0.9;
    for (const platform::Point corner :
         {platform::Point(centre.x, centre.y - reach), platform::Point(centre.x, centre.y + reach),
          platform::Point(centre.x - reach, centre.y), platform::Point(centre.x + reach, centre.y)}) {
        EXPECT_EQ(probe.atWindow(corner), kBlue) << corner.x << "," << corner.y;
    }
    // These points are 67.5 from the centre on both axes, inside the unturned square. The turned
    // one covers only points whose two distances add up to at most about 106, and here they add up
    // to 135, so the white background shows.
    EXPECT_EQ(probe.atWindow({centre.x - half * 0.9, centre.y - half * 0.9}), kWhite);
    EXPECT_EQ(probe.atWindow({centre.x + half * 0.9, centre.y + half * 0.9}), kWhite);
}

} // namespace
} // namespace comptest
