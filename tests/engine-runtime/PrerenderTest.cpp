// Pages rendered ahead of display: task keys, the limit and the switches from configuration, readiness
// and its expiry on virtual time, handing a ready page over (its callbacks, the kept UI work on the
// component thread, the held module calls in order on the bridge thread), and the page-close steps.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RunLoopThread.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;

// One ordered log of what the hand-over touched, each line tagged with the thread it ran on.
class StepLog {
public:
    // The component thread is asked first, then the bridge thread, and only a step on neither
    // keeps its "main" or "other" tag. Component managers and modules call this from their own
    // threads, so the tag is worked out on the calling thread, before the lock is taken.
    void add(const std::string& step) {
        std::string where = platform::Thread::isMainThread() ? "main" : "other";
        if (auto component = VLComponentThreadInterface::shared()->componentThread();
            component && component->isCurrent()) {
            where = "component";
        } else if (bridge && bridge->isCurrent()) {
            where = "bridge";
        }
        std::lock_guard<std::mutex> guard(mutex_);
        steps_.push_back(step + " @" + where);
    }
    // Hands out a copy made under the lock, so a test can compare it while another thread may
    // still be adding steps.
    std::vector<std::string> steps() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return steps_;
    }
    // Set by the fixture once the bridge thread runs. While it is null, steps on that thread would
    // be tagged "other".
    std::shared_ptr<platform::Thread> bridge;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
};

// Points at the running fixture's log. The component manager and the module below use it without a
// null check, so they may run only between SetUp and the end of TearDown.
StepLog* gSteps = nullptr;

// Writes what the hand-over asks of the page's component manager, and whether the page still
// prerendered then.
class StepComponentManager : public vltest::RecordingComponentManager {
public:
    // The page is held weakly, so this manager never keeps it alive; `prerendering()` locks the
    // pointer for each step.
    explicit StepComponentManager(std::weak_ptr<VLSDKInstance> instance) : instance_(std::move(instance)) {}
    void startComponentTasks() override { gSteps->add("startComponentTasks" + prerendering()); }
    // Like `startComponentTasks`, it only notes the request and does not forward to the recording
    // base class.
    void executePrerenderUITask(const std::string& url) override {
        gSteps->add("executePrerenderUITask " + url + prerendering());
    }

private:
    // Reads the mark at the moment of the call, so the suffix tells whether the hand-over cleared
    // it before or after that step. A page that is already gone gives no suffix.
    std::string prerendering() const {
        auto instance = instance_.lock();
        return instance && instance->needPrerender() ? " (prerendering)" : "";
    }
    std::weak_ptr<VLSDKInstance> instance_;
};

// A module whose synchronous method notes its argument in the step log.
class NoteModule : public VLModuleProtocol {
public:
    // The selector carries a colon for its one argument, while callers name the method just
    // "note".
    static void vl_exports(VLExportTable& table) { table.sync("note:", &NoteModule::note); }
    int note(std::string text) {
        gSteps->add("note " + text);
        return 0;
    }
};

// Both pages share a host and differ in path, so they get two task keys: "pages.test//a/index.js"
// and "pages.test//b/index.js".
constexpr const char* kA = "https://pages.test/a/index.js";
constexpr const char* kB = "https://pages.test/b/index.js";

class PrerenderTest : public vltest::RuntimeTestBase {
protected:
    // The order matters: the log must exist before anything can write to it, and the bridge thread
    // must run before the fake bridge manager that is given it. The prerender manager is shared by
    // the whole process, so tasks left by an earlier test are cleared before this one starts.
    void SetUp() override {
        RuntimeTestBase::SetUp();
        gSteps = &steps_;
        thread_ = bridgeThread_.start();
        steps_.bridge = thread_;
        bridge_ = vltest::FakeBridgeManager::install(thread_);
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        // Rendering registers the engine's defaults once; done first so that they don't replace the
        // scripted resource handler after the first page.
        VLSDKEngine::registerDefaults();
        handler_ = vltest::ScriptedResourceHandler::install();
        // Every page created from here on gets a logging component manager, which is how the
        // hand-over's work on the component thread becomes visible.
        VLComponentManagerInterface::setFactory([](const std::shared_ptr<VLSDKInstance>& instance) {
            return std::make_shared<StepComponentManager>(instance);
        });
        VLClassObject::registerClass<NoteModule>("NoteModule");
        VLModuleFactory::registerModule("note", "NoteModule");
        manager_ = VLPrerenderManager::sharedInstance();
        manager_->resetForTesting();
        for (const char* url : {kA, kB}) {
            serve(url);
        }
    }
    // Queued work is run while the log and the bridge thread still exist, then again for whatever
    // the reset itself queued. Only after that is the thread stopped and `gSteps` cleared; the
    // other way round, a late step would write through a null pointer.
    void TearDown() override {
        time_.settle();
        manager_->resetForTesting();
        time_.settle();
        bridgeThread_.stop();
        gSteps = nullptr;
        RuntimeTestBase::TearDown();
    }

