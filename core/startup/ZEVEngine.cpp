// The start-up entry: the main form's steps, the worker environment, the three start-up tasks, the
// life-cycle observers and the URL hand-off; and the pass-throughs to the worker and the facade.
#include "core/startup/ZEVEngine.h"

#include "core/extension/ZEVMonochrome.h"
#include "core/extension/ZEVNavigationBarExtension.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/gray/ZEVGrayProcessor.h"
#include "core/kits/ZEVCellularDataMonitor.h"
#include "core/kits/ZEVSocialShareKit.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVRegistrationList.h"
#include "core/web/WebViewController.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/modules/VLEngineModules.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/foundation/WaitGate.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "security/field/SecureKeyboards.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

constexpr long kZEVCoreVersion = 1499;
// The poll's period: the worker starts at most this long after the later of its creation and `startup`.
constexpr double kPollPeriodSeconds = 0.1;
// The name under which the framework's own bundle is registered.
constexpr const char* kFrameworkBundleName = "ZEVCore";

// Process-wide start-up state, private to this unit.
struct StartupState {
    // Null until the creation task stores a worker. Atomic because the start-up tasks, the
    // observers and the pass-throughs read it without taking the mutex.
    std::atomic<std::shared_ptr<WorkerServiceWorker>> worker;
    std::atomic<bool> isStartup{false};
    // While set, another run of the main form keeps the recorded start time instead of taking a
    // new one.
    std::atomic<bool> isStartupTime{false};
    std::atomic<uint64_t> logLevel{0};

    // Guards the plain fields from here down to the installers. The atomics above need no lock,
    // and the generation belongs to the gate's mutex.
    std::mutex mutex;
    // An unset optional leaves its key out of the worker environment altogether, whereas one set
    // to an empty string is written with an empty value.
    std::optional<std::string> registryPath;
    std::optional<std::string> centralBackup;
    std::optional<std::string> connection;
    ZEVEngine::Environment written;
    ZEVEngineSeams seams;
    ZEVEngine::WorkerFactory workerFactory;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers;
    // The install functions of the folders above the container, in the order the host added them.
    std::vector<std::function<void()>> classInstallers;

    // The poll sleeps here (a platform wait, so virtual time steps it); woken when the worker is stored,
    // `startup` is called or a reset ends it. The gate's mutex guards the generation.
    platform::WaitGate pollGate;
    // Names the run a poll belongs to. A poll started under 0 ends as soon as a reset has made
    // this 1, even if a worker and the startup flag are both there.
    uint64_t generation = 0;
};

StartupState& state() {
    // Start-up tasks run for the life of the process and may outlive main's statics.
    static platform::Immortal<StartupState> s;
    return s.get();
}

std::shared_ptr<WorkerServiceWorker> currentWorker() {
    // The acquire pairs with the release in the creation task, so whoever sees the pointer also
    // sees the finished worker. The returned reference keeps the worker alive for the caller even
    // if a reset empties the slot meanwhile.
    return state().worker.load(std::memory_order_acquire);
}

void wakePoll() {
    // Callers change the flag or the worker first and then come here. The poll checks both while
    // holding this mutex and gives it up only in its sleep, so a wake cannot slip in between the
    // check and the sleep and get lost.
    std::lock_guard lock(state().pollGate.mutex());
    state().pollGate.wakeAllLocked();
}

std::string mainBundleVersion() {
    platform::Value version = platform::Bundle::main()->objectForInfoDictionaryKey("CFBundleShortVersionString");
    // A missing or non-string entry gives an empty version.
    return version.isString() ? version.string() : std::string();
}

