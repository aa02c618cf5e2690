// The page-instance record: ids and render types, the instance table, page arguments through the core
// bridge, the scale factor, the component manager and its forwarders, the placeholder manager, the last
// render request and the host's monitor entries.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeCustomPageBridge.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <atomic>
#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;

// Creates page instances against a fake core bridge and checks their ids, defaults and page
// arguments, and how the instance table and component manager look after them. SetUp resets the
// runtime for each test, so ids start from "0" and the expected strings can be written out.
// Creation also puts an instance in the table, so the table owns it alongside the test's own
// pointer, and both must let go before it dies. Work that crosses to the component thread is
// waited for with pumpUntil before its effects are read.
class InstanceTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        core_ = std::make_shared<vltest::FakeCoreBridge>();
        VLCoreBridgeInterface::setShared(core_);
    }
    void TearDown() override {
        // Queued work may still log or reach the runtime, so it is run out before the log capture
        // and the shared state go.
        settle();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::FakeCoreBridge> core_;
};

// The counter steps 0, 2, 4, 6. The third creation takes 4 and, being of a custom type, adds one
// to give "5"; the fourth is back on the even "6". isCustomPage is handed only the id, so it needs
// no instance from the caller.
TEST_F(InstanceTest, IdsStepByTwoAndCustomRenderTypesGetTheOddOne) {
    VLCustomPageBridgeInterface::setShared(std::make_shared<vltest::FakeCustomPageBridge>());
    auto first = VLSDKInstance::create();
    auto second = VLSDKInstance::create();
    auto custom = VLSDKInstance::create(vltest::FakeCustomPageBridge::kRenderType);
    // A type no bridge offers is not refused: the page is still made, with an even id and the
    // platform type, and the change is logged.
    auto unknown = VLSDKInstance::create("no-such-target");

    EXPECT_EQ(first->instanceId(), "0");
    EXPECT_EQ(second->instanceId(), "2");
    EXPECT_EQ(custom->instanceId(), "5");
    EXPECT_EQ(custom->renderType(), "fake-target");
    EXPECT_TRUE(custom->isCustomRenderType());
    EXPECT_TRUE(VLCustomPageBridgeInterface::isCustomPage(custom->instanceId()));
    EXPECT_EQ(unknown->instanceId(), "6");
    EXPECT_EQ(unknown->renderType(), "platform");
    EXPECT_FALSE(unknown->isCustomRenderType());
    EXPECT_FALSE(VLCustomPageBridgeInterface::isCustomPage(unknown->instanceId()));

    EXPECT_TRUE(core_->called("setPageArgument 5 renderType fake-target"));
    EXPECT_TRUE(log_->contains("Unsupported render type 'no-such-target'. Regress to platform target."));
    // No test code stored these, so finding each one by id shows that create() fills the table
    // itself.
    for (const auto& instance : {first, second, custom, unknown}) {
        EXPECT_EQ(VLSDKManager::instanceForID(instance->instanceId()), instance);
    }
}

TEST_F(InstanceTest, WithoutABridgeOfferingItEveryCustomTypeFallsBackToPlatform) {
    // The same type name is accepted in the test above; here no custom page bridge is set, so even
    // this one gets an even id.
    auto instance = VLSDKInstance::create("fake-target");
    EXPECT_EQ(instance->instanceId(), "0");
    EXPECT_EQ(instance->renderType(), "platform");
}

