// The password-input component's getValue, medians of alternated rounds (each side taking turns to run
// first), on the real engine (JavaScriptCore and the framework script, the core, the component manager),
// the real secure field and numeric pad, and the build's envelope key:
// - the page's road: a "_root" event makes the page call its element's getValue with a callback; the
//   call goes to the component thread, the method runs on the main thread, the stage context gives the
//   timestamp, the field makes its envelope, and the answer comes back to the script, which tells a
//   native probe; one call at a time, each waited for;
// - the field's getValue called directly on the same value, with the same timestamp and key;
// - the same road for getKbdLength, which makes no envelope: the road's own cost.
// The headline line comes last: password_getvalue_script_vs_direct (the road's time ÷ the direct time).

#include "bench/support/BenchTiming.h"
#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/startup/ZEVEngine.h"
#include "core/startup/ZEVRegistrationList.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "modules/VellModules.h"
#include "modules/passwordinput/VellQKTextField.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Window.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/iphoneNumberOther.h"
#include "worker/sw/ServiceWorker.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kRounds = 21;
constexpr int kCalls = 50;

std::atomic<int> gAnswers{0};
std::atomic<size_t> gAnswerBytes{0};
size_t sink = 0;

class BenchProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("answered:", &BenchProbeModule::answered); }
    int answered(std::string envelope) {
        gAnswerBytes += envelope.size();
        gAnswers.fetch_add(1);
        return 0;
    }
};

constexpr const char* kPage = R"(const { createApp, h } = Vue;
const probe = requireModule('probe');
let field = null;
onPageEvent('ask', () => { field.getValue((envelope) => probe.answered(envelope)); });
onPageEvent('askLength', () => { field.getKbdLength((length) => probe.answered(length)); });
createApp({
  render: () => h('password-input', {
    ref: (el) => { field = el; }, kbdType: 'Number', kbdRandom: 'false', style: { width: 600, height: 80 },
  }),
}).mount();
)";

std::shared_ptr<VellQKTextField> findComponent(const std::shared_ptr<View>& view) {
    if (!view) {
        return nullptr;
    }
    if (std::dynamic_pointer_cast<QuillerUITextField>(view)) {
        return std::dynamic_pointer_cast<VellQKTextField>(vl_component(*view));
    }
    for (const auto& child : view->subviews()) {
        if (auto found = findComponent(child)) {
            return found;
        }
    }
    return nullptr;
}

double roadRound(VirtualTime& time, const std::string& instanceId, const std::string& event = "ask") {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        const int before = gAnswers.load();
        VLBridgeManagerInterface::shared()->fireEvent(instanceId, "_root", event, Value::dictionary(), Value());
        time.pumpUntil([&] { return gAnswers.load() > before; });
    }
    return benchtiming::microsSince(start);
}

double directRound(QuillerUITextField& field, const std::string& timestamp) {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        field.setTimestamp(timestamp);
        QuillerUITextField::Text envelope = field.getValue();
        sink += envelope ? envelope->size() : 0;
    }
    return benchtiming::microsSince(start);
}

} // namespace

int main() {
    VirtualTime time;
    Screen::main().setBounds({375, 812});
    Screen::main().setScale(3);
    // As start-up does: the host's installer, the class step, the engine, the registration list.
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    std::shared_ptr<VLBridgeManager> bridge = VLBridgeManager::sharedManager();
    VLBridgeManagerInterface::setShared(bridge);
    VLSDKEngine::initSDKEnvironment();
    ZEVRegistrationList::registerAll();
    VLClassObject::registerClass<BenchProbeModule>("BenchProbeModule");
    VLSDKEngine::registerModule("probe", VLClassObject::named("BenchProbeModule"));
    time.settle();

    // The stage: a worker record with the server's time.
    auto worker = std::make_shared<worker::ServiceWorker>(WorkerNewEnviron(nullptr));
    WorkerContext(std::map<std::string, std::string>{}, worker, "").SetTimestamp("1700000000");
    auto host = std::make_shared<ZEVBaseViewController>();
    host->setCtx(ZEVContext::initWithWorkerContext(WorkerContext({}, worker, "")));
    auto window = Window::create(Rect(0, 0, 375, 812));
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    time.settle();

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zev-bench-password-input";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "page.js", std::ios::binary | std::ios::trunc) << kPage;
    VLResourceLoader::addAllowedFileRoot(folder.string());
    auto instance = VLSDKInstance::create();
    instance->setViewController(host);
    instance->setFrame(window->bounds());
    instance->setViewportWidth(750);
    instance->setOnCreate([host](const std::shared_ptr<View>& root) {
        if (root) {
            host->view()->addSubview(root);
        }
    });
    instance->renderWithURL(URL::fileURL((folder / "page.js").string()));
    std::shared_ptr<VellQKTextField> component;
    time.runUntil([&] { return (component = findComponent(instance->rootView())) != nullptr; }, 30);
    if (!component || !component->qkTextField()) {
        std::fprintf(stderr, "the page's password-input did not appear\n");
        return 1;
    }
    std::shared_ptr<QuillerUITextField> field = component->qkTextField();

    // Six digits typed on the ordered pad.
    TouchInjector touches(window, time);
    const Rect frame = field->convertRectTo(field->bounds(), nullptr);
    touches.tap(Point(frame.midX(), frame.midY()));
    time.advanceBy(0.3);
    auto pad = std::dynamic_pointer_cast<iphoneNumberOther>(field->inputView());
    if (!pad) {
        std::fprintf(stderr, "no numeric pad is shown\n");
        return 1;
    }
    for (char digit : std::string("582941")) {
        KeyboardService::shared().frame();
        const Rect key = pad->convertRectTo(pad->numberKeyedArr()[static_cast<size_t>(digit - '0')], nullptr);
        touches.tap(Point(key.midX(), key.midY()));
    }
    time.advanceBy(0.3);

    const std::string timestamp = "1700000000";
    // A warm-up of each, then alternated rounds.
    roadRound(time, instance->instanceId());
    directRound(*field, timestamp);
    roadRound(time, instance->instanceId(), "askLength");
    std::vector<double> road, direct, lengthRoad;
    for (int round = 0; round < kRounds; ++round) {
        // Each of the three takes its turn to run first.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0:
                road.push_back(roadRound(time, instance->instanceId()));
                break;
            case 1:
                direct.push_back(directRound(*field, timestamp));
                break;
            default:
                lengthRoad.push_back(roadRound(time, instance->instanceId(), "askLength"));
                break;
            }
        }
    }
    const double roadMedian = benchtiming::median(road);
    const double directMedian = benchtiming::median(direct);
    std::printf("calls = %d per round, rounds = %d, answers = %d (%zu bytes; sink %zu)\n", kCalls, kRounds,
                gAnswers.load(), gAnswerBytes.load(), sink);
    std::printf("page_getvalue_us: %.1f\n", roadMedian / kCalls);
    std::printf("field_getvalue_us: %.1f\n", directMedian / kCalls);
    std::printf("page_getkbdlength_us: %.1f\n", benchtiming::median(lengthRoad) / kCalls);
    instance->destroyInstance();
    time.settle();
    std::printf("password_getvalue_script_vs_direct: %.2f\n", roadMedian / directMedian);
    // The engine's threads still run: end without the static destructors under them.
    std::fflush(stdout);
    std::_Exit(0);
}
