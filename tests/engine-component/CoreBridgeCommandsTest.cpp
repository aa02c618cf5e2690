// The core bridge's element commands through the real core into real component managers: render
// objects built from element dictionaries (shorthand order, skipped subtrees, encoded values, the depth
// bound), detached layout of cell templates, copies of cells, sizes and the alternative render plug-in.

#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPage.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/TreeLimits.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/engine-component/ExactValueText.h"
#include "tests/support/engine-runtime/RenderTreeText.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::Value;
using VellCore::RenderObject;
using VellCore::VLCorePaddingEdge;

// Feeds element dictionaries and JSON texts to the bridge and then looks at both ends: the render
// objects found in the page, and the components held by the page's manager. Commands run through a
// call that waits for the component thread, so results can be read as soon as it returns.
// Instance, page id and manager belong together; a test that replaces the page must unload the
// manager, close the page and set all three again. Some tests build render objects without a page,
// and those own what they create.
class CoreBridgeCommandsTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // The render manager is one object for the whole process, so pages of an earlier test
        // would otherwise still be found.
        VellCore::RenderManager::GetInstance().resetForTesting();
        // The bridge and the component manager are installed before the instance is created, since
        // the instance has to come with a manager of the type cast to below.
        VLCoreBridge::install();
        VLComponentManager::install();
        instance_ = VLSDKInstance::create();
        pageId_ = instance_->instanceId();
        manager_ = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
        ASSERT_TRUE(manager_);
    }
    // The manager is unloaded before its page is closed, both in one block on the component
    // thread, and only then is the shared render manager reset.
    void TearDown() override {
        onComponentThread([&] {
            manager_->unload();
            VLCoreBridge::closePage(pageId_);
        });
        VellCore::RenderManager::GetInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    // Returns after the block has run, which is why the tests can capture locals by reference and
    // read them on the next line.
    static void onComponentThread(const std::function<void()>& block) { VLPerformBlockSyncOnComponentThread(block); }

    void createBody(const Value& body) {
        onComponentThread([&] { VLCoreBridge::callCreateBody(pageId_, body); });
    }
    // Looks the page up by the id held at the moment of the call, so it follows a test that
    // switches pages. The pointer belongs to the page, and null means that the page or the ref is
    // not there.
    RenderObject* object(const std::string& ref) {
        auto* page = dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(pageId_));
        return page != nullptr ? page->GetRenderObject(ref) : nullptr;
    }
    // Style and children are always written, empty if not given, so these elements differ from
    // hand-built ones that leave members out.
    static Value div(const char* ref, Value style = Value::dictionary(), std::vector<Value> children = {}) {
        return Value::dictionary(
            {{"type", "div"}, {"ref", ref}, {"style", style}, {"children", Value::array(std::move(children))}});
    }

    std::shared_ptr<VLSDKInstance> instance_;
    // Taken from the instance; it has to change whenever the instance does, or lookups go to a
    // closed page.
    std::string pageId_;
    std::shared_ptr<VLComponentManager> manager_;
};

TEST_F(CoreBridgeCommandsTest, PerEdgeStylesWinOverShorthandsInEitherOrder) {
    // The same two entries in both orders, so the result cannot come from the last one written
    // winning.
    const Value orders[] = {Value::dictionary({{"padding", "20"}, {"paddingLeft", "10"}}),
                            Value::dictionary({{"paddingLeft", "10"}, {"padding", "20"}})};
    int page = 0;
    for (const Value& style : orders) {
        SCOPED_TRACE(page);
        createBody(div("_root", Value::dictionary(), {div("box", style)}));
        RenderObject* box = object("box");
        ASSERT_NE(box, nullptr);
        const VellCore::VLCorePadding& padding = box->style.padding;
        const float left = padding.getPadding(VLCorePaddingEdge::Left);
        // Without this check a padding of 0 on all sides would satisfy the comparisons below.
        EXPECT_GT(left, 0);
        // Compares edges with each other: 20 is twice 10 whatever factor the core applies to style
        // lengths.
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Top), 2 * left);
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Right), 2 * left);
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Bottom), 2 * left);
        // Each order gets a page of its own, so the second body is not built on top of the first.
        // The last round also leaves a live instance behind for TearDown.
        onComponentThread([&] {
            manager_->unload();
            VLCoreBridge::closePage(pageId_);
        });
        instance_ = VLSDKInstance::create();
        pageId_ = instance_->instanceId();
        manager_ = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
        ++page;
    }
}