    void serve(const std::string& url) {
        vltest::ScriptedResourceHandler::Answer answer;
        answer.body = "page";
        handler_->answer(url, answer);
    }
    // The callback keeps a reference to the vector and to the fixture, so both must outlive it.
    // The helpers below ensure this by settling before their local vector goes out of scope.
    VLPrerenderManager::Callback recordInto(std::vector<Value>& results) {
        return [this, &results](const Value& result) {
            std::lock_guard<std::mutex> guard(resultsMutex_);
            results.push_back(result);
        };
    }
    // Queues a page's prerender and lets it render; answers what the callback heard.
    Value add(const std::string& url, const std::string& parent = "7") {
        // Only a single answer is passed on. No answer, or a second one, gives an empty Value,
        // which equals neither `success` nor `failure`, so a callback that is called twice fails
        // the comparison as well.
        std::vector<Value> results;
        VLPrerenderManager::addTask(url, parent, recordInto(results));
        time_.settle();
        return results.size() == 1 ? results[0] : Value();
    }
    // The same as `add`, but without a parent page; such a task outlives the cache time once it
    // has a view.
    Value addGlobal(const std::string& url) {
        std::vector<Value> results;
        VLPrerenderManager::addGlobalTaskStatic(url, recordInto(results));
        time_.settle();
        return results.size() == 1 ? results[0] : Value();
    }
    static Value success(const std::string& url) {
        return Value::dictionary({{"url", url}, {"message", "success"}, {"result", "success"}});
    }
    static Value failure(const std::string& url) {
        return Value::dictionary({{"url", url}, {"message", "internal_error"}, {"result", "error"}});
    }
    // Reads the ids from the destroyInstance calls that reached the bridge, in the order recorded.
    // An instance that was merely dropped from the task list does not show up here.
    std::vector<std::string> destroyed() const {
        std::vector<std::string> ids;
        for (const auto& call : bridge_->callsNamed("destroyInstance")) {
            ids.push_back(call["instanceId"].stringValue());
        }
        return ids;
    }
    // Returns the handler so that a test can change keys between steps. Tests that don't call this
    // exercise the built-in defaults.
    std::shared_ptr<vltest::FakeConfigCenter> configure() {
        auto config = std::make_shared<vltest::FakeConfigCenter>();
        VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(config);
        return config;
    }

    // Members are initialised in declaration order, so this call is made before the virtual clock
    // below exists. Moving it under `time_` would make it run on virtual time.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    platform::VirtualTime time_;
    StepLog steps_;
    std::mutex resultsMutex_;
    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<vltest::ScriptedResourceHandler> handler_;
    std::shared_ptr<VLPrerenderManager> manager_;
};

// The key is the host, a slash and the path, which has a slash of its own: "h" + "/" + "/p/x.js"
// gives "h//p/x.js". With no path only "h/" remains, and an empty URL has an empty key.
TEST_F(PrerenderTest, TheTaskKeyIsHostSlashPathWhateverTheSchemePortQueryOrFragment) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://h/p/x.js", "h//p/x.js"},
        {"http://h:8080/p/x.js?a=1#top", "h//p/x.js"},
        {"zevhttps://h/p/x.js?b=2", "h//p/x.js"},
        {"https://h", "h/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLPrerenderManager::getTaskKeyFromUrl(c.url), c.key) << c.url;
    }
}

TEST_F(PrerenderTest, APageIsPrerenderedAsAMarkedInstanceAndBecomesReadyWithItsView) {
    EXPECT_FALSE(manager_->isTaskReady(kA));
    EXPECT_EQ(add(kA), success(kA));
    auto instance = manager_->instanceFromUrl(kA);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->needPrerender());
    EXPECT_EQ(instance->options()["bundleUrl"].stringValue(), kA);
    EXPECT_NE(manager_->viewFromUrl(kA), nullptr);
    EXPECT_EQ(manager_->viewFromUrl(kA), instance->rootView());
    EXPECT_TRUE(manager_->isTaskReady(kA));
    EXPECT_TRUE(VLPrerenderManager::isTaskReadyStatic(kA));
    // The page's bundle reached the bridge under the prerendered instance.
    auto created = bridge_->callsNamed("createInstance");
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["instanceId"].stringValue(), instance->instanceId());
}

