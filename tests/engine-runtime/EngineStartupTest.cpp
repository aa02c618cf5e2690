// Engine start-up and registration: the run-once start, a missing framework, the default tables, the
// script announcements of modules and components, restart from snapshots, unload, and the debug tool's
// replacement scripts.

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Device.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;

// A module with one synchronous method. The tests register it under several class names, since
// what they check is the announcement and not the call.
class TestModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("ping", &TestModule::ping); }
    int ping() { return 1; }
};

// A component with one exported method, so its announcement carries "focus" in the method list.
// The body is empty because no test here invokes it.
class TestComponent : public VLObject {
public:
    static void vl_exports(VLExportTable& table) { table.async("focus", &TestComponent::focus); }
    void focus() {}
};

// Exports nothing, which gives the tests a component whose method list is announced empty.
class PlainComponent : public VLObject {};

// Registers class objects by name for one test and takes them away again.
class ClassNames {
public:
    template <typename C> void add(const std::string& name) {
        VLClassObject::registerClass<C>(name);
        names_.push_back(name);
    }
    // The class registry is shared by the whole process, so names left behind would be found by
    // later tests. Registering a null class under a name clears it. As a local of the test body,
    // the object does this before TearDown runs.
    ~ClassNames() {
        for (const auto& name : names_) {
            platform::ClassRegistry<VLClassObject>::shared().registerClass(name, nullptr);
        }
    }

private:
    std::vector<std::string> names_;
};

// Runs the engine against a fake bridge manager and a fake core bridge. No script is executed; the
// tests call the engine and then read back the calls the fake bridge recorded.
class EngineStartupTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // The process's own bridge manager is made once; the fake replaces it in the slot afterwards.
        VLSDKManager::bridgeMgr();
        // The reset comes before the fakes are installed, so each test begins with a cleared
        // runtime that already has them in place.
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        bridge_ = vltest::FakeBridgeManager::install();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
    }
    // Pending work is drained while the log capture and the fakes are still there, and the runtime
    // is reset after that.
    void TearDown() override {
        settle();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // The one component description of each "registerComponents" call.
    std::vector<Value> componentAnnouncements() const {
        std::vector<Value> all;
        for (const auto& call : bridge_->callsNamed("registerComponents")) {
            all.push_back(call["components"][0]);
        }
        return all;
    }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
};

// The two starts pass different scripts, so the check on the text also shows which of them ran.
TEST_F(EngineStartupTest, StartingTwiceRunsTheBodyOnce) {
    VLSDKEngine::initSDKEnvironment(std::string("framework()"));
    VLSDKEngine::initSDKEnvironment(std::string("other()"));
    auto runs = bridge_->callsNamed("executeJsFramework");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["script"], Value("framework()"));
}

TEST_F(EngineStartupTest, WithoutAFrameworkOneReportIsMadeNothingIsRegisteredAndTheGuardIsSpent) {
    // An empty directory stands in for both places set below, the named engine bundle and the main
    // path, so the start finds no framework file in either.
    zevtest::TempDir empty("engine-bundle");
    std::optional<std::string> previous;
    // The registered path belongs to the whole process, so it is remembered here and put back
    // after the start. If no bundle was found, there is nothing to restore.
    if (auto bundle = VLFrameworkBundle::engineBundle()) {
        previous = bundle->bundlePath();
    }
    platform::Bundle::registerNamed(VLFrameworkBundle::kBundleName, empty.path().string());
    platform::Bundle::setMainPath(empty.path().string());
    auto exceptions = std::make_shared<vltest::RecordingExceptionHandler>();
    auto monitor = std::make_shared<vltest::RecordingAppMonitor>();
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions);
    VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(monitor);
    ClassNames classes;
    // Gives the default tables a module they could announce. Without it, the empty call list at
    // the end would not show that registration was skipped.
    classes.add<TestModule>("VLDomModule");

    VLSDKEngine::initSDKEnvironment();
    // This second start brings a usable script and still must not run it: the failed first start
    // has used up the run-once guard.
    VLSDKEngine::initSDKEnvironment(std::string("late()"));
    settle();
    // The paths are restored before the first check, because a failing ASSERT returns from the
    // test and would leave the empty directory in place for the tests after it.
    platform::Bundle::setMainPath("");
    if (previous) {
        platform::Bundle::registerNamed(VLFrameworkBundle::kBundleName, *previous);
    }

    ASSERT_EQ(exceptions->exceptions().size(), 1u);
    auto record = exceptions->exceptions()[0];
    EXPECT_EQ(record->errorCode(), "-9000");
    EXPECT_EQ(record->functionName(), "initSDKEnvironment");
    EXPECT_EQ(record->exception(), "[VL_KEY_EXCEPTION_SDK_INIT_JSFM_INIT_FAILED] script don't exist:(null)");
    // Counts the failed alarms alone, so alarms that report a success do not disturb the result.
    // Exactly one failure is expected although the engine was started twice.
    int failures = 0;
    for (const auto& alarm : monitor->alarms()) {
        failures += alarm.success ? 0 : 1;
        if (!alarm.success) {
            EXPECT_EQ(alarm.code, "-1002");
        }
    }
    EXPECT_EQ(failures, 1);
    // Neither a registration nor a framework run reached the bridge in either start.
    EXPECT_TRUE(bridge_->calls().empty());
}

