/*
 * Turns a test's tree of nodes into a Vue page script, runs it on the real engine and carries what
 * the page reports back to the test. Reports come in through a probe module that appends to a
 * process-wide list behind a mutex, and the fixture's readers work on copies of that list.
 * Commands go the other way as events fired at `_root`, which the script's handlers turn into
 * state changes or module calls. SetUp prepares the engine and window, openPage creates the
 * instance, and the methods that fire events need that instance.
 */
#include "tests/modules/MapTestSupport.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/startup/ZEVEngine.h"
#include "core/startup/ZEVRegistrationList.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/image/kit/VLImageKit.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "modules/VellModules.h"
#include "modules/map/VLMapViewComponent.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/testing/DeviceScript.h"
#include "platform/ui/Application.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

namespace maptest {

using platform::Value;

namespace {

// Guards gNotes. The probe appends while the page runs and the fixture reads, filters and clears,
// so each access takes this lock.
std::mutex gNotesMutex;
std::vector<Note> gNotes;

// The page's only way to report to the test. The engine makes the module from its registered
// class, so it has no link to the fixture and writes to the file-level list instead.
class MapProbeModule : public VLModuleProtocol {
public:
    // Both arguments are strings, which is why the script's own `note` passes other values through
    // JSON.stringify first.
    static void vl_exports(VLExportTable& table) { table.sync("note::", &MapProbeModule::note); }
    int note(std::string name, std::string text) {
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// TREE is replaced by the tree's JSON before the script runs. Render may run many times, so `els`
// keeps the first element per name and a ref is noted once. The `set`, `hide` and `listen`
// handlers change the reactive tree, and the page renders again from it. They read a field of what
// `find` returns, so the name must be in the tree. In `call`, `$ref` arguments become element refs
// and the answer callback is pushed last.
constexpr const char* kPageTemplate = R"(const { createApp, h, reactive } = Vue;
const probe = requireModule('probe');
const text = (v) => (typeof v === 'string' ? v : JSON.stringify(v));
const note = (name, v) => probe.note(name, text(v));
const els = {};
const state = reactive({ tree: TREE });
function find(list, name) {
  for (const n of list) {
    if (n.name === name) return n;
    const found = find(n.children || [], name);
    if (found) return found;
  }
  return null;
}
function payload(e) {
  const out = {};
  Object.keys(e || {}).forEach((k) => { if (k !== 'timestamp' && k !== 'type') out[k] = e[k]; });
  return out;
}
function render(node) {
  const props = Object.assign({
    style: node.style || {},
    ref: (el) => { if (el && !els[node.name]) { els[node.name] = el; note('ref', node.name + '=' + el.ref); } },
  }, node.props || {});
  (node.on || []).forEach((ev) => {
    props['on' + ev.charAt(0).toUpperCase() + ev.slice(1)] = (e) => note(node.name + '.' + ev, payload(e));
  });
  return h(node.type, props, (node.children || []).filter((c) => !c.hidden).map(render));
}
onPageEvent('set', (e) => { Object.assign(find(state.tree, e.name).props, e.props); });
onPageEvent('hide', (e) => { find(state.tree, e.name).hidden = true; });
onPageEvent('listen', (e) => { find(state.tree, e.name).on.push(e.event); });
onPageEvent('call', (e) => {
  const m = requireModule(e.module);
  const args = (e.args || []).map((a) => (a !== null && typeof a === 'object' && !Array.isArray(a) && a.$ref)
    ? els[a.$ref].ref : a);
  if (e.answer) args.push((r) => note(e.note, r));
  const r = m[e.method].apply(m, args);
  if (e.sync) note(e.method + ':returned', r === undefined || r === null ? 'nothing' : r);
});
createApp({
  render: () => h('div', { style: { width: 750 } }, state.tree.filter((n) => !n.hidden).map(render)),
}).mount();
)";

// Counts nested nodes too: a map with two markers gives 3. The page notes one ref per name, so
// names must be unique for openPage to see that many refs.
size_t countNodes(const Value& list) {
    size_t count = 0;
    if (auto array = list.asArray()) {
        for (const Value& entry : array->allObjects()) {
            count += 1 + countNodes(entry["children"]);
        }
    }
    return count;
}

// Walks the view tree depth first, parents before children. A null view adds nothing, so it can be
// called while the page has no root view yet.
void collectMaps(const std::shared_ptr<platform::View>& view, std::vector<std::shared_ptr<VLMapViewComponent>>& into) {
    if (!view) {
        return;
    }
    if (auto map = std::dynamic_pointer_cast<VLMapViewComponent>(vl_component(*view))) {
        into.push_back(map);
    }
    for (const auto& child : view->subviews()) {
        collectMaps(child, into);
    }
}

// Looks inside `children` at every depth, so a map wrapped in another node is counted as well: a
// div holding one map gives 1.
size_t countMaps(const Value& list) {
    size_t count = 0;
    if (auto array = list.asArray()) {
        for (const Value& entry : array->allObjects()) {
            count += (entry["type"].stringValue() == "vell-amap" ? 1 : 0) + countMaps(entry["children"]);
        }
    }
    return count;
}

} // namespace

// Writes each field even when it is empty, because the page's handlers assign into `props` and
// push onto `on` without checking that they exist.
Value node(const std::string& name, const std::string& type, Value props, std::vector<Value> children,
           std::vector<std::string> on, Value style) {
    Value events = Value::array();
    for (const std::string& event : on) {
        events.asArray()->addObject(event);
    }
    return Value::dictionary({{"name", name},
                              {"type", type},
                              {"props", props},
                              {"style", style},
                              {"on", events},
                              {"children", Value::array(std::move(children))}});
}

// The type is the one countMaps looks for, so openPage waits for this node's map view as well as
// for its ref.
Value mapNode(const std::string& name, Value props, std::vector<Value> children, std::vector<std::string> on) {
    return node(name, "vell-amap", props, std::move(children), std::move(on),
                Value::dictionary({{"width", 750}, {"height", 1000}}));
}

Value position(double longitude, double latitude) {
    return Value::array({longitude, latitude});
}

std::string MapPageTest::pngOf(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    // Scale 1 makes one unit one pixel, so the PNG is exactly width by height pixels.
    auto context = platform::BitmapContext::create(platform::Size(width, height), 1);
    // The colour takes channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    context->setFillColor(platform::Color::rgba(red / 255.0, green / 255.0, blue / 255.0, 1));
    context->fillRect(platform::Rect(0, 0, width, height));
    std::vector<uint8_t> bytes = context->image()->pngData();
    return std::string(bytes.begin(), bytes.end());
}

// The notes, device, screen, bridge and engine are shared by the process and outlive a fixture, so
// each is put into a known state before the page's host is built.
void MapPageTest::SetUp() {
    vltest::resetRuntimeForTesting();
    // The level is set before the capture starts, so debug lines from the rest of set-up can be
    // found by `logged`.
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    {
        // The lock covers only the clearing; the probe takes the same mutex once pages run.
        std::lock_guard lock(gNotesMutex);
        gNotes.clear();
    }
    platform::Application::shared().reset();
    platform::DeviceScript::reset();
    platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    platform::Bundle::setMainPath(bundle_.path().string());
    // The worker's port service: loopback pictures are fetched as any others are.
    ZEVSingleClass::getInstance()->setIsUsePortService(true);
    server_.start();

    VellCore::RenderManager::GetInstance().resetForTesting();
    ResetConvertersForTesting();
    bridge_ = VLBridgeManager::sharedManager();
    bridge_->resetForTesting();
    // The fixture fires its events through the shared interface, so this bridge has to be the one
    // set there.
    VLBridgeManagerInterface::setShared(bridge_);
    // As start-up does: the host's installer, the class step, the engine and the registration list.
    ZEVEngine::resetForTesting();
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    VLSDKEngine::initSDKEnvironment();
    const std::vector<std::string> registered = ZEVRegistrationList::registerAll();
    // A name that is not registered stops set-up here with that name in the message, instead of
    // showing later as a node that never appears. GoogleTest then skips the test body but still
    // runs TearDown, which therefore checks for a null instance.
    for (const char* name : {"vell-amap", "vell-amap-marker", "vell-amap-info-window", "vell-amap-polyline",
                             "vell-amap-polygon", "vell-amap-circle", "amap", "nav-map"}) {
        ASSERT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
    }
    // The class is registered first, since the module registration on the next line looks it up by
    // name.
    VLClassObject::registerClass<MapProbeModule>("MapProbeModule");
    VLSDKEngine::registerModule("probe", VLClassObject::named("MapProbeModule"));

    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
    host_ = std::make_shared<platform::ViewController>();
    window_->setRootViewController(host_);
    settle();
}

// The page goes first, while the bridge, host and window it uses still exist. The settle calls let
// work already queued run before the next piece is taken away.
void MapPageTest::TearDown() {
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
    window_.reset();
    platform::Application::shared().reset();
    settle();
    // The image kit lets its kept-alive connections go first, so the server stops at once.
    VLImageKit::resetForTesting();
    server_.stop();
    ZEVEngine::resetForTesting();
    VellCore::RenderManager::GetInstance().resetForTesting();
    // The setting lives in a process-wide singleton, so it is switched back for the tests that
    // follow.
    ZEVSingleClass::getInstance()->setIsUsePortService(false);
    platform::Bundle::setMainPath("");
    platform::DeviceScript::reset();
    log_.reset();
    vltest::resetRuntimeForTesting();
}

void MapPageTest::openPage(const Value& tree) {
    std::string script = kPageTemplate;
    const std::string marker = "TREE";
    // The first TREE in the template is the marker. A tree that cannot be written becomes an empty
    // page, but the nodes are still counted from the tree, so the wait below fails for a tree that
    // has any.
    script.replace(script.find(marker), marker.size(), platform::Json::write(tree).value_or("[]"));
    // Folder and counter last for the whole process, so each page gets a file of its own:
    // page1.js, then page2.js.
    static zevtest::TempDir folder("map-pages");
    static int counter = 0;
    const std::filesystem::path file = folder.write("page" + std::to_string(++counter) + ".js", script);
    VLResourceLoader::addAllowedFileRoot(folder.path().string());

    expectedNodes_ = countNodes(tree);
    const size_t maps = countMaps(tree);
    instance_ = VLSDKInstance::create();
    instance_->setViewController(host_);
    instance_->setFrame(window_->bounds());
    instance_->setViewportWidth(750);
    // The callback holds the host weakly, so an instance that outlives the fixture's host does not
    // keep the controller alive.
    std::weak_ptr<platform::ViewController> host = host_;
    instance_->setOnCreate([host](const std::shared_ptr<platform::View>& root) {
        if (auto page = host.lock(); page && root) {
            page->view()->addSubview(root);
        }
    });
    instance_->renderWithURL(platform::URL::fileURL(file.string()));
    // Waits for two things, since a map's ref can be noted before its view is loaded. For one map
    // with two markers that means 3 refs and 1 loaded map. The refs must match exactly and are
    // cleared only in SetUp, so a test opens one page. A timeout ends openPage but not the test
    // that called it.
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::vector<std::shared_ptr<VLMapViewComponent>> found;
            collectMaps(instance_->rootView(), found);
            size_t loaded = 0;
            for (const auto& map : found) {
                loaded += map->mapView() ? 1 : 0;
            }
            return notesNamed("ref").size() == expectedNodes_ && loaded == maps;
        },
        30))
        << "the page's nodes did not all appear";
    flushPage();
}