TEST_F(PrerenderTest, UrlsDifferingOnlyInTheirQueryShareOneTask) {
    add(kA);
    // The variant with the query gets an answer of its own, so a load under that exact URL has a
    // page to receive.
    serve(std::string(kA) + "?v=2");
    add(std::string(kA) + "?v=2");
    // Both URLs reduce to the key "pages.test//a/index.js", so the second request adds no entry,
    // and lookups with yet another query or a fragment find the same task.
    EXPECT_EQ(manager_->taskCount(), 1u);
    EXPECT_TRUE(manager_->hasTask(std::string(kA) + "?other"));
    EXPECT_TRUE(manager_->isTaskReady(std::string(kA) + "#frag"));
}

TEST_F(PrerenderTest, RefusedRequestsAnswerTheFailureDictionaryAndStoreNothing) {
    // Not a URL: answered at once, before anything is queued.
    std::vector<Value> results;
    // There is no settle before the checks, so the callback must have run inside `addTask` itself.
    VLPrerenderManager::addTask("http://[bad", "7", recordInto(results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], failure("http://[bad"));
    // The switch off.
    auto config = configure();
    config->set("iOS_vell_prerender_config.is_switch_on", Value(false));
    EXPECT_EQ(add(kA), failure(kA));
    EXPECT_EQ(manager_->taskCount(), 0u);
}

// The five served pages p0 to p4 fill the default limit. The sixth is not served, but that is not
// why it fails: a page that cannot be loaded still answers success, so the failure can only come
// from the limit.
TEST_F(PrerenderTest, TheSixthTaskWithTheDefaultLimitFailsAndIsNotStored) {
    for (int i = 0; i < 5; ++i) {
        const std::string url = "https://pages.test/p" + std::to_string(i) + ".js";
        serve(url);
        EXPECT_EQ(add(url), success(url));
    }
    const std::string sixth = "https://pages.test/p5.js";
    EXPECT_EQ(add(sixth), failure(sixth));
    EXPECT_EQ(manager_->taskCount(), 5u);
    EXPECT_FALSE(manager_->hasTask(sixth));
}

TEST_F(PrerenderTest, TheConfiguredLimitAndCacheTimeApplyAndZeroKeepsTheDefaults) {
    auto config = configure();
    config->set("iOS_vell_prerender_config.max_cache_num", Value(1));
    // With a limit of 1 the first page takes the only place, so the second is refused although it
    // is served.
    EXPECT_EQ(add(kA), success(kA));
    EXPECT_EQ(add(kB), failure(kB));
    EXPECT_EQ(manager_->maxCacheNumber(), 1);

    // Without the reset, the task for the first page would still be there when it is added again
    // under the new settings.
    manager_->resetForTesting();
    config->set("iOS_vell_prerender_config.max_cache_num", Value(0));
    config->set("iOS_vell_prerender_config.cacheTime", Value(0));
    add(kA);
    EXPECT_EQ(manager_->maxCacheNumber(), 5);
    // cacheTime 0 kept the default: the page is still ready a minute later.
    time_.advanceBy(60);
    EXPECT_TRUE(manager_->isTaskReady(kA));

    manager_->resetForTesting();
    config->set("iOS_vell_prerender_config.cacheTime", Value(10));
    add(kB);
    // Times are in seconds: 11 seconds is just past the configured cache time of 10.
    time_.advanceBy(11);
    EXPECT_FALSE(manager_->isTaskReady(kB));
}

TEST_F(PrerenderTest, AFailedPageHasNoViewAndIsNotReadyButKeepsItsError) {
    const std::string missing = "https://pages.test/missing.js"; // answered 404
    // Success means that the task was accepted, not that the page loaded. The task stays stored
    // and holds the error, and the missing view is what keeps it from being ready.
    EXPECT_EQ(add(missing), success(missing));
    EXPECT_TRUE(manager_->hasTask(missing));
    EXPECT_EQ(manager_->viewFromUrl(missing), nullptr);
    EXPECT_FALSE(manager_->isTaskReady(missing));
    EXPECT_TRUE(manager_->errorFromUrl(missing).has_value());
}

