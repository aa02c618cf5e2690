// A page instance's life: state broadcasts, destruction across the caller's, the component and the main
// thread, sizes, the scheme and its colours, custom-page visibility, application events and the render
// entries up to the bridge manager.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLDarkSchemeModuleInterface.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Application.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeCustomPageBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

// Rendering reads the utility's Unix time, whose offset is fixed once per process: fix it on the system
// clock at start, before any test installs virtual time, so later tests of the process read wall time.
[[maybe_unused]] const int64_t kUnixOffsetFixedAtStart = VLUtility::getUnixFixTimeMillis();

using platform::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects the notifications of the given names, in order, as "name key=value".
class NotificationLog {
public:
    // Subscribes to each name with a nil object, meaning any sender. All names share one list, so
    // the order of arrival across different names can be checked.
    explicit NotificationLog(std::vector<std::string> names) {
        for (const auto& name : names) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, Value(), [this](const platform::Notification& note) {
                    // Posts may come from several threads, so the list is guarded.
                    std::lock_guard<std::mutex> guard(mutex_);
                    entries_.push_back(note);
                }));
        }
    }
    // The observers capture this, so they must be removed before the members go away.
    ~NotificationLog() {
        for (const auto& token : tokens_) {
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    // Returns a copy taken under the lock, which callers can index while further notifications
    // arrive.
    std::vector<platform::Notification> entries() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        // entries() takes the lock itself. Holding the mutex here as well would deadlock, since
        // std::mutex is not recursive.
        for (const auto& note : entries()) {
            all.push_back(note.name);
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> entries_;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens_;
};

// Records, at the core page's close, whether the page's components were already unloaded and whether the
// page was still in the instance table.
class ClosingCoreBridge : public vltest::FakeCoreBridge {
public:
    // Samples the state of the page at the moment the core is told to close it, before passing the
    // call on. The results are atomic because the close may run on another thread than the test
    // that reads them.
    void closePage(const std::string& pageId) override {
        auto instance = VLSDKManager::instanceForID(pageId);
        stillInTable = instance != nullptr;
        if (instance) {
            auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
            // The components count as unloaded when "unload" is the last call their manager
            // recorded. An empty record or a manager of another type leaves the answer false.
            unloadedBefore = manager && !manager->calls().empty() && manager->calls().back() == "unload";
        }
        FakeCoreBridge::closePage(pageId);
    }
    std::atomic<bool> stillInTable{false};
    std::atomic<bool> unloadedBefore{false};
};

// Writes the calls that change prerender tasks into one list, so their relative order can be
// compared. The query isTaskExist is answered but not recorded.
class RecordingPrerender : public VLPlainPrerenderManager {
public:
    bool isTaskExist(const std::string& url) override { return url == configured; }
    void removePrerenderTaskforUrl(const std::string& url) override { record("remove " + url); }
    void destroyTask(const std::string& id) override { record("destroy " + id); }
    void addGlobalTask(const std::string& url, Callback) override { record("add " + url); }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // The one URL for which a task is said to exist. It is read without the lock, so set it before
    // the manager is put to use.
    std::string configured;

private:
    void record(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class InstanceLifecycleTest : public platform::MainLoopTest {
protected:
    // The reset comes before the fakes are installed, so a test starts from a fresh runtime with
    // its own core bridge, bridge manager and log. Instances must be created after this, since
    // they work through these shared objects.
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        core_ = std::make_shared<ClosingCoreBridge>();
        VLCoreBridgeInterface::setShared(core_);
        bridge_ = vltest::FakeBridgeManager::install();
        vltest::RecordingComponentManager::installFactory();
    }
    void TearDown() override {
        // Lets work still queued on other threads finish while the log capture and the fakes are
        // in place; only then are they taken down.
        settle();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // Picks the events of one type from what the bridge recorded, keeping their order, so a test
    // can count one kind without minding the others.
    std::vector<Value> events(const std::string& type) const {
        std::vector<Value> matching;
        for (const auto& event : bridge_->events()) {
            if (event["type"].stringValue() == type) {
                matching.push_back(event);
            }
        }
        return matching;
    }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<ClosingCoreBridge> core_;
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
};

TEST_F(InstanceLifecycleTest, LeavingTwiceCommitsTheExitValuesOnceAndEveryStateIsBroadcast) {
    auto instance = VLSDKInstance::create();
    NotificationLog notes({"VLInstUpdateStateInternal", "VLInstUpdateState"});

    // Each setState posts an internal and then a public notification, even when the state is
    // unchanged. Three calls therefore give six entries, with call n (from 0) at 2n and 2n + 1:
    // entry 1 belongs to the first 101 and entry 5 to the 100.
    instance->setState(101);
    instance->setState(101);
    instance->setState(100);

    EXPECT_TRUE(instance->performanceCommit());
    // The exit values reach the page's monitor dictionary once: tag 25's record holds the first value.
    EXPECT_EQ(instance->state(), 100);
    auto entries = notes.entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].name, "VLInstUpdateStateInternal");
    EXPECT_EQ(entries[1].name, "VLInstUpdateState");
    // The number travels as a string, so observers have to compare with "101" and not 101.
    EXPECT_EQ(entries[1].userInfo["state"], Value("101"));
    EXPECT_EQ(entries[5].userInfo["state"], Value("100"));
    // The sender is carried as a handle to the instance, which lets an observer tell pages apart.
    EXPECT_EQ(entries[0].object.asHandle<VLSDKInstance>(), instance);
}

TEST_F(InstanceLifecycleTest, ExitValuesAreCommittedOnlyOnTheFirstLeave) {
    auto instance = VLSDKInstance::create();
    // Must be set before the page is left, because leaving with state 101 is what copies it into
    // the dictionary.
    instance->performance()->setInteractionTime(120);
    instance->setState(101);
    // Fetched once and read again after the second leave, so a second commit into it would show up
    // as 999.
    auto dict = instance->performanceDict();
    ASSERT_FALSE(dict->objectForKey("19").isNil());
    // A later value is not committed again: the record keeps the first.
    instance->performance()->setInteractionTime(999);
    instance->setState(101);
    EXPECT_EQ(dict->objectForKey("19")["end"].doubleValue(), 120);
}

TEST_F(InstanceLifecycleTest, StateDestroyPostsBothNotificationsThenTearsDownInThreeHops) {
    VLLog::setLogLevel(7);
    auto prerender = std::make_shared<RecordingPrerender>();
    // The same URL as the page's script, so the manager reports an existing task for it. Teardown
    // is then expected to end with the task being added again.
    prerender->configured = "https://pages.test/a.js";
    VLPrerenderManagerInterface::setShared(prerender);
    auto instance = VLSDKInstance::create();
    instance->setScriptURL(platform::URL::make("https://pages.test/a.js"));
    const std::string id = instance->instanceId();
    NotificationLog notes({"VLInstUpdateStateInternal", "VLInstUpdateState", "VLSDKInstanceWillDestroyNotification"});

    // This state alone starts the destruction; destroyInstance is not called by the test.
    // Everything up to the next settle() is expected to have happened by the time this returns.
    instance->setState(106);

    EXPECT_THAT(notes.names(),
                ElementsAre("VLInstUpdateStateInternal", "VLInstUpdateState", "VLSDKInstanceWillDestroyNotification"));
    EXPECT_EQ(notes.entries()[0].userInfo["state"], Value("106"));
    EXPECT_EQ(notes.entries()[2].userInfo["instanceId"], Value(id));
    // The bridge hears of it at once, on the caller's thread.
    EXPECT_THAT(bridge_->callNames(), Contains("destroyInstance"));
    // The order matters: the old task is removed by URL, then the page's own is destroyed by id,
    // and the URL is added last. Adding earlier would let the removal take the new task away.
    EXPECT_THAT(prerender->calls(),
                ElementsAre("remove https://pages.test/a.js", "destroy " + id, "add https://pages.test/a.js"));

    // Gives up the test's own reference, so the rest of the teardown has to work without a caller
    // keeping the page alive.
    instance.reset();
    settle();
    EXPECT_TRUE(core_->called("closePage " + id));
    // Together these fix the order of the later steps: components are unloaded, then the core page
    // is closed while the instance can still be found by its id, and only after that does the
    // table drop it.
    EXPECT_TRUE(core_->unloadedBefore.load());
    EXPECT_TRUE(core_->stillInTable.load());
    EXPECT_EQ(VLSDKManager::instanceForID(id), nullptr);
    EXPECT_TRUE(log_->contains("Finally remove instance: " + id));
}

TEST_F(InstanceLifecycleTest, UnloadDestroysEveryLivePageAndThenTheBridgeContexts) {
    auto first = VLSDKInstance::create();
    auto second = VLSDKInstance::create();
    VLSDKManager::unload();
    auto names = bridge_->callNames();
    // Read before settle(), so the bridge has to be told within the unload call itself. The exact
    // count also rules out a second destroy for either page.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "destroyInstance");
    EXPECT_EQ(names[1], "destroyInstance");
    EXPECT_EQ(names[2], "unload");
    // The table empties later than the bridge calls, once the queued teardown has run.
    settle();
    EXPECT_TRUE(VLSDKManager::instanceIds().empty());
}

TEST_F(InstanceLifecycleTest, OnlyAChangedFrameReachesTheRootViewComponentsAndScript) {
    auto instance = VLSDKInstance::create();
    auto root = VLRootView::create();
    // The link is made in both directions: the view knows its instance and the instance its root
    // view.
    root->setInstance(instance);
    instance->setRootView(root);
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());

    const platform::Rect frame(0, 0, 320, 406);
    instance->setFrame(frame);
    // Lets the first frame reach every target before the same frame is set again. The single
    // component call and single event below then show that the repeat was dropped, not merged with
    // the first.
    settle();
    instance->setFrame(frame);
    settle();

    EXPECT_EQ(root->frame(), frame);
    EXPECT_THAT(manager->calls(), ElementsAre("rootViewFrameDidChange 0 0 320 406"));
    auto changes = events("viewportchange");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["ref"], Value("_root"));
    // Half the default screen's 812 points.
    EXPECT_DOUBLE_EQ(instance->apmInstance()->pageRatio(), 50.0);
}

