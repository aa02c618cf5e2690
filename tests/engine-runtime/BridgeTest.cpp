// The bridge manager, its bridge thread and bridge contexts, the script-to-native entry points, module
// intercepts and the watchdog, on real JavaScriptCore under virtual time. The framework here is a small
// script of the test's own that records every call the engine makes into it.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/engine-runtime/ExactValue.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeCustomPageBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/FakePrerenderManager.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <atomic>
#include <gmock/gmock.h>
#include <regex>

namespace {

using ::testing::ElementsAre;

// Compact JSON text of a native value, keys as the dictionary orders them.
std::string json(const platform::Value& value) {
    // A value that cannot be written as JSON gives an empty text, which then fails the comparison
    // instead of stopping the test.
    return platform::Json::write(value).value_or("");
}

// Records every call the engine makes into the main context in `log`, as JSON-friendly arrays.
constexpr const char* kFramework = R"JS(
var log = [];
function note(entry) { log.push(entry); }
function label(task) { return task.method === 'callback' ? task.args[0] : task.args[1]; }
function createInstance(id, code, options, data) {
  note(['createInstance', id, arguments.length]);
  (new Function('id', code))(id);
}
function createInstanceContext(id, options, data, done) {
  note(['createInstanceContext', id, arguments.length, typeof done, options.bundleType]);
  var seen = [];
  var env = {
    Vue: { version: 'test' },
    pageSeen: seen,
    __VELL_CALL_JAVASCRIPT__: function (pid, tasks) { seen.push([pid, tasks.map(label)]); }
  };
  if (typeof done === 'function') done(env);
  return env;
}
function callJS(id, tasks) {
  note(['callJS', id, tasks.map(label)]);
  tasks.forEach(function (t) {
    if (t.method === 'fireEvent' && t.args[1] === 'burst') callNativeModule(id, 'probe', 'burst', [], {});
  });
}
function destroyInstance(id) { note(['destroyInstance', id]); }
function refreshInstance(id, data) { note(['refreshInstance', id, data]); }
function registerModules(modules) { note(['registerModules']); }
function registerComponents(components) { note(['registerComponents']); }
function getJSFMVersion() { return '7.7.7'; }
function switchInteractionLog(flag) { note(['switchInteractionLog', flag]); }
var global = this;
global.registerService = function (name, service) { note(['registerService', name]); };
global.unregisterService = function (name) { note(['unregisterService', name]); };
)JS";

// A module whose synchronous method records what it received.
class ProbeModule : public VLModuleProtocol {
public:
    // Script calls a method by the part before the first colon, so "note:" is reached as 'note'.
    // Both are exported as synchronous, so their return values go straight back to the calling
    // script.
    static void vl_exports(VLExportTable& table) {
        table.sync("note:", &ProbeModule::note).sync("answer:", &ProbeModule::answer);
    }
    // Answers two callbacks of the page at once.
    int answer(std::string instanceId) {
        // Both answers are asked for while the script's call is still running. They are queued for
        // the page and leave when that call drains its queue, which is what the callNative test
        // checks.
        VLBridgeManager::sharedManager()->callBack(instanceId, "c1", platform::Value());
        VLBridgeManager::sharedManager()->callBack(instanceId, "c2", platform::Value());
        return 1;
    }
    int note(std::string text) {
        // Module methods are called from script on the bridge thread, while the test thread clears
        // and reads the list. Each access therefore holds mutex().
        std::lock_guard<std::mutex> guard(mutex());
        notes().push_back(text);
        return 1;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // The list belongs to the class, so it outlives a module object and also a test.
    // BridgeTest::SetUp() empties it.
    static std::vector<std::string>& notes() {
        static std::vector<std::string> list;
        return list;
    }
};

// A module with a method for each kind of parameter and of answer, recording what it received (every
// argument exactly, with the thread) in `calls`.
class KindsModule : public VLModuleProtocol {
public:
    // The exported names have one colon per parameter, and script uses the part before the first,
    // such as 'all'. "later" is the one exported as asynchronous: it runs away from the bridge
    // thread and has no answer for the caller.
    static void vl_exports(VLExportTable& table) {
        table.sync("all:number:ratio:flag:list:options:done:", &KindsModule::all)
            .sync("frame:", &KindsModule::frame)
            .sync("count:", &KindsModule::count)
            .sync("yes", &KindsModule::yes)
            .sync("text", &KindsModule::text)
            .sync("nothing", &KindsModule::nothing)
            .async("later:done:", &KindsModule::later);
    }
    // Covers each parameter kind in one call. A missing list or dictionary is recorded as a nil
    // value, and " callback" is added when a callable was made from the last argument.
    platform::Value all(std::string text, long long number, double ratio, bool flag,
                        std::shared_ptr<platform::Array> list, std::shared_ptr<platform::Dictionary> options,
                        VLModuleCallback done) {
        platform::Value listValue = list ? platform::Value(list) : platform::Value();
        platform::Value optionsValue = options ? platform::Value(options) : platform::Value();
        keep("all " + vltest::exactText(platform::Value(text)) + " " + std::to_string(number) + " " +
             vltest::exactText(platform::Value(ratio)) + " " + (flag ? "true" : "false") + " " +
             vltest::exactText(listValue) + " " + vltest::exactText(optionsValue) + (done ? " callback" : ""));
        if (done) {
            done(platform::Value::dictionary({{"answered", text}}), false);
        }
        // A missing list is answered as an explicit null, so the "list" key stays in the answer
        // instead of depending on how a nil entry is treated.
        return platform::Value::dictionary({{"text", text}, {"list", list ? listValue : platform::Value::null()}});
    }
    platform::Rect frame(platform::Rect rect) {
        keep("frame " + std::to_string(rect.origin.x) + " " + std::to_string(rect.size.height));
        // x is raised by one so that the answer can be told apart from an argument that was simply
        // handed back.
        return platform::Rect(rect.origin.x + 1, rect.origin.y, rect.size.width, rect.size.height);
    }
    int count(int number) {
        keep("count " + std::to_string(number));
        return number * 2;
    }
    bool yes() { return true; }
    // Two characters outside ASCII, so a mistake in converting text between native code and script
    // would change the answer.
    std::string text() { return "\u00e9\u4e2d"; }
    void nothing() { keep("nothing"); }
    void later(std::string text, VLModuleCallback done) {
        // Records the thread as well as the text. The comparison test expects "elsewhere", meaning
        // that the asynchronous method did not run on the bridge thread.
        keep("later " + text + (VLBridgeManager::jsThread()->isCurrent() ? " bridge" : " elsewhere"));
        if (done) {
            done(platform::Value(text), false);
        }
    }

    // Hands over the recorded lines and empties the list under one lock, so no line is lost or
    // seen by two runs. Calling it without using the result clears what earlier calls left.
    static std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(mutex());
        return std::exchange(calls(), {});
    }

private:
    static void keep(std::string line) {
        std::lock_guard<std::mutex> guard(mutex());
        calls().push_back(std::move(line));
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& calls() {
        static std::vector<std::string> list;
        return list;
    }
};

// Element operations of custom-render-target pages, with whether each ran on the bridge thread.
class RecordingCustomPageBridge : public vltest::FakeCustomPageBridge {
public:
    // Called on whichever thread the engine picks. That thread is noted at the moment of the call,
    // because it can no longer be found out when the test reads the lines.
    void callCreateBody(const std::string& pageId, const platform::Value&) override {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back("callCreateBody " + pageId +
                         (VLBridgeManager::jsThread()->isCurrent() ? " bridge" : " elsewhere"));
    }
    std::vector<std::string> lines() const {
        // A copy made under the lock, so the test can compare it while the bridge thread is free
        // to add further lines.
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A plug-in that takes the page's events, recording them with whether they arrived on the component thread.
class EventPlugin : public VLRenderPluginProtocol {
public:
    // Answering true sends the page's events to this plug-in instead of the script's callJS.
    bool isSupportFireEvent() override { return true; }
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& event,
                   const platform::Value& args, const platform::Value& domChanges) override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(instanceId + "|" + ref + "|" + event + "|" + json(args) + "|" + json(domChanges) +
                          (VLIsComponentThread() ? "" : "|elsewhere"));
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Stands for a page whose content belongs to its plug-in. Because it supports no script execution,
// destroying such a page must not call destroyInstance in the framework.
class QuietPlugin : public VLRenderPluginProtocol {
public:
    bool isSupportExecScript() override { return false; }
};

// Runs the shared bridge manager with its real bridge thread and JavaScriptCore, but with a fake
// core bridge and virtual time. Script state may be touched on the bridge thread only, so the
// helpers below carry each read there and wait for it.
class BridgeTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VLLog::setLogLevel(31);
        core = std::make_shared<vltest::FakeCoreBridge>();
        VLCoreBridgeInterface::setShared(core);
        manager = VLBridgeManager::sharedManager();
        // The manager is shared by the whole process. The reset drops what an earlier test left,
        // and it comes after the fake core bridge is installed, so a fresh context finds the fake.
        manager->resetForTesting();
        {
            std::lock_guard<std::mutex> guard(ProbeModule::mutex());
            ProbeModule::notes().clear();
        }
    }
    void TearDown() override {
        // The manager is reset before the loop is settled, so work that the reset leaves behind
        // still runs under virtual time and before the base class takes the runtime down.
        manager->resetForTesting();
        time.settle();
        RuntimeTestBase::TearDown();
    }