TEST_F(InstanceTest, AfterTheCounterWrapsAnIdStillLiveIsSkipped) {
    auto live = VLSDKInstance::create();
    ASSERT_EQ(live->instanceId(), "0");
    // 2^20 is 1048576, so this start gives 1048574, the last even id before the numbers wrap round
    // to 0.
    VLSDKInstance::setInstanceCounterForTesting((int64_t{1} << 20) - 2);
    EXPECT_EQ(VLSDKInstance::create()->instanceId(), "1048574");
    // The counter now reads 2^20, whose id "0" is still held by `live`.
    auto next = VLSDKInstance::create();
    // 2^20 wraps to 0, which is taken, so the counter moves on one more step and 2^20 + 2 wraps to
    // the free 2.
    EXPECT_EQ(next->instanceId(), "2");
    EXPECT_EQ(VLSDKManager::instanceForID("0"), live);

    // Once the first holder has gone, its id is handed out again.
    VLSDKManager::removeInstanceforID("0");
    // 2^21 is again a multiple of 2^20 and wraps to 0. `live` still points at the old object, so
    // it is removal from the table, not the end of the object, that frees an id.
    VLSDKInstance::setInstanceCounterForTesting(int64_t{1} << 21);
    EXPECT_EQ(VLSDKInstance::create()->instanceId(), "0");
}

TEST_F(InstanceTest, CreationDefaultsAndDescription) {
    // The level is set before create() because the creation line checked below is written during
    // that call.
    VLLog::setLogLevel(VLLogLevelInfo);
    auto instance = VLSDKInstance::create();
    EXPECT_EQ(instance->pageName(), "");
    EXPECT_EQ(instance->bizType(), "");
    EXPECT_TRUE(instance->appearState());
    EXPECT_EQ(instance->schemeName(), "light");
    EXPECT_EQ(instance->state(), 0);
    EXPECT_TRUE(instance->canalParams().isDictionary());
    EXPECT_TRUE(instance->styleConfigs().isDictionary());
    // Unlike the two dictionaries above, which start out empty but present, this one is nil until
    // something sets it, so readers must allow for nil.
    EXPECT_TRUE(instance->naviBarStyles().isNil());
    EXPECT_NE(instance->performance(), nullptr);
    EXPECT_NE(instance->apmInstance(), nullptr);
    EXPECT_EQ(instance->moduleInstances()->count(), 0u);
    EXPECT_TRUE(log_->contains("Create instance: 0, render type: platform"));

    instance->setScriptURL(platform::URL::make("https://pages.example/a.js"));
    // The address changes from run to run, so it is matched as a pattern; rootView prints as 0x0
    // because this page has no root view.
    EXPECT_THAT(instance->description(), ::testing::MatchesRegex("<VLSDKInstance: 0x[0-9a-f]+; id = 0; rootView = 0x0; "
                                                                 "url= https://pages.example/a.js>"));
}

TEST_F(InstanceTest, ScriptURLSetsTheUrlPageArgumentOnTheCallingThread) {
    auto instance = VLSDKInstance::create();
    instance->setScriptURL(platform::URL::make("https://pages.example/b.js"));
    EXPECT_TRUE(core_->called("setPageArgument 0 url https://pages.example/b.js"));
    // The fake keeps two lists in step, one of calls and one of the threads they came on, so the
    // last entry of the second belongs to the last call. Nothing is pumped before the check: the
    // bridge was reached before setScriptURL returned.
    EXPECT_EQ(core_->calls().size(), core_->callsOnMainThread().size());
    EXPECT_TRUE(core_->callsOnMainThread().back());
    EXPECT_EQ(instance->scriptURL()->absoluteString(), "https://pages.example/b.js");
}

TEST_F(InstanceTest, PageArgumentsAndTheRawStyleQueryRunOnTheComponentThread) {
    auto instance = VLSDKInstance::create();
    core_->setKeepsRawCssStyles(true);
    instance->setPageKeepRawCssStyles();
    std::atomic<int> answers{0};
    std::atomic<bool> onComponentThread{false};
    instance->isKeepingRawCssStyles([&](bool keeps) {
        onComponentThread = VLIsComponentThread();
        // True adds 1 and false adds 100, so a total of exactly 1 means one answer and that it was
        // true; a second true would give 2.
        answers += keeps ? 1 : 100;
    });
    // A query without a callback must be harmless, although there is nobody to answer.
    instance->isKeepingRawCssStyles(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return answers.load() != 0; }));
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(onComponentThread.load());
    EXPECT_TRUE(core_->called("setPageArgument 0 reserveCssStyles true"));
    auto calls = core_->calls();
    auto onMain = core_->callsOnMainThread();
    // An index names the same call in both lists. rfind with position 0 tests for a prefix, so
    // other calls, such as those made by creation on the main thread, are passed over.
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("setPageArgument 0 reserveCssStyles", 0) == 0 || calls[i].rfind("isKeeping", 0) == 0) {
            EXPECT_FALSE(onMain[i]) << calls[i];
        }
    }
}