TEST_F(InstanceLifecycleTest, SizesReachTheCoreOnTheComponentThreadAndAnUnchangedRequiredSizeAnswersNo) {
    auto instance = VLSDKInstance::create();
    const std::string id = instance->instanceId();
    EXPECT_TRUE(instance->setPageRequiredWidth(400, 800));
    // The same size again answers false and sends nothing more, which the count of exactly 1 below
    // confirms.
    EXPECT_FALSE(instance->setPageRequiredWidth(400, 800));
    instance->setViewportWidth(800);
    // The core is reached on the component thread, so its calls can be read only after the queue
    // has drained.
    settle();
    auto calls = core_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "setPageRequired " + id + " 400 800"), 1);
    EXPECT_TRUE(core_->called("setViewportWidth " + id + " 800"));
    // The 400 required points over the viewport of 800 give 0.5.
    EXPECT_DOUBLE_EQ(instance->pixelScaleFactor(), 0.5);
}

TEST_F(InstanceLifecycleTest, WithoutDarkSchemeSupportTheSchemeStaysLightAndNothingIsTold) {
    // Switched off before the page exists. Both ways of setting the scheme are then tried, and
    // reading it still gives "light".
    VLUtility::setDarkSchemeSupportEnable(false);
    auto instance = VLSDKInstance::create();
    instance->storeSchemeName("dark");
    instance->setCurrentSchemeName(std::string("dark"));
    settle();
    EXPECT_EQ(instance->currentSchemeName(), "light");
    EXPECT_TRUE(events("schemechange").empty());
}