// The 0.1 virtual seconds let short timers fire, and the second settle runs what those timers
// queued.
void MapPageTest::flushPage() {
    settle();
    advanceBy(0.1);
    settle();
}

// Merges into the node's props: keys that are not given keep their values, so changing one of two
// props leaves the other as it was.
void MapPageTest::setProps(const std::string& name, const Value& props) {
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "set",
                                                  Value::dictionary({{"name", name}, {"props", props}}), Value());
    flushPage();
}

// The node and its children drop out of the next render. Its ref note stays, so refOf still
// returns the ref it had.
void MapPageTest::hide(const std::string& name) {
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "hide",
                                                  Value::dictionary({{"name", name}}), Value());
    flushPage();
}

// Events are noted only from the render that follows; earlier ones leave no note.
void MapPageTest::listen(const std::string& name, const std::string& event) {
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "listen",
                                                  Value::dictionary({{"name", name}, {"event", event}}), Value());
    flushPage();
}

// Returns without waiting for the answer, so a test can act between the call and its callback;
// answerOf does the waiting.
std::string MapPageTest::send(const std::string& module, const std::string& method, std::vector<Value> args,
                              bool sync) {
    static int calls = 0;
    // The running number keeps answers of repeated calls apart: `open#1` and `open#2` are separate
    // notes.
    const std::string noteName = method + "#" + std::to_string(++calls);
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "call",
                                                  Value::dictionary({{"module", module},
                                                                     {"method", method},
                                                                     {"args", Value::array(std::move(args))},
                                                                     {"note", noteName},
                                                                     {"answer", true},
                                                                     {"sync", sync}}),
                                                  Value());
    settle();
    return noteName;
}