TEST_F(EngineStartupTest, BelowSystem13DarkSchemeSupportIsSwitchedOff) {
    // The version has to be set before the start, since it is the start that switches the support
    // off.
    platform::Device::current().setSystemVersion("12.4");
    VLSDKEngine::initSDKEnvironment();
    EXPECT_FALSE(VLUtility::isDarkSchemeSupportEnabled());
}

TEST_F(EngineStartupTest, DefaultsRegisterOnlyTheClassesThatExistInTableOrder) {
    ClassNames classes;
    // Five of the classes named in the default tables exist in this test, and entries without a
    // class are passed over. The cell slot is added before the scroller but announced after it,
    // which shows that the table sets the order and not the order of adding.
    classes.add<PlainComponent>("VLComponent");
    classes.add<TestComponent>("VLCellSlotComponent");
    classes.add<PlainComponent>("VLScrollerComponent");
    classes.add<TestModule>("VLDomModule");
    classes.add<TestModule>("VLDarkSchemeModule");

    VLSDKEngine::registerDefaults();
    // The second call must add nothing: the counts below stay at three components and two modules.
    VLSDKEngine::registerDefaults();

    auto components = componentAnnouncements();
    ASSERT_EQ(components.size(), 3u);
    // "div": the method map with its type, no properties.
    EXPECT_EQ(components[0], Value::dictionary({{"methods", Value::array()}, {"type", "div"}}));
    EXPECT_EQ(components[1], Value::dictionary({{"methods", Value::array()}, {"type", "scroller"}}));
    // "cell-slot": its properties with the method map on top.
    EXPECT_EQ(
        components[2],
        Value::dictionary(
            {{"append", "tree"}, {"isTemplate", true}, {"methods", Value::array({"focus"})}, {"type", "cell-slot"}}));
    // The lookup may give nothing or a configuration with another name, and both are fine here.
    // What must not exist is a configuration that really is named "select", as its class was not
    // added.
    EXPECT_FALSE(VLComponentFactory::configWithComponentName("select") &&
                 VLComponentFactory::configWithComponentName("select")->name == "select");
    auto modules = bridge_->callsNamed("registerModules");
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_FALSE(modules[0]["modules"]["dom"].isNil());
    EXPECT_FALSE(modules[1]["modules"]["dark-scheme"].isNil());
    // The loading issue's handlers are found by class name.
    EXPECT_TRUE(VLHandlerFactory::handlerForProtocol<VLResourceRequestHandler>());
    EXPECT_TRUE(VLHandlerFactory::handlerForProtocol<VLURLRewriteProtocol>());
    // Three components are registered, but the scroller is the one that counts as a base type.
    ASSERT_EQ(VLComponentFactory::baseTypes().size(), 1u);
    EXPECT_EQ(VLComponentFactory::baseTypes()[0].type, "scroller");
}

