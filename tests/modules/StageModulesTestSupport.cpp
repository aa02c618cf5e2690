/*
 * Lets tests call native modules from a page running on the real engine and read back what the
 * page received. The page script listens for a "call" event, runs the named method and reports to
 * a probe module, whose process-wide notes PageDriver waits for and parses. One fixture assembles
 * the engine step by step around a single page and a scripted context; the other starts the whole
 * container with a packed app and a real worker. Both begin by resetting process-wide state, and
 * the probe has to be registered before a page runs, since the script asks for it in its first
 * line.
 */
#include "tests/modules/StageModulesTestSupport.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "core/startup/ZEVRegistrationList.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "modules/VellModules.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/security/Keychain.h"
#include "platform/testing/DeviceScript.h"
#include "platform/ui/Application.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/base/Bytes.h"
#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace stagetest {

namespace fs = std::filesystem;
using platform::Value;

namespace {

// ---- The probe module the pages report through ----

std::mutex gNotesMutex;
// Tag and text in order of arrival. Reading, adding and clearing all take gNotesMutex, and readers
// get a copy.
std::vector<std::pair<std::string, std::string>> gNotes;

// Holds no state of its own: notes go to the process-wide list, so it doesn't matter which
// instance the engine calls or which page the call comes from.
class StageProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note::", &StageProbeModule::note); }
    int note(std::string tag, std::string text) {
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(tag), std::move(text));
        return 0;
    }
};

// The page's driving part: "call" {tag, module, method, args, callback} runs the method and notes what
// came back under the tag, as JSON {type, value}.
constexpr const char* kDriver = R"(const probe = requireModule('probe');
const describe = (r) => JSON.stringify({ type: typeof r, value: r === undefined ? null : r });
onPageEvent('call', (e) => {
  const target = requireModule(e.module);
  const args = Array.isArray(e.args) ? e.args.slice() : [];
  if (e.callback) {
    args.push((r) => probe.note(e.tag, describe(r)));
  }
  const r = target[e.method].apply(target, args);
  if (!e.callback) {
    probe.note(e.tag, describe(r));
  }
});
)";

// A JSON string is also a valid script literal, so quotes or backslashes in the text can't end the
// literal early when it is pasted into a page script.
std::string quoted(const std::string& text) {
    return platform::Json::write(Value(text), {false, false, true}).value_or("\"\"");
}

// The whole-process end for cases with a real worker: its threads still run when the tests end.
void endWithoutStaticDestructors() {
    // Set-up runs for each test, but the exit handler must be registered only once.
    static std::once_flag once;
    std::call_once(once, [] {
        // Registered after every static object was made, so it runs before their destructors.
        std::atexit([] {
            // _Exit neither flushes stdio nor runs further handlers, so the output is flushed by
            // hand first. The status given to exit is lost as well, so it is worked out again from
            // the test result: 0 if all passed, else 1.
            std::fflush(nullptr);
            std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
        });
    });
}

void makeMainBundle(const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    Value info =
        Value::dictionary({{"CFBundleIdentifier", "com.example.sample"}, {"CFBundleShortVersionString", version}});
    std::ofstream(folder / "Info.plist", std::ios::binary | std::ios::trunc)
        << platform::PropertyList::write(info).value_or("");
    // Set only after Info.plist is written, so whoever reads the bundle through this path finds
    // its identifier and version.
    platform::Bundle::setMainPath(folder.string());
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as they are, which the encrypted rules file needs. An existing
    // file is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Shared start of both fixtures: a fresh home with its keychain, the platform's records, the log.
void resetPlatform(const zevtest::TempDir& home) {
    platform::Application::shared().reset();
    platform::Device::current().reset();
    platform::DeviceScript::reset();
    platform::NetworkInterfaces::replace(std::nullopt);
    // The home is a subfolder of the temporary directory, apart from the app bundle and pages
    // beside it, and the keychain is placed inside that home, so nothing stored carries over
    // between tests.
    platform::Directories::setHome((home / "home").string());
    platform::Keychain::standard().setFolder(home / "home/Library/Keychains");
    makeMainBundle(home / "Sample.app", "2.3.4");
    ZEVRouter::resetSharedRouterForTesting();
}

} // namespace

// ---- ScriptedContext ----

std::shared_ptr<ScriptedContext> ScriptedContext::around(const WorkerContext& context) {
    // Copies the worker context, so the scripted one doesn't depend on how long the caller's
    // object lives.
    return std::make_shared<ScriptedContext>(std::make_shared<WorkerContext>(context));
}