// Waits until there is a worker and startup has been called, in either order, then starts the
// worker once and ends. The gate's mutex is held for the checks and released for the host's hook
// and for the start itself.
void runPoll(uint64_t generation) {
    StartupState& s = state();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    std::unique_lock lock(s.pollGate.mutex());
    for (;;) {
        if (s.generation != generation) {
            return;
        }
        bool hasWorker = currentWorker() != nullptr;
        if (hasWorker) {
            // The hook is host code and may call startup, which takes the gate's mutex in
            // wakePoll; calling it with the mutex held would deadlock. It reports that the worker
            // exists, not that it has started, since this point does not depend on the startup
            // flag.
            lock.unlock();
            if (ZEVSingleClass::TextHook finish = ZEVSingleClass::getInstance()->takeNorbit_statue_finish()) {
                VL_LOG_INFO("Norbit: 启动完成");
                finish("");
            }
            lock.lock();
            // A reset may have come while the mutex was open for the hook, so the generation has
            // to be checked again before going on.
            if (s.generation != generation) {
                return;
            }
        }
        if (hasWorker && s.isStartup.load(std::memory_order_acquire)) {
            break;
        }
        // The deadline is absolute, a tenth of a second from now. An early or spurious wake does
        // no harm, because the loop checks everything again from the top.
        s.pollGate.sleep(lock, clock->mediaTime() + kPollPeriodSeconds);
    }
    // Startup may block for long, and a startup call or a reset must still be able to take the
    // gate in that time.
    lock.unlock();
    VL_LOG_INFO("worker startup");
    // Startup waits, outside the platform, until the worker's central configuration holds data.
    platform::ThreadActivity::OutsideWait outside;
    currentWorker()->Startup();
}

void installObservers() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    std::shared_ptr<platform::DispatchQueue> main = platform::DispatchQueue::main();
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens;
    tokens.push_back(center.addObserver(
        platform::Application::kDidFinishLaunchingNotification, {},
        [](const platform::Notification&) {
            std::shared_ptr<ZEVCellularDataMonitor> monitor = ZEVCellularDataMonitor::shared();
            monitor->setRestrictedNetworkAlertEnabled(true);
            // The callback is handed to the monitor itself; a strong reference in it would let the
            // monitor keep itself alive.
            std::weak_ptr<ZEVCellularDataMonitor> weak = monitor;
            monitor->setStateChange([weak](int networkState) {
                VL_LOG_INFO("networkState : %@ (not correct sometimes)",
                            ZEVCellularDataMonitor::stateName(networkState));
                // Only the accessible state ends the monitoring; after any other state it goes on
                // and reports the next change.
                if (networkState == ZEVCellularDataMonitor::Accessible) {
                    if (auto m = weak.lock()) {
                        m->stop();
                    }
                }
            });
            monitor->start();
        },
        main));
    // Serves both termination and entering the background, so an application that is terminated
    // while in the background may pass on WillSleep twice with no WillWakeup between. Without a
    // worker the event is dropped.
    auto sleep = [](const platform::Notification&) {
        if (auto sw = currentWorker()) {
            sw->WillSleep();
        }
    };
    tokens.push_back(center.addObserver(platform::Application::kWillTerminateNotification, {}, sleep, main));
    tokens.push_back(center.addObserver(platform::Application::kDidEnterBackgroundNotification, {}, sleep, main));
    tokens.push_back(center.addObserver(
        platform::Application::kWillEnterForegroundNotification, {},
        [](const platform::Notification&) {
            if (auto sw = currentWorker()) {
                sw->WillWakeup();
            }
        },
        main));
    // Taken only after the registrations, so the notification centre is not called with the mutex
    // held. The tokens are kept so that resetForTesting can remove the observers.
    std::lock_guard lock(state().mutex);
    state().observers = std::move(tokens);
}

// The platform's hand-off handlers see each incoming URL and activity before the delegate, whose own
// answer the platform returns (false without one): the sharing kit goes first.
// The tracking bridge answers web pages only, through the web page container's own web view; a page
// whose web view is not made yet has none to answer in.
std::shared_ptr<platform::WebView> webPageOf(const platform::ViewController& page) {
    auto web = dynamic_cast<const WebViewController*>(&page);
    return web ? web->webview() : nullptr;
}

void installURLHandOff() {
    platform::Application& app = platform::Application::shared();
    // These handlers fetch the shared kit on each event instead of capturing it, so a kit
    // exchanged through setShared gets the next URL.
    app.addHandleOpenURLHandler([](const platform::URL& url) { ZEVSocialShareKit::shared()->handleOpenURL(url); });
    app.addOpenURLHandler([](const platform::URL& url, const platform::Value& options) {
        ZEVSocialShareKit::shared()->handleOpenURL(url, options);
    });
    app.addUserActivityHandler([](const platform::UserActivity& activity) {
        bool result = ZEVSocialShareKit::shared()->handleUniversalLink(activity, {});
        VL_LOG_INFO("%s, UMSocialManager handleUniversalLink result:%d",
                    "zevApplication:continueUserActivity:restorationHandler:", result ? 1 : 0);
    });
}

} // namespace

// Start-up forms.

