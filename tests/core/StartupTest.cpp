// Start-up without a worker: each start-up form writes the ordered worker environment it implies, the
// registrations arrive in their fixed order, the pass-throughs answer empty values before the worker
// exists, and tracking answers reach the web page on top. The worker creation is replaced by one that makes none, so
// nothing leaves the process.
#include "core/startup/ZEVEngine.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/kits/ZEVCellularDataMonitor.h"
#include "core/kits/ZEVSocialShareKit.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/startup/ZEVRegistrationList.h"
#include "core/tracking/JOVProcessor.h"
#include "core/web/WebViewController.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/loading/VLResourceRequestHandlerMyImpl.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/RecordingWebBackend.h"
#include "security/field/Keyboard.h"
#include "security/field/QuillerUITextField.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ScriptedEventSource.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "worker/event/AnswerChannel.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using Environment = ZEVEngine::Environment;

class StartupTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        // The machine name must agree with expected(), where iPhone14,5 gives the DeviceModel
        // "iPhone 13" and is itself the DeviceModel_2.
        platform::Device::current().setMachine("iPhone14,5");
        // Set after the base SetUp, so nothing done there can replace it. A test that resets
        // ZEVEngine itself installs the factory again.
        ZEVEngine::setWorkerFactoryForTesting([](std::shared_ptr<WorkerEnviron>) { return nullptr; });
        bridge_ = vltest::FakeBridgeManager::install();
    }
    void TearDown() override {
        coretest::CoreTest::TearDown();
        // Handlers and modules registered by a test are reached through static calls on the
        // engine, so they would otherwise carry over into the next test.
        VLSDKEngine::resetForTesting();
    }

    // The environment of the test's main bundle with the given values replaced and, after "Brand", the
    // given optional keys.
    Environment expected(const std::map<std::string, std::string>& values, const Environment& optional = {}) {
        // The same bundle path is expected for both BundleDir and FrameworkDir.
        std::string bundle = platform::Bundle::main()->bundlePath();
        Environment env = {
            {"DataDir", platform::Directories::documents()},
            {"CacheDir", platform::Directories::caches()},
            {"TmpDir", platform::Directories::temporary()},
            {"BundleDir", bundle},
            {"FrameworkDir", bundle},
            {"versionName", "2.3.4"},
            {"versionCode", "2.3.4"},
            {"OSType", "ios"},
            {"OSVersion", "iOS 16.0"},
            {"DeviceType", "iPhone"},
            {"IMEI1", ""},
            {"MAC1", ""},
            {"OperatorNumber", ""},
            {"DeviceModel", "iPhone 13"},
            {"DeviceModel_2", "iPhone14,5"},
            {"httpProxy", ""},
            {"launchModel", "sync"},
            {"Brand", "Apple"},
            {"ApplicationID", "com.example.sample"},
            {"OpenLog", "false"},
            {"usePortService", "false"},
        };
        // Replaces values in place and keeps the order of the keys. A key in values that the list
        // above lacks is passed over without an error, so a new key has to come in through
        // optional.
        for (auto& [key, value] : env) {
            if (auto it = values.find(key); it != values.end()) {
                value = it->second;
            }
        }
        auto brand = std::find_if(env.begin(), env.end(), [](const auto& e) { return e.first == "Brand"; });
        // The place matters because the environments are compared in order: optional keys land
        // between Brand and ApplicationID, in the order given. With no optional keys the list
        // stays as it is.
        env.insert(brand + 1, optional.begin(), optional.end());
        return env;
    }

    // Records the calls made to the script side, which the registration test reads back to check
    // the announcements.
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
};

// One row of the table below. before, which may be null, prepares state after the resets; form is
// the start-up call under test; values and optional are passed to expected() and hold just the
// differences from the default environment.
struct FormCase {
    const char* name;
    std::function<void()> before;
    std::function<void()> form;
    std::map<std::string, std::string> values;
    Environment optional;
};

// Sets three fields and leaves the other switches at their defaults, so a test that needs them
// sets them on the returned copy.
ZEVCoreConfig config(uint64_t level, const std::string& proxy, bool isAsync = false) {
    ZEVCoreConfig c;
    c.vellLog = level;
    c.proxyStr = proxy;
    c.isAsync = isAsync;
    return c;
}