TEST_F(InstanceTest, PixelScaleFactor) {
    core_->setDeviceSizeAnswer({375, 812});
    struct Row {
        double viewport;
        platform::Size required;
        double expected;
    };
    // The factor is a width divided by a viewport. The last row sets both, so neither the device's
    // 375 nor the default 750 takes part: 300 / 600 = 0.5.
    const Row rows[] = {
        {0, {0, 0}, 375.0 / 750},     // device width over the default viewport
        {-1, {0, 0}, 375.0 / 750},    // a viewport not above 0 counts as unset
        {375, {0, 0}, 1.0},           // device width over the viewport
        {0, {300, 600}, 300.0 / 750}, // the required width replaces the device width
        {600, {300, 600}, 0.5},
    };
    for (const Row& row : rows) {
        auto instance = VLSDKInstance::create();
        instance->storeViewportWidth(row.viewport);
        // The first three rows store a zero size, which must count as no required size and leave
        // the device width in use.
        instance->storeScreenSize(row.required);
        EXPECT_DOUBLE_EQ(instance->pixelScaleFactor(), row.expected) << row.viewport << " " << row.required.width;
    }
}

TEST_F(InstanceTest, WithThePlainCoreBridgeTheScaleIsThePortraitScreenWidthOver750) {
    // Drops the fake that SetUp installed, so the device size comes from the plain bridge and the
    // real screen. The expected width is therefore read from the utility and not written as a
    // number.
    VLCoreBridgeInterface::resetForTesting();
    auto instance = VLSDKInstance::create();
    EXPECT_DOUBLE_EQ(instance->pixelScaleFactor(), VLUtility::portraitScreenSize().width / 750);
}

TEST_F(InstanceTest, TheComponentManagerIsMadeOnceAndForwardingWaitsForIt) {
    // The factory has to be in place before the first componentManager() call, since the instance
    // keeps the manager made then. The counter tells how many were made.
    auto made = vltest::RecordingComponentManager::installFactory();
    auto instance = VLSDKInstance::create();

    // Before the manager exists the forwarders answer none, 0 and nothing, and make no manager.
    EXPECT_EQ(instance->componentForRef("_root"), nullptr);
    EXPECT_EQ(instance->numberOfComponents(), 0u);
    int visited = 0;
    instance->enumerateComponentsUsingBlock([&](const auto&, bool*) { ++visited; });
    EXPECT_EQ(made->load(), 0);

    // This first request is what makes the manager; the second one below must answer the same
    // object and leave the count at 1.
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(instance->componentManager(), manager);
    EXPECT_EQ(made->load(), 1);

    auto root = std::make_shared<vltest::FakeComponent>("_root", "div");
    manager->addComponent(root);
    EXPECT_EQ(instance->componentForRef("_root"), root);
    EXPECT_EQ(instance->numberOfComponents(), 1u);
    instance->enumerateComponentsUsingBlock([&](const auto&, bool*) { ++visited; });
    // The enumeration before the manager existed added nothing, so 1 covers both passes.
    EXPECT_EQ(visited, 1);
}