void ZEVEngine::initEnvironment() {
    // The short forms fill in what the caller leaves out: here level 3, the worker log on and no
    // proxy. The port service comes from the facade's present value, so a host that wants another
    // one sets it before this call.
    initEnvironmentWithLogLevel(3, true, "", ZEVSingleClass::getInstance()->isUsePortService(), nullptr);
}

void ZEVEngine::initEnvironment(Callback callback) {
    initEnvironmentWithLogLevel(3, true, "", ZEVSingleClass::getInstance()->isUsePortService(), std::move(callback));
}

void ZEVEngine::initEnvironmentWithLogLevel(uint64_t level) {
    // Without a worker log argument the level decides: 0 turns the worker log off, any other level
    // turns it on.
    initEnvironmentWithLogLevel(level, level != 0, "", ZEVSingleClass::getInstance()->isUsePortService(), nullptr);
}

void ZEVEngine::initEnvironmentWithLogLevel(uint64_t level, Callback callback) {
    initEnvironmentWithLogLevel(level, level != 0, "", ZEVSingleClass::getInstance()->isUsePortService(),
                                std::move(callback));
}

void ZEVEngine::initEnvironmentWithLogLevel(uint64_t level, const std::string& httpProxy, Callback callback) {
    initEnvironmentWithLogLevel(level, level != 0, httpProxy, ZEVSingleClass::getInstance()->isUsePortService(),
                                std::move(callback));
}

// Here the two logs are independent: level 0 with workerLog true keeps the worker's log on, and
// leaves the application id without its development suffix.
void ZEVEngine::initEnvironmentWithLogLevelWorkerLogCallback(uint64_t level, bool workerLog, Callback callback) {
    initEnvironmentWithLogLevel(level, workerLog, "", ZEVSingleClass::getInstance()->isUsePortService(),
                                std::move(callback));
}

// Takes the same argument types as the worker log form above, a level, a bool and a callback, so
// the two could not be overloads of one name. Mixing them up compiles and sets the wrong switch.
void ZEVEngine::initEnvironmentWithLogLevelIsUsePortServiceCallback(uint64_t level, bool isUsePortService,
                                                                    Callback callback) {
    initEnvironmentWithLogLevel(level, level != 0, "", isUsePortService, std::move(callback));
}

void ZEVEngine::initEnvironmentWithLogLevel(uint64_t level, bool workerLog, const std::string& httpProxy,
                                            Callback callback) {
    initEnvironmentWithLogLevel(level, workerLog, httpProxy, ZEVSingleClass::getInstance()->isUsePortService(),
                                std::move(callback));
}

void ZEVEngine::initEnvironmentWithZEVCoreConfig(const ZEVCoreConfig& config, Callback callback) {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // The facade's switches are set before the main form runs, because that form builds the worker
    // environment from the facade.
    facade->setIsUserAgent(config.isSaveUserAgent);
    facade->setIsStreamLog(config.isStreamLog);
    // Works one way only: true turns synchronous list updates off, while false keeps whatever the
    // facade already has. The two switches above are overwritten either way.
    if (config.isAsync) {
        facade->setSyncUpdateList(false);
    }
    initEnvironmentWithLogLevel(config.vellLog, config.workerLog, config.proxyStr.empty() ? "" : config.proxyStr,
                                config.isUse, std::move(callback));
}