std::optional<std::string> MapPageTest::answerOf(const std::string& noteName, double maxSeconds) {
    // The result is not checked here, because a timeout shows below as an empty list.
    pumpUntil([&] { return !notesNamed(noteName).empty(); }, maxSeconds);
    // Runs on a little after the first answer, so that a second one has the chance to arrive and
    // be caught by the check below.
    flushPage();
    std::vector<std::string> answers = notesNamed(noteName);
    if (answers.empty()) {
        return std::nullopt;
    }
    EXPECT_EQ(answers.size(), 1u) << noteName << " answered more than once";
    return answers.front();
}

std::optional<std::string> MapPageTest::call(const std::string& module, const std::string& method,
                                             std::vector<Value> args, bool sync) {
    return answerOf(send(module, method, std::move(args), sync));
}

std::string MapPageTest::refOf(const std::string& name) const {
    // The "=" is part of the prefix, so looking for `a` matches `a=12` but not `ab=7`. Without a
    // match the result is an empty string.
    const std::string prefix = name + "=";
    for (const std::string& text : notesNamed("ref")) {
        if (text.starts_with(prefix)) {
            return text.substr(prefix.size());
        }
    }
    return {};
}

// Gives null when the node never reported a ref, when no page is open, or when the engine has no
// component for the ref.
std::shared_ptr<VLComponent> MapPageTest::component(const std::string& name) const {
    const std::string ref = refOf(name);
    std::shared_ptr<VLComponent> found;
    if (ref.empty() || !instance_) {
        return found;
    }
    auto instance = instance_;
    // The lookup runs on the component thread. The call blocks until it is done, which is what
    // makes capturing the locals by reference valid.
    VLPerformBlockSyncOnComponentThread(
        [&] { found = std::dynamic_pointer_cast<VLComponent>(instance->componentForRef(ref)); });
    return found;
}