TEST_F(PrerenderTest, AfterTheCacheTimeOnlyAGlobalTaskWithAViewStaysReady) {
    add(kA);
    addGlobal(kB);
    EXPECT_EQ(manager_->instanceFromUrl(kB) != nullptr, true);
    // The two advances bracket the default cache time: at 299990 seconds the ordinary page is
    // still ready, and at 300001 it no longer is. The global page gets the same wait and stays
    // ready.
    time_.advanceBy(299990);
    EXPECT_TRUE(manager_->isTaskReady(kA));
    time_.advanceBy(11);
    EXPECT_FALSE(manager_->isTaskReady(kA));
    EXPECT_TRUE(manager_->isTaskReady(kB));
}

TEST_F(PrerenderTest, WithoutAConfigurationHandlerNoUrlIsConfiguredAndClosingNeverRequeues) {
    for (const char* url : {kA, kB, "", "https://other.test/x.js"}) {
        EXPECT_FALSE(VLPrerenderManager::isTaskExistInConfig(url)) << url;
    }
    // Closing a page is what could queue its URL again. With no configured list nothing is queued,
    // even after the settle.
    auto page = VLSDKInstance::create();
    page->setScriptURL(platform::URL::make(kA));
    page->destroyInstance();
    time_.settle();
    EXPECT_EQ(manager_->taskCount(), 0u);
}

