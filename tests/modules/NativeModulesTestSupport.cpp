/*
 * Provides a pinned phone environment with a window, touches, captured log and home folder, and on
 * top of it a Vue page running on the real engine. The page fixture wraps the plain one: base
 * set-up runs first and base tear-down last. A page's script is a template with two markers filled
 * in; the test then steers it with events sent through `fire`. Answers come back through a probe
 * module into a process-wide list behind a mutex. Events need the instance that openPage creates.
 */
#include "tests/modules/NativeModulesTestSupport.h"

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
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/testing/DeviceScript.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Application.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

namespace modtest {

using platform::Value;

namespace {

// Held for each access to gNotes, which the page's calls fill while the test reads it.
std::mutex gNotesMutex;
std::vector<Note> gNotes;

// Receives what the page's `note` sends. The engine creates it from its class, so it stores into
// the file-level list and not into a fixture.
class ModulesProbe : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note::", &ModulesProbe::note); }
    int note(std::string name, std::string text) {
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// The page: the test's tree under RENDER, the elements' attributes under ATTRS (by ref).
constexpr const char* kPageTemplate = R"(const { createApp, h, reactive } = Vue;
const probe = requireModule('probe');
const note = (name, value) => probe.note(name, typeof value === 'string' ? value : JSON.stringify(value));
const refs = {};
const attrs = reactive(ATTRS);
const el = (type, ref, style, props) => h(type, Object.assign({ ref: (n) => { refs[ref] = n; }, style: style },
  props || {}, attrs[ref] || {}));
onPageEvent('module', (e) => {
  const m = requireModule(e.module);
  const args = Array.isArray(e.args) ? e.args.slice() : [];
  if (e.answer) {
    args.push((r) => note(e.answer, r));
  }
  m[e.method].apply(m, args);
});
onPageEvent('element', (e) => {
  const node = refs[e.ref];
  node[e.method].apply(node, Array.isArray(e.args) ? e.args : []);
});
onPageEvent('set', (e) => {
  if (!attrs[e.ref]) {
    attrs[e.ref] = {};
  }
  Object.assign(attrs[e.ref], e.attrs);
});
createApp({ render: () => RENDER }).mount();
)";

// Replaces the first match only. The marker must be present: without it `find` gives npos, and
// `replace` throws std::out_of_range.
void replaceOnce(std::string& text, const std::string& marker, const std::string& with) {
    text.replace(text.find(marker), marker.size(), with);
}

} // namespace

// Splits the colour by shifting: 0xFF8000 gives 255, 128 and 0. With a tolerance of 8 a red of 247
// passes and 246 fails. Alpha gets no tolerance, so a pixel that is even slightly transparent does
// not match.
bool isColour(const platform::Pixel& pixel, uint32_t rgb, int tolerance) {
    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    return pixel.alpha == 255 && std::abs(pixel.red - r) <= tolerance && std::abs(pixel.green - g) <= tolerance &&
           std::abs(pixel.blue - b) <= tolerance;
}

std::string describe(const platform::Pixel& pixel) {
    // Ten characters and the terminator are needed, as in `#ff8000/ff`, so 32 leaves room.
    char text[32];
    std::snprintf(text, sizeof text, "#%02x%02x%02x/%02x", pixel.red, pixel.green, pixel.blue, pixel.alpha);
    return text;
}

// ---- Views, modules and components used directly ----

void ModulesTest::SetUp() {
    vltest::resetRuntimeForTesting();
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    platform::Application::shared().reset();
    platform::DeviceScript::reset();
    platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    platform::Device::current().setSystemVersion("16.0");
    // The reset drops whatever an earlier test changed on the shared screen before the size and
    // scale are pinned.
    platform::Screen::main().reset();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    // A new folder for each test, set before any window exists, so nothing stored by one test is
    // read by the next.
    home_ = std::make_unique<zevtest::TempDir>("modules-home");
    platform::Directories::setHome(home_->path().string());
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
    // The injector works on the window and the fixture's virtual clock, so it is made after the
    // window and released before it.
    touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
}

void ModulesTest::TearDown() {
    touches_.reset();
    window_.reset();
    platform::Application::shared().reset();
    settle();
    platform::DeviceScript::reset();
    platform::Screen::main().reset();
    log_.reset();
    vltest::resetRuntimeForTesting();
    // The folder goes last, so work that still runs during the steps above finds its home in
    // place.
    home_.reset();
}

// On failure this marks the test as failed and returns null, so callers check the picture before
// reading pixels from it.
std::shared_ptr<const platform::Image> ModulesTest::snapshot() const {
    platform::Error error;
    auto image = platform::WindowSnapshot::image(window_, &error);
    EXPECT_TRUE(image) << error.description();
    return image;
}

// Points become pixels by the picture's scale, rounded down: at scale 3 the point (10.5, 20) reads
// pixel (31, 60). The point must lie inside the picture; x = 375 would give column 1125, one past
// the last.
platform::Pixel ModulesTest::pixelAt(const platform::Image& image, platform::Point point) {
    const double scale = image.scale();
    return image.bitmap().pixel(static_cast<int>(std::floor(point.x * scale)),
                                static_cast<int>(std::floor(point.y * scale)));
}

// Counts lines, not matches: a line holding the text twice adds 1. An empty text matches every
// line.
size_t ModulesTest::loggedCount(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : log_->lines()) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// ---- Pages on the real engine ----

void ModulesPageTest::SetUp() {
    // The base comes first, as the host below is placed in the window it makes.
    ModulesTest::SetUp();
    clearNotes();
    VellCore::RenderManager::GetInstance().resetForTesting();
    ResetConvertersForTesting();
    bridge_ = VLBridgeManager::sharedManager();
    bridge_->resetForTesting();
    // `fire` sends through the shared interface, so the fixture's bridge must be the one set
    // there.
    VLBridgeManagerInterface::setShared(bridge_);
    // As start-up does: the host's installer handed over, the class step, the engine, and the
    // container's registration list, whose rows find the framework's classes by their names.
    ZEVEngine::resetForTesting();
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    // The same size as the screen pinned in the base set-up.
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    VLSDKEngine::initSDKEnvironment();
    ZEVRegistrationList::registerAll();
    VLClassObject::registerClass<ModulesProbe>("ModulesProbe");
    VLSDKEngine::registerModule("probe", VLClassObject::named("ModulesProbe"));
    settle();

    host_ = std::make_shared<platform::ViewController>();
    window_->setRootViewController(host_);
    settle();
}

// The page is destroyed while its bridge, host and window are still there, and the base takes down
// the window, log and home folder only at the end.
void ModulesPageTest::TearDown() {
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
    ModulesTest::TearDown();
}

void ModulesPageTest::openPage(const std::string& render, const Value& attrs) {
    std::string script = kPageTemplate;
    // The attributes stand earlier in the script than RENDER, and only the first match is
    // replaced, so their text must not contain that word.
    replaceOnce(script, "ATTRS", platform::Json::write(attrs).value_or("{}"));
    replaceOnce(script, "RENDER", render);
    // Shared by all pages of the process; the counter gives each script a file name of its own.
    static zevtest::TempDir folder("module-pages");
    static int counter = 0;
    const std::filesystem::path file = folder.write("page" + std::to_string(++counter) + ".js", script);
    VLResourceLoader::addAllowedFileRoot(folder.path().string());

    instance_ = VLSDKInstance::create();
    instance_->setViewController(host_);
    instance_->setFrame(window_->bounds());
    instance_->setViewportWidth(750);
    std::weak_ptr<platform::ViewController> host = host_;
    instance_->setOnCreate([host](const std::shared_ptr<platform::View>& root) {
        if (auto page = host.lock(); page && root) {
            page->view()->addSubview(root);
        }
    });
    instance_->renderWithURL(platform::URL::fileURL(file.string()));
    // The root view has a window only after the callback above has put it into the host's view, so
    // this waits for a page that is attached and not just created.
    ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30))
        << "the page did not appear";
    flushPage();
}