    // Runs the block on the bridge thread while the main loop keeps turning: the bridge thread reads some
    // environment values on the main thread.
    void onBridge(const std::function<void()>& block) {
        std::atomic<bool> done{false};
        VLPerformBlockOnBridgeThread([&] {
            block();
            done = true;
        });
        ASSERT_TRUE(time.pumpUntil([&] { return done.load(); }));
    }
    bool frameworkLoaded() {
        bool loaded = false;
        onBridge([&] { loaded = manager->bridgeCtx()->frameworkLoadFinished(); });
        return loaded;
    }
    // The script's JSON text of an expression in the main context.
    std::string mainJSON(const std::string& expression) {
        std::string text;
        onBridge([&] {
            auto bridge = manager->bridgeCtx()->jsBridge();
            JSValueRef value = bridge->executeJavascript("JSON.stringify(" + expression + ")", std::nullopt);
            text = VLJSValueConvert::stringOf(bridge->javaScriptContext(), value);
        });
        return text;
    }
    // The same for the context that belongs to one page. Used with typed pages, whose globals
    // cannot be seen from the main context.
    std::string pageJSON(const std::shared_ptr<VLSDKInstance>& instance, const std::string& expression) {
        std::string text;
        onBridge([&] {
            auto bridge = instance->instanceJavaScriptContext();
            JSValueRef value = bridge->executeJavascript("JSON.stringify(" + expression + ")", std::nullopt);
            text = VLJSValueConvert::stringOf(bridge->javaScriptContext(), value);
        });
        return text;
    }
    void loadFramework() {
        manager->executeJsFramework(kFramework);
        // The framework runs on the bridge thread. Settling here means that calls made afterwards
        // find it loaded and do not go into the queues kept for a framework that is still missing.
        time.settle();
    }
    // A page known to the instance table and created in script (untyped unless the bundle says).
    std::shared_ptr<VLSDKInstance> page(const std::string& bundle = "note(['ran', id]);",
                                        platform::Value options = platform::Value::dictionary()) {
        auto instance = VLSDKInstance::create();
        manager->createInstance(instance->instanceId(), bundle, options, platform::Value());
        time.settle();
        return instance;
    }
    // Counts the lines holding the text, so a text standing twice in one line counts once.
    size_t logCount(const std::string& text) {
        size_t count = 0;
        for (const auto& line : log().lines()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The utility's Unix-time offset is fixed once per process: fix it on the system clock, before virtual
    // time is installed, so later tests in the same process read true wall time.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    platform::VirtualTime time;
    std::shared_ptr<vltest::FakeCoreBridge> core;
    std::shared_ptr<VLBridgeManager> manager;
};

// ---------------------------------------------------------------------------------------------------------
// The manager: stack, threads, events and callbacks.

TEST_F(BridgeTest, InstancesEnterTheStackInOrderOrNewestFirstAndKeepTheirPlace) {
    struct Case {
        bool inOrder;
        const char* expected;
    } cases[] = {{true, "[\"1\",\"3\"]"}, {false, "[\"3\",\"1\"]"}};
    for (const auto& c : cases) {
        manager->resetForTesting();
        platform::Value options = platform::Value::dictionary({{"RENDER_IN_ORDER", c.inOrder}});
        manager->createInstance("1", "", options, platform::Value());
        manager->createInstance("3", "", options, platform::Value());
        manager->createInstance("1", "", options, platform::Value());
        // Read before settling: the manager keeps its own stack, updated within the call. The
        // context's stack on the bridge side is checked after the loop has settled and has to
        // agree with it.
        EXPECT_EQ(json(manager->getInstanceIdStack()), c.expected) << c.inOrder;
        time.settle();
        std::vector<std::string> expected =
            c.inOrder ? std::vector<std::string>{"1", "3"} : std::vector<std::string>{"3", "1"};
        EXPECT_EQ(manager->bridgeCtx()->insStack(), expected);
    }
}

// Two stacks hold the ids. The manager's is changed by destroyInstance() at once, and the
// context's follows when the bridge thread gets to the destroy.
TEST_F(BridgeTest, DestroyingTakesTheIdOffTheStackBeforeTheBridgeThreadRunsTheDestroy) {
    loadFramework();
    auto first = page();
    auto second = page();
    platform::Semaphore release(0);
    // Holds the bridge thread, so the destroy has to wait behind this block. That keeps the state
    // between the two steps open long enough to check: one id in the manager's stack, still two in
    // the context's.
    VLPerformBlockOnBridgeThread([&release] { release.wait(); });
    manager->destroyInstance(first->instanceId());
    EXPECT_EQ(json(manager->getInstanceIdStack()), "[\"" + second->instanceId() + "\"]");
    EXPECT_EQ(manager->bridgeCtx()->insStack().size(), 2u);
    // Without the signal the bridge thread would stay in the wait and the queued destroy could not
    // run.
    release.signal();
    time.settle();
    EXPECT_EQ(manager->bridgeCtx()->insStack(), std::vector<std::string>{second->instanceId()});
    EXPECT_EQ(mainJSON("log.filter(function (e) { return e[0] === 'destroyInstance'; })"),
              "[[\"destroyInstance\",\"" + first->instanceId() + "\"]]");
}

// The backup context is the ordinary one, and a block posted to the backup thread does not run.
// Even a page marked for the backup thread has its work done on the bridge thread.
TEST_F(BridgeTest, TheBackupThreadStaysOffAndSynchronousPostsRunInlineOnTheBridgeThread) {
    EXPECT_EQ(manager->backupBridgeCtx(), manager->bridgeCtx());
    std::atomic<bool> ran{false};
    VLPerformBlockOnBackupBridgeThread([&ran] { ran = true; });
    manager->executeJSTaskQueue();
    auto instance = VLSDKInstance::create();
    instance->setUseBackupJsThread(true);
    bool ranOnBridge = false;
    VLPerformBlockSyncOnBridgeThreadForInstance([&] { ranOnBridge = VLBridgeManager::jsThread()->isCurrent(); },
                                                instance->instanceId());
    time.settle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ranOnBridge);
    EXPECT_EQ(VLBridgeManager::jsThread()->name(), "com.tarvik.vell.bridge");

    std::vector<int> order;
    onBridge([&] {
        // Already on the bridge thread, so the block has to run in place. If it were queued, 2
        // would be recorded before 1, and waiting for it would block the very thread that has to
        // run it.
        VLPerformBlockSyncOnBridgeThread([&] { order.push_back(1); });
        order.push_back(2);
    });
    EXPECT_THAT(order, ElementsAre(1, 2));
}

// Checks the exact task objects the framework receives. An event with no parameters gets an empty
// object, while a callback with none gets the text "{}" wrapped in a second pair of quotes.
// Keeping a callback alive adds a third argument, 1.
TEST_F(BridgeTest, EventsAndCallbacksReachTheScriptAsTaskRecords) {
    loadFramework();
    auto instance = page();
    std::string id = instance->instanceId();
    auto lastTask = [&] { return mainJSON("(function () { var t = lastTasks; return t[t.length - 1]; })()"); };
    onBridge([&] {
        // The test framework's own callJS notes a label for each task and no more. This wrapper
        // keeps the full tasks and then calls the framework's function, so its usual bookkeeping
        // goes on.
        manager->bridgeCtx()->jsBridge()->executeJavascript(
            "var lastTasks = []; var plainCallJS = callJS;"
            "callJS = function (id, tasks) { lastTasks = lastTasks.concat(tasks); plainCallJS(id, tasks); };",
            std::nullopt);
    });
    struct Case {
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {[&] { manager->fireEvent(id, "r1", "click", platform::Value()); },
         R"({"module":"","method":"fireEvent","args":["r1","click",{},{}]})"},
        {[&] {
             manager->fireEvent(id, "r1", "click", platform::Value::dictionary({{"x", 1}}), platform::Value(),
                                platform::Value::array({"h"}));
         },
         R"({"module":"","method":"fireEvent","args":["r1","click",{"x":1},{},{"params":["h"]}]})"},
        {[&] { manager->callBack(id, "9", platform::Value()); },
         R"({"module":"jsBridge","method":"callback","args":["9","\"{}\""]})"},
        {[&] {
             manager->callBack(id, "9", platform::Value::dictionary({{"ok", true}}), true);
         },
         R"({"module":"jsBridge","method":"callback","args":["9",{"ok":true},1]})"},
    };
    for (const auto& c : cases) {
        c.call();
        time.settle();
        EXPECT_EQ(lastTask(), c.expected);
    }
    // A missing ref sends nothing.
    std::string before = mainJSON("lastTasks.length");
    manager->fireEvent(id, "", "click", platform::Value());
    time.settle();
    EXPECT_EQ(mainJSON("lastTasks.length"), before);
    EXPECT_TRUE(log().contains("Event type and component ref should not be nil"));
    // A page whose render plug-in takes events gets them on the component thread, ref or not.
    auto plugin = std::make_shared<EventPlugin>();
    // From here the page's events go to the plug-in. The empty ref that was refused for the script
    // is accepted on this way, and the missing arguments and DOM changes arrive as empty
    // dictionaries.
    instance->setRenderPlugin(plugin);
    manager->fireEvent(id, "", "appear", platform::Value());
    time.settle();
    EXPECT_THAT(plugin->events(), ElementsAre(id + "||appear|{}|{}"));
    EXPECT_EQ(mainJSON("lastTasks.length"), before);
    // The plug-in is taken off again, so the unchanged task count after the next call cannot be
    // put down to the plug-in receiving it.
    instance->setRenderPlugin(nullptr);
    // A call without arguments has no page: logged and dropped.
    manager->callJSMethod("callJS", platform::Value::array({}));
    time.settle();
    EXPECT_EQ(mainJSON("lastTasks.length"), before);
}