TEST_F(CoreBridgeCommandsTest, ElementsWithoutTypeOrRefAreSkippedWithTheirSubtrees) {
    // The inner element is complete in itself; it is lost only because its parent has no ref.
    Value noRef = Value::dictionary({{"type", "div"}, {"children", Value::array({div("lost")})}});
    Value noType = Value::dictionary({{"ref", "typeless"}});
    createBody(div("_root", Value::dictionary(), {div("kept"), noRef, noType}));
    EXPECT_NE(object("kept"), nullptr);
    EXPECT_EQ(object("lost"), nullptr);
    EXPECT_EQ(object("typeless"), nullptr);
    // Components are looked up as well, since a skipped element must not reach the manager either.
    onComponentThread([&] {
        EXPECT_TRUE(manager_->vlComponentForRef("kept"));
        EXPECT_FALSE(manager_->vlComponentForRef("lost"));
    });
}

TEST_F(CoreBridgeCommandsTest, ValuesAreEncodedForTheCoreAndDecodedForTheComponent) {
    // Covers a number, a boolean, a null and a list as attributes, and a null next to a real event
    // name.
    Value body = Value::dictionary(
        {{"type", "div"},
         {"ref", "_root"},
         {"attr", Value::dictionary({{"n", 12}, {"t", true}, {"z", Value::null()}, {"l", Value::array({"a"})}})},
         {"event", Value::array({Value("click"), Value::null()})}});
    createBody(body);
    RenderObject* root = object("_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetAttr("n"), "12");
    EXPECT_EQ(root->GetAttr("t"), "1");
    // Null is stored as the bare marker, which keeps it apart from an attribute that is an
    // ordinary string.
    EXPECT_EQ(root->GetAttr("z"), kVLJSONMarker);
    EXPECT_EQ(root->GetAttr("l"), std::string("[\"a\"]") + kVLJSONMarker);
    EXPECT_TRUE(root->events.count("click"));

    Value attributes;
    onComponentThread([&] { attributes = manager_->vlComponentForRef("_root")->attributes(); });
    // The component gets the string "12" rather than the number, because a scalar's text carries
    // no marker to decode it by. Null and the list have one and come back as what they were.
    EXPECT_EQ(attributes["n"], Value("12"));
    EXPECT_EQ(attributes["t"], Value("1"));
    EXPECT_TRUE(attributes["z"].isNull());
    ASSERT_TRUE(attributes["l"].isArray());
    EXPECT_TRUE(attributes["l"].asArray()->isMutable());
    EXPECT_EQ(attributes["l"], Value::array({"a"}));

    // Updates travel as pair lists the same way.
    onComponentThread([&] { VLCoreBridge::callUpdateAttrs(pageId_, "_root", Value::dictionary({{"n", 7.5}})); });
    EXPECT_EQ(root->GetAttr("n"), "7.5");
}

// Rows like a page's list data: integers, fractions, integral doubles, non-ASCII text and a list with a null.
Value pageLikeRows(int count) {
    Value rows = Value::array();
    for (int i = 0; i < count; ++i) {
        // Row 2, for example, has id 2, price 2.25 and count 2.0; the count is a double that reads
        // back as the integer 2.
        rows.asArray()->addObject(Value::dictionary({{"id", i},
                                                     {"price", i + 0.25},
                                                     {"count", static_cast<double>(i)},
                                                     {"title", "Row \xe4\xb8\xad " + std::to_string(i)},
                                                     {"tags", Value::array({"a", Value::null(), true})}}));
    }
    return rows;
}

// An attribute update's containers reach the component as their texts read back, though they are not
// parsed again: what the component holds reads exactly as a parse of the text the core keeps, and is
// not the page's own container.
TEST_F(CoreBridgeCommandsTest, UpdatedContainerAttributesReachTheComponentAsTheirTextsRead) {
    createBody(Value::dictionary({{"type", "div"}, {"ref", "_root"}}));
    RenderObject* root = object("_root");
    ASSERT_NE(root, nullptr);
    Value rows = pageLikeRows(3);
    // The values under "other" are of the kinds a carrier leaves to the parse, an integral double
    // of 1e15 and a text that is not UTF-8, while the rows under "listData" are of kinds it can
    // answer.
    const Value update = Value::dictionary(
        {{"listData", rows}, {"other", Value::dictionary({{"big", 1e15}, {"bad", "\xff"}})}, {"plain", "text"}});
    onComponentThread([&] { VLCoreBridge::callUpdateAttrs(pageId_, "_root", update); });
    Value attributes;
    onComponentThread([&] { attributes = manager_->vlComponentForRef("_root")->attributes(); });
    for (const char* key : {"listData", "other"}) {
        SCOPED_TRACE(key);
        std::string text;
        ConvertToCString(update[key], [&](const char* encoded) { text = encoded; });
        // The core must hold exactly what the encoder writes, whichever way the component got its
        // container.
        EXPECT_EQ(root->GetAttr(key), text);
        // The right side parses the core's own text after the command has ended, which gives the
        // expected reading independently of how the component's value was made.
        EXPECT_EQ(comptest::exactValueText(attributes[key]), comptest::exactValueText(TO_OBJECT(root->GetAttr(key))));
        EXPECT_FALSE(attributes[key].isIdentical(update[key]));
    }
    EXPECT_EQ(attributes["plain"], Value("text"));
    // The page supplied 0.0 as a double; handing its container on without reading it back would
    // leave a double here.
    EXPECT_TRUE(attributes["listData"][0]["count"].isInteger()) << "an integral number reads back as an integer";
}

// A list long enough to be read back on a worker while its text is written reaches the component exactly
// as the core's text reads, and the core keeps the encoder's text.
TEST_F(CoreBridgeCommandsTest, ALongListAttributeReachesTheComponentAsItsTextReads) {
    createBody(Value::dictionary({{"type", "div"}, {"ref", "_root"}}));
    RenderObject* root = object("_root");
    ASSERT_NE(root, nullptr);
    // Long where the previous test's list is short, so the update takes the path for large
    // containers.
    Value rows = pageLikeRows(300);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // One container under two keys produces the same text twice within one command, and each
        // key still needs a container of its own.
        const Value update = Value::dictionary({{"listData", rows}, {"again", rows}});
        // The second round sends the same list object after a row was replaced, so anything
        // remembered from the first round would show as a stale row.
        onComponentThread([&] { VLCoreBridge::callUpdateAttrs(pageId_, "_root", update); });
        Value attributes;
        onComponentThread([&] { attributes = manager_->vlComponentForRef("_root")->attributes(); });
        std::string text;
        // Encoded again in each round, because the list changes at the end of the first.
        ConvertToCString(rows, [&](const char* encoded) { text = encoded; });
        for (const char* key : {"listData", "again"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(root->GetAttr(key), text);
            EXPECT_EQ(comptest::exactValueText(attributes[key]),
                      comptest::exactValueText(TO_OBJECT(root->GetAttr(key))));
            EXPECT_FALSE(attributes[key].isIdentical(rows));
        }
        // If both keys shared one decode, a change to one attribute would appear in the other.
        EXPECT_FALSE(attributes["listData"].isIdentical(attributes["again"]));
        // Row 7 loses its other members and gets a new title, so both the text and the decoded
        // value differ in the next round.
        rows.asArray()->replaceObjectAtIndex(7, Value::dictionary({{"id", 7}, {"title", "changed"}}));
    }
}

TEST_F(CoreBridgeCommandsTest, ABodyNestedTooDeepKeepsTheLevelsThatFitAndIsReportedOnce) {
    // 297 levels: the builder stops one level past the deepest, the page cuts that level off and reports it.
    constexpr int kLevels = 297;
    // Built from the inside out: level297 comes first and each step wraps it, so level1 ends up as
    // the root.
    Value node = div(("level" + std::to_string(kLevels)).c_str());
    for (int level = kLevels - 1; level >= 1; --level) {
        node = div(("level" + std::to_string(level)).c_str(), Value::dictionary(), {node});
    }
    std::vector<std::shared_ptr<VLJSExceptionInfo>> reports;
    // Set before the body is created, since the report is raised while the tree is being built.
    instance_->setOnJSRuntimeException(
        [&reports](const std::shared_ptr<VLJSExceptionInfo>& report) { reports.push_back(report); });
    createBody(node);
    // Lets the component thread finish what the command left queued before the components and
    // reports are checked.
    onComponentThread([] {});
    const std::string deepest = "level" + std::to_string(VellCore::kMaxRenderTreeDepth);
    EXPECT_NE(object("level1"), nullptr);
    ASSERT_NE(object(deepest), nullptr);
    EXPECT_EQ(object("level" + std::to_string(VellCore::kMaxRenderTreeDepth + 1)), nullptr);
    // The level cut off must also be gone from its parent's children, not merely from the lookup
    // by ref.
    EXPECT_TRUE(object(deepest)->childList.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->functionName(), "RenderPage::CreateRootRender");
    // This name is written out, unlike those computed from kMaxRenderTreeDepth above, so a change
    // of that constant means changing it by hand.
    EXPECT_THAT(reports[0]->exception(), ::testing::HasSubstr("level201"));
    onComponentThread([&] { EXPECT_NE(manager_->vlComponentForRef(deepest), nullptr); });
}

// The framework's element texts build the trees their dictionaries build, whether the text is read
// straight into render objects or, out of the framework's member order, through its dictionary: the
// body of a page, and subtrees added to it at every kind of index.
TEST_F(CoreBridgeCommandsTest, ElementTextsBuildTheTreesTheirDictionariesBuild) {
    // The innermost element is wrapped kMaxRenderTreeDepth + 1 times, with d1 outermost. Together
    // with "_root" above and "bottom" below, that makes three levels more than the limit.
    std::string deep = R"({"type":"div","ref":"bottom"})";
    for (int level = VellCore::kMaxRenderTreeDepth + 1; level >= 1; --level) {
        deep = R"({"type":"div","ref":"d)" + std::to_string(level) + R"(","children":[)" + deep + "]}";
    }
    // The first text keeps type and ref in front and children behind the other known members,
    // while the second starts with its children. A member added to the elements should appear in
    // both kinds, so that both ways of reading meet it.
    const std::string bodies[] = {
        // Shorthands before and after their edges, values of every kind, events that are not names,
        // members of the wrong kind, children that are no elements, unknown members, nested kinds.
        R"({"type":"div","ref":"_root","attr":{"n":12,"d":-0.5,"t":true,"f":false,"z":null,"l":["a",1,{"b":[]}],
            "o":{"k":"v"},"s":"\u00e9\u4e2d\u0000x"},"style":{"paddingLeft":"10","padding":"20","margin":"1 2 3 4",
            "marginTop":5,"borderWidth":"2","borderLeftWidth":"7","width":"300","flexDirection":"row","color":"#f00"},
            "event":["click",null,5,{"type":"x"},"appear"],"extra":{"a":[1]},
            "children":[{"type":"text","ref":"t1","attr":{"value":"label"},"style":{"fontSize":"20"},"event":[],
                         "children":[]},
                        "not an element",null,[1],{"ref":"typeless"},{"type":"div","children":[{"type":"div","ref":"lost"}]},
                        {"type":"image","ref":"i1","attr":{"src":"a.png"},"style":{"padding":"3","paddingTop":"1"},
                         "event":"click","children":{}},
                        {"type":"recycle-list","ref":"list","attr":{},"style":{"height":"400"},"event":[],
                         "children":[{"type":"cell","ref":"c1","attr":{},"style":{"height":"40"},"event":[],
                                      "children":[{"type":"text","ref":"ct","attr":{"value":"row"},"style":{},"event":[],
                                                   "children":[]}]}]},
                        {"type":"richtext","ref":"rich","attr":{},"style":{},"event":[],
                         "children":[{"type":"span","ref":"sp","attr":{"value":"s"},"style":{"color":"red"},
                                      "event":[],"children":[]}]}],
            "later":[{"x":1}]})",
        // Out of the framework's order: read through the dictionary.
        R"({"children":[{"ref":"a","type":"div","children":[],"style":{"margin":"4","marginLeft":"1"}}],
            "style":{"width":"100"},"ref":"_root","type":"div"})",
        // Deeper than the tree goes.
        R"({"type":"div","ref":"_root","children":[)" + deep + "]}",
    };
    // The order counts: the third element is added under "add1", which the first one brings in.
    const std::string added[] = {
        R"({"type":"div","ref":"add1","attr":{"k":1.25},"style":{"padding":"5","paddingRight":"2"},"event":["tap"],
            "children":[{"type":"text","ref":"add2","attr":{"value":"x"},"style":{},"event":[],"children":[]}]})",
        R"({"style":{"height":"10"},"children":[],"type":"image","ref":"add3"})",
        R"({"type":"div","ref":"add4","children":[{"type":"div","ref":"add5"}]})",
    };
    // One page built from the dictionaries, one from the texts, command for command.
    auto page = [] {
        auto instance = VLSDKInstance::create();
        return instance;
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 80));
        // New pages for each body, because the same refs occur in several bodies and in the
        // elements added to all of them.
        auto fromDictionaries = page();
        auto fromTexts = page();
        const std::string a = fromDictionaries->instanceId();
        const std::string b = fromTexts->instanceId();
        // Kept apart by page, so that a report raised by only one of the two ways shows up as a
        // difference.
        std::vector<std::string> reportsA, reportsB;
        fromDictionaries->setOnJSRuntimeException(
            [&](const std::shared_ptr<VLJSExceptionInfo>& report) { reportsA.push_back(report->exception()); });
        fromTexts->setOnJSRuntimeException(
            [&](const std::shared_ptr<VLJSExceptionInfo>& report) { reportsB.push_back(report->exception()); });
        onComponentThread([&] {
            // Both pages start from the same text; here it becomes a dictionary first, while the
            // next line passes it on as it is.
            VLCoreBridge::callCreateBody(a, VLElementJSON::toValue(body));
            VLCoreBridge::callCreateBodyJSON(b, body);
            int index = 0;
            for (const std::string& element : added) {
                // At the front, past the end, appended and into a child; a parent that is not there.
                const int32_t indexes[] = {0, 99, -1};
                // Index 0 puts add1 in front of the root's children, 99 puts add3 past their end,
                // and -1 appends add4 to add1.
                const int32_t at = indexes[index % 3];
                const std::string parent = index == 2 ? "add1" : "_root";
                VLCoreBridge::callAddElement(a, parent, VLElementJSON::toValue(element), at);
                VLCoreBridge::callAddElementJSON(b, parent, element, at);
                ++index;
            }
            // With an unknown parent both ways have to leave the tree alike, which the comparison
            // of the trees below covers.
            VLCoreBridge::callAddElement(a, "missing", VLElementJSON::toValue(added[0]), 0);
            VLCoreBridge::callAddElementJSON(b, "missing", added[0], 0);
        });
        auto root = [](const std::string& id) {
            // Takes the id as an argument, because the fixture's own lookup only knows the
            // fixture's page.
            auto* built = dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(id));
            return built != nullptr ? built->GetRenderObject("_root") : nullptr;
        };
        // Checked first, so that two trees that are both missing cannot pass as equal.
        ASSERT_NE(root(a), nullptr);
        EXPECT_EQ(vltest::renderTreeText(root(b)), vltest::renderTreeText(root(a)));
        // Both ways report the cut of the tree that is too deep, once each.
        onComponentThread([] {});
        EXPECT_EQ(reportsB, reportsA);
        // Only the body that is too deep contains "d1", so it alone is expected to be reported;
        // the others must raise nothing.
        EXPECT_EQ(reportsA.size(), body.find("d1") != std::string::npos ? 1u : 0u);
        // The components follow the render objects.
        auto componentsOf = [&](const std::shared_ptr<VLSDKInstance>& instance) {
            std::string out;
            auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
            onComponentThread([&] {
                // One list of refs serves all the bodies: a ref that a body lacks prints "none",
                // and so must "lost" and "typeless", which are dropped on the way.
                for (const char* ref : {"_root", "t1", "i1", "list", "c1", "rich", "a", "add1", "add2", "add3", "add5",
                                        "lost", "typeless", "bottom"}) {
                    auto component = manager->vlComponentForRef(ref);
                    out += std::string(ref) + (component ? "=" + component->attributes().description() : " none") + "|";
                }
            });
            return out;
        };
        EXPECT_EQ(componentsOf(fromTexts), componentsOf(fromDictionaries));
        onComponentThread([&] {
            for (const auto& instance : {fromDictionaries, fromTexts}) {
                // TearDown only handles the fixture's own page, so these two are unloaded and
                // closed here, in the same order as there.
                std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager())->unload();
                VLCoreBridge::closePage(instance->instanceId());
            }
        });
    }
}