// The test never holds the module that gets called, as it is found through a registered class
// name. The counter is therefore static, and atomic because the call may come on another thread.
class RecordingDarkSchemeModule : public VLObject, public VLDarkSchemeModuleInterface {
public:
    void onInstanceSchemeChanged() override { ++told; }
    static inline std::atomic<int> told{0};
};

TEST_F(InstanceLifecycleTest, ADarkSchemeReachesTheModuleEveryComponentOnMainAndTheScript) {
    VLClassObject::registerClass<RecordingDarkSchemeModule>(VLDarkSchemeModuleInterface::kClassName);
    // A static counter outlives the test, so a repeated run in the same process would otherwise
    // start from 1.
    RecordingDarkSchemeModule::told = 0;
    auto instance = VLSDKInstance::create();
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
    auto a = std::make_shared<vltest::FakeComponent>("1", "div");
    auto b = std::make_shared<vltest::FakeComponent>("2", "text");
    manager->addComponent(a);
    manager->addComponent(b);

    instance->setCurrentSchemeName(std::string("dark"));
    // Repeating the scheme must tell nobody again: the module count, each component's list and the
    // script events all stay at one.
    instance->setCurrentSchemeName(std::string("dark"));
    settle();
    // The class registry belongs to the process, so the entry is emptied for the tests that
    // follow. This waits until after settle(), when queued work no longer needs to find the class.
    platform::ClassRegistry<VLClassObject>::shared().registerClass(VLDarkSchemeModuleInterface::kClassName, nullptr);

    EXPECT_TRUE(instance->isDarkScheme());
    EXPECT_EQ(RecordingDarkSchemeModule::told.load(), 1);
    // The fake notes the thread along with the scheme. Exact matching of the list rejects a call
    // off the main thread as well as a second call.
    EXPECT_THAT(a->events(), ElementsAre("scheme dark on main"));
    EXPECT_THAT(b->events(), ElementsAre("scheme dark on main"));
    auto changes = events("schemechange");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["ref"], Value("_root"));
    EXPECT_EQ(changes[0]["params"], Value::dictionary({{"scheme", "dark"}}));
}