// The form the others end in. It runs in the caller's thread up to the environment: facade
// switches and logging, the navigation controller, the hooks and classes, the routes, then the
// host's callback. Three background tasks follow, for the event loop, the worker's creation and
// the poll, so the method usually returns before a worker exists. The worker starts only once
// startup has been called too, which may happen before or after this.
void ZEVEngine::initEnvironmentWithLogLevel(uint64_t level, bool workerLog, const std::string& httpProxy,
                                            bool isUsePortService, Callback callback) {
    StartupState& s = state();
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // A copy for this run; an event loop set through setSeams after this point is not picked up by
    // it.
    ZEVEngineSeams seams = ZEVEngine::seams();

    VL_LOG_INFO("Norbit：开始初始化");
    if (ZEVSingleClass::TextHook start = facade->norbit_statue_start()) {
        start("");
    }
    if (!s.isStartupTime.load()) {
        facade->setPointStartTime(facade->getCurrentHourAndMinuteTime());
    }
    facade->setIsUsePortService(isUsePortService);
    // Systems below 13.0 get the port service for web pages whatever the caller asks: 12.4 with
    // false gives true, 13.0 with false gives false. The environment's usePortService is read from
    // this switch, so it must be set before the environment is built.
    facade->setIsUsePortService_web(!platform::Device::current().isSystemVersionAtLeast("13.0") || isUsePortService);

    s.logLevel.store(level);
    VLLog::setLogLevel(static_cast<unsigned>(level));
    VL_LOG_INFO("VellSDK Version: %@", VLSDKEngine::SDKEngineVersion());
    // Otherwise a write to a socket the peer has closed would end the process; with the signal
    // ignored, the write fails with EPIPE. This holds for the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<platform::NavigationController> navigation = platform::NavigationController::create();
    navigation->setNavigationBarHidden(true, false);
    ZEVRouter::sharedRouter()->setNavigationController(navigation);

    // The monochrome mode's and the navigation bar's hooks stand in for the platform's method
    // exchanges: installed once, before any page is shown, for the life of the process.
    ZEVMonochrome::install();
    ZEVNavigationBarExtension::install();
    ZEVGrayProcessor::install();
    JOVProcessor::install();
    JOVProcessor::setWebPageResolver(&webPageOf);
    // Comes before the SDK set-up so that the classes the engine's default table names are already
    // in place.
    installClasses();
    VLSDKEngine::initSDKEnvironment();
    ZEVRegistrationList::registerAll();
    ZEVSingleClass::installImageKitClient();
    installURLHandOff();
    mapStageRoutes();
    // Runs in the caller's thread, with the mutex free and the environment not built yet. The
    // registry path, central backup, connection and facade switches set in the callback therefore
    // still reach the worker; on a first start, worker() is still null in it.
    if (callback) {
        callback();
    }

    // The event loop and the worker's creation below share this one environment object, and it is
    // filled completely before either task is queued.
    std::shared_ptr<WorkerEnviron> environ = facade->registryWorkerNewEnviron();
    Environment environment = workerEnvironment(level, workerLog, httpProxy);
    for (const auto& [key, value] : environment) {
        if (key == "OSVersion") {
            VL_LOG_INFO("systemVersion:%@", value);
        }
    }
    VL_LOG_INFO("DeviceModel:%@", facade->getDeviceModelName());
    for (const auto& [key, value] : environment) {
        environ->SetEnv(key, value);
    }
    uint64_t generation;
    {
        std::lock_guard lock(s.mutex);
        // Keeps the pairs as they were handed over, for writtenEnvironment.
        s.written = environment;
    }
    {
        std::lock_guard lock(s.pollGate.mutex());
        // Read here and not in the poll: a poll that first ran after a reset would otherwise take
        // the new number for its own and go on.
        generation = s.generation;
    }

    std::shared_ptr<platform::DispatchQueue> gray = platform::DispatchQueue::concurrent("GRAY");
    std::shared_ptr<platform::DispatchQueue> global = platform::DispatchQueue::global();
    // The event loop marks its own waits for worker events; the worker creation waits outside the
    // platform for the worker's loading and is marked so here, so virtual time does not wait for it.
    global->async([loop = seams.hostEventLoop, gray, environ] {
        // Without an event loop in the seams this task ends at once.
        if (loop) {
            loop(gray, environ);
        }
    });
    WorkerFactory factory;
    {
        std::lock_guard lock(s.mutex);
        // Copied under the mutex and called without it, since creating a worker may take long. An
        // empty factory means the real worker is made.
        factory = s.workerFactory;
    }
    global->async([environ, factory] {
        std::shared_ptr<WorkerServiceWorker> sw;
        {
            platform::ThreadActivity::OutsideWait outside;
            sw = factory ? factory(environ) : WorkerNewServiceWorker(environ);
        }
        // The worker is stored before the wake, so the woken poll finds it on that pass and need
        // not wait out its period.
        state().worker.store(sw, std::memory_order_release);
        ZEVSingleClass::getInstance()->setWorker(sw);
        wakePoll();
    });
    global->async([generation] { runPoll(generation); });

    installObservers();
    VL_LOG_INFO("ZEVCoreVersion : %ld", kZEVCoreVersion);
}