TEST_F(CoreBridgeCommandsTest, ACellTemplateIsLaidOutOnItsOwn) {
    // The direction is set on the cell alone, so the children can only have it from their parent.
    Value cell = div("cell", Value::dictionary({{"direction", "rtl"}, {"flexDirection", "row"}}),
                     {div("a", Value::dictionary({{"width", "100"}})), div("b", Value::dictionary({{"width", "50"}}))});
    createBody(div("_root", Value::dictionary(), {cell}));
    RenderObject* template_ = object("cell");
    ASSERT_NE(template_, nullptr);
    platform::Rect frameA, frameB;
    bool rtlA = false;
    onComponentThread([&] {
        // Raised by hand, so the false checked below shows that the layout call cleared it.
        template_->hasNewLayout = true;
        VLCoreBridge::layoutRenderObject(template_, platform::Size(300, 80), pageId_);
        // Read on the component thread in the same block, right after the layout that delivers the
        // frames.
        frameA = manager_->vlComponentForRef("a")->calculatedFrame();
        frameB = manager_->vlComponentForRef("b")->calculatedFrame();
        rtlA = manager_->vlComponentForRef("a")->isLayoutRTL();
    });
    // Right to left: the first child sits at the right edge.
    EXPECT_GT(frameA.origin.x, frameB.origin.x);
    EXPECT_GT(frameA.size.width, frameB.size.width);
    EXPECT_TRUE(rtlA);
    EXPECT_FALSE(template_->hasNewLayout);
    EXPECT_FALSE(object("a")->hasNewLayout);

    // The flag is cleared even when the page is not known; nothing is delivered then.
    std::unique_ptr<RenderObject> detached;
    onComponentThread([&] {
        // No page with this id is created here, so the tree belongs to the test alone and there is
        // no manager to deliver frames to.
        detached =
            VLCoreBridge::_parseRenderObject(div("x", Value::dictionary(), {div("y")}), nullptr, 0, "404", false);
        VLCoreBridge::layoutRenderObject(detached.get(), platform::Size(10, 10), "404");
    });
    EXPECT_FALSE(detached->hasNewLayout);
    // The clearing goes down to the children, not just the object that was passed in.
    EXPECT_FALSE(detached->GetChild(0)->hasNewLayout);
}