TEST_F(PrerenderTest, TheConfiguredListMatchesByTaskKeyWhileTheSwitchIsOn) {
    auto config = configure();
    // The list is a JSON string. Its null and its number are passed over, and the last entry still
    // matches despite another scheme and a query, since both sides reduce to
    // "pages.test//a/index.js".
    config->set("iOS_vell_prerender_config.urls", Value(R"([null, 3, "http://pages.test/a/index.js?x=1"])"));
    EXPECT_TRUE(VLPrerenderManager::isTaskExistInConfig(std::string(kA) + "#f"));
    EXPECT_FALSE(VLPrerenderManager::isTaskExistInConfig(kB));
    EXPECT_FALSE(VLPrerenderManager::isTaskExistInConfig(""));
    // The switch outranks the list: the entry for this page is still there, yet no URL counts as
    // configured.
    config->set("iOS_vell_prerender_config.is_switch_on", Value(false));
    EXPECT_FALSE(VLPrerenderManager::isTaskExistInConfig(kA));
    config->set("iOS_vell_prerender_config.is_switch_on", Value(true));
    // Text that does not parse behaves like an empty list.
    config->set("iOS_vell_prerender_config.urls", Value("not json"));
    EXPECT_FALSE(VLPrerenderManager::isTaskExistInConfig(kA));
}

TEST_F(PrerenderTest, ClosingAConfiguredPageDropsItsTaskAndChildrenAndPrerendersItAgainGlobally) {
    auto config = configure();
    config->set("iOS_vell_prerender_config.urls", Value(std::string("[\"") + kA + "\"]"));
    auto page = VLSDKInstance::create();
    page->setScriptURL(platform::URL::make(kA));
    // This task hangs under the default parent "7", not under the page, so closing the page
    // reaches it by URL. The task for kB is added with the page's own id and is reached as a
    // child.
    add(kA);
    // Keeping this pointer holds the old instance alive, so its address cannot be reused and the
    // later inequality really shows a new instance.
    auto old = manager_->instanceFromUrl(kA);
    add(kB, page->instanceId());
    auto child = manager_->instanceFromUrl(kB);
    ASSERT_NE(child, nullptr);

    page->destroyInstance();
    time_.settle();
    // The child was destroyed; the page's own task was dropped (not destroyed) and made again, cached.
    EXPECT_THAT(destroyed(), ::testing::Contains(child->instanceId()));
    EXPECT_THAT(destroyed(), ::testing::Not(::testing::Contains(old->instanceId())));
    EXPECT_FALSE(manager_->hasTask(kB));
    auto again = manager_->instanceFromUrl(kA);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, old);
    // Past the default cache time only a global task is still ready, which proves how the page was
    // queued again.
    time_.advanceBy(300001);
    EXPECT_TRUE(manager_->isTaskReady(kA));
}

TEST_F(PrerenderTest, DestroyingAPagesTasksDestroysBothChildInstancesAndLeavesTheOthers) {
    const std::string c = "https://pages.test/c.js";
    serve(c);
    add(kA, "40");
    add(kB, "40");
    add(c, "42");
    auto a = manager_->instanceFromUrl(kA);
    auto b = manager_->instanceFromUrl(kB);
    // The argument is the parent's instance id, not a URL: "40" covers both kA and kB, while the
    // page under "42" stays.
    manager_->destroyTask("40");
    time_.settle();
    // The order of the two destructions is left open, but the match is exact, so a third destroyed
    // instance would fail it.
    EXPECT_THAT(destroyed(), ::testing::UnorderedElementsAre(a->instanceId(), b->instanceId()));
    EXPECT_EQ(manager_->taskCount(), 1u);
    EXPECT_TRUE(manager_->isTaskReady(c));
}

TEST_F(PrerenderTest, RemovingATaskLeavesItsInstanceAlive) {
    add(kA);
    // Removal goes by task key, so the extra query still finds the task. Unlike `destroyTask`, it
    // only forgets the entry and sends no destroyInstance to the bridge.
    manager_->removePrerenderTaskforUrl(std::string(kA) + "?q");
    time_.settle();
    EXPECT_FALSE(manager_->hasTask(kA));
    EXPECT_TRUE(destroyed().empty());
}

TEST_F(PrerenderTest, HandingOverCallsTheCallbacksThenReleasesUiWorkThenRunsHeldCallsInOrder) {
    add(kA);
    auto instance = manager_->instanceFromUrl(kA);
    ASSERT_NE(instance, nullptr);
    // Module calls made while prerendering are held; a call for a URL without a task is dropped.
    for (const char* text : {"one", "two", "three"}) {
        manager_->storePrerenderModuleTasks(
            std::make_shared<VLModuleMethod>("note", "note", Value::array({text}), Value::dictionary(), instance), kA);
    }
    manager_->storePrerenderModuleTasks(
        std::make_shared<VLModuleMethod>("note", "note", Value::array({"lost"}), Value::dictionary(), instance),
        "https://pages.test/none.js");
    // The page failed after its view had arrived: the manager's own callback keeps the error.
    instance->onFailed()(platform::Error("VLErrorDomain", -2013));
    time_.settle();
    // Nothing may reach the log before the hand-over: the three notes are still held, and no UI
    // work has been released.
    EXPECT_TRUE(steps_.steps().empty());

    // The container's own callbacks, set on the taken instance.
    auto view = manager_->viewFromUrl(kA);
    instance->setOnCreate([this, view](const std::shared_ptr<platform::View>& shown) {
        steps_.add(std::string("onCreate ") + (shown == view ? "prerendered view" : "other view"));
    });
    // The error was raised before this callback was set, so code -2013 can reach it only if the
    // hand-over replays the error the manager kept.
    instance->setOnFailed(
        [this](const platform::Error& error) { steps_.add("onFailed " + std::to_string(error.code())); });
    manager_->renderFromCache(kA);
    time_.settle();
    // The order holds across three threads: callbacks on main, then UI work on the component
    // thread, then the held notes on the bridge. Both UI steps still see the prerender mark, which
    // is gone once everything has settled. "lost" is missing because its URL had no task.
    EXPECT_THAT(steps_.steps(), ElementsAre("onCreate prerendered view @main", "onFailed -2013 @main",
                                            "startComponentTasks (prerendering) @component",
                                            std::string("executePrerenderUITask ") + kA + " (prerendering) @component",
                                            "note one @bridge", "note two @bridge", "note three @bridge"));
    EXPECT_FALSE(instance->needPrerender());

    // Held calls run once: a second hand-over replays the callbacks but no module call.
    manager_->renderFromCache(kA);
    time_.settle();
    // The first hand-over logged 7 steps: 2 callbacks, 2 component steps and 3 notes. The second
    // adds the callbacks and component steps again, 4 in all, making 11.
    EXPECT_EQ(steps_.steps().size(), 7u + 4u);
}

TEST_F(PrerenderTest, APageThatIsNotReadyIsNotHandedOver) {
    const std::string missing = "https://pages.test/missing.js";
    add(missing);
    auto instance = manager_->instanceFromUrl(missing);
    ASSERT_NE(instance, nullptr);
    // Set directly on the instance, so a hand-over that skipped the readiness check would show up
    // in the log.
    instance->setOnCreate([this](const std::shared_ptr<platform::View>&) { steps_.add("onCreate"); });
    manager_->renderFromCache(missing);
    // A URL that was never added is ignored in the same way.
    manager_->renderFromCache("https://pages.test/none.js");
    time_.settle();
    EXPECT_TRUE(steps_.steps().empty());
    EXPECT_TRUE(instance->needPrerender());
}

} // namespace