void ZEVEngine::installClasses() {
    // The runtime reaches the components' core bridge and converters through its slots, filled once.
    static std::once_flag coreBridgeInstalled;
    std::call_once(coreBridgeInstalled, [] { VLCoreBridgeRuntime::installIntoRuntime(); });
    // The component library: the component base, "image", "embed" and the "animation" module.
    VLComponentManager::install();
    // The component families: the scrolling containers and the others the engine's default table names.
    VLEngineComponents::install();
    // The engine's stock modules the default table names ("stream", "dom", "meta", "storage" and others).
    VLEngineModules::install();
    // The secure field's keyboards, which the field makes by class name.
    SecureKeyboards::install();
    std::vector<std::function<void()>> installers;
    {
        std::lock_guard lock(state().mutex);
        // The list is copied and run with the mutex free, so an installer may itself call
        // addClassInstaller. One added that way is not part of this pass and waits for the next
        // installClasses.
        installers = state().classInstallers;
    }
    for (const auto& installer : installers) {
        installer();
    }
}

void ZEVEngine::addClassInstaller(std::function<void()> installer) {
    // An empty function is refused here, since calling it during start-up would throw
    // std::bad_function_call.
    if (!installer) {
        return;
    }
    std::lock_guard lock(state().mutex);
    // Nothing runs at this point, so a host has to add its installers before the main form reaches
    // installClasses.
    state().classInstallers.push_back(std::move(installer));
}

// Builds the list of pairs from the device, the bundles, the facade and the stored settings, and
// hands nothing to the worker itself. The main form calls it after setting the port service
// switches and running the callback, because both feed into it.
ZEVEngine::Environment ZEVEngine::workerEnvironment(uint64_t logLevel, bool workerLog, const std::string& httpProxy) {
    StartupState& s = state();
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    platform::Device& device = platform::Device::current();
    std::shared_ptr<platform::Bundle> main = platform::Bundle::main();
    std::shared_ptr<platform::Bundle> framework = platform::Bundle::named(kFrameworkBundleName);
    std::string version = mainBundleVersion();

    Environment env;
    env.emplace_back("DataDir", platform::Directories::documents());
    env.emplace_back("CacheDir", platform::Directories::caches());
    env.emplace_back("TmpDir", platform::Directories::temporary());
    env.emplace_back("BundleDir", main->bundlePath());
    // Where no framework bundle is registered under the name, its code is taken to sit in the
    // application's own bundle.
    env.emplace_back("FrameworkDir", framework ? framework->bundlePath() : main->bundlePath());
    // Both version keys carry the short version string; the bundle's build number is not used.
    env.emplace_back("versionName", version);
    env.emplace_back("versionCode", version);
    env.emplace_back("OSType", "ios");
    env.emplace_back("OSVersion", "iOS " + device.systemVersion());
    // Every idiom other than the phone's is reported as iPad.
    env.emplace_back("DeviceType", device.idiom() == platform::Device::Idiom::Phone ? "iPhone" : "iPad");
    env.emplace_back("IMEI1", "");
    env.emplace_back("MAC1", "");
    // The substitute has no cellular provider: no mobile network code.
    env.emplace_back("OperatorNumber", "");
    env.emplace_back("DeviceModel", facade->getDeviceModelName());
    env.emplace_back("DeviceModel_2", facade->getDeviceModel());
    env.emplace_back("httpProxy", httpProxy);
    env.emplace_back("launchModel", facade->syncUpdateList() ? "sync" : "async");
    env.emplace_back("Brand", "Apple");
    {
        std::lock_guard lock(s.mutex);
        // The setters write these three from other calls, so they are read under the mutex; a
        // change made later reaches only the next environment built.
        if (s.registryPath) {
            env.emplace_back("registry_url", *s.registryPath);
        }
        if (s.centralBackup) {
            env.emplace_back("central_backup", *s.centralBackup);
        }
        if (s.connection) {
            env.emplace_back("connection", *s.connection);
        }
    }
    std::string identifier = main->bundleIdentifier().value_or(std::string());
    // With logging on, an identifier without ".dev." gets a suffix: at level 3 "app.shop" becomes
    // "app.shop.dev.mode", while "app.dev.shop" stays as it is. At level 0 neither changes. An
    // identifier that merely ends in ".dev" is extended too, as the search needs the closing dot.
    if (logLevel != 0 && identifier.find(".dev.") == std::string::npos) {
        identifier += ".dev.mode";
    }
    env.emplace_back("ApplicationID", identifier);
    env.emplace_back("OpenLog", workerLog ? "true" : "false");
    // Taken from the web switch and not from the caller's argument, so it is "true" on systems
    // below 13.0 even when the caller passed false.
    env.emplace_back("usePortService", facade->isUsePortService_web() ? "true" : "false");
    return env;
}