// Records each message, then returns the scripted answer if there is one and otherwise lets the
// real context handle it. Scripted messages are recorded too, so sent() shows all the traffic.
Value ScriptedContext::forward(std::string_view selector, const std::vector<Value>& arguments) {
    std::optional<Value> scripted;
    {
        std::lock_guard lock(mutex_);
        sent_.push_back({std::string(selector), arguments});
        // The loop runs on after a match, so the latest answer wins: after answer("a", 1) and
        // answer("a", 2), sending "a" gives 2.
        for (const auto& [name, value] : answers_) {
            if (name == selector) {
                scripted = value;
            }
        }
    }
    // Runs after the lock is released, so the real context may send further messages through this
    // object without blocking on it. The optional keeps a scripted null apart from no script at
    // all.
    return scripted ? *scripted : ZEVContext::forward(selector, arguments);
}

void ScriptedContext::answer(const std::string& selector, Value value) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(selector, std::move(value));
}

void ScriptedContext::clearAnswers() {
    std::lock_guard lock(mutex_);
    answers_.clear();
}

std::vector<ScriptedContext::Sent> ScriptedContext::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::string> ScriptedContext::selectorsSent() const {
    std::vector<std::string> selectors;
    // Takes no lock here, because sent() takes it and returns a copy, which lives until the loop
    // ends.
    for (const Sent& sent : sent()) {
        selectors.push_back(sent.selector);
    }
    return selectors;
}

void ScriptedContext::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

// ---- Pages and the probe ----

std::string pageScript(const std::string& name) {
    // The driver comes first because it defines probe and the "call" listener. The "ready" note
    // comes last, so whoever sees it knows that the page is mounted and can be driven.
    return std::string(kDriver) + "const { createApp, h } = Vue;\n" +
           "createApp({ render: () => h('div', { style: { width: 750, height: 200 } }) }).mount();\n" +
           "probe.note('ready', " + quoted(name) + ");\n";
}

std::string embeddingPageScript(const std::string& nestedUrl) {
    // The "ready" note tagged 'outer' speaks only for this page. The embedded one loads by itself
    // and has to send its own.
    return std::string(kDriver) + "const { createApp, h } = Vue;\n" +
           "createApp({ render: () => h('div', { style: { width: 750 } }, [h('embed', { src: " + quoted(nestedUrl) +
           ", style: { width: 750, height: 300 } })]) }).mount();\n" + "probe.note('ready', 'outer');\n";
}

std::string nestedReloadingPageScript() {
    // Notes "ready" twice: the first run sets the session flag and reloads, the second finds 'yes'
    // and stops. The flag must be set before the reload, or the page would reload without end.
    return std::string(kDriver) + R"(const { createApp, h } = Vue;
const context = requireModule('context');
createApp({ render: () => h('div', { style: { width: 750, height: 100 } }) }).mount();
probe.note('ready', 'nested');
if (context.sessionGetString('reloaded') !== 'yes') {
  context.sessionSetString('reloaded', 'yes');
  context.reload();
}
)";
}

std::vector<std::pair<std::string, std::string>> probeNotes() {
    std::lock_guard lock(gNotesMutex);
    return gNotes;
}

std::vector<std::string> probeNotesTagged(const std::string& tag) {
    std::vector<std::string> texts;
    // Walks a copy, so the lock isn't held while filtering. Texts stay in order of arrival, and an
    // unknown tag gives an empty list.
    for (const auto& [noted, text] : probeNotes()) {
        if (noted == tag) {
            texts.push_back(text);
        }
    }
    return texts;
}

void clearProbeNotes() {
    std::lock_guard lock(gNotesMutex);
    gNotes.clear();
}

void registerProbe() {
    // The class stays registered between tests, so it is added only when its name is unknown. The
    // module row is registered on each call, since set-up resets the engine before coming here.
    if (!VLClassObject::named("StageProbeModule")) {
        VLClassObject::registerClass<StageProbeModule>("StageProbeModule");
    }
    VLSDKEngine::registerModule("probe", VLClassObject::named("StageProbeModule"));
}