TEST_F(CoreBridgeCommandsTest, CellCopiesAreTrackedByTheirListOnly) {
    std::unique_ptr<RenderObject> list = VellCore::RenderCreator::Instance().CreateRender("recycle-list", "list");
    std::unique_ptr<RenderObject> cell = VellCore::RenderCreator::Instance().CreateRender("cell", "cell");
    cell->AddAttr("value", "40");
    // Taken before the list receives the cell, since the pointer object itself is handed over in
    // the next line.
    RenderObject* cellInList = cell.get();
    list->AddRenderObject(-1, cell);

    // The cell sits in a list, so the copy is stored with that list. The caller gets a plain
    // pointer, an empty owner, and the ref it asked for in place of "cell".
    VLRenderObjectCopy tracked = VLCoreBridge::copyRenderObject(cellInList, std::string("cell-1"));
    ASSERT_NE(tracked.object, nullptr);
    EXPECT_EQ(tracked.object->ref, "cell-1");
    EXPECT_EQ(tracked.object->GetAttr("value"), "40");
    EXPECT_FALSE(tracked.owned);
    ASSERT_EQ(static_cast<VellCore::RenderList*>(list.get())->cell_slots_copys.size(), 1u);
    EXPECT_EQ(static_cast<VellCore::RenderList*>(list.get())->cell_slots_copys[0].get(), tracked.object);

    std::unique_ptr<RenderObject> loose = VellCore::RenderCreator::Instance().CreateRender("cell", "loose");
    // This cell has no list above it, so the caller has to own the copy; without a new ref it
    // keeps the one of its source.
    VLRenderObjectCopy owned = VLCoreBridge::copyRenderObject(loose.get(), std::nullopt);
    ASSERT_TRUE(owned.owned);
    EXPECT_EQ(owned.owned->ref, "loose");

    std::unique_ptr<RenderObject> parent = VellCore::RenderCreator::Instance().CreateRender("div", "p");
    // The parent takes the copy over and leaves the owner empty, while the plain pointer still
    // names the same object, as the last check shows.
    VLCoreBridge::addChildRenderObject(owned.owned, parent.get());
    EXPECT_FALSE(owned.owned);
    EXPECT_EQ(parent->GetChild(0), owned.object);
}

