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
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::Value;
using VellCore::RenderObject;
using VellCore::VLCorePaddingEdge;

class CoreBridgeCommandsTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VLCoreBridge::install();
        VLComponentManager::install();
        instance_ = VLSDKInstance::create();
        pageId_ = instance_->instanceId();
        manager_ = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
        ASSERT_TRUE(manager_);
    }
    void TearDown() override {
        onComponentThread([&] {
            manager_->unload();
            VLCoreBridge::closePage(pageId_);
        });
        VellCore::RenderManager::GetInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    static void onComponentThread(const std::function<void()>& block) { VLPerformBlockSyncOnComponentThread(block); }

    void createBody(const Value& body) {
        onComponentThread([&] { VLCoreBridge::callCreateBody(pageId_, body); });
    }
    RenderObject* object(const std::string& ref) {
        auto* page = dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(pageId_));
        return page != nullptr ? page->GetRenderObject(ref) : nullptr;
    }
    static Value div(const char* ref, Value style = Value::dictionary(), std::vector<Value> children = {}) {
        return Value::dictionary(
            {{"type", "div"}, {"ref", ref}, {"style", style}, {"children", Value::array(std::move(children))}});
    }

    std::shared_ptr<VLSDKInstance> instance_;
    std::string pageId_;
    std::shared_ptr<VLComponentManager> manager_;
};

TEST_F(CoreBridgeCommandsTest, PerEdgeStylesWinOverShorthandsInEitherOrder) {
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
        EXPECT_GT(left, 0);
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Top), 2 * left);
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Right), 2 * left);
        EXPECT_FLOAT_EQ(padding.getPadding(VLCorePaddingEdge::Bottom), 2 * left);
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
    Value noRef = Value::dictionary({{"type", "div"}, {"children", Value::array({div("lost")})}});
    Value noType = Value::dictionary({{"ref", "typeless"}});
    createBody(div("_root", Value::dictionary(), {div("kept"), noRef, noType}));
    EXPECT_NE(object("kept"), nullptr);
    EXPECT_EQ(object("lost"), nullptr);
    EXPECT_EQ(object("typeless"), nullptr);
    onComponentThread([&] {
        EXPECT_TRUE(manager_->vlComponentForRef("kept"));
        EXPECT_FALSE(manager_->vlComponentForRef("lost"));
    });
}