// Fires the page's "call" event and pumps until a note with this call's tag appears. With a
// callback, the answer is what the callback received and the method's own return value is ignored;
// without one, it is the return value.
Answer PageDriver::call(const std::string& module, const std::string& method, std::vector<Value> args, bool callback) {
    // Tags are unique in the process: several pages may be driven at once.
    static std::atomic<int> calls{0};
    const std::string tag = "call" + std::to_string(++calls);
    Value params = Value::dictionary({{"tag", tag},
                                      {"module", module},
                                      {"method", method},
                                      {"args", Value::array(std::move(args))},
                                      {"callback", callback}});
    VLBridgeManagerInterface::shared()->fireEvent(instanceId_, "_root", "call", params, Value());
    const bool answered = pump_([&] { return !probeNotesTagged(tag).empty(); });
    // A plain expectation, because the function has to return something. The type "(no answer)" is
    // none that typeof can give, so it can't be mistaken for a real result.
    EXPECT_TRUE(answered) << module << "." << method << " was not answered";
    if (!answered) {
        return {"(no answer)", Value()};
    }
    // If a callback fires several times, only its first note is used.
    Value got = platform::Json::parse(probeNotesTagged(tag).front());
    // Undefined and null both arrive as an empty value, and the type tells them apart: "undefined"
    // for the one, "object" for the other.
    return {got["type"].stringValue(), got["value"].isNull() ? Value() : got["value"]};
}

// ---- ModulePageTest ----

void ModulePageTest::SetUp() {
    // Global state is reset before anything is built on it, and the log capture starts early
    // enough to hold what the rest of set-up logs.
    vltest::resetRuntimeForTesting();
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    resetPlatform(home_);
    clearProbeNotes();
    platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();

    VellCore::RenderManager::GetInstance().resetForTesting();
    ResetConvertersForTesting();
    bridge_ = VLBridgeManager::sharedManager();
    bridge_->resetForTesting();
    // PageDriver fires its events through this shared interface, so it must point to the same
    // bridge that runs the page.
    VLBridgeManagerInterface::setShared(bridge_);
    // As start-up does: the host's installer, the class step, the engine, and the container's
    // registration list, whose rows find the modules by their class names.
    ZEVEngine::resetForTesting();
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    VLSDKEngine::initSDKEnvironment();
    const std::vector<std::string> registered = ZEVRegistrationList::registerAll();
    // Registration looks modules up by class name, so a name missing here suggests that the class
    // step didn't run first. Stopping now is clearer than a later call that is never answered.
    for (const char* name : {"context", "device-info", "pelk-keychain"}) {
        ASSERT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
    }
    registerProbe();
    settle();

    // The stage: a worker record (asking the facade for host values, as the container's worker does)
    // under a fixed device clock, and a stage context around its worker context.
    worker::Runtime::ResetForTest(std::make_shared<zevtest::VirtualClock>());
    worker_ = std::make_shared<worker::ServiceWorker>(WorkerNewEnviron(ZEVSingleClass::getInstance()));
    context_ = ScriptedContext::around(WorkerContext({{"x-title", "首页"}}, worker_, "stage-extra"));
    // writePage puts its scripts under this folder, and openPage loads them from there by file
    // URL.
    VLResourceLoader::addAllowedFileRoot((home_ / "pages").string());
}

void ModulePageTest::TearDown() {
    // The page goes first, while the bridge and window it uses still exist. The settle calls
    // between the steps let work queued by one step finish before the next object disappears.
    if (instance_) {
        instance_->destroyInstance();
        instance_.reset();
    }
    driver_.reset();
    settle();
    if (bridge_) {
        bridge_->resetForTesting();
    }
    settle();
    if (window_) {
        // The window holds its root controller, so it has to let go before dropping host_ can
        // release the controller.
        window_->setRootViewController(nullptr);
    }
    host_.reset();
    settle();
    window_.reset();
    context_.reset();
    // The facade is a singleton that outlives the test, so it must not keep this test's worker.
    ZEVSingleClass::getInstance()->setWorker(nullptr);
    worker_.reset();
    worker::Runtime::ResetForTest();
    ZEVEngine::resetForTesting();
    VellCore::RenderManager::GetInstance().resetForTesting();
    VLResourceLoader::resetAllowedFileRootsForTesting();
    platform::Application::shared().reset();
    platform::DeviceScript::reset();
    log_.reset();
    vltest::resetRuntimeForTesting();
}

std::string ModulePageTest::writePage(const std::string& name, const std::string& script) {
    const fs::path file = home_ / "pages" / name;
    writeText(file, script);
    return platform::URL::fileURL(file.string()).absoluteString();
}