TEST_F(CoreBridgeCommandsTest, SizesAndPageSettings) {
    // A width with a fraction shows that the size is kept without rounding.
    VLCoreBridge::setDeviceSize(platform::Size(390.25, 844));
    EXPECT_EQ(VLCoreBridge::getDeviceSize(), platform::Size(390.25, 844));
    VLCoreBridge::setPageArgument(pageId_, "viewportwidth", "640");
    EXPECT_EQ(VellCore::RenderManager::GetInstance().getPageArgument(pageId_, "viewportwidth"), "640");
    EXPECT_FALSE(VLCoreBridge::isKeepingRawCssStyles(pageId_));
    VLCoreBridge::registerComponentAffineType("my-cell", "cell");
    EXPECT_TRUE(VLCoreBridge::isComponentAffineType("my-cell", "cell"));
    // Succeeds for a page that has no body yet.
    EXPECT_TRUE(VLCoreBridge::reloadPageLayout(pageId_));
    // An unknown page gives 0 rather than an error.
    EXPECT_EQ(VLCoreBridge::getLayoutTime("404"), 0);
}

// The alternative render plug-in of the test: records what its render function gets.
std::vector<std::string>& ferrulCalls() {
    // One list for the whole process, so calls recorded earlier stay in it. Its address also
    // serves as a recognisable argument in the test below.
    static std::vector<std::string> calls;
    return calls;
}