TEST_F(EngineStartupTest, RegistrationsWithoutANameOrClassAreIgnoredAndOthersAnnounced) {
    ClassNames classes;
    classes.add<TestModule>("TestModule");
    classes.add<TestComponent>("TestComponent");
    classes.add<PlainComponent>("PlainComponent");
    auto module = VLClassObject::named("TestModule");

    // The three calls lack a class, a name and a class in turn. The empty call list is checked
    // before the valid registrations follow, so a call that got through could not hide among them.
    VLSDKEngine::registerModule("test", nullptr);
    VLSDKEngine::registerModule("", module);
    VLSDKEngine::registerComponent("box", nullptr);
    EXPECT_TRUE(bridge_->calls().empty());

    VLSDKEngine::registerModule("test", module);
    VLSDKEngine::registerComponent("field", VLClassObject::named("TestComponent"));
    // Brings its own properties, so "append" is announced as "node". The "field" component above
    // is registered without any and is announced with "append" set to "tree".
    VLSDKEngine::registerComponent("plain", VLClassObject::named("PlainComponent"),
                                   Value::dictionary({{"append", "node"}}));

    auto modules = bridge_->callsNamed("registerModules");
    ASSERT_EQ(modules.size(), 1u);
    // The exported method is the third entry in the module's list.
    EXPECT_EQ(modules[0]["modules"]["test"][2], Value("ping"));
    auto components = componentAnnouncements();
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0],
              Value::dictionary({{"append", "tree"}, {"methods", Value::array({"focus"})}, {"type", "field"}}));
    // Properties and no methods: the type and an empty method list travel too.
    EXPECT_EQ(components[1], Value::dictionary({{"append", "node"}, {"methods", Value::array()}, {"type", "plain"}}));
}

TEST_F(EngineStartupTest, TheCustomEnvironmentIsACopy) {
    Value environment = Value::dictionary({{"a", 1}});
    VLSDKEngine::setCustomEnvironment(environment);
    // Changes the caller's dictionary after it was handed over. If the engine held the same
    // dictionary, the next line would read 2 and not 1.
    environment.asDictionary()->setObject(Value(2), "a");
    EXPECT_EQ(VLSDKEngine::customEnvironment(), Value::dictionary({{"a", 1}}));
    EXPECT_EQ(VLSDKEngine::SDKEngineVersion(), "1.0.0");
}

TEST_F(EngineStartupTest, RestartKeepsHostRegistrationsAndRegistersCachedServicesAgain) {
    ClassNames classes;
    classes.add<TestModule>("TestModule");
    classes.add<TestComponent>("TestComponent");
    // These two registrations are the first two calls on the bridge, positions 0 and 1, which is
    // why the restart's own calls are looked up from position 2.
    VLSDKEngine::registerModule("host-module", VLClassObject::named("TestModule"));
    VLSDKEngine::registerComponent("host-field", VLClassObject::named("TestComponent"));
    auto handler = std::make_shared<vltest::RecordingAppMonitor>();
    // The test keeps the handler so that it can check for the same object after the restart, not
    // just for some handler of that protocol.
    VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(handler);
    VLDebugTool::setDebug(true);
    VLDebugTool::cacheJsService("svc", "service()", Value::dictionary({{"o", 1}}));
    // The local pointer keeps the page object alive over the restart. The last check can then show
    // that the manager no longer knows its id, even though the object still exists.
    auto page = VLSDKInstance::create();

    VLSDKEngine::restartWithScript(std::string("framework()"));
    settle();

    auto names = bridge_->callNames();
    // The page is destroyed and the contexts dropped before anything is registered again.
    ASSERT_GE(names.size(), 6u);
    // Destroying the page has to come before the contexts are dropped, and both before the new
    // registrations. Positions 2 and 3 fix that order.
    EXPECT_EQ(names[2], "destroyInstance");
    EXPECT_EQ(names[3], "unload");
    // The record also holds the announcements from before the restart, so back() takes the latest
    // one.
    EXPECT_EQ(bridge_->callsNamed("registerModules").back()["modules"]["host-module"][2], Value("ping"));
    EXPECT_EQ(componentAnnouncements().back()["type"], Value("host-field"));
    EXPECT_EQ(VLHandlerFactory::handlerForProtocol<VLAppMonitorProtocol>(), handler);
    EXPECT_EQ(bridge_->callsNamed("executeJsFramework").back()["script"], Value("framework()"));
    auto services = bridge_->callsNamed("registerService");
    // Caching the service made no call of its own, so this single registration comes from the
    // restart and carries the cached name, script and options.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]["name"], Value("svc"));
    EXPECT_EQ(services[0]["script"], Value("service()"));
    EXPECT_EQ(services[0]["options"], Value::dictionary({{"o", 1}}));
    EXPECT_EQ(VLSDKManager::instanceForID(page->instanceId()), nullptr);
}