ZEVEngine::Environment ZEVEngine::writtenEnvironment() {
    // Answers a copy, empty until the main form has run.
    std::lock_guard lock(state().mutex);
    return state().written;
}

void ZEVEngine::startup() {
    // May come before the main form: the flag stays set, and the poll finds it once there is a
    // worker. It must be stored before the wake, or the woken poll would go back to sleep for a
    // period.
    state().isStartup.store(true, std::memory_order_release);
    wakePoll();
}

std::shared_ptr<WorkerServiceWorker> ZEVEngine::worker() {
    return currentWorker();
}

bool ZEVEngine::isStartup() {
    return state().isStartup.load(std::memory_order_acquire);
}

bool ZEVEngine::isStartupTime() {
    return state().isStartupTime.load();
}

void ZEVEngine::setIsStartupTime(bool shown) {
    state().isStartupTime.store(shown);
}

void ZEVEngine::setSeams(ZEVEngineSeams seams) {
    std::lock_guard lock(state().mutex);
    state().seams = std::move(seams);
}

ZEVEngineSeams ZEVEngine::seams() {
    std::lock_guard lock(state().mutex);
    return state().seams;
}

void ZEVEngine::setWorkerFactoryForTesting(WorkerFactory factory) {
    std::lock_guard lock(state().mutex);
    // A null factory brings the real worker back.
    state().workerFactory = std::move(factory);
}

void ZEVEngine::resetForTesting() {
    StartupState& s = state();
    {
        std::lock_guard lock(s.pollGate.mutex());
        // Comes first, so that a sleeping poll wakes, sees the new number and leaves without
        // starting a worker.
        ++s.generation;
        s.pollGate.wakeAllLocked();
    }
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers;
    {
        std::lock_guard lock(s.mutex);
        s.registryPath.reset();
        s.centralBackup.reset();
        s.connection.reset();
        s.written.clear();
        s.seams = {};
        s.workerFactory = nullptr;
        s.classInstallers.clear();
        // Moved out under the mutex and removed after it is released, so the notification centre
        // is not called with the mutex held.
        observers.swap(s.observers);
    }
    for (const auto& token : observers) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // What the start-up installed for the life of the process is not undone here; the core
    // bridge's once flag, for one, stays used, so a later start skips that install.
    s.worker.store(nullptr);
    s.isStartup.store(false);
    s.isStartupTime.store(false);
    s.logLevel.store(0);
    ZEVSingleClass::resetForTesting();
    ZEVCellularDataMonitor::setShared(nullptr);
    ZEVSocialShareKit::setShared(nullptr);
}

// Pass-throughs.

void ZEVEngine::launchStage(const std::string& stageId) {
    // The pattern of the worker pass-throughs: before a worker exists the call is dropped, not
    // queued, so a host that needs the effect has to wait for worker().
    if (auto sw = currentWorker()) {
        sw->LaunchStage(stageId);
    }
}

void ZEVEngine::handleGray(const std::string& userId) {
    if (auto sw = currentWorker()) {
        sw->HandleGray(userId, 0);
    }
}

void ZEVEngine::grayChoice(const std::string& choice) {
    if (auto sw = currentWorker()) {
        sw->GrayChoice(choice);
    }
}

int64_t ZEVEngine::refreshRepo(const std::string& repoId) {
    auto sw = currentWorker();
    // Without a worker the answer is 0 and nothing is refreshed; worker() tells whether there is
    // one.
    return sw ? sw->RefreshRepo(repoId) : 0;
}

int64_t ZEVEngine::refreshCentral() {
    auto sw = currentWorker();
    return sw ? sw->RefreshCentral() : 0;
}

// These four accept their arguments and do nothing with them.
void ZEVEngine::startBurialPointWithHost(const std::string&) {}
void ZEVEngine::initCrashReport(const PELKCrashReporterConfig&) {}
void ZEVEngine::crashReporterBindCustomerID(const std::string&) {}
void ZEVEngine::startBurialPoint(const platform::Value&) {}

std::string ZEVEngine::getDNS(const std::string& host) {
    auto sw = currentWorker();
    // Without a worker the answer is the unspecified IPv4 address, which callers must not take for
    // a resolved host.
    return sw ? sw->GetDNS(host) : std::string("0.0.0.0");
}

