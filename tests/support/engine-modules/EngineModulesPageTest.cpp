/*
 * Sets up the real engine for a test, renders a script page in it and carries calls and answers
 * between the two. A call goes out as a "module" event to the page's "_root", whose listener looks
 * up the module and applies the method. An answer comes back through the probe module as a JSON
 * text in a shared list of notes, where the waiting helpers look for it while they pump the main
 * loop. A page has to be opened before a module is called, since the event is addressed to the id
 * of its instance.
 */
#include "tests/support/engine-modules/EngineModulesPageTest.h"

#include "core/startup/ZEVEngine.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <mutex>

#include <gtest/gtest.h>

namespace emtest {

using platform::Value;

namespace {

// The notes live outside the probe because the engine is given only the probe's class; the fixture
// holds no object of it that it could ask.
std::mutex gNotesMutex;
std::vector<Note> gNotes;

class EngineModulesProbe : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note::", &EngineModulesProbe::note); }
    int note(std::string name, std::string text) {
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// The page's listeners; MOUNT is the Vue mount, or nothing for a bare page (which tells the probe it
// listens).
constexpr const char* kPageTemplate = R"(const { createApp, h } = Vue;
const probe = requireModule('probe');
const note = (name, value) => probe.note(name, value === undefined ? 'undefined' : JSON.stringify(value));
onPageEvent('module', (e) => {
  const m = requireModule(e.module);
  const args = Array.isArray(e.args) ? e.args.slice() : [];
  if (e.answer) {
    args.push((r) => note(e.answer, r));
  }
  if (e.progress) {
    args.push((r) => note(e.progress, r));
  }
  m[e.method].apply(m, args);
});
MOUNT
)";

// The marker must occur in the text: otherwise find() gives npos and replace() throws
// std::out_of_range. Only the first occurrence is replaced, which is enough for the single MOUNT
// in the template.
void replaceOnce(std::string& text, const std::string& marker, const std::string& with) {
    text.replace(text.find(marker), marker.size(), with);
}

} // namespace

void EngineModulesTest::SetUp() {
    vltest::resetRuntimeForTesting();
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    // Application, device and screen are process-wide, so each test sets its own starting values
    // instead of relying on what the previous one left. 375 × 812 points at scale 3 make 1125 ×
    // 2436 pixels.
    platform::Application::shared().reset();
    platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    platform::Device::current().setSystemVersion("16.0");
    platform::Screen::main().reset();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    home_ = std::make_unique<zevtest::TempDir>("engine-modules-home");
    platform::Directories::setHome(home_->path().string());
    // The store's tables are loaded again from this test's home folder.
    VLStorageModule::resetForTesting();
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
}

void EngineModulesTest::TearDown() {
    // The window goes first, and settle() then runs what its end has queued while the log capture
    // and the home folder still exist.
    window_.reset();
    platform::Application::shared().reset();
    settle();
    VLStorageModule::resetForTesting();
    platform::Screen::main().reset();
    log_.reset();
    vltest::resetRuntimeForTesting();
    // Released last, so that the steps above still run with the folder the test was set up with.
    home_.reset();
}

void EngineModulesPageTest::SetUp() {
    EngineModulesTest::SetUp();
    clearNotes();
    // These objects are shared by the whole process, so the state of an earlier page test is
    // cleared before anything is installed. The bridge manager reset here is then made the shared
    // one, through which callModule() fires its events.
    VellCore::RenderManager::GetInstance().resetForTesting();
    ResetConvertersForTesting();
    bridge_ = VLBridgeManager::sharedManager();
    bridge_->resetForTesting();
    VLBridgeManagerInterface::setShared(bridge_);
    // As start-up does: the class step (which installs the stock modules), then the engine.
    ZEVEngine::resetForTesting();
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    VLSDKEngine::initSDKEnvironment();
    // The probe is added once the engine is up and before any page is rendered, because the page
    // template requires the module in its second line.
    VLClassObject::registerClass<EngineModulesProbe>("EngineModulesProbe");
    VLSDKEngine::registerModule("probe", VLClassObject::named("EngineModulesProbe"));
    settle();

    host_ = std::make_shared<platform::ViewController>();
    window_->setRootViewController(host_);
    settle();
}

void EngineModulesPageTest::TearDown() {
    // A test that opened no page has no instance to destroy. Otherwise the instance ends first,
    // while the bridge and the render manager are not yet reset, and settle() runs what that has
    // queued before the next step.
    if (instance_) {
        instance_->destroyInstance();
        instance_.reset();
    }
    settle();
    if (bridge_) {
        bridge_->resetForTesting();
    }
    settle();
    host_.reset();
    ZEVEngine::resetForTesting();
    VellCore::RenderManager::GetInstance().resetForTesting();
    EngineModulesTest::TearDown();
}

namespace {

std::string pageScript(const std::string& mount) {
    std::string script = kPageTemplate;
    replaceOnce(script, "MOUNT", mount);
    return script;
}

// A bare page has no root view to wait for. This note is the last step of its script, after the
// listener is in place, so once render() finds "listening" the page can take events.
constexpr const char* kBareMount = "note('listening', true);";

} // namespace

void EngineModulesPageTest::openPage(const std::string& tree) {
    // The tree is pasted in as the body of an arrow function: "h('div')" makes the script end in
    // "createApp({ render: () => h('div') }).mount();".
    render(pageScript("createApp({ render: () => " + tree + " }).mount();"), true, std::nullopt);
}

std::string EngineModulesPageTest::barePageScript() {
    return pageScript(kBareMount);
}

void EngineModulesPageTest::openBarePage(const std::optional<platform::URL>& bundleURL) {
    render(barePageScript(), false, bundleURL);
}

void EngineModulesPageTest::render(const std::string& script, bool waitForRoot,
                                   const std::optional<platform::URL>& bundleURL) {
    // Folder and counter are static and so outlast a single test: the files are named page1.js,
    // page2.js and so on, and no name is used twice in a process.
    static zevtest::TempDir folder("engine-module-pages");
    static int counter = 0;
    const std::filesystem::path file = folder.write("page" + std::to_string(++counter) + ".js", script);
    VLResourceLoader::addAllowedFileRoot(folder.path().string());

    instance_ = VLSDKInstance::create();
    instance_->setViewController(host_);
    instance_->setFrame(window_->bounds());
    instance_->setViewportWidth(750);
    // The instance is given this callback, so it holds the host weakly and does not prolong its
    // life. A root view that arrives after the host is gone is not attached.
    std::weak_ptr<platform::ViewController> host = host_;
    instance_->setOnCreate([host](const std::shared_ptr<platform::View>& root) {
        if (auto page = host.lock(); page && root) {
            page->view()->addSubview(root);
        }
    });
    instance_->renderWithURL(bundleURL ? *bundleURL : platform::URL::fileURL(file.string()));
    if (waitForRoot) {
        // The root must also be in a window, so the wait covers its being attached to the host and
        // not just its creation. On a timeout ASSERT_TRUE leaves only this function: flushPage()
        // is skipped, but the calling test goes on unless it checks for the failure.
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30))
            << "the page did not appear";
    } else {
        ASSERT_TRUE(pumpUntil([&] { return !notesNamed("listening").empty(); }, 30)) << "the page did not run";
    }
    flushPage();
}