void ModulePageTest::openPage(const std::shared_ptr<platform::ViewController>& host) {
    // Only one page is open at a time. The old one is destroyed and its remaining work run before
    // the new one starts.
    if (instance_) {
        instance_->destroyInstance();
        instance_.reset();
        settle();
    }
    host_ = host;
    // A host that has a parent, or is already the root, is left where it is. The host may also be
    // null; the page then shows in the window without a controller.
    if (host_ && !host_->parent() && window_->rootViewController() != host_) {
        window_->setRootViewController(host_);
    }
    // The number makes the name unique within the test. Earlier "ready" notes are not cleared, so
    // the wait below could otherwise be met by a previous page.
    const std::string name = "page" + std::to_string(++pages_);
    const std::string url = writePage(name + ".js", pageScript(name));
    instance_ = VLSDKInstance::create();
    instance_->setViewController(host_);
    instance_->setFrame(window_->bounds());
    // The window is 375 points wide, so two page units make one point: the page's 750 by 200 box
    // fills the width and is 100 points high.
    instance_->setViewportWidth(750);
    // The callback is stored in the instance, and a weak pointer keeps it from holding the window
    // alive.
    std::weak_ptr<platform::Window> window = window_;
    instance_->setOnCreate([window](const std::shared_ptr<platform::View>& root) {
        if (auto shown = window.lock(); shown && root) {
            shown->addSubview(root);
        }
    });
    instance_->renderWithURL(platform::URL::make(url));
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto ready = probeNotesTagged("ready");
            return std::find(ready.begin(), ready.end(), name) != ready.end();
        },
        30))
        << "the page did not run";
    // Made only once the page is ready, since an event fired before the script's listener exists
    // would go unanswered.
    driver_ = std::make_unique<PageDriver>(
        instance_->instanceId(), [this](const std::function<bool()>& condition) { return pumpUntil(condition, 30); });
    flush();
}

void ModulePageTest::prepareContainer(const std::shared_ptr<ZEVBaseViewController>& page, const std::string& url) {
    // The page gets its parameters, with the scripted context among them, before the window shows
    // it. A later openPage with the same page finds it as the root already and leaves the window
    // alone.
    page->initWithRouterParams(ZEVCoreObjects::extraParams(context_, "首页", url, "main.home"));
    host_ = page;
    window_->setRootViewController(page);
    settle();
}

Answer ModulePageTest::call(const std::string& module, const std::string& method, std::vector<Value> args,
                            bool callback) {
    // Calling before openPage is reported as a failure with an empty answer, instead of using a
    // null driver.
    if (!driver_) {
        ADD_FAILURE() << "no page is open";
        return {};
    }
    Answer answer = driver_->call(module, method, std::move(args), callback);
    // Lets follow-up work of the call finish, so the test can check its effects right away.
    flush();
    return answer;
}

PageDriver ModulePageTest::driverFor(const std::string& instanceId) {
    // The wait captures this fixture, so the returned driver must not outlive it.
    return PageDriver(instanceId, [this](const std::function<bool()>& condition) { return pumpUntil(condition, 30); });
}

void ModulePageTest::flush() {
    settle();
    advanceBy(0.1);
}

// ---- StageRoadTest ----

namespace {

// Both the registry entry and the encryption of the rules file use this constant. The two must
// agree, or the rules could not be decrypted.
constexpr const char* kGrayKey = "Z3JheS1ydWxlcy1rZXktMQ==";

// The sample app whose first page is the test page and whose registry names a gray-release rules file
// and offers the environment "uat".
fs::path stageSource(const zevtest::TempDir& dir) {
    fs::path source = dir / "source";
    // Works on a copy, so the edits below never touch the shared sample app.
    fs::copy(zevtest::PackedApp::sampleAppSource(), source, fs::copy_options::recursive);
    writeText(source / "repos/main/files/home.js", pageScript("home"));
    std::ifstream in(source / "registry.json");
    Value registry = platform::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    // Closed before the same path is written again further down.
    in.close();
    // The path after the server part has to match the file that set-up writes into the server's
    // folder.
    registry.asDictionary()->setObject(Value("${server}/gray/rules.dat"), "gray_url");
    registry.asDictionary()->setObject(Value("aes256cfb"), "gray_alg");
    registry.asDictionary()->setObject(Value(kGrayKey), "gray_key");
    registry.asDictionary()->setObject(Value::dictionary({{"rule", "false"}, {"env", "uat"}}), "rule_uat");
    writeText(source / "registry.json", platform::Json::write(registry, {true, false}).value_or("{}"));
    return source;
}

} // namespace