void ZEVEngine::initJOVConfig(const std::string& url, const std::string& customerId) {
    // The hook is looked up on each call, so one set after start-up is used too. seams() has
    // released the mutex by the time it runs, so the hook may call back into this class.
    if (auto init = seams().initJOVConfig) {
        init(url, customerId);
    }
}

void ZEVEngine::secureSetString(const std::string& key, const std::string& value) {
    if (auto sw = currentWorker()) {
        sw->SecureSetString(key, value);
    }
}

std::string ZEVEngine::secureGetString(const std::string& key) {
    auto sw = currentWorker();
    // Without a worker, a read gives an empty string here and in the similar getters below.
    return sw ? sw->SecureGetString(key) : std::string();
}

std::string ZEVEngine::secureGetSm4(const std::string& key) {
    auto sw = currentWorker();
    return sw ? sw->SecureGetSm4(key) : std::string();
}

void ZEVEngine::secureSetSm4(const std::string& key, const std::string& value) {
    if (auto sw = currentWorker()) {
        sw->SecureSetSm4(key, value);
    }
}

void ZEVEngine::sessionSetString(const std::string& key, const std::string& value) {
    if (auto sw = currentWorker()) {
        sw->SessionSetString(key, value);
    }
}

std::string ZEVEngine::sessionGetString(const std::string& key) {
    auto sw = currentWorker();
    return sw ? sw->SessionGetString(key) : std::string();
}

void ZEVEngine::clearData() {
    if (auto sw = currentWorker()) {
        sw->ClearData();
    }
}

bool ZEVEngine::clearCache() {
    auto sw = currentWorker();
    // False also stands for no worker, in which case nothing was cleared.
    return sw ? sw->ClearCache() : false;
}

void ZEVEngine::deleteFolder() {
    // Works on the file system directly and so needs no worker, unlike clearCache. The outcome is
    // only logged; the caller does not learn of a failure.
    std::string folder = platform::Directories::home() + "/Library/Caches/repos";
    VL_LOG_INFO("folderDir: %@", folder);
    platform::Error error = platform::FileManager::removeItem(folder);
    if (error) {
        VL_LOG_INFO("deleteFolder==>失败");
    } else {
        VL_LOG_INFO("deleteFolder==>成功");
    }
}

namespace {

// Only an "UpdateError" event asks a question; any other stored event, or none, takes no answer.
void answerStoredUpdateError(int choice) {
    // Looks at the event the facade holds at the moment of the call, so calling too early, before
    // an error event is stored, has no effect.
    std::shared_ptr<WorkerEvent> event = ZEVSingleClass::getInstance()->event();
    if (event && event->Command == worker::command::UpdateError) {
        event->UpdateChoice(choice);
    }
}

} // namespace

void ZEVEngine::reloadSource() {
    VL_LOG_INFO("reloadSource");
    answerStoredUpdateError(worker::UpdateRetry);
}

void ZEVEngine::workerContinue() {
    VL_LOG_INFO("WorkerUpdateContinue");
    answerStoredUpdateError(worker::UpdateContinue);
}

void ZEVEngine::redirectLogToLocalFolder() {
    std::string file = platform::Directories::documents() + "/local.log";
    // The streams are opened for appending, so without this the lines of earlier runs would stay
    // in the file.
    platform::FileManager::removeItem(file);
    // Both streams share the file; in append mode each write goes to its end, so neither
    // overwrites the other. If stdout cannot be reopened, stderr is not tried.
    if (std::freopen(file.c_str(), "a+", stdout) == nullptr || std::freopen(file.c_str(), "a+", stderr) == nullptr) {
        VL_LOG_INFO("redirectLogToLocalFolder: cannot open %@", file);
    }
}

void ZEVEngine::setRegistryPath(const std::string& path) {
    // Has to come before the environment is built, at the latest in the start-up callback; a
    // running worker does not see the change. The same holds for the two setters below.
    std::lock_guard lock(state().mutex);
    state().registryPath = path;
}

void ZEVEngine::setCentral_backup(const std::string& backup) {
    std::lock_guard lock(state().mutex);
    state().centralBackup = backup;
}

void ZEVEngine::setConnectionKeepAlive() {
    std::lock_guard lock(state().mutex);
    state().connection = "keep-alive";
}

std::string ZEVEngine::getMappedUrlWithPath(const std::string& path) {
    auto sw = currentWorker();
    return sw ? sw->GetMappedUrl(path) : std::string();
}

std::string ZEVEngine::version() {
    return std::to_string(kZEVCoreVersion);
}