// ---------------------------------------------------------------------------------------------------------
// The context: drain, typed pages, framework queues, bundle types, destroy and refresh.

TEST_F(BridgeTest, EachDrainTurnSendsOneBatchForTheHighestPageWithCalls) {
    struct Case {
        bool inOrder;
        bool firstServedFirst; // of the calls queued during the burst
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        // Each case starts with empty page tables and an empty stack, so the order depends on this
        // case's option alone. The reset takes the script context with it, so the framework has to
        // be loaded again.
        manager->resetForTesting();
        VLSDKManager::resetForTesting();
        loadFramework();
        platform::Value options = platform::Value::dictionary({{"RENDER_IN_ORDER", c.inOrder}});
        auto b = page("", options);
        auto a = page("", options);
        std::string ida = a->instanceId();
        std::string idb = b->instanceId();
        // While a's batch runs in script, its module call queues answers for both pages.
        a->registerModuleIntercept("probe", [this, ida, idb](const std::string&, const std::string&,
                                                             const platform::Value&, const platform::Value&) {
            // b's answer is queued first on purpose. In the newest-first case a's batch must still
            // leave before it, so the order of the batches cannot come from the order of queueing.
            manager->callBack(idb, "b1", platform::Value());
            manager->callBack(ida, "a1", platform::Value());
            manager->callBack(ida, "a2", platform::Value());
            // Returning true tells the engine that the call has been handled, so no module named
            // "probe" has to exist.
            return true;
        });
        // Drops the entries made while the pages were created, so the whole log can be compared
        // with the expected batches.
        onBridge([&] { manager->bridgeCtx()->jsBridge()->executeJavascript("log = [];", std::nullopt); });
        manager->fireEvent(ida, "_root", "burst", platform::Value());
        time.settle();
        std::string burst = "[\"callJS\",\"" + ida + "\",[\"burst\"]]";
        std::string batchA = "[\"callJS\",\"" + ida + "\",[\"a1\",\"a2\"]]";
        std::string batchB = "[\"callJS\",\"" + idb + "\",[\"b1\"]]";
        // Without the option the later page (a) is on top; with it the first-created (b) is.
        std::string expected = c.inOrder ? "[" + burst + "," + batchB + "," + batchA + "]"
                                         : "[" + burst + "," + batchA + "," + batchB + "]";
        EXPECT_EQ(mainJSON("log"), expected) << c.inOrder;
    }
}

// The record a page's script call runs under is the object the one-read conversion makes of the record
// dictionary: for pages taking turns, and afresh for each call, whatever the script did to the last one.
TEST_F(BridgeTest, EachScriptCallRunsUnderAFreshRecordNamingItsPageAsTheOneReadMakesIt) {
    loadFramework();
    auto a = page();
    auto b = page();
    onBridge([&] {
        // describe() takes in the prototype, the names in their order and the property
        // descriptors, so a difference in key order or in a writable flag shows too. The wrapper
        // then alters the record, and a record object used again for the next call would carry
        // "changed" and the extra key.
        manager->bridgeCtx()->jsBridge()->executeJavascript(R"JS(
var infos = [], made = [];
function describe(o) {
  return JSON.stringify([Object.getPrototypeOf(o) === Object.prototype, Object.getOwnPropertyNames(o),
                         Object.getOwnPropertyDescriptors(o)]);
}
var plainCallJS = callJS;
callJS = function (id, tasks) {
  infos.push(describe(vlExtFuncInfo));
  vlExtFuncInfo.func = 'changed';
  vlExtFuncInfo.extra = 1;
  return plainCallJS(id, tasks);
};
)JS",
                                                            std::nullopt);
    });
    // The order a, b, a, a, b covers both a change of page and two calls in a row for the same
    // page, where reusing the last record would be most tempting.
    const std::vector<std::string> order = {a->instanceId(), b->instanceId(), a->instanceId(), a->instanceId(),
                                            b->instanceId()};
    for (const std::string& id : order) {
        manager->callBack(id, "c", platform::Value());
        // Settling after each answer gives each one its own callJS call. Answers queued together
        // for a page would share a single batch and leave fewer records than the reference has.
        time.settle();
    }
    // The reference: each record dictionary made by the one-read conversion, described the same way.
    onBridge([&] {
        auto bridge = manager->bridgeCtx()->jsBridge();
        JSGlobalContextRef context = bridge->javaScriptContext();
        for (const std::string& id : order) {
            platform::Value record =
                platform::Value::dictionary({{"func", "callJS"}, {"arg", "tasks"}, {"instanceId", id}});
            // The converted record is put into a global, so that the script's describe() can read
            // it exactly as it read the live one.
            JSStringRef name = JSStringCreateWithUTF8CString("reference");
            JSObjectSetProperty(context, JSContextGetGlobalObject(context), name,
                                VLJSValueConvert::toJSInOneRead(context, record), kJSPropertyAttributeNone, nullptr);
            // JSStringCreateWithUTF8CString hands over ownership, so the name is released once the
            // property has been set.
            JSStringRelease(name);
            bridge->executeJavascript("made.push(describe(reference));", std::nullopt);
        }
    });
    EXPECT_EQ(mainJSON("infos"), mainJSON("made"));
    std::string ids;
    for (const std::string& id : order) {
        ids += (ids.empty() ? "" : ",") + std::string("\"") + id + "\"";
    }
    // Equal lists could still be wrong in the same way. This checks the ids themselves: each
    // record names the page its call was for.
    EXPECT_EQ(mainJSON("infos.map(function (t) { return JSON.parse(t)[2].instanceId.value; })"), "[" + ids + "]");
    // Once the calls are over the record is gone from the global object, so later script cannot
    // see it.
    EXPECT_EQ(mainJSON("typeof vlExtFuncInfo"), "\"undefined\"");
}