TEST_F(StartupTest, EachFormWritesItsEnvironmentInOrder) {
    // A row with empty values and optional expects the default environment unchanged. The rows
    // show how the inputs act: initEnvironment appends ".dev.mode" to the identifier and opens the
    // log, while level 7 in the worker-log form appends the suffix but leaves OpenLog "false". At
    // level 3 an identifier that already contains ".dev." stays as it is. System 12.4 turns the
    // port service on, and system 16 does not unless it was set before.
    const FormCase cases[] = {
        {"config with an empty proxy",
         nullptr,
         [] { ZEVEngine::initEnvironmentWithZEVCoreConfig(config(0, ""), nullptr); },
         {},
         {}},
        {"config with a proxy, asynchronous",
         nullptr,
         [] { ZEVEngine::initEnvironmentWithZEVCoreConfig(config(0, "http://10.0.0.1:8080", true), nullptr); },
         {{"httpProxy", "http://10.0.0.1:8080"}, {"launchModel", "async"}},
         {}},
        {"initEnvironment at system 12",
         [] { platform::Device::current().setSystemVersion("12.4"); },
         [] { ZEVEngine::initEnvironment(); },
         {{"OSVersion", "iOS 12.4"},
          {"ApplicationID", "com.example.sample.dev.mode"},
          {"OpenLog", "true"},
          {"usePortService", "true"}},
         {}},
        {"initEnvironment at system 16",
         nullptr,
         [] { ZEVEngine::initEnvironment(); },
         {{"ApplicationID", "com.example.sample.dev.mode"}, {"OpenLog", "true"}},
         {}},
        {"initEnvironment after the port service was set",
         [] { ZEVSingleClass::getInstance()->setIsUsePortService(true); },
         [] { ZEVEngine::initEnvironment(); },
         {{"ApplicationID", "com.example.sample.dev.mode"}, {"OpenLog", "true"}, {"usePortService", "true"}},
         {}},
        {"level 0", nullptr, [] { ZEVEngine::initEnvironmentWithLogLevel(0); }, {}, {}},
        {"level 3 with a .dev. identifier",
         [] { coretest::makeMainBundle(platform::Bundle::main()->bundlePath(), "com.example.dev.app"); },
         [] { ZEVEngine::initEnvironmentWithLogLevel(3, "", nullptr); },
         {{"ApplicationID", "com.example.dev.app"}, {"OpenLog", "true"}},
         {}},
        {"the port-service form",
         nullptr,
         [] { ZEVEngine::initEnvironmentWithLogLevelIsUsePortServiceCallback(0, true, nullptr); },
         {{"usePortService", "true"}},
         {}},
        {"the worker-log form",
         nullptr,
         [] { ZEVEngine::initEnvironmentWithLogLevelWorkerLogCallback(7, false, nullptr); },
         {{"ApplicationID", "com.example.sample.dev.mode"}},
         {}},
        {"the optional keys set before",
         [] {
             // These setters run ahead of the form, and their keys must appear as registry_url,
             // central_backup, connection. The Pad idiom changes DeviceType alone: the machine is
             // still iPhone14,5, so DeviceModel stays "iPhone 13".
             ZEVEngine::setRegistryPath("https://registry.example.test/registry.dat");
             ZEVEngine::setCentral_backup("https://backup.example.test/");
             ZEVEngine::setConnectionKeepAlive();
             platform::Device::current().setIdiom(platform::Device::Idiom::Pad);
         },
         [] { ZEVEngine::initEnvironmentWithLogLevel(0, false, "", nullptr); },
         {{"DeviceType", "iPad"}},
         {{"registry_url", "https://registry.example.test/registry.dat"},
          {"central_backup", "https://backup.example.test/"},
          {"connection", "keep-alive"}}},
    };
    for (const FormCase& c : cases) {
        // The rows share process-wide state, so it is rebuilt for each one. Without this the port
        // service or registry address set by one row would show up in the environment of the next.
        ZEVEngine::resetForTesting();
        platform::Device::current().reset();
        // Set again because the device was just reset, and the expected model names depend on this
        // machine.
        platform::Device::current().setMachine("iPhone14,5");
        ZEVEngine::setWorkerFactoryForTesting([](std::shared_ptr<WorkerEnviron>) { return nullptr; });
        // Writes the identifier back, since the ".dev." row changes the main bundle at this same
        // path.
        coretest::makeMainBundle(platform::Bundle::main()->bundlePath(), "com.example.sample");
        // Rows with nothing to prepare hold an empty function, and calling one would throw.
        if (c.before) {
            c.before();
        }
        c.form();
        // Compares keys, values and order together; the row's name tells which form failed.
        EXPECT_EQ(ZEVEngine::writtenEnvironment(), expected(c.values, c.optional)) << c.name;
    }
}