void StageRoadTest::SetUp() {
    // Needed because a real worker's threads outlive the tests and could still use static objects
    // while those are being destroyed.
    endWithoutStaticDestructors();
    resetPlatform(home_);
    clearProbeNotes();
    ZEVEngine::resetForTesting();
    // The worker's own waits (its checks' once-a-second polls) run on a clock of its own that moves as
    // it sleeps; the container's waits run on the platform's virtual time.
    workerClock_->SetAutoAdvance(true);
    workerClock_->SetAutoPace(std::chrono::milliseconds(10));
    worker::Runtime::ResetForTest(workerClock_);
    app_ = std::make_unique<zevtest::PackedApp>(stageSource(source_));
    // Rules that offer nothing: a check fetches them once and ends.
    worker::Bytes rules = worker::Encrypter("aes256cfb", worker::Base64StdDecodePrefix(kGrayKey),
                                            worker::StrToByte(R"({"cId":"rules-1","gray":[],"default":{}})"));
    writeText(app_->serverDir() / "gray/rules.dat", worker::ByteToStr(rules));
    // Replaces the bundle path that resetPlatform set, so the container starts from the packed
    // app.
    makeMainBundle(app_->bundleDir(), "2.3.4");

    ZEVEngine::addClassInstaller(&VellModules::install);
    ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    // Has to come before startup, because the home page asks for the probe as soon as it runs.
    registerProbe();
    root_ = ZEVEngine::getRootViewController();
    window_ = platform::Window::create();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    ZEVEngine::startup();
}

void StageRoadTest::TearDown() {
    log_.reset();
    ZEVEngine::resetForTesting();
    platform::Application::shared().reset();
    VLLog::resetForTesting();
}

// Waits on two clocks. Container time is virtual and is moved forward here, while the guard is
// real time, because worker threads run on their own. The condition is tried many times, so it
// must bear being repeated.
bool StageRoadTest::waitFor(const std::function<bool()>& condition, double guardSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        time_.settle();
        if (condition()) {
            return true;
        }
        // Jumps straight to the next timer if one is due within five seconds, then starts over to
        // run it and test again.
        if (time_.advanceToNextDue(5)) {
            continue;
        }
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // No timer is near, so only another thread can bring progress. This waits until the
        // condition holds or a timer is scheduled. The lower bound of 0 covers a deadline that
        // passed in the meantime.
        time_.pumpUntil([&] { return condition() || time_.nextDueTime() != platform::Clock::kNoDeadline; },
                        std::max(left, 0.0));
    }
    // A last try, as the condition may have come true in the final round.
    return condition();
}

std::shared_ptr<VellViewController> StageRoadTest::topPage() const {
    // Null if the top controller is of another kind, so callers have to check.
    return std::dynamic_pointer_cast<VellViewController>(root_->topViewController());
}

std::vector<std::string> StageRoadTest::stageStack() const {
    return ZEVRouter::sharedRouter()->getCurrentStageStack();
}

// The count covers "ready" notes from all pages since the last clearing. After one reload, for
// example, 2 waits for the second run instead of accepting the first.
PageDriver StageRoadTest::driveTopPage(size_t runs) {
    std::shared_ptr<VellViewController> page;
    const bool shown = waitFor([&] {
        // Looked up anew on each try, because the top of the stack can change during the wait.
        page = topPage();
        return page && page->instance() && probeNotesTagged("ready").size() >= runs;
    });
    EXPECT_TRUE(shown) << "no page-engine stage ran its page " << runs << " times";
    return PageDriver(shown ? page->instance()->instanceId() : std::string(),
                      [this](const std::function<bool()>& condition) { return waitFor(condition); });
}

std::shared_ptr<WorkerServiceWorker> StageRoadTest::worker() const {
    return ZEVEngine::worker();
}

size_t StageRoadTest::requestsOf(const std::string& path) const {
    size_t n = 0;
    for (const zevdev::ServedRequest& request : app_->server().requests()) {
        // Counts exact matches of the path over all requests the server has recorded, so a test
        // that wants only new ones has to compare with an earlier count.
        n += request.path == path ? 1 : 0;
    }
    return n;
}

} // namespace stagetest