// A page's answers look the same to it, its exception reports and the log whether the call-info record
// is swapped in one script entry or set, read and put back step by step: for a table of frameworks
// (a redefined, strict, throwing, missing or replaced callJS, a record that cannot be read or written) and
// a table of answers, each run on a fresh page under both ways.
TEST_F(BridgeTest, AnswersLookTheSameWhetherTheRecordIsSwappedInOneEntryOrStepByStep) {
    // Registered before any script runs, so that a throwing framework's reports can be compared
    // along with the script's view and the log.
    auto exceptions = std::make_shared<vltest::RecordingExceptionHandler>();
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions);
    loadFramework();
    onBridge([&] {
        // look() notes who was called, `this`, the number of arguments, the tasks and the record.
        // It also queues a microtask that reads the record again, which shows whether the record
        // is still in place when microtasks run after the function has returned.
        manager->bridgeCtx()->jsBridge()->executeJavascript(R"JS(
var global = this, seen = [], plainCallJS = callJS;
function look(what, self, args) {
  var info = global.vlExtFuncInfo;
  seen.push([what, self === global ? 'global' : typeof self, args.length, JSON.stringify(args[1]),
             info === undefined ? 'none' : JSON.stringify(info)]);
  Promise.resolve().then(function () {
    seen.push(['microtask', what, JSON.stringify(global.vlExtFuncInfo)]);
  });
}
)JS",
                                                            std::nullopt);
    });
    struct Case {
        const char* name;
        const char* framework;
    };
    // Each entry changes how callJS or the record behaves before the answers are sent. Their
    // properties are defined as configurable, so the delete at the end of a run can remove them
    // and the next case starts from the plain state.
    const Case cases[] = {
        {"plain",
         "callJS = function () { look('plain', this, arguments); return plainCallJS.apply(this, arguments); };"},
        {"strict", "callJS = function () { 'use strict'; look('strict', this, arguments); };"},
        {"throws", "callJS = function (id, tasks) { look('throws', this, arguments);"
                   " if (tasks[0].args[0] === 'b') throw new Error('answer ' + tasks[0].args[0]); };"},
        {"throws a value", "callJS = function () { look('value', this, arguments); throw 7; };"},
        {"replaced by its first answer", "callJS = function () { look('first', this, arguments);"
                                         " callJS = function () { look('second', this, arguments); }; };"},
        {"not a function", "callJS = 5;"},
        {"missing", "delete global.callJS;"},
        {"read by a throwing getter", "Object.defineProperty(global, 'callJS', { configurable: true, get: function () {"
                                      " seen.push(['get']); throw new TypeError('no callJS'); } });"},
        {"record kept read-only",
         "Object.defineProperty(global, 'vlExtFuncInfo', { configurable: true, writable: false, value: 'fixed' });"
         " callJS = function () { look('read-only', this, arguments); };"},
        {"record behind accessors",
         "var held = 'before'; Object.defineProperty(global, 'vlExtFuncInfo', { configurable: true,"
         " get: function () { seen.push(['get record']); return held; },"
         " set: function (v) { seen.push(['set record', typeof v]); held = v; } });"
         " callJS = function () { look('accessors', this, arguments); };"},
        {"record with a throwing getter",
         "Object.defineProperty(global, 'vlExtFuncInfo', { configurable: true,"
         " get: function () { throw new Error('unreadable'); }, set: function (v) { seen.push(['set', typeof v]); } });"
         " callJS = function () { seen.push(['called', this === global]); };"},
    };
    struct Answer {
        const char* funcId;
        platform::Value params;
        bool keepAlive;
    };
    // Covers a nil answer, a nested one that keeps its callback alive, a text whose quotes,
    // backslash and line break need escaping, and a negative number. "b" is also the answer for
    // which the "throws" framework raises its error.
    const std::vector<Answer> answers = {
        {"a", platform::Value(), false},
        {"b", platform::Value::dictionary({{"data", true}, {"list", platform::Value::array({1, 2.5, "\u4e2d"})}}),
         true},
        {"c", platform::Value("text \"quoted\" \\ \n"), false},
        {"d", platform::Value(-3), false},
    };
    // One page serves all the runs, so the page id that appears in the texts is equal under both
    // ways and needs no replacing.
    auto instance = page();
    auto run = [&](bool stepwise, const Case& c) {
        // The setting is not bound to a page or a manager, so it is put back at the end of the
        // run. Otherwise later calls would go step by step as well.
        VLBridgeContext::setStepwiseCallsForTesting(stepwise);
        // Each way may report the same exceptions again.
        VLExceptionUtils::removeExceptionHistory(instance->instanceId());
        time.settle();
        onBridge([&] {
            manager->bridgeCtx()->jsBridge()->executeJavascript(
                std::string("seen = []; global.vlExtFuncInfo = undefined; ") + c.framework, std::nullopt);
        });
        // Emptied after the case's framework has been installed, so the lines compared come from
        // the answers and not from the preparation.
        log().clear();
        // The handler's list grows over all runs. Remembering its size lets this run add just its
        // own reports to the text.
        const size_t reportedBefore = exceptions->exceptions().size();
        for (const Answer& answer : answers) {
            manager->callBack(instance->instanceId(), answer.funcId, answer.params, answer.keepAlive);
        }
        time.settle();
        // The outcome becomes one text: what the script saw, what the record's global holds
        // afterwards, the log lines and the reported exceptions. One comparison then covers the
        // lot, and a failure prints both versions.
        std::string seen = mainJSON("seen") + "\n" + mainJSON("String(global.vlExtFuncInfo)") + "\n";
        // Log lines without their source position, which names the native code that wrote them.
        static const std::regex position("[A-Za-z]+\\.cpp:[0-9]+, ");
        for (const auto& line : log().lines()) {
            seen += std::regex_replace(line, position, "") + "\n";
        }
        auto reported = exceptions->exceptions();
        for (size_t i = reportedBefore; i < reported.size(); ++i) {
            seen +=
                reported[i]->instanceId() + " " + reported[i]->functionName() + " " + reported[i]->exception() + "\n";
        }
        onBridge([&] {
            // Deleting before assigning matters: a getter without a setter or a read-only property
            // left by the case would otherwise survive and disturb the next run.
            manager->bridgeCtx()->jsBridge()->executeJavascript(
                "delete global.vlExtFuncInfo; delete global.callJS; callJS = plainCallJS;", std::nullopt);
        });
        VLBridgeContext::setStepwiseCallsForTesting(false);
        return seen;
    };
    std::map<std::string, std::string> results;
    for (const Case& c : cases) {
        // Step by step runs first and serves as the reference for the one-entry way.
        const std::string stepwise = run(true, c);
        results[c.name] = run(false, c);
        EXPECT_EQ(results[c.name], stepwise) << c.name;
    }
    // What the ways agree on: the record in place for the call and its microtasks, put back afterwards; the
    // callee's `this` the global object; a thrown error reported for the page with the record in place.
    const std::string record =
        R"({\"func\":\"callJS\",\"arg\":\"tasks\",\"instanceId\":\")" + instance->instanceId() + R"(\"})";
    // Two ways could agree on being wrong, for example both empty. These checks pin down the
    // content: the microtask still sees the record, and after the run its global reads
    // "undefined".
    EXPECT_NE(results["plain"].find(R"(["microtask","plain",")" + record + "\"]"), std::string::npos)
        << results["plain"];
    EXPECT_NE(results["plain"].find("\n\"undefined\"\n"), std::string::npos) << results["plain"];
    EXPECT_NE(results["strict"].find(R"(["strict","global",2,)"), std::string::npos) << results["strict"];
    EXPECT_NE(results["throws"].find(instance->instanceId() +
                                     " func: callJS arg:tasks [VL_KEY_EXCEPTION_VLBRIDGE] exception: Error: answer b"),
              std::string::npos)
        << results["throws"];
    EXPECT_NE(results["not a function"].find("callJS is not a function"), std::string::npos)
        << results["not a function"];
}

// The framework is already loaded, so createInstanceContext gets three arguments and no completion
// function, and its returned object supplies the page's globals. The bundle itself runs in the
// page's context, which is why no 'ran' entry is needed in the main one.
TEST_F(BridgeTest, ATypedPageRunsInItsOwnContextAndTakesItsCallsThroughThePageFunction) {
    loadFramework();
    auto instance = page("// { \"framework\": \"Vue\" }\n"
                         "globalThis.ranWith = typeof Vue; globalThis.info = vlExtFuncInfo.func;");
    std::string id = instance->instanceId();
    EXPECT_EQ(instance->bundleType().value_or(""), "Vue");
    EXPECT_EQ(mainJSON("log.filter(function (e) { return e[0] !== 'ran'; })"),
              "[[\"createInstanceContext\",\"" + id + "\",3,\"undefined\",\"Vue\"]]");
    // The record is visible to the bundle under the name createInstance. The Vue object was made
    // in the main context, yet in the page it has the prototype of the page's own global object.
    EXPECT_EQ(pageJSON(instance, "[ranWith, info, Object.getPrototypeOf(Vue) === Object.getPrototypeOf(globalThis)]"),
              "[\"object\",\"createInstance\",true]");
    EXPECT_EQ(mainJSON("typeof vlExtFuncInfo"), "\"undefined\"");

    manager->fireEvent(id, "r", "tap", platform::Value());
    manager->callBack(id, "5", platform::Value());
    time.settle();
    // The page's own function receives the event and the callback, as two batches. The main
    // context's callJS, checked next, is not called for this page.
    EXPECT_EQ(pageJSON(instance, "pageSeen"), "[[\"" + id + "\",[\"tap\"]],[\"" + id + "\",[\"5\"]]]");
    EXPECT_EQ(mainJSON("log.filter(function (e) { return e[0] === 'callJS'; }).length"), "0");
}