void EngineModulesPageTest::callModule(const std::string& module, const std::string& method, std::vector<Value> args,
                                       const std::string& answerAs, const std::string& progressAs) {
    Value params = Value::dictionary({{"module", module}, {"method", method}, {"args", Value::array(std::move(args))}});
    // The keys are set only when a name is given, as the page adds a callback for each key it
    // finds. With args [1] and answerAs "got" the method is called as (1, callback), and the
    // callback's answer is noted under "got". With progressAs alone, the progress callback comes
    // directly after the arguments.
    if (!answerAs.empty()) {
        params.asDictionary()->setObject(Value(answerAs), "answer");
    }
    if (!progressAs.empty()) {
        params.asDictionary()->setObject(Value(progressAs), "progress");
    }
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "module", params, Value());
    settle();
}

Value EngineModulesPageTest::askModule(const std::string& module, const std::string& method, std::vector<Value> args) {
    // The running number gives each question a note name of its own, such as "a.b#1" and then
    // "a.b#2", so an earlier answer of the same method is not taken for this one.
    static int asked = 0;
    const std::string name = module + "." + method + "#" + std::to_string(++asked);
    callModule(module, method, std::move(args), name);
    // EXPECT_TRUE rather than ASSERT_TRUE, whose plain return does not compile in a function that
    // returns a value. After a timeout the code goes on to the "(no answer)" text.
    EXPECT_TRUE(pumpUntil([&] { return !notesNamed(name).empty(); }, 30)) << name << " was not answered";
    std::vector<std::string> answers = notesNamed(name);
    // A callback may answer more than once; only the first answer is parsed, and the others stay
    // among the notes.
    return answers.empty() ? Value("(no answer)") : platform::Json::parse(answers.front());
}

void EngineModulesPageTest::flushPage() {
    // settle() runs what is queued now; moving the virtual time on by 0.1 then gives timers due
    // within that span their turn.
    settle();
    advanceBy(0.1);
}

std::vector<Note> EngineModulesPageTest::notes() const {
    std::lock_guard lock(gNotesMutex);
    return gNotes;
}

std::vector<std::string> EngineModulesPageTest::notesNamed(const std::string& name) const {
    std::vector<std::string> texts;
    // Walks the copy that notes() returns, so the lock is not held during the search. Taking
    // gNotesMutex here as well would lock it twice on one thread, which std::mutex does not allow.
    for (const auto& [noted, text] : notes()) {
        if (noted == name) {
            texts.push_back(text);
        }
    }
    return texts;
}

void EngineModulesPageTest::clearNotes() {
    std::lock_guard lock(gNotesMutex);
    gNotes.clear();
}

} // namespace emtest