std::string ZEVEngine::getCentralString(const std::string& key) {
    // Asks the facade's worker, unlike the other pass-throughs. The facade receives it just after
    // the slot here is filled.
    auto sw = ZEVSingleClass::getInstance()->worker();
    return sw ? sw->GetCentralString(key) : std::string();
}

std::shared_ptr<WorkerApiResponse> ZEVEngine::resourceApi(const std::string& url, const std::string& method,
                                                          const std::string& body, const std::string& header,
                                                          bool redirectSwitch) {
    auto sw = currentWorker();
    if (!sw) {
        return nullptr;
    }
    // The response comes back by value and moves to shared ownership, so that null can stand for
    // no worker and the response getters below can take it.
    return std::make_shared<WorkerApiResponse>(WorkerResourceApi(*sw, url, method, body, header, redirectSwitch));
}

std::shared_ptr<WorkerRequest> ZEVEngine::newRequest(const std::string& url, const std::string& method) {
    auto sw = currentWorker();
    // Null without a worker. The request functions below all accept null, so a request begun too
    // early runs through to send, which then answers null.
    return sw ? WorkerNewRequest(sw, url, method) : nullptr;
}

void ZEVEngine::addHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerRequest>& request) {
    if (request) {
        request->AddHeader(name, value);
    }
}

void ZEVEngine::setHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerRequest>& request) {
    if (request) {
        request->SetHeader(name, value);
    }
}

void ZEVEngine::setTimeout(const std::string& seconds, const std::shared_ptr<WorkerRequest>& request) {
    if (request) {
        request->SetTimeout(seconds);
    }
}

void ZEVEngine::writeField(const std::string& name, const std::string& value,
                           const std::shared_ptr<WorkerRequest>& request) {
    if (request) {
        request->WriteField(name, value);
    }
}

std::shared_ptr<WorkerApiResponse> ZEVEngine::send(const worker::Bytes& body,
                                                   const std::shared_ptr<WorkerRequest>& request) {
    return request ? std::make_shared<WorkerApiResponse>(request->Send(body)) : nullptr;
}

bool ZEVEngine::writeFormFile(const std::string& fieldName, const std::string& fileName, const worker::Bytes& data,
                              std::string* error, const std::shared_ptr<WorkerRequest>& request) {
    // A null request gives false and leaves *error untouched, so a caller that wants to tell this
    // case from a failed write should clear the string first.
    if (!request) {
        return false;
    }
    worker::Error err = request->WriteFormFile(fieldName, fileName, data);
    if (err) {
        if (error) {
            *error = err.Message();
        }
        return false;
    }
    return true;
}

std::optional<worker::Bytes> ZEVEngine::getBody(const std::shared_ptr<WorkerApiResponse>& response) {
    // No value means there was no response; a response with an empty body gives empty bytes
    // instead. The text getters below draw the same line between no response and empty text.
    if (!response) {
        return std::nullopt;
    }
    return response->GetBody();
}

std::optional<std::string> ZEVEngine::getCode(const std::shared_ptr<WorkerApiResponse>& response) {
    return response ? std::optional<std::string>(response->GetCode()) : std::nullopt;
}

std::optional<std::string> ZEVEngine::getHeader(const std::shared_ptr<WorkerApiResponse>& response) {
    return response ? std::optional<std::string>(response->GetHeader()) : std::nullopt;
}

std::optional<std::string> ZEVEngine::string(const std::shared_ptr<WorkerApiResponse>& response) {
    return response ? std::optional<std::string>(response->String()) : std::nullopt;
}

std::optional<std::string> ZEVEngine::headerGet(const std::string& name,
                                                const std::shared_ptr<WorkerApiResponse>& response) {
    return response ? std::optional<std::string>(response->HeaderGet(name)) : std::nullopt;
}

// Differs from the request form only in the last argument's pointer type, so a bare nullptr there
// is ambiguous and does not compile.
void ZEVEngine::setHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerApiResponse>& response) {
    if (response) {
        response->SetHeader(name, value);
    }
}

void ZEVEngine::startPointShowTime() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // Records the present time in the facade; getPointShowTime works from it, so this has to be
    // called first.
    facade->setPointShowTime(facade->getCurrentHourAndMinuteTime());
}

std::string ZEVEngine::getPointShowTime() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // Despite its name this answers not the recorded moment but what the facade's time difference
    // method makes of it.
    return facade->getTimeDifferenceWithStartTime(facade->pointShowTime());
}