// Nothing is loaded yet, so the module registration and the page's creation wait in the method
// queue and the service in its own: 2 and 1. A framework that throws must leave both queues as
// they are, and one that loads must empty them.
TEST_F(BridgeTest, CallsAndServicesWaitForTheFrameworkAndAFailedRunKeepsThem) {
    manager->registerModules(platform::Value::dictionary({{"m", platform::Value::array({"a"})}}));
    manager->registerService("svc", "service.register(options.serviceName, {});", platform::Value::dictionary(),
                             nullptr);
    auto typed = VLSDKInstance::create();
    manager->createInstance(typed->instanceId(), "// { \"framework\": \"Vue\" }\nglobalThis.ran = typeof Vue;",
                            platform::Value::dictionary(), platform::Value());
    time.settle();
    // The queues belong to the bridge thread, so both counts are read there, in one visit.
    auto queued = [&] {
        std::pair<size_t, size_t> counts;
        onBridge([&] {
            counts = {manager->bridgeCtx()->methodQueueForTesting().count(),
                      manager->bridgeCtx()->jsServiceQueueForTesting().count()};
        });
        return counts;
    };
    EXPECT_EQ(queued(), std::make_pair(size_t{2}, size_t{1}));

    manager->executeJsFramework("throw new Error('boom');");
    time.settle();
    // The failed run is reported once. The same count at the end of the test shows that the
    // successful load adds no further report.
    EXPECT_EQ(logCount("errCode: -9000"), 1u);
    EXPECT_EQ(queued(), std::make_pair(size_t{2}, size_t{1}));
    EXPECT_FALSE(frameworkLoaded());

    loadFramework();
    EXPECT_TRUE(frameworkLoaded());
    EXPECT_EQ(queued(), std::make_pair(size_t{0}, size_t{0}));
    // Services first, then the calls in their order; the queued completion reached the script callable.
    EXPECT_EQ(mainJSON("log"), "[[\"registerService\",\"svc\"],[\"registerModules\"],[\"createInstanceContext\",\"" +
                                   typed->instanceId() + "\",4,\"function\",\"Vue\"]]");
    // The bundle ran after the environment had been delivered: Vue was an object by then, not
    // undefined.
    EXPECT_EQ(pageJSON(typed, "ran"), "\"object\"");
    EXPECT_EQ(VLAppConfiguration::JSFrameworkVersion(), "7.7.7");
    EXPECT_EQ(logCount("errCode: -9000"), 1u);
}

// Both flags start at the opposite of the expected value, so a completion that is not called fails
// the test. A script that throws still completes with true, with its error in the log, while a
// service without options is refused with false.
TEST_F(BridgeTest, AServiceThatRaisesIsReportedWithItsNameAndTheMessagesOwnText) {
    loadFramework();
    bool completed = false;
    manager->registerService("bad", "throw new Error('nope');", platform::Value::dictionary(),
                             [&completed](bool ok) { completed = ok; });
    bool refused = true;
    manager->registerService("none", "x", platform::Value(), [&refused](bool ok) { refused = ok; });
    time.settle();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(log().contains("[VL_KEY_EXCEPTION_INVOKE_JSSERVICE_EXECUTE] name:bad,arg:Error: nope,exception :$@"));
    EXPECT_TRUE(log().contains("errCode: -9100"));
}

TEST_F(BridgeTest, TheBundleTypeComesFromThePageNameOrTheFirstHundredUnitsOfTheBundle) {
    // Exactly one hundred characters, so a mark placed behind them lies just outside the part that
    // is read and gives no type.
    std::string hundred(100, 'a');
    std::string cjk;
    // 40 characters and the 13 of " use vell:vue" make 53 units, well inside the hundred. Counted
    // in bytes, the 120 before the mark would already push it out.
    for (int i = 0; i < 40; ++i) {
        cjk += "页";
    }
    // The page name's bundleType is used when the bundle is empty; where a page name says react
    // and the bundle's comment says Vue, the answer is Vue. The comment form is exact about
    // spacing, since leaving out the space after the colon gives no type, while "quor" comes back
    // as "Quor".
    struct Case {
        const char* pageName;
        std::string bundle;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://h/p?bundleType=vue", "", "vue"},
        {"https://h/p?bundleType=react", "// { \"framework\": \"Vue\" }", "Vue"},
        {"", "\n\n  \t// { \"framework\": \"Vue\" }\ncode", "Vue"},
        {"", hundred + "// { \"framework\": \"Vue\" }", std::nullopt},
        {"", "// {\"framework\" : \"quor\"}", "Quor"},
        {"", "// { \"framework\":\"Vue\" }", std::nullopt},
        {"", "/* app */ USE   VELL:QUOR;", "USE   VELL:QUOR"},
        {"", "use\tvell:vue", "use\tvell:vue"},
        // Units, not bytes: 40 CJK characters are 120 bytes but 40 units.
        {"", cjk + " use vell:vue", "use vell:vue"},
        {"", "  \n\t ", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new page for each row, so a type found for one row cannot influence the next.
        auto instance = VLSDKInstance::create();
        instance->setPageName(c.pageName);
        EXPECT_EQ(VLBridgeContext::pareJSBundleType(instance->instanceId(), c.bundle), c.expected)
            << c.pageName << " | " << c.bundle;
    }
}

// The "use vell:..." marks are read by pattern; a head that cannot hold one is answered without the match.
// Every head here gives what the two patterns alone give.
TEST_F(BridgeTest, BundleMarksReadAsThePatternsReadThem) {
    // Besides plain marks the heads hold near misses: no space between the words, a space before
    // the colon, a name cut short, and "vellx"-like endings such as vuex, which still match
    // because the pattern does not ask for a word end.
    const std::string cases[] = {
        "use vell:vue",
        "USE VELL:QUOR;",
        "uSe \t\n vElL:VuE",
        "var x; // use vell:quor",
        "usevell:vue",
        "use vell :vue",
        "use vell:vuex",
        "use vell:qu",
        "vell:vue",
        "use vel:vue",
        "use vell-vue",
        "vell:",
        "VELL:",
        "use vel",
        "const { createApp, h } = Vue;",
        "",
        // Characters outside ASCII, some of which fold to ASCII letters when case is ignored.
        "u\u017Fe vell:vue",
        "use \u00A0vell:vue",
        "\u9875 use vell:quor",
        "\u9875 use vel",
        "use v\u0435ll:vue",
    };
    auto pattern = [](const char* text) {
        return platform::RegularExpression::create(text, platform::RegularExpression::CaseInsensitive);
    };
    // These two patterns are the reference. They ignore case, and \s+ accepts any run of white
    // space, including line breaks, but needs at least one character.
    auto vue = pattern("(use)(\\s+)(vell:vue)");
    auto quor = pattern("(use)(\\s+)(vell:quor)");
    auto instance = VLSDKInstance::create();
    for (const auto& escaped : cases) {
        // Written with JSON escapes so that the characters are named in the table.
        const std::string head = platform::Json::parse("\"" + escaped + "\"").string();
        std::optional<std::string> expected;
        for (const auto& candidate : {vue, quor}) {
            // The test on `expected` keeps the first match found, so vue is preferred when a head
            // could match both patterns.
            if (auto match = candidate->firstMatch(head); match && !expected) {
                expected = platform::substringWithRange(head, match->range());
            }
        }
        EXPECT_EQ(VLBridgeContext::pareJSBundleType(instance->instanceId(), head), expected) << escaped;
    }
}

// A refresh without data sends nothing, so of the two refreshes just the one with {"k":1} reaches
// the script. Of the two destroys it is the plain page's, as the other page belongs to a plug-in
// that runs no script.
TEST_F(BridgeTest, DestroyAndRefreshReachTheScriptUnlessAPluginOwnsThePage) {
    loadFramework();
    auto plain = page();
    auto owned = page();
    auto plugin = std::make_shared<QuietPlugin>();
    owned->setRenderPlugin(plugin);
    manager->refreshInstance(plain->instanceId(), platform::Value());
    manager->refreshInstance(plain->instanceId(), platform::Value::dictionary({{"k", 1}}));
    manager->destroyInstance(owned->instanceId());
    manager->destroyInstance(plain->instanceId());
    time.settle();
    EXPECT_EQ(mainJSON("log.filter(function (e) { return e[0] === 'refreshInstance' || e[0] === 'destroyInstance'; })"),
              "[[\"refreshInstance\",\"" + plain->instanceId() + "\",{\"k\":1}],[\"destroyInstance\",\"" +
                  plain->instanceId() + "\"]]");
    // Calls for a destroyed page are dropped.
    manager->fireEvent(plain->instanceId(), "r", "tap", platform::Value());
    time.settle();
    EXPECT_TRUE(log().contains("No send queue for instance:" + plain->instanceId()));
}

TEST_F(BridgeTest, RegistrationsAndTheInteractionLogSwitchReachTheScript) {
    loadFramework();
    manager->registerComponents(platform::Value::array({platform::Value::dictionary({{"name", "x"}})}));
    manager->unregisterService("svc");
    // The switch goes through the analyzer centre and still ends as a framework call, where true
    // arrives as the number 1.
    VLAnalyzerCenter::switchInteractionLog(true);
    time.settle();
    EXPECT_EQ(mainJSON("log"),
              "[[\"registerComponents\"],[\"unregisterService\",\"svc\"],[\"switchInteractionLog\",1]]");
    // The switch is kept by the analyzer centre and not by this manager, so it is turned off again
    // here, and settling lets that call leave too.
    VLAnalyzerCenter::switchInteractionLog(false);
    time.settle();
}

// ---------------------------------------------------------------------------------------------------------
// The shipped framework through the whole bridge.

constexpr const char* kCounterPage = R"(
const { createApp, h, ref } = Vue;
createApp({
  setup() {
    const n = ref(0);
    return () => h('div', { style: { width: 200 }, onClick: () => n.value++ }, [h('text', {}, String(n.value))]);
  }
}).mount();
)";