TEST_F(InstanceTest, ThePlaceholderManagerReportsFailuresOnTheMainThreadAndTurnsInvalidOnUnload) {
    auto instance = VLSDKInstance::create();
    std::atomic<int64_t> code{0};
    std::atomic<bool> onMain{false};
    instance->setOnFailed([&](const platform::Error& error) {
        code = error.code();
        onMain = platform::Thread::isMainThread();
    });
    // No factory is installed here, so the instance answers its placeholder manager.
    auto manager = instance->componentManager();
    EXPECT_TRUE(manager->isValid());
    // The failure is raised on the component thread, while the handler must see it on the main
    // thread, so the report has to change threads on its way.
    VLPerformBlockOnComponentThread([manager] { manager->renderFailed(platform::Error("VLErrorDomain", -2111)); });
    ASSERT_TRUE(pumpUntil([&] { return code.load() != 0; }));
    EXPECT_EQ(code.load(), -2111);
    EXPECT_TRUE(onMain.load());
    EXPECT_EQ(manager->componentForRef("x"), nullptr);
    EXPECT_EQ(manager->numberOfComponents(), 0u);
    manager->unload();
    EXPECT_FALSE(manager->isValid());
}

TEST_F(InstanceTest, InstanceTableEdges) {
    auto instance = VLSDKInstance::create();
    VLSDKManager::removeInstanceforID("");
    VLSDKManager::removeInstanceforID("999");
    VLSDKManager::storeInstance(nullptr, "7");
    VLSDKManager::storeInstance(instance, "");
    // All four calls above must leave the table alone: removing an empty or unknown id, storing a
    // null instance, and storing under an empty id.
    EXPECT_THAT(VLSDKManager::instanceIds(), ElementsAre("0"));
    EXPECT_TRUE(VLSDKManager::moduleMgr().isNil());
    EXPECT_EQ(VLSDKManager::instanceForID(""), nullptr);

    // The table keeps the instance alive until it is removed.
    std::weak_ptr<VLSDKInstance> weak = instance;
    instance.reset();
    EXPECT_FALSE(weak.expired());
    // With the test's pointer reset, the table is the last owner, so removal destroys the instance
    // at once.
    VLSDKManager::removeInstanceforID("0");
    EXPECT_TRUE(weak.expired());
}

TEST_F(InstanceTest, ParentsAreHeldWeaklyAndLogged) {
    auto parent = VLSDKInstance::create();
    auto child = VLSDKInstance::create();
    VLLog::setLogLevel(VLLogLevelInfo);
    child->setParentInstance(parent);
    EXPECT_TRUE(log_->contains("Embed instance 2 into parent instance 0"));
    EXPECT_EQ(child->parentInstance(), parent);
    // The parent has two owners, the table and the local pointer. Both are dropped, and the child
    // must not count as a third.
    VLSDKManager::removeInstanceforID("0");
    parent.reset();
    EXPECT_EQ(child->parentInstance(), nullptr);
}

TEST_F(InstanceTest, LastPageInfoIsKeptAndAnsweredAsCopies) {
    Value info = Value::dictionary({{"pageId", "0"}, {"url", "https://pages.example/a.js"}});
    VLSDKInstance::setLastPageInfo(info);
    // Changes the caller's dictionary after it was handed over; the stored information must still
    // show the old url.
    info.asDictionary()->setObject(Value("changed"), "url");
    Value answered = VLSDKInstance::lastPageInfo();
    EXPECT_EQ(answered["url"].string(), "https://pages.example/a.js");
    EXPECT_FALSE(answered.asDictionary()->isMutable());
}

TEST_F(InstanceTest, CustomMonitorInfoMakesBothDictionaries) {
    auto instance = VLSDKInstance::create();
    VLUtility::customMonitorInfo(instance, "  ", Value(1));
    VLUtility::customMonitorInfo(instance, "k", Value());
    VLUtility::customMonitorInfo(nullptr, "k", Value(1));
    // A blank key, a nil value and a null instance are each ignored, and none of them creates the
    // user info on the way.
    EXPECT_TRUE(instance->userInfo().isNil());

    VLUtility::customMonitorInfo(instance, "k", Value(1));
    VLUtility::customMonitorInfo(instance, "m", Value("x"));
    Value custom = instance->userInfo()["customMonitorInfo"];
    EXPECT_EQ(custom["k"].integerValue(), 1);
    // The second entry joins the dictionary made for the first and does not replace it, so both
    // keys can be read.
    EXPECT_EQ(custom["m"].string(), "x");
}

} // namespace