TEST_F(EngineStartupTest, UnloadDestroysThePagesAndEmptiesTheComponentRegistry) {
    ClassNames classes;
    classes.add<TestComponent>("TestComponent");
    // Puts one entry in the registry first, so that finding it empty after the unload means
    // something.
    VLSDKEngine::registerComponent("field", VLClassObject::named("TestComponent"));
    VLSDKEngine::unload();
    EXPECT_TRUE(VLComponentFactory::componentConfigs().asDictionary()->allEntries().empty());
    // Nothing is sent to the bridge after the unload, so no registration follows it.
    EXPECT_EQ(bridge_->callNames().back(), "unload");
}

// The replacement scripts.

class ReplacementScriptTest : public EngineStartupTest {};

TEST_F(ReplacementScriptTest, WithDebugOffNoReplacementIsFetched) {
    zevtest::TempDir dir("replacement");
    // The file exists and could be read, so the missing replacement comes from the debug switch
    // and not from a failed read.
    auto file = dir.write("bundle.js", "replaced()");
    VLDebugTool::setReplacedBundleJS(platform::URL::fileURL(file.string()));
    VLDebugTool::setReplacedJSFramework(platform::URL::fileURL(file.string()));
    // A fetch would finish later, so pending work is run before checking that nothing arrived.
    settle();
    EXPECT_FALSE(VLDebugTool::getReplacedBundleJS());
    EXPECT_TRUE(bridge_->calls().empty());
}

TEST_F(ReplacementScriptTest, AFileReplacementIsReadAndAFrameworkRestartsTheEngine) {
    VLDebugTool::setDebug(true);
    zevtest::TempDir dir("replacement");
    VLDebugTool::setReplacedBundleJS(platform::URL::fileURL(dir.write("bundle.js", "bundle()").string()));
    VLDebugTool::setReplacedJSFramework(platform::URL::fileURL(dir.write("fw.js", "fw()").string()));
    // The text arrives after the setter has returned, so the test pumps until the framework script
    // is stored and then settles to let the restart run. The directory has to exist until then,
    // because the files are read in that time.
    pumpUntil([] { return VLDebugTool::getReplacedJSFramework().has_value(); });
    settle();
    EXPECT_EQ(VLDebugTool::getReplacedBundleJS(), std::optional<std::string>("bundle()"));
    EXPECT_EQ(bridge_->callsNamed("executeJsFramework").back()["script"], Value("fw()"));
}

TEST_F(ReplacementScriptTest, AMissingFrameworkFileLogsOnceAndDoesNotRestart) {
    VLDebugTool::setDebug(true);
    zevtest::TempDir dir("replacement");
    VLDebugTool::setReplacedJSFramework(platform::URL::fileURL((dir / "missing.js").string()));
    // Waits for the first log line; the settle after it gives a second report or a restart time to
    // show up, so that the count of one and the empty call list are meaningful.
    pumpUntil([&] { return log_->contains("File read error at url: "); });
    settle();
    int lines = 0;
    for (const auto& line : log_->lines()) {
        lines += line.find("File read error at url: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(bridge_->calls().empty());
}

TEST_F(ReplacementScriptTest, AnHTTPReplacementOtherThan200KeepsThePreviousText) {
    VLDebugTool::setDebug(true);
    auto handler = vltest::ScriptedResourceHandler::install();
    // bundle.js is the one address with a scripted answer; missing.js has none, and it is the
    // request that must leave the stored text alone.
    handler->answer("https://dev.test/bundle.js", {200, "served()", {}, std::nullopt});
    // Stores a text directly, without a fetch, so that there is an earlier value to keep or to
    // replace.
    VLDebugTool::storeReplacedScript("bundlejs", std::string("previous()"));

    VLDebugTool::setReplacedBundleJS(platform::URL::make("https://dev.test/missing.js"));
    settle();
    EXPECT_EQ(VLDebugTool::getReplacedBundleJS(), std::optional<std::string>("previous()"));
    // The same setter with a 200 answer does replace the text, so the unchanged value above was
    // due to the response.
    VLDebugTool::setReplacedBundleJS(platform::URL::make("https://dev.test/bundle.js"));
    settle();
    EXPECT_EQ(VLDebugTool::getReplacedBundleJS(), std::optional<std::string>("served()"));
    // Both requests reached the handler, so the first was really sent and then turned down. Index
    // 1 is the request for bundle.js, which has to carry the engine's user agent.
    ASSERT_EQ(handler->requests().size(), 2u);
    EXPECT_EQ(handler->requests()[1]->userAgent(), std::optional<std::string>(VLUtility::userAgent()));
}

} // namespace