// Also null when the node exists but its component is not a map.
std::shared_ptr<VLMapViewComponent> MapPageTest::map(const std::string& name) const {
    return std::dynamic_pointer_cast<VLMapViewComponent>(component(name));
}

// Hands out a copy, so callers can loop over it without holding the lock while the page adds more.
std::vector<Note> MapPageTest::notes() const {
    std::lock_guard lock(gNotesMutex);
    return gNotes;
}

std::vector<std::string> MapPageTest::notesNamed(const std::string& name) const {
    std::vector<std::string> texts;
    for (const auto& [noted, text] : notes()) {
        if (noted == name) {
            texts.push_back(text);
        }
    }
    return texts;
}

std::vector<Value> MapPageTest::eventsNamed(const std::string& name) const {
    std::vector<Value> events;
    for (const std::string& text : notesNamed(name)) {
        Value parsed = platform::Json::parse(text);
        // The page notes strings without quotes, so text that is not JSON is kept as a string
        // value. A noted string such as `12` does parse, and comes back as a number.
        events.push_back(parsed ? parsed : Value(text));
    }
    return events;
}

void MapPageTest::clearNotes() {
    // The nodes' refs stay: the page made them once.
    std::lock_guard lock(gNotesMutex);
    // refOf, and through it component and map, read the ref notes, and the page would not send
    // them again.
    std::erase_if(gNotes, [](const Note& note) { return note.first != "ref"; });
}

} // namespace maptest