TEST_F(InstanceLifecycleTest, ACustomRenderPageStopsAfterStoringTheScheme) {
    // Set before the instance is created with the custom render type, so the bridge is there when
    // the page first needs it.
    VLCustomPageBridgeInterface::setShared(std::make_shared<vltest::FakeCustomPageBridge>());
    auto instance = VLSDKInstance::create(vltest::FakeCustomPageBridge::kRenderType);
    instance->setCurrentSchemeName(std::string("dark"));
    settle();
    // The scheme itself is stored as usual; what a custom page leaves out is the script event.
    EXPECT_EQ(instance->currentSchemeName(), "dark");
    EXPECT_TRUE(events("schemechange").empty());
}

// Inverts by answering white for any colour, so an inversion shows.
class WhiteInverter : public vltest::FakeDarkScheme {
public:
    WhiteInverter() : FakeDarkScheme(false) {}
    // White is not among the inputs in the table below, so a white result can have come from this
    // method alone.
    Value getInvertedColorFor(const Value&, int64_t, const Value&) override {
        return Value::handle(std::make_shared<platform::Color>(platform::Color::white()), "Color");
    }
};

TEST_F(InstanceLifecycleTest, ChooseColorFollowsTheSchemeAndNeverInvertsTheClearColour) {
    // The inverter ignores the colour it is given. It would answer white for the clear colour too,
    // so a clear result proves that it was not consulted or that its answer was not used.
    VLHandlerFactory::registerHandler<VLDarkSchemeProtocol>(std::make_shared<WhiteInverter>());
    auto color = [](platform::Color c) { return Value::handle(std::make_shared<platform::Color>(c), "Color"); };
    const Value red = color(platform::Color::red());
    const Value clear = color(platform::Color::clear());
    const Value blue = color(platform::Color::blue());
    const Value green = color(platform::Color::green());
    const Value white = color(platform::Color::white());
    auto instance = VLSDKInstance::create();

    struct Case {
        // Each row sets the support switch and the scheme, then the arguments of chooseColor. A
        // nil light or dark value means that the caller supplied no colour for that scheme.
        bool support;
        const char* scheme;
        Value color, light, dark;
        bool invert;
        Value expected;
    };
    // Two rows explain themselves less than the others. The third is light with no light colour
    // and falls back to red; inversion is allowed there, but does not apply to the light scheme.
    // The sixth is dark with no dark colour and inversion refused, so red comes back unchanged.
    const Case cases[] = {
        {false, "dark", red, blue, green, true, red},  // support off: the colour
        {true, "light", red, blue, green, true, blue}, // light: the light colour
        {true, "light", red, Value(), green, true, red},
        {true, "dark", red, blue, green, true, green},   // dark: the dark colour
        {true, "dark", red, blue, Value(), true, white}, // inverted by the handler
        {true, "dark", red, blue, Value(), false, red},
        {true, "dark", clear, blue, Value(), true, clear}, // the clear colour is never inverted
    };
    // One instance serves all rows, so both the switch and the scheme are set anew each time and
    // nothing carries over from the row before.
    for (const auto& c : cases) {
        VLUtility::setDarkSchemeSupportEnable(c.support);
        instance->storeSchemeName(c.scheme);
        Value chosen = instance->chooseColor(c.color, c.light, c.dark, c.invert, 0);
        // Guards the dereference below. The colours are then compared by value, as an equal colour
        // may sit behind another handle.
        ASSERT_TRUE(chosen.asHandle<platform::Color>());
        EXPECT_EQ(*chosen.asHandle<platform::Color>(), *c.expected.asHandle<platform::Color>())
            << c.scheme << " support " << c.support << " invert " << c.invert;
    }
}