// Goes the whole way: framework, bundle, element calls, a click and the update it causes. Both
// kinds of page have to give the same element calls.
TEST_F(BridgeTest, AVuePageRendersAndAnswersAClickThroughTheShippedFramework) {
    auto framework = VLFrameworkBundle::frameworkScript();
    ASSERT_TRUE(framework.has_value());
    manager->executeJsFramework(*framework);
    time.settle();
    ASSERT_TRUE(frameworkLoaded());
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "untyped");
        // kCounterPage starts with a line break, so the type mark stands on a line of its own and
        // does not comment out the page's first statement.
        auto instance = page(std::string(typed ? "// { \"framework\": \"Vue\" }" : "") + kCounterPage);
        std::string id = instance->instanceId();
        EXPECT_EQ(instance->bundleType().has_value(), typed);
        auto ofPage = [&] {
            std::vector<std::string> lines;
            for (const auto& line : core->calls()) {
                size_t space = line.find(' ');
                // The recorded lines have the form "name id ...". The id is compared together with
                // the following space, or with the whole rest of the line, so page 1 does not pick
                // up the lines of page 10.
                if (line.compare(space + 1, id.size() + 1, id + " ") == 0 || line.substr(space + 1) == id) {
                    lines.push_back(line);
                }
            }
            return lines;
        };
        EXPECT_THAT(ofPage(), ElementsAre("callCreateBody " + id, "callCreateFinish " + id));
        // The click goes to element 1, whose handler raises the counter. The update that comes
        // back is for element 2, where the changed text is shown.
        manager->fireEvent(id, "1", "click", platform::Value());
        time.settle();
        EXPECT_THAT(ofPage(), ElementsAre("callCreateBody " + id, "callCreateFinish " + id,
                                          "callUpdateAttrs " + id + " 2", "callUpdateFinish " + id));
    }
    EXPECT_FALSE(log().contains("errCode: -9400"));
}

// ---------------------------------------------------------------------------------------------------------
// Entry points.

TEST_F(BridgeTest, CallNativeRunsItsTasksAndAnswersByOutcome) {
    VLClassObject::registerClass<ProbeModule>("ProbeModule");
    VLModuleFactory::registerModule("probe", "ProbeModule");
    loadFramework();
    auto instance = page();
    std::string id = instance->instanceId();
    struct Case {
        std::string script;
        const char* expected;
    } cases[] = {
        {"callNative('', [], '')", "0"},
        {"callNative('" + id + "', null, '')", "0"},
        {"callNative('99998', [], '')", "-1"},
        {"callNative('" + id + "', [{module: 'probe', method: 'note', args: ['x']}], '')", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mainJSON(c.script), c.expected) << c.script;
    }
    // Answers queued by the tasks leave in the one drain that ends the call.
    mainJSON("log = []");
    std::string answer = "{module: 'probe', method: 'answer', args: ['" + id + "']}";
    // Each of the two tasks queues c1 and c2. A drain after each task would give two batches; the
    // single entry with four labels shows that the queue is emptied once, when the call ends.
    EXPECT_EQ(mainJSON("callNative('" + id + "', [" + answer + ", " + answer + "], '')"), "1");
    EXPECT_EQ(mainJSON("log"), "[[\"callJS\",\"" + id + "\",[\"c1\",\"c2\",\"c1\",\"c2\"]]]");
    EXPECT_TRUE(log().contains("JS call Native params error!"));
    EXPECT_TRUE(log().contains("instance already destroyed, task ignored"));
    std::lock_guard<std::mutex> guard(ProbeModule::mutex());
    EXPECT_THAT(ProbeModule::notes(), ElementsAre("x"));
}

// The ids are passed without creating pages: '3' takes the custom page bridge, on the bridge
// thread, and '4' reaches the core bridge. Putting the calls in one array expression fixes their
// order.
TEST_F(BridgeTest, ElementCallsRunOnTheCustomPageBridgeForOddIdsAndOnTheComponentThreadOtherwise) {
    auto custom = std::make_shared<RecordingCustomPageBridge>();
    VLCustomPageBridgeInterface::setShared(custom);
    loadFramework();
    mainJSON("[callCreateBody('3', {ref: '_root'}), callCreateBody('4', {ref: '_root'}),"
             " callAddElement('4', '_root', {ref: 'a'}, '2'), callCreateFinish('4')]");
    time.settle();
    EXPECT_THAT(custom->lines(), ElementsAre("callCreateBody 3 bridge"));
    EXPECT_THAT(core->calls(), ElementsAre("callCreateBody 4", "callAddElement 4 _root 2", "callCreateFinish 4"));
}

// With equal arguments for both pages, the quor page gets __vell_options__ taken out of the
// argument list and merged into the options, giving [1] and {"b":3,"a":2}. The Vue page gets both
// arguments unchanged.
TEST_F(BridgeTest, ModuleCallsMergeQuorOptionsAskTheInterceptAndHoldPrerenderingCalls) {
    auto prerender = vltest::FakePrerenderManager::install();
    loadFramework();
    std::mutex mutex;
    std::vector<std::string> seen;
    auto record = [&](const std::string& tag) {
        // The tag is captured by value because it is a parameter that ends with the outer call,
        // while the intercept lives on in the page. The list and its mutex belong to the test and
        // may be captured by reference.
        return [&, tag](const std::string& module, const std::string& method, const platform::Value& args,
                        const platform::Value& options) {
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back(tag + " " + module + "." + method + " " + json(args) + " " + json(options));
            return true;
        };
    };
    auto quor = page();
    quor->setBundleType("quor");
    auto vue = page();
    vue->setBundleType("Vue");
    auto waiting = page();
    // For a page that is waiting as a prerendered one, the 'probe' call is stored under the page's
    // script URL instead of reaching the intercept, whereas its 'dom' call goes through at once.
    waiting->setNeedPrerender(true);
    waiting->setScriptURL(platform::URL::make("https://h/pre.js"));
    for (const auto& [instance, tag] : {std::pair{quor, "quor"}, std::pair{vue, "vue"}, std::pair{waiting, "pre"}}) {
        instance->registerModuleIntercept("probe", record(tag));
        instance->registerModuleIntercept("dom", record(tag));
    }
    // The name is made of spaces. Its call at the end of the script leaves no "blank" entry, so
    // this intercept is not asked.
    quor->registerModuleIntercept("  ", record("blank"));
    time.settle();
    std::string args = "[1, {__vell_options__: {a: 2}}], {b: 3}";
    mainJSON("[callNativeModule('" + quor->instanceId() + "', 'probe', 'm', " + args + "), callNativeModule('" +
             vue->instanceId() + "', 'probe', 'm', " + args + "), callNativeModule('" + waiting->instanceId() +
             "', 'probe', 'm', [], {}), callNativeModule('" + waiting->instanceId() +
             "', 'dom', 'm', [], {}), callNativeModule('" + quor->instanceId() + "', '  ', 'm', [], {})]");
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_THAT(seen, ElementsAre("quor probe.m [1] {\"b\":3,\"a\":2}",
                                  "vue probe.m [1,{\"__vell_options__\":{\"a\":2}}] {\"b\":3}", "pre dom.m [] {}"));
    EXPECT_THAT(prerender->calls(), ElementsAre("store probe.m https://h/pre.js"));
}