class TestFerrulRender : public VLFerrulRender {
public:
    VLFerrulRenderFunction getRenderFunc() override {
        // Captures nothing and reaches the list through ferrulCalls(), so the function still works
        // after the object that returned it is gone.
        return [](const char* pageId, const char* module, const char* method, const void*, const void* const* arguments,
                  size_t count) {
            // The count is checked before the last argument is read, as an index of count - 1
            // would wrap around for 0. With 2 arguments the entry ends in " last", with 1 the last
            // argument is null and nothing is added.
            ferrulCalls().push_back(std::string(pageId) + " " + module + "." + method + " " + std::to_string(count) +
                                    (count > 0 && arguments[count - 1] == &ferrulCalls() ? " last" : ""));
        };
    }
};

TEST_F(CoreBridgeCommandsTest, TheAlternativeRenderFunctionIsLookedUpByNameAndKept) {
    const void* arguments[] = {nullptr, &ferrulCalls()};
    // No class is registered yet, so the call does nothing. The miss must not be remembered, or
    // the registration that follows would have no effect.
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "createBody", nullptr, arguments, 2);
    EXPECT_TRUE(ferrulCalls().empty());

    platform::ClassRegistry<VLFerrulRender>::shared().registerClass<TestFerrulRender>(VLFerrulRender::kClassName);
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "createBody", nullptr, arguments, 2);
    // Once found the function is kept, even when the class goes away.
    platform::ClassRegistry<VLFerrulRender>::shared().registerClass(VLFerrulRender::kClassName, nullptr);
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "addElement", nullptr, arguments, 1);
    // Two entries for three calls: the one made before the registration left no trace and is not
    // made up for later.
    EXPECT_THAT(ferrulCalls(), testing::ElementsAre(pageId_ + " dom.createBody 2 last", pageId_ + " dom.addElement 1"));
}

TEST_F(CoreBridgeCommandsTest, TheRuntimeReachesTheBridgeThroughItsSlot) {
    // Puts the bridge into the slot that shared() reads, so it has to come before the lookup in
    // the next line.
    VLCoreBridgeRuntime::installIntoRuntime();
    auto bridge = VLCoreBridgeInterface::shared();
    bridge->setDeviceSize(platform::Size(320, 568));
    EXPECT_EQ(bridge->getDeviceSize(), platform::Size(320, 568));
    // Goes through the interface, yet the object turns up in the same render manager that the
    // direct calls use.
    onComponentThread([&] { bridge->callCreateBody(pageId_, div("_root", Value::dictionary(), {div("one")})); });
    EXPECT_NE(object("one"), nullptr);
    EXPECT_TRUE(VLCustomPageBridgeInterface::isCustomPage("5"));
}

} // namespace