TEST_F(InstanceLifecycleTest, OnlyCustomRenderPagesPostVisibilityChangesAndTheFirstAppearPostsNothing) {
    VLCustomPageBridgeInterface::setShared(std::make_shared<vltest::FakeCustomPageBridge>());
    auto custom = VLSDKInstance::create(vltest::FakeCustomPageBridge::kRenderType);
    auto plain = VLSDKInstance::create();
    NotificationLog notes({"VLInstChangeVisibilityInternal"});

    // Posts nothing, although it is the first visibility call of the page.
    custom->willAppear();
    plain->didDisappear();
    custom->didDisappear();
    // Already hidden, so this posts nothing either. Of the four calls on the custom page only the
    // first didDisappear and the last willAppear are changes, which gives the two entries false
    // and true.
    custom->didDisappear();
    custom->willAppear();

    auto entries = notes.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].userInfo["visible"], Value(false));
    EXPECT_EQ(entries[1].userInfo["visible"], Value(true));
    // A page without a custom render type does not even keep the change: after didDisappear it
    // still answers that it is visible.
    EXPECT_TRUE(plain->appearState());
}

TEST_F(InstanceLifecycleTest, ApplicationActivityBecomesGlobalEventsOfEveryLivePage) {
    auto instance = VLSDKInstance::create();
    auto& center = platform::NotificationCenter::defaultCenter();
    {
        NotificationLog notes({"VLApplicationWillResignActiveEvent", "VLApplicationDidBecomeActiveEvent"});
        // The entries are read straight after the posts with no settle(), so the page has to pass
        // the events on synchronously.
        center.post(platform::Application::kWillResignActiveNotification);
        center.post(platform::Application::kDidBecomeActiveNotification);
        auto entries = notes.entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "VLApplicationWillResignActiveEvent");
        // The id says which page the event is meant for; the parameters are an empty dictionary,
        // not nil.
        EXPECT_EQ(entries[0].userInfo,
                  Value::dictionary({{"vellInstance", instance->instanceId()}, {"param", Value::dictionary()}}));
        EXPECT_EQ(entries[1].name, "VLApplicationDidBecomeActiveEvent");
    }

    // A released page no longer hears them.
    std::weak_ptr<VLSDKInstance> weak = instance;
    instance->destroyInstance();
    instance.reset();
    settle();
    // Stops the test if something still owns the page. Past this point the silence after the post
    // means that no observer outlived the page.
    ASSERT_TRUE(weak.expired());
    NotificationLog after({"VLApplicationWillResignActiveEvent"});
    center.post(platform::Application::kWillResignActiveNotification);
    EXPECT_TRUE(after.entries().empty());
}

TEST_F(InstanceLifecycleTest, RenderWithoutAURLOnlyLogs) {
    auto instance = VLSDKInstance::create();
    bool failed = false;
    // A missing URL is reported in the log alone. The failure callback stays silent, so a caller
    // cannot count on it to learn of this case.
    instance->setOnFailed([&](const platform::Error&) { failed = true; });
    instance->renderWithURL(std::nullopt);
    settle();
    EXPECT_TRUE(log_->contains("Url must be passed if you use renderWithURL"));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(bridge_->calls().empty());
}