TEST_F(CoreBridgeCommandsTest, ValuesAreEncodedForTheCoreAndDecodedForTheComponent) {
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
    EXPECT_EQ(root->GetAttr("z"), kVLJSONMarker);
    EXPECT_EQ(root->GetAttr("l"), std::string("[\"a\"]") + kVLJSONMarker);
    EXPECT_TRUE(root->events.count("click"));

    Value attributes;
    onComponentThread([&] { attributes = manager_->vlComponentForRef("_root")->attributes(); });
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

TEST_F(CoreBridgeCommandsTest, ABodyNestedTooDeepKeepsTheLevelsThatFitAndIsReportedOnce) {
    // 297 levels: the builder stops one level past the deepest, the page cuts that level off and reports it.
    constexpr int kLevels = 297;
    Value node = div(("level" + std::to_string(kLevels)).c_str());
    for (int level = kLevels - 1; level >= 1; --level) {
        node = div(("level" + std::to_string(level)).c_str(), Value::dictionary(), {node});
    }
    std::vector<std::shared_ptr<VLJSExceptionInfo>> reports;
    instance_->setOnJSRuntimeException(
        [&reports](const std::shared_ptr<VLJSExceptionInfo>& report) { reports.push_back(report); });
    createBody(node);
    onComponentThread([] {});
    const std::string deepest = "level" + std::to_string(VellCore::kMaxRenderTreeDepth);
    EXPECT_NE(object("level1"), nullptr);
    ASSERT_NE(object(deepest), nullptr);
    EXPECT_EQ(object("level" + std::to_string(VellCore::kMaxRenderTreeDepth + 1)), nullptr);
    EXPECT_TRUE(object(deepest)->childList.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->functionName(), "RenderPage::CreateRootRender");
    EXPECT_THAT(reports[0]->exception(), ::testing::HasSubstr("level201"));
    onComponentThread([&] { EXPECT_NE(manager_->vlComponentForRef(deepest), nullptr); });
}

TEST_F(CoreBridgeCommandsTest, ACellTemplateIsLaidOutOnItsOwn) {
    Value cell = div("cell", Value::dictionary({{"direction", "rtl"}, {"flexDirection", "row"}}),
                     {div("a", Value::dictionary({{"width", "100"}})), div("b", Value::dictionary({{"width", "50"}}))});
    createBody(div("_root", Value::dictionary(), {cell}));
    RenderObject* template_ = object("cell");
    ASSERT_NE(template_, nullptr);
    platform::Rect frameA, frameB;
    bool rtlA = false;
    onComponentThread([&] {
        template_->hasNewLayout = true;
        VLCoreBridge::layoutRenderObject(template_, platform::Size(300, 80), pageId_);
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
        detached =
            VLCoreBridge::_parseRenderObject(div("x", Value::dictionary(), {div("y")}), nullptr, 0, "404", false);
        VLCoreBridge::layoutRenderObject(detached.get(), platform::Size(10, 10), "404");
    });
    EXPECT_FALSE(detached->hasNewLayout);
    EXPECT_FALSE(detached->GetChild(0)->hasNewLayout);
}

TEST_F(CoreBridgeCommandsTest, CellCopiesAreTrackedByTheirListOnly) {
    std::unique_ptr<RenderObject> list = VellCore::RenderCreator::Instance().CreateRender("recycle-list", "list");
    std::unique_ptr<RenderObject> cell = VellCore::RenderCreator::Instance().CreateRender("cell", "cell");
    cell->AddAttr("value", "40");
    RenderObject* cellInList = cell.get();
    list->AddRenderObject(-1, cell);

    VLRenderObjectCopy tracked = VLCoreBridge::copyRenderObject(cellInList, std::string("cell-1"));
    ASSERT_NE(tracked.object, nullptr);
    EXPECT_EQ(tracked.object->ref, "cell-1");
    EXPECT_EQ(tracked.object->GetAttr("value"), "40");
    EXPECT_FALSE(tracked.owned);
    ASSERT_EQ(static_cast<VellCore::RenderList*>(list.get())->cell_slots_copys.size(), 1u);
    EXPECT_EQ(static_cast<VellCore::RenderList*>(list.get())->cell_slots_copys[0].get(), tracked.object);

    std::unique_ptr<RenderObject> loose = VellCore::RenderCreator::Instance().CreateRender("cell", "loose");
    VLRenderObjectCopy owned = VLCoreBridge::copyRenderObject(loose.get(), std::nullopt);
    ASSERT_TRUE(owned.owned);
    EXPECT_EQ(owned.owned->ref, "loose");

    std::unique_ptr<RenderObject> parent = VellCore::RenderCreator::Instance().CreateRender("div", "p");
    VLCoreBridge::addChildRenderObject(owned.owned, parent.get());
    EXPECT_FALSE(owned.owned);
    EXPECT_EQ(parent->GetChild(0), owned.object);
}

TEST_F(CoreBridgeCommandsTest, SizesAndPageSettings) {
    VLCoreBridge::setDeviceSize(platform::Size(390.25, 844));
    EXPECT_EQ(VLCoreBridge::getDeviceSize(), platform::Size(390.25, 844));
    VLCoreBridge::setPageArgument(pageId_, "viewportwidth", "640");
    EXPECT_EQ(VellCore::RenderManager::GetInstance().getPageArgument(pageId_, "viewportwidth"), "640");
    EXPECT_FALSE(VLCoreBridge::isKeepingRawCssStyles(pageId_));
    VLCoreBridge::registerComponentAffineType("my-cell", "cell");
    EXPECT_TRUE(VLCoreBridge::isComponentAffineType("my-cell", "cell"));
    EXPECT_TRUE(VLCoreBridge::reloadPageLayout(pageId_));
    EXPECT_EQ(VLCoreBridge::getLayoutTime("404"), 0);
}

// The alternative render plug-in of the test: records what its render function gets.
std::vector<std::string>& ferrulCalls() {
    static std::vector<std::string> calls;
    return calls;
}

class TestFerrulRender : public VLFerrulRender {
public:
    VLFerrulRenderFunction getRenderFunc() override {
        return [](const char* pageId, const char* module, const char* method, const void*, const void* const* arguments,
                  size_t count) {
            ferrulCalls().push_back(std::string(pageId) + " " + module + "." + method + " " + std::to_string(count) +
                                    (count > 0 && arguments[count - 1] == &ferrulCalls() ? " last" : ""));
        };
    }
};

TEST_F(CoreBridgeCommandsTest, TheAlternativeRenderFunctionIsLookedUpByNameAndKept) {
    const void* arguments[] = {nullptr, &ferrulCalls()};
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "createBody", nullptr, arguments, 2);
    EXPECT_TRUE(ferrulCalls().empty());

    platform::ClassRegistry<VLFerrulRender>::shared().registerClass<TestFerrulRender>(VLFerrulRender::kClassName);
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "createBody", nullptr, arguments, 2);
    // Once found the function is kept, even when the class goes away.
    platform::ClassRegistry<VLFerrulRender>::shared().registerClass(VLFerrulRender::kClassName, nullptr);
    VLCoreBridge::callFerrulRenderAction(pageId_, "dom", "addElement", nullptr, arguments, 1);
    EXPECT_THAT(ferrulCalls(), testing::ElementsAre(pageId_ + " dom.createBody 2 last", pageId_ + " dom.addElement 1"));
}

TEST_F(CoreBridgeCommandsTest, TheRuntimeReachesTheBridgeThroughItsSlot) {
    VLCoreBridgeRuntime::installIntoRuntime();
    auto bridge = VLCoreBridgeInterface::shared();
    bridge->setDeviceSize(platform::Size(320, 568));
    EXPECT_EQ(bridge->getDeviceSize(), platform::Size(320, 568));
    onComponentThread([&] { bridge->callCreateBody(pageId_, div("_root", Value::dictionary(), {div("one")})); });
    EXPECT_NE(object("one"), nullptr);
    EXPECT_TRUE(VLCustomPageBridgeInterface::isCustomPage("5"));
}

} // namespace