// A page that intercepts no module calls its module methods without a call object; one that intercepts
// any module takes the call object's way. Both give the method the same arguments on the same thread,
// the script the same answers and callbacks, and the log the same reports.
TEST_F(BridgeTest, ModuleCallsWithoutACallObjectGiveWhatTheCallObjectGives) {
    VLClassObject::registerClass<KindsModule>("KindsModule");
    VLModuleFactory::registerModule("kinds", "KindsModule");
    loadFramework();
    // The recorded calls belong to the class and not to a test, so leftovers are thrown away
    // before the first run.
    KindsModule::take();
    // The arguments include texts for numbers, numbers for texts, symbols and BigInts, missing and
    // null lists, and names of a method and a module that do not exist. Both ways have to treat
    // the odd ones alike, whatever the result is.
    const char* const calls[] = {
        "callNativeModule(ID, 'kinds', 'all', ['t', 42, 2.5, true, [1, 'a', {b: null}], {k: [1, 2.5]}, 'cb1'], {})",
        "callNativeModule(ID, 'kinds', 'all', [7, '12', 'x', 0, 'not a list', [1], 5], {o: 1})",
        "callNativeModule(ID, 'kinds', 'all', [9.75, 3.9, -1, 'yes', {}, {a: {b: [null]}}, null])",
        "callNativeModule(ID, 'kinds', 'all', ['only'], {})",
        "callNativeModule(ID, 'kinds', 'all', [Symbol('s'), 10n, 1, true, [Symbol('t'), 2n, 3], {x: 1n}], {})",
        "callNativeModule(ID, 'kinds', 'all', null, null)",
        "callNativeModule(ID, 'kinds', 'all')",
        "callNativeModule(ID, 'kinds', 'frame', [{x: 1, y: 2, width: 3, height: 4}], {})",
        "callNativeModule(ID, 'kinds', 'frame', ['{{1, 2}, {3, 4}}'], {})",
        "callNativeModule(ID, 'kinds', 'count', ['5'], {})",
        "callNativeModule(ID, 'kinds', 'count', [2147483647], {})",
        "callNativeModule(ID, 'kinds', 'yes', [], {})",
        "callNativeModule(ID, 'kinds', 'text', [], {})",
        "callNativeModule(ID, 'kinds', 'nothing', [1, 2], {})",
        "callNativeModule(ID, 'kinds', 'later', ['v', 'cb2'], {})",
        "callNativeModule(ID, 'kinds', 'missing', [], {})",
        "callNativeModule(ID, 'absent', 'all', [], {})",
    };
    struct Outcome {
        std::vector<std::string> answers;
        std::vector<std::string> received;
        std::string script;
        std::vector<std::string> lines;
    };
    auto run = [&](bool intercepting) {
        auto instance = page();
        const std::string id = instance->instanceId();
        if (intercepting) {
            // The intercept is for a module that is not called here. Having any intercept is
            // enough to send the page's calls through the call object.
            instance->registerModuleIntercept("unrelated",
                                              [](const std::string&, const std::string&, const platform::Value&,
                                                 const platform::Value&) { return true; });
        }
        time.settle();
        // Creating the page and the intercept has left entries and lines, which are removed so
        // that both runs are compared from the calls on.
        mainJSON("log = []");
        log().clear();
        Outcome outcome;
        for (const char* call : calls) {
            std::string script = call;
            script.replace(script.find("ID"), 2, "'" + id + "'");
            // JSON writes undefined inside an array as null. The added typeof keeps a method that
            // returns nothing apart from one that returns null.
            outcome.answers.push_back(mainJSON("(function () { var r = " + script + "; return [r, typeof r]; })()"));
        }
        time.settle();
        outcome.received = KindsModule::take();
        outcome.script = mainJSON("log");
        // The two runs use different pages, so each quoted id is replaced by "ID" before
        // comparing. at + 1 steps over the opening quote, and the loop ends because the replaced
        // text no longer contains the id.
        for (size_t at = outcome.script.find("\"" + id + "\""); at != std::string::npos;
             at = outcome.script.find("\"" + id + "\"")) {
            outcome.script.replace(at + 1, id.size(), "ID");
        }
        // The page's id where the lines name it: the debug lines' first argument.
        for (std::string line : log().lines()) {
            // The log lines are treated more narrowly than the script's text: the id is replaced
            // right after "..." or an opening bracket with its line break, and not where the same
            // digits stand for something else.
            for (const std::string& around : {std::string("..."), std::string("(\n    ")}) {
                size_t at = line.find(around + id + ",");
                if (at != std::string::npos) {
                    line.replace(at + around.size(), id.size(), "ID");
                }
            }
            outcome.lines.push_back(line);
        }
        return outcome;
    };
    Outcome direct = run(false);
    Outcome usual = run(true);
    EXPECT_EQ(direct.answers, usual.answers);
    EXPECT_EQ(direct.received, usual.received);
    EXPECT_EQ(direct.script, usual.script);
    EXPECT_EQ(direct.lines, usual.lines);
    // What they agree on is what the methods are for.
    ASSERT_EQ(direct.answers.size(), std::size(calls));
    EXPECT_EQ(direct.answers[0], R"([{"text":"t","list":[1,"a",{"b":null}]},"object"])");
    // Position 9 is count with the text '5': it is converted to the number 5 and doubled to 10.
    // Position 13 is the method without a return value, seen by script as undefined.
    EXPECT_EQ(direct.answers[9], R"([10,"number"])");
    EXPECT_EQ(direct.answers[13], R"([null,"undefined"])");
    EXPECT_THAT(direct.received, ::testing::Contains("later v elsewhere"));
    EXPECT_THAT(direct.script, ::testing::HasSubstr("cb1"));
    EXPECT_THAT(direct.script, ::testing::HasSubstr("cb2"));
}

// The last script call is what the main thread reads, and what any other thread reads meanwhile; the
// bridge thread hands the main thread no work for it.
TEST_F(BridgeTest, TheLastScriptCallIsWhatTheMainThreadReadsWithoutWorkHandedToIt) {
    loadFramework();
    bool mainLoopIdle = false;
    platform::Value seenOnBridge;
    onBridge([&] {
        auto bridge = manager->bridgeCtx()->jsBridge();
        bridge->callJSMethod("getJSFMVersion", platform::Value::array());
        bridge->callJSMethod("switchInteractionLog", platform::Value::array({true}));
        // Asked on the bridge thread right after the two calls, before the main loop has had its
        // turn. A next event in the distant future means that nothing has been scheduled for it.
        mainLoopIdle = platform::RunLoop::main()->nextEventDate(platform::RunLoop::kDefaultMode) >=
                       platform::Clock::kDistantFuture;
        // Two calls were made and the record holds the second, so a later call replaces an earlier
        // one. It can already be read on the bridge thread, before the main thread has looked at
        // it.
        seenOnBridge = manager->lastMethodInfo();
    });
    EXPECT_TRUE(mainLoopIdle);
    const platform::Value expected =
        platform::Value::dictionary({{"method", "switchInteractionLog"}, {"args", platform::Value::array({true})}});
    EXPECT_EQ(seenOnBridge, expected);
    EXPECT_EQ(manager->lastMethodInfo(), expected);
    // Read a second time on purpose: the first read must not use the record up.
    EXPECT_EQ(manager->lastMethodInfo(), expected);
    manager->setLastMethodInfo(platform::Value::dictionary({{"method", "set"}}));
    EXPECT_EQ(manager->lastMethodInfo()["method"].stringValue(), "set");
}