TEST_F(StartupTest, TheCallbackRunsBeforeTheEnvironmentIsWritten) {
    bool ran = false;
    ZEVEngine::initEnvironmentWithLogLevel(0, [&] {
        ran = true;
        // The environment is still empty here, which is what gives the callback its last chance to
        // change settings.
        EXPECT_TRUE(ZEVEngine::writtenEnvironment().empty());
        ZEVEngine::setRegistryPath("file:///registry.dat");
        // Turning the synchronous update off inside the callback changes launchModel from "sync"
        // to "async" in the environment written afterwards, just as the registry address set above
        // becomes registry_url.
        ZEVSingleClass::getInstance()->setSyncUpdateList(false);
    });
    // Without this check a form that never ran its callback would skip the expectation inside it
    // unnoticed.
    EXPECT_TRUE(ran);
    EXPECT_EQ(ZEVEngine::writtenEnvironment(),
              expected({{"launchModel", "async"}}, {{"registry_url", "file:///registry.dat"}}));
}

TEST_F(StartupTest, TheConfigurationFormSetsTheFacadesSwitches) {
    ZEVCoreConfig c = config(0, "");
    c.isSaveUserAgent = true;
    c.isStreamLog = true;
    // This one switch is expected to turn on both the port service and its web counterpart.
    c.isUse = true;
    ZEVEngine::initEnvironmentWithZEVCoreConfig(c, nullptr);
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    EXPECT_TRUE(facade->isUserAgent());
    EXPECT_TRUE(facade->isStreamLog());
    EXPECT_TRUE(facade->isUsePortService());
    EXPECT_TRUE(facade->isUsePortService_web());
    // isAsync was left false by config(), and the facade holds the opposite sense, so the
    // synchronous update is on.
    EXPECT_TRUE(facade->syncUpdateList());
    EXPECT_TRUE(facade->pointStartTime());
}

// Registration looks classes up by name, so an empty object under the right name is enough to make
// a row count as found.
class FakeModule : public VLObject {};