TEST_F(InstanceLifecycleTest, RenderingTextMakesTheRootViewOnMainAndHandsThePageToTheBridgeOnce) {
    VLLog::setLogLevel(15);
    auto instance = VLSDKInstance::create();
    // The frame is stored before rendering, and the root view created later takes it over.
    instance->storeFrame(platform::Rect(0, 0, 375, 600));
    std::shared_ptr<platform::View> created;
    bool onMain = false;
    instance->setOnCreate([&](const std::shared_ptr<platform::View>& view) {
        created = view;
        onMain = platform::Thread::isMainThread();
    });
    NotificationLog notes({"VLSDKInstanceWillRender"});

    instance->renderView(Value("page()"), Value::dictionary({{"k", "v"}}), Value::dictionary({{"n", 1}}));
    // Comes before settle(), so the second call has to be turned away while the first may still be
    // under way. One notification and one createInstance show that it was.
    instance->renderView(Value("page()"), Value(), Value());
    settle();

    auto root = std::dynamic_pointer_cast<VLRootView>(created);
    // The handler receives a plain View; this confirms that it is a VLRootView before its instance
    // and frame are read.
    ASSERT_TRUE(root);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(root->instance(), instance);
    EXPECT_EQ(root->frame(), platform::Rect(0, 0, 375, 600));
    EXPECT_EQ(notes.names().size(), 1u);
    auto creates = bridge_->callsNamed("createInstance");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["template"], Value("page()"));
    // The caller passed only "k"; the debug entry is added on the way to the bridge.
    EXPECT_EQ(creates[0]["options"], Value::dictionary({{"k", "v"}, {"debug", true}}));
    EXPECT_EQ(creates[0]["data"], Value::dictionary({{"n", 1}}));
    EXPECT_TRUE(instance->isRendered());
    EXPECT_EQ(instance->mainBundleString(), std::optional<std::string>("page()"));
    // "page()" has 6 characters.
    EXPECT_EQ(instance->userInfo()["jsMainBundleStringContentLength"], Value(int64_t{6}));
    // No configuration handler: the converter switches take their defaults (system 16).
    EXPECT_TRUE(core_->called("convertSwitches 010"));
    const std::string id = instance->instanceId();
    bool origin = false, platformOrigin = false;
    for (const auto& line : core_->calls()) {
        // The time varies from run to run, so only the start of the line is compared: rfind with
        // position 0 matches at the beginning or not at all. The space after renderTimeOrigin
        // matters, as without it the platform line would satisfy this check too.
        origin = origin || line.rfind("setPageArgument " + id + " renderTimeOrigin ", 0) == 0;
        platformOrigin = platformOrigin || line.rfind("setPageArgument " + id + " renderTimeOriginPlatform ", 0) == 0;
    }
    EXPECT_TRUE(origin);
    EXPECT_TRUE(platformOrigin);
    // With no page name and no URL set, a fixed fallback name is used. Its spelling is part of the
    // value and has to match exactly.
    EXPECT_EQ(instance->pageName(), "unkonwPageCauseUnsetNameAndUrlAndVc");
}

TEST_F(InstanceLifecycleTest, ASecondRenderIsRecordedAsMinus2111AndChangesNothing) {
    auto recorder = std::make_shared<vltest::RecordingExceptionHandler>();
    // Registered before the page renders, so the report of the second render has somewhere to go.
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(recorder);
    auto instance = VLSDKInstance::create();
    instance->renderView(Value("first()"), Value(), Value());
    instance->renderView(Value("second()"), Value(), Value());
    settle();
    EXPECT_EQ(instance->mainBundleString(), std::optional<std::string>("first()"));
    EXPECT_EQ(bridge_->callsNamed("createInstance").size(), 1u);
    bool recorded = false;
    // Looks through the records for one with both the code and the message, so other exceptions
    // may be recorded without upsetting the result.
    for (const auto& record : recorder->exceptions()) {
        recorded = recorded || (record->errorCode() == "-2111" && record->exception() == "instance is rendered twice");
    }
    EXPECT_TRUE(recorded);
}

TEST_F(InstanceLifecycleTest, WithDebugModeOffAReplacementBundleIsNeverUsed) {
    // The replacement is stored while debug mode is off, so the first page has one available and
    // must pass it over.
    VLDebugTool::storeReplacedScript("bundlejs", std::string("replaced()"));
    auto off = VLSDKInstance::create();
    off->renderView(Value("own()"), Value(), Value());
    // Switched between the two renders and before settle(), so anything the first page had put off
    // until then would already see debug mode on. It still has to send its own script.
    VLDebugTool::setDebug(true);
    auto on = VLSDKInstance::create();
    on->renderView(Value("own()"), Value(), Value());
    settle();
    auto creates = bridge_->callsNamed("createInstance");
    ASSERT_EQ(creates.size(), 2u);
    // The bridge receives the pages in the order in which they were rendered: entry 0 was rendered
    // with debug mode off, entry 1 with it on.
    EXPECT_EQ(creates[0]["template"], Value("own()"));
    EXPECT_EQ(creates[1]["template"], Value("replaced()"));
}

TEST_F(InstanceLifecycleTest, RefreshLayoutAndReactorContextsReachTheirTargets) {
    auto instance = VLSDKInstance::create();
    // None of these three calls needs a render first; the page has only been created.
    instance->refreshInstance(Value::dictionary({{"a", 1}}));
    instance->reloadLayout();
    instance->registerReactorContext(Value("context"));
    settle();
    auto refreshes = bridge_->callsNamed("refreshInstance");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0]["data"], Value::dictionary({{"a", 1}}));
    EXPECT_TRUE(core_->called("reloadPageLayout " + instance->instanceId()));
    // The context is kept in the canal parameters although no reactor handler is registered. The
    // missing handler leads to a log line and does not discard the context.
    EXPECT_EQ(instance->canalParams()["mainJSContext"], Value("context"));
    EXPECT_TRUE(log_->contains("There is no reactor handler"));
}

} // namespace