// A page's batch posts its record as parts, made into the record only when it is read: what any thread
// reads is the dictionary the call names, {"method": "callJS", "args": [page, tasks]}, in turn with
// records posted whole and with one set on the main thread, and the same when read again.
TEST_F(BridgeTest, ABatchsLastCallRecordIsTheDictionaryOfItsCallWhereverAndWheneverItIsRead) {
    using platform::Value;
    loadFramework();
    auto a = page();
    auto b = page();
    // Builds the expected record by hand from the same parts a batch has. An answer that keeps its
    // callback alive has a third argument, 1.
    auto batch = [](const std::string& id, const char* funcId, const Value& params, bool keepAlive) {
        Value list = Value::array({Value(funcId), params});
        if (keepAlive) {
            list.asArray()->addObject(Value(1));
        }
        Value task = Value::dictionary({{"module", "jsBridge"}, {"method", "callback"}, {"args", list}});
        return Value::dictionary({{"method", "callJS"}, {"args", Value::array({Value(id), Value::array({task})})}});
    };
    const Value answer = Value::dictionary({{"result", "false"}, {"data", false}});
    const Value nested = Value::dictionary({{"list", Value::array({1, "two", Value::null()})}});
    struct Step {
        const char* name;
        std::function<void()> act;
        Value expected;
    };
    const Value plainCall = Value::dictionary({{"method", "getJSFMVersion"}, {"args", Value::array()}});
    const Value setOnMain = Value::dictionary({{"method", "set"}});
    // The steps run on the same manager, one after another, so each one also has to replace the
    // record left by the step before, whether that was posted as parts, posted whole or set on the
    // main thread.
    const Step steps[] = {
        {"an answer to a", [&] { manager->callBack(a->instanceId(), "7", answer, false); },
         batch(a->instanceId(), "7", answer, false)},
        {"an answer to b", [&] { manager->callBack(b->instanceId(), "8", nested, true); },
         batch(b->instanceId(), "8", nested, true)},
        {"a plain call",
         [&] { onBridge([&] { manager->bridgeCtx()->jsBridge()->callJSMethod("getJSFMVersion", Value::array()); }); },
         plainCall},
        {"an answer, then a plain call before any read",
         [&] {
             manager->callBack(a->instanceId(), "11", answer, false);
             // Lets the answer's batch leave before the plain call is made. Its parts are then
             // waiting unread when they are replaced, and they must not turn up in a later read.
             time.settle();
             onBridge([&] { manager->bridgeCtx()->jsBridge()->callJSMethod("getJSFMVersion", Value::array()); });
         },
         plainCall},
        {"a again", [&] { manager->callBack(a->instanceId(), "9", answer, false); },
         batch(a->instanceId(), "9", answer, false)},
        {"set on the main thread", [&] { manager->setLastMethodInfo(setOnMain); }, setOnMain},
        {"b after the set", [&] { manager->callBack(b->instanceId(), "10", answer, false); },
         batch(b->instanceId(), "10", answer, false)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        time.settle();
        Value onBridgeThread;
        // The first read happens on the bridge thread, then two on the main thread and one more on
        // the bridge thread. Whichever read makes the record out of its parts, the others must get
        // an equal one.
        onBridge([&] { onBridgeThread = manager->lastMethodInfo(); });
        EXPECT_EQ(onBridgeThread, step.expected);
        EXPECT_EQ(manager->lastMethodInfo(), step.expected);
        EXPECT_EQ(manager->lastMethodInfo(), step.expected);
        onBridge([&] { onBridgeThread = manager->lastMethodInfo(); });
        EXPECT_EQ(onBridgeThread, step.expected);
    }
}

// The direct way reads no options; a call that goes another way (here an intercepting page) gets the
// options the global converted at once before: its reference conversion is kept below. The table holds
// the odd values (symbols, BigInts, a proxy whose names throw) and arguments that are no plain object.
TEST_F(BridgeTest, OptionsReadOnlyWhenACallGoesTheUsualWayAreWhatTheGlobalReadAtOnce) {
    loadFramework();
    std::mutex mutex;
    std::vector<std::string> seen;
    auto instance = page();
    instance->registerModuleIntercept(
        "probe", [&](const std::string&, const std::string&, const platform::Value&, const platform::Value& options) {
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back(json(options));
            return true;
        });
    time.settle();
    // What the global made of its fifth argument when it read it with the others.
    auto reference = [](JSContextRef context, JSValueRef value) {
        platform::Value options;
        if (JSValueIsObject(context, value) && !JSValueIsArray(context, value)) {
            options = VLJSValueConvert::objectToValue(context, value, false, true);
        }
        return json(options.isDictionary() ? options : platform::Value::dictionary());
    };
    const char* const options[] = {
        "{}",
        "{b: 3, list: [1, 'x', null], inner: {c: true}}",
        "{s: Symbol('q'), n: 10n, inner: {m: 2n, k: 1}, list: [Symbol('r'), 3n, 4]}",
        "(function () { var o = Object.create(null); o.z = 1; return o; })()",
        "new Proxy([1, 2], {})",
        "new Proxy({a: 1}, {ownKeys: function () { throw new Error('no names'); }})",
        "(function () { var o = {x: 1}; o.self = o; return o; })()",
        "function () {}",
        "new Date(0)",
        "[1]",
        "5",
        "null",
        "undefined",
    };
    for (const char* literal : options) {
        SCOPED_TRACE(literal);
        {
            std::lock_guard<std::mutex> guard(mutex);
            // The intercept adds to the same list for each literal, so it is emptied to leave
            // exactly one entry for the comparison below.
            seen.clear();
        }
        std::string expected;
        std::vector<std::string> referenceLines;
        onBridge([&] {
            auto bridge = manager->bridgeCtx()->jsBridge();
            JSContextRef context = bridge->javaScriptContext();
            log().clear();
            // The brackets make the literal an expression. Without them script would read {} as an
            // empty block and the function as a declaration, and neither would give the value that
            // the call passes.
            expected = reference(context, bridge->executeJavascript(std::string("(") + literal + ")", std::nullopt));
            // The conversion's own log lines are kept as well, since the real call has to report
            // the same oddities.
            referenceLines = log().lines();
        });
        log().clear();
        mainJSON("callNativeModule('" + instance->instanceId() + "', 'probe', 'm', [1], " + literal + ")");
        // The global's next calls are unharmed by anything the options threw.
        EXPECT_EQ(mainJSON("[1, {a: 2}]"), R"([1,{"a":2}])");
        std::vector<std::string> lines = log().lines();
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_THAT(seen, ElementsAre(expected));
        for (const std::string& line : referenceLines) {
            // Checked for presence and not for equality, because the real call also writes lines
            // that the bare conversion does not have.
            EXPECT_THAT(lines, ::testing::Contains(line));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The watchdog.

class WatchdogTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        exceptions = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions);
        loadFramework();
        instance = page();
        // The last script call, which the report carries.
        manager->fireEvent(instance->instanceId(), "r", "tap", platform::Value());
        time.settle();
    }
    // The configuration has to be registered before checkJSThread(), which reads it to decide
    // whether a timer is made. The check on the timer keeps a test from passing just because
    // nothing was watching.
    void switchOn() {
        auto config = std::make_shared<vltest::FakeConfigCenter>();
        config->set("iOS_vell_ext_config.enable_check_js_thread", platform::Value(true));
        VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(config);
        manager->checkJSThread();
        ASSERT_NE(manager->timer(), nullptr);
    }
    // Keeps the bridge thread busy for the virtual seconds.
    void blockBridgeThread(double seconds) {
        // Nobody signals the gate, so the wait lasts until its time is up, in virtual seconds that
        // pass when the test advances the clock. The shared pointer keeps it alive after this
        // function has returned.
        auto gate = std::make_shared<platform::Semaphore>(0);
        VLPerformBlockOnBridgeThread([gate, seconds] { gate->wait(seconds); });
    }

    std::shared_ptr<vltest::RecordingExceptionHandler> exceptions;
    std::shared_ptr<VLSDKInstance> instance;
};

// The thread is blocked for the same 16 seconds that lead to reports in the next test, so the
// missing timer is what makes the difference.
TEST_F(WatchdogTest, WithoutAConfigurationHandlerItNeverStarts) {
    manager->checkJSThread();
    EXPECT_EQ(manager->timer(), nullptr);
    blockBridgeThread(16);
    time.advanceBy(30);
    EXPECT_EQ(logCount("errCode: -9401"), 0u);
}

// The log gets a line for each of the two unanswered probes, while the exception handler hears of
// the block once. That report names the page and carries the last script call: callJS, with the
// page's id as its first argument.
TEST_F(WatchdogTest, ABlockedBridgeThreadIsReportedOncePerTick) {
    switchOn();
    blockBridgeThread(16);
    time.advanceBy(30);
    // The probes of the ticks at 5 and 10 s find the thread still blocked; the one at 15 s is answered at 16.
    EXPECT_EQ(logCount("errCode: -9401 function:  message: JS Thread is block"), 2u);
    auto reported = exceptions->exceptions();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]->instanceId(), instance->instanceId());
    EXPECT_EQ(reported[0]->userInfo()["method"].stringValue(), "callJS");
    EXPECT_EQ(reported[0]->userInfo()["args"][0].stringValue(), instance->instanceId());
}

// The thread is busy for 4 of every 5 seconds. A probe may have to wait for a block to end but is
// answered before the following tick, so neither the log nor the handler gets a report.
TEST_F(WatchdogTest, AThreadAnsweringWithinFiveSecondsIsNeverReported) {
    switchOn();
    for (int i = 0; i < 4; ++i) {
        blockBridgeThread(4);
        time.advanceBy(5);
    }
    // Two more tick lengths without load, so a report that came late would still be seen.
    time.advanceBy(10);
    EXPECT_EQ(logCount("errCode: -9401"), 0u);
    EXPECT_TRUE(exceptions->exceptions().empty());
}

} // namespace