TEST_F(StartupTest, RegistrationsArriveInTableOrderAndTheMissingAreLoggedOnce) {
    // Pins the size of the table, so adding or removing a row means updating this number and
    // probably the names expected below.
    ASSERT_EQ(ZEVRegistrationList::rows().size(), 22u);
    // The classes are registered in another order than the one expected back: JOVVLModule comes
    // first here but its module "vell-module-jov" comes last in the result. The order therefore
    // has to come from the table.
    VLClassObject::registerClass<FakeModule>("JOVVLModule");
    VLClassObject::registerClass<FakeModule>("VellNavMapModule");
    VLClassObject::registerClass<FakeModule>("VLMapViewComponent");
    // Created just before registerAll, so the log counts below cover that call and not the set-up.
    coretest::LogCapture log;
    std::vector<std::string> registered = ZEVRegistrationList::registerAll();
    EXPECT_EQ(registered, (std::vector<std::string>{"VLImgLoaderProtocol", "VLResourceRequestHandler", "nav-map",
                                                    "vell-amap", "vell-module-jov"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<VLResourceRequestHandlerMyImpl>(
        VLSDKEngine::handlerForProtocol<VLResourceRequestHandler>()));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<VLImgLoaderDefaultImpl>(VLSDKEngine::handlerForProtocol<VLImgLoaderProtocol>()));
    EXPECT_TRUE(VLModuleFactory::classWithModuleName("nav-map"));
    EXPECT_TRUE(VLComponentFactory::classWithComponentName("vell-amap"));
    // No VellContextModule was registered in this test, so its module name must stay unknown.
    EXPECT_FALSE(VLModuleFactory::classWithModuleName("context"));
    // The script side heard of them in the same order.
    std::vector<std::string> announced;
    // The fake bridge records other calls too; the filter keeps the two kinds that announce names
    // to the script side.
    for (const platform::Value& call : bridge_->calls()) {
        std::string name = call["call"].string();
        if (name == "registerModules" || name == "registerComponents") {
            announced.push_back(call.description());
        }
    }
    // Five registrations give three announcements, because the two protocol handlers are not
    // announced to scripts.
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_NE(announced[0].find("nav-map"), std::string::npos);
    EXPECT_NE(announced[1].find("vell-amap"), std::string::npos);
    EXPECT_NE(announced[2].find("vell-module-jov"), std::string::npos);
    // The missing classes share one log line, however many there are. The next checks look for
    // three of them in that line's order and make sure a class that was found is not named.
    EXPECT_EQ(log.count("registration skipped, classes not found: "), 1) << log.all();
    EXPECT_TRUE(log.contains("VellContextModule, VellPELKKeychainModule, VellSystemShareModule")) << log.all();
    EXPECT_FALSE(log.contains("VellNavMapModule")) << log.all();
}

// One step installs the classes the engine's default tables name, and the installers a host added,
// before the engine reads its tables: the animation module is a page module from the start, a class of a
// folder above the container is found by the registration list, and the secure field finds its keyboards.
TEST_F(StartupTest, StartupInstallsEveryNamedClassBeforeTheEngineReadsItsTables) {
    int installed = 0;
    ZEVEngine::addClassInstaller([&installed] {
        ++installed;
        // The check keeps the installer from registering the name again if the class is already
        // known in this process.
        if (!VLClassObject::named("VellContextModule")) {
            VLClassObject::registerClass<FakeModule>("VellContextModule");
        }
    });
    // A null installer must be passed over; start-up below has to finish, with the real installer
    // run exactly once.
    ZEVEngine::addClassInstaller(nullptr);
    ZEVEngine::initEnvironmentWithLogLevel(0);
    EXPECT_EQ(installed, 1);
    // "animation" comes from the engine's own classes, while "context" is found because of the
    // installer above.
    for (const char* module : {"animation", "context"}) {
        EXPECT_TRUE(VLModuleFactory::classWithModuleName(module)) << module;
    }
    for (const char* component : {"div", "image", "embed", "scroller"}) {
        EXPECT_TRUE(VLComponentFactory::classWithComponentName(component)) << component;
    }
    for (const char* keyboard : {QuillerUITextField::kNumberKeyboard, QuillerUITextField::kFullKeyboard,
                                 QuillerUITextField::kTabletKeyboard}) {
        EXPECT_TRUE(KeyboardRegistry::shared().contains(keyboard)) << keyboard;
    }
}

// Start-up installs the framework's bar setters behind the plain ones: a plain bar tint, as the stock
// navigation handler sets it, becomes the bar's appearance on this system version.
TEST_F(StartupTest, StartupPutsTheFrameworksBarSettersBehindThePlainOnes) {
    // Start-up has to come first, because the plain setter used below changes the appearance only
    // once the framework's setters are in place.
    ZEVEngine::initEnvironmentWithLogLevel(0);
    auto bar = ZEVEngine::getNavigationController()->navigationBar();
    const platform::Color tint = platform::Color::deviceRGB(0, 0.5, 1, 1);
    bar->setBarTintColor(tint);
    EXPECT_EQ(bar->standardAppearance().backgroundColor, tint);
    // This appearance can be absent, so it is asserted before the next line reads through it.
    ASSERT_TRUE(bar->scrollEdgeAppearance());
    EXPECT_EQ(bar->scrollEdgeAppearance()->backgroundColor, tint);
}

TEST_F(StartupTest, PassThroughsAnswerEmptyBeforeTheWorker) {
    EXPECT_EQ(ZEVEngine::getDNS("example.test"), "0.0.0.0");
    EXPECT_EQ(ZEVEngine::refreshRepo(""), 0);
    EXPECT_EQ(ZEVEngine::refreshCentral(), 0);
    EXPECT_EQ(ZEVEngine::secureGetString("k"), "");
    EXPECT_EQ(ZEVEngine::sessionGetString("k"), "");
    EXPECT_FALSE(ZEVEngine::clearCache());
    EXPECT_EQ(ZEVEngine::getMappedUrlWithPath("./a.html"), "");
    EXPECT_EQ(ZEVEngine::getCentralString("app_name"), "");
    EXPECT_FALSE(ZEVEngine::resourceApi("http://127.0.0.1:1/x", "GET", "", "{}", true));
    EXPECT_FALSE(ZEVEngine::newRequest("http://127.0.0.1:1/x", "GET"));
    EXPECT_FALSE(ZEVEngine::send({}, nullptr));
    EXPECT_FALSE(ZEVEngine::writeFormFile("f", "n", {}, nullptr, nullptr));
    EXPECT_FALSE(ZEVEngine::getBody(nullptr));
    EXPECT_FALSE(ZEVEngine::headerGet("a", nullptr));
    // The version is answered without a worker, so this value must be changed along with the
    // engine's own.
    EXPECT_EQ(ZEVEngine::version(), "1499");
    // These three return nothing to compare; the test is that they come back without a worker to
    // pass the call to.
    ZEVEngine::launchStage("main.home");
    ZEVEngine::secureSetString("k", "v");
    ZEVEngine::clearData();
}

TEST_F(StartupTest, StoredUpdateErrorTakesOneAnswerFromReloadOrContinue) {
    // received is what the asker should get: 1 from reloadSource, 0 from workerContinue, and no
    // value for a FatalError event, which reloadSource must leave unanswered.
    struct Case {
        const char* command;
        std::function<void()> answer;
        std::optional<int> received;
    } cases[] = {
        {"UpdateError", [] { ZEVEngine::reloadSource(); }, 1},
        {"UpdateError", [] { ZEVEngine::workerContinue(); }, 0},
        {"FatalError", [] { ZEVEngine::reloadSource(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        auto event = std::make_shared<WorkerEvent>();
        event->Command = c.command;
        event->eventChan = std::make_shared<worker::AnswerChannel>();
        ZEVSingleClass::getInstance()->setEvent(event);
        std::optional<int> received;
        // Receive blocks until an answer or a close, so it runs on its own thread while this one
        // gives the answer.
        std::thread asker([&] { received = event->eventChan->Receive(); });
        c.answer();
        // An unanswered question stays open; closing it lets the asker go.
        if (!c.received) {
            event->eventChan->Close();
        }
        // The join must come before the comparison, because the other thread writes received.
        asker.join();
        EXPECT_EQ(received, c.received) << c.command;
    }
    // No stored event: nothing happens.
    ZEVSingleClass::getInstance()->setEvent(nullptr);
    // With the stored event cleared, both calls must return without looking for a channel.
    ZEVEngine::reloadSource();
    ZEVEngine::workerContinue();
}

// A delegate whose own URL operations answer true.
class AnsweringDelegate : public platform::ApplicationDelegate {
public:
    bool openURL(platform::Application&, const platform::URL&, const platform::Value&) override { return true; }
    bool handleOpenURL(platform::Application&, const platform::URL&) override { return true; }
    bool continueUserActivity(platform::Application&, const platform::UserActivity&, RestorationHandler) override {
        return true;
    }
};

TEST_F(StartupTest, IncomingURLsGoToTheSharingKitThenTheDelegate) {
    auto kit = std::make_shared<ZEVSocialShareKit>();
    // The kit says yes to the universal link, yet the application still answers false below until
    // a delegate is set. The kit's result is logged but does not decide the answer.
    kit->setUniversalLinkResult(true);
    ZEVSocialShareKit::setShared(kit);
    // Listens from before start-up, so it covers both rounds of calls that follow.
    coretest::LogCapture log;
    ZEVEngine::initEnvironmentWithLogLevel(7, nullptr);
    platform::Application& app = platform::Application::shared();
    platform::URL url = *platform::URL::make("wx1234://share?ok=1");
    platform::UserActivity activity{
        "NSUserActivityTypeBrowsingWeb", platform::URL::make("https://app.example.test/x"), {}};

    // Without a delegate of its own the answer is false.
    EXPECT_FALSE(app.openURLFromSystem(url));
    EXPECT_FALSE(app.handleOpenURLFromSystem(url));
    EXPECT_FALSE(app.continueUserActivity(activity));
    auto delegate = std::make_shared<AnsweringDelegate>();
    app.setDelegate(delegate);
    // The same three operations again, now answered true by the delegate. The kit must still be
    // handed each of them, so the delegate does not take its place.
    EXPECT_TRUE(app.openURLFromSystem(url));
    EXPECT_TRUE(app.handleOpenURLFromSystem(url));
    EXPECT_TRUE(app.continueUserActivity(activity));

    std::vector<std::string> handed = kit->handed();
    // Three operations, made once without and once with a delegate, give six entries. The size is
    // asserted because the next lines index into the list.
    ASSERT_EQ(handed.size(), 6u);
    EXPECT_EQ(handed[0], "handleOpenURL:options: wx1234://share?ok=1");
    EXPECT_EQ(handed[1], "handleOpenURL: wx1234://share?ok=1");
    EXPECT_EQ(handed[2], "handleUniversalLink: NSUserActivityTypeBrowsingWeb");
    // One line for each of the two continueUserActivity calls; the URL operations do not log this
    // result.
    EXPECT_EQ(log.count("UMSocialManager handleUniversalLink result:1"), 2) << log.all();
}

TEST_F(StartupTest, LaunchStartsTheCellularMonitorUntilAccessible) {
    ZEVEngine::initEnvironmentWithLogLevel(7, nullptr);
    // Created after start-up, so the network message has to come from the launch itself.
    coretest::LogCapture log;
    platform::Application::shared().finishLaunching();
    // Lets the work queued by the launch run, so the monitor has its first network state before it
    // is examined.
    settle();
    std::shared_ptr<ZEVCellularDataMonitor> monitor = ZEVCellularDataMonitor::shared();
    EXPECT_TRUE(monitor->restrictedNetworkAlertEnabled());
    // The monitor has already stopped by itself: once the network is reported accessible there is
    // nothing more to wait for.
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_TRUE(log.contains("networkState : accessible (not correct sometimes)")) << log.all();
}

TEST_F(StartupTest, DeleteFolderRemovesTheRepositoryCache) {
    std::string repos = platform::Directories::home() + "/Library/Caches/repos";
    // The inner folder makes the cache non-empty, so the deletion has to be recursive to pass.
    std::filesystem::create_directories(repos + "/main");
    coretest::LogCapture log;
    ZEVEngine::deleteFolder();
    EXPECT_FALSE(std::filesystem::exists(repos));
    EXPECT_TRUE(log.contains("deleteFolder==>成功")) << log.all();
}

TEST_F(StartupTest, TrackingAnswersReachTheWebPageOnTop) {
    // Chosen before the page creates its web view, since the default decides which backend the
    // view gets. The last line of the test sets the default to WebKitGTK for the tests that
    // follow.
    platform::WebView::setDefaultBackend(platform::WebBackendKind::Recording);
    // The host event loop reads a scripted source instead of the worker's channel.
    auto source = std::make_shared<zevcoretest::ScriptedEventSource>();
    // Shared and captured by value, so the loop still has a live flag if the test leaves early at
    // a failed assertion.
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    ZEVEngineSeams seams;
    seams.hostEventLoop = [source, loopEnded](std::shared_ptr<platform::DispatchQueue> gray,
                                              std::shared_ptr<WorkerEnviron> environ) {
        // run() keeps this call busy until the source ends, so the flag set after it means the
        // loop has really returned.
        std::make_shared<ZEVHostEventLoop>(source, std::move(gray), std::move(environ))->run();
        *loopEnded = true;
    };
    // The seams go in before start-up, which is what starts the host event loop.
    ZEVEngine::setSeams(seams);
    ZEVEngine::initEnvironmentWithLogLevel(0, nullptr);
    std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController();
    std::shared_ptr<platform::Window> window = platform::Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto web = std::make_shared<WebViewController>();
    root->pushViewController(web, false);
    // Lets the pushed page appear and build its web view, which the next lines need.
    settle();
    ASSERT_TRUE(web->webview());
    platform::RecordingWebBackend& backend = *web->webview()->recordingBackend();
    auto evaluated = [&backend] {
        std::vector<std::string> scripts;
        for (const std::string& line : backend.records()) {
            if (line.rfind("evaluate context.", 0) == 0) {
                // Cuts off "evaluate " with its nine characters, so the record "evaluate
                // context.x" gives "context.x". Records of other kinds are left out by the test
                // above.
                scripts.push_back(line.substr(9));
            }
        }
        return scripts;
    };
    auto recordEvent = [](const std::string& id) {
        WorkerEvent event;
        event.Command = "RecordEvent";
        event.EventID = id;
        return event;
    };

    // The default kit has no fingerprint to give.
    source->push(recordEvent("getFingerPrint"));
    // The event travels from the loop to the main thread, so the script is there to read only
    // after settling.
    settle();
    EXPECT_EQ(evaluated(), std::vector<std::string>{
                               "context.eventGetFingerPrintResult.result='{\"status\":\"fail\",\"errMsg\":"
                               "\"设备指纹获取失败\"}',window.dispatchEvent(context.eventGetFingerPrintResult);"});

    // A page-engine page over it is no web page: nothing is answered, in it or below it.
    root->pushViewController(std::make_shared<zevcoretest::TestStagePage>(), false);
    settle();
    source->push(recordEvent("getTrackingData"));
    settle();
    // The count is still 1, from the fingerprint answer before the page was covered; the new event
    // added no script.
    EXPECT_EQ(evaluated().size(), 1u);

    // Ending the source lets run() return. The test then waits for the flag, so the loop is no
    // longer working when the shared state below is reset.
    source->end();
    EXPECT_TRUE(pumpUntil([&] { return loopEnded->load(); }));
    JOVProcessor::resetForTesting();
    platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
}

} // namespace