// The type picks the handler in the script: `module`, `element` or `set`.
void ModulesPageTest::fire(const std::string& type, const Value& params) {
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", type, params, Value());
}

void ModulesPageTest::callModule(const std::string& module, const std::string& method, std::vector<Value> args,
                                 const std::string& answerAs) {
    Value params = Value::dictionary({{"module", module}, {"method", method}, {"args", Value::array(std::move(args))}});
    // The script adds a callback only when `answer` is given, so without a name the method
    // receives exactly the listed arguments.
    if (!answerAs.empty()) {
        params.asDictionary()->setObject(Value(answerAs), "answer");
    }
    fire("module", params);
    settle();
}

std::string ModulesPageTest::askModule(const std::string& module, const std::string& method, std::vector<Value> args) {
    const std::string name = module + "." + method;
    // Answers of earlier calls to the same method share this name, so the new one is found by
    // position: with two already noted, it waits for a third and returns the entry at index 2.
    const size_t before = notesNamed(name).size();
    callModule(module, method, std::move(args), name);
    EXPECT_TRUE(pumpUntil([&] { return notesNamed(name).size() > before; }, 30)) << name << " was not answered";
    std::vector<std::string> answers = notesNamed(name);
    // After a timeout the placeholder is returned, which avoids reading past the end of the list.
    return answers.size() > before ? answers[before] : std::string("(no answer)");
}

// What the method returns is not noted. The element must be on the page, since the script looks up
// its node by ref.
void ModulesPageTest::callElement(const std::string& ref, const std::string& method, std::vector<Value> args) {
    fire("element", Value::dictionary({{"ref", ref}, {"method", method}, {"args", Value::array(std::move(args))}}));
    flushPage();
}

// Merges into the attributes held for the ref, creating the entry if there is none. They are
// applied after the element's own props, so they win where both name the same key.
void ModulesPageTest::setAttributes(const std::string& ref, const Value& attrs) {
    fire("set", Value::dictionary({{"ref", ref}, {"attrs", attrs}}));
    flushPage();
}

// After the queued work, 0.1 virtual seconds pass so that short timers fire too.
void ModulesPageTest::flushPage() {
    settle();
    advanceBy(0.1);
}

// Returns at once if a note with this name is already there, so clear the notes before waiting for
// a repeat.
bool ModulesPageTest::waitForNote(const std::string& name, double seconds) {
    return pumpUntil([&] { return !notesNamed(name).empty(); }, seconds);
}

// Returns a copy made under the lock, which callers can read while the page goes on noting.
std::vector<Note> ModulesPageTest::notes() const {
    std::lock_guard lock(gNotesMutex);
    return gNotes;
}

std::vector<std::string> ModulesPageTest::notesNamed(const std::string& name) const {
    std::vector<std::string> texts;
    for (const auto& [noted, text] : notes()) {
        if (noted == name) {
            texts.push_back(text);
        }
    }
    return texts;
}

// Everything can go, because the script keeps its element refs itself and not in the notes.
void ModulesPageTest::clearNotes() {
    std::lock_guard lock(gNotesMutex);
    gNotes.clear();
}

} // namespace modtest
