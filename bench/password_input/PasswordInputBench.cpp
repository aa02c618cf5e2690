// The password-input component's getValue, medians of alternated rounds (each side taking turns to run
// first), on the real engine (JavaScriptCore and the framework script, the core, the component manager),
// the real secure field and numeric pad, and the build's envelope key:
// - the page's road: a "_root" event makes the page call its element's getValue with a callback; the
//   call goes to the component thread, the method runs on the main thread, the stage context gives the
//   timestamp, the field makes its envelope, and the answer comes back to the script, which tells a
//   native probe; one call at a time, each waited for;
// - the field's getValue called directly on the same value, with the same timestamp and key;
// - the same road for getKbdLength, which makes no envelope: the road's own cost;
// - one hand-off alone, for scale: a block posted from the pumped main loop to a platform thread's run loop
//   and one posted back (half the round trip), beside the same ping-pong of two bare threads on a mutex and
//   condition variable. The road makes four such hand-offs, and the event that starts it one more;
// - one wake of a bare thread after both threads were idle for 300 µs, about how long each of the road's
//   threads sleeps between its turns.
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
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Window.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/iphoneNumberOther.h"
#include "worker/sw/ServiceWorker.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

constexpr int kHops = 200;

// Round trips between the main loop, pumped as the road's main side is, and a platform thread's run loop.
double platformHopRound(VirtualTime& time, const std::shared_ptr<Thread>& thread) {
    std::atomic<int> back{0};
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kHops; ++i) {
        thread->perform([&back] { RunLoop::main()->perform([&back] { back.fetch_add(1); }); });
        time.pumpUntil([&] { return back.load() > i; });
    }
    return benchtiming::microsSince(start) / (2 * kHops);
}

// The same round trips between two bare threads.
double bareHopRound() {
    std::mutex mutex;
    std::condition_variable there, back;
    int sent = 0, answered = 0;
    std::thread peer([&] {
        for (int i = 1; i <= kHops; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            there.wait(lock, [&] { return sent >= i; });
            answered = i;
            lock.unlock();
            back.notify_one();
        }
    });
    const auto start = benchtiming::Clock::now();
    for (int i = 1; i <= kHops; ++i) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            sent = i;
        }
        there.notify_one();
        std::unique_lock<std::mutex> lock(mutex);
        back.wait(lock, [&] { return answered >= i; });
    }
    const double micros = benchtiming::microsSince(start);
    peer.join();
    return micros / (2 * kHops);
}

// One wake of a bare thread that has slept `idleMicros`, while the waker slept as long: from the notify to
// the woken thread running. A processor left idle that long may have been given back to the machine, and
// takes longer to come back than one idle for a moment.
double bareWakeAfterIdle(int idleMicros) {
    constexpr int kWakes = 50;
    std::mutex mutex;
    std::condition_variable there, back;
    int sent = 0, answered = 0;
    std::vector<double> wakes(kWakes);
    benchtiming::Clock::time_point notified;
    std::thread peer([&] {
        for (int i = 1; i <= kWakes; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            there.wait(lock, [&] { return sent >= i; });
            wakes[static_cast<size_t>(i - 1)] = benchtiming::microsSince(notified);
            answered = i;
            lock.unlock();
            back.notify_one();
        }
    });
    for (int i = 1; i <= kWakes; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(idleMicros));
        {
            std::lock_guard<std::mutex> guard(mutex);
            sent = i;
            notified = benchtiming::Clock::now();
        }
        there.notify_one();
        std::unique_lock<std::mutex> lock(mutex);
        back.wait(lock, [&] { return answered >= i; });
    }
    peer.join();
    return benchtiming::median(wakes);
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
    // A platform thread as the bridge's: a run loop kept alive by a port.
    auto hopThread = Thread::create([] {
        auto loop = RunLoop::current();
        auto port = loop->addPort(RunLoop::kDefaultMode);
        loop->run();
    });
    hopThread->start();
    std::vector<double> platformHops, bareHops;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            platformHops.push_back(platformHopRound(time, hopThread));
            bareHops.push_back(bareHopRound());
        } else {
            bareHops.push_back(bareHopRound());
            platformHops.push_back(platformHopRound(time, hopThread));
        }
    }

    const double roadMedian = benchtiming::median(road);
    const double directMedian = benchtiming::median(direct);
    std::printf("calls = %d per round, rounds = %d, answers = %d (%zu bytes; sink %zu)\n", kCalls, kRounds,
                gAnswers.load(), gAnswerBytes.load(), sink);
    std::printf("page_getvalue_us: %.1f\n", roadMedian / kCalls);
    std::printf("field_getvalue_us: %.1f\n", directMedian / kCalls);
    std::printf("page_getkbdlength_us: %.1f\n", benchtiming::median(lengthRoad) / kCalls);
    std::printf("platform_hop_us: %.1f\n", benchtiming::median(platformHops));
    std::printf("bare_hop_us: %.1f\n", benchtiming::median(bareHops));
    std::printf("bare_wake_after_300us_idle_us: %.1f\n", bareWakeAfterIdle(300));
    instance->destroyInstance();
    time.settle();
    std::printf("password_getvalue_script_vs_direct: %.2f\n", roadMedian / directMedian);
    // The engine's threads still run: end without the static destructors under them.
    std::fflush(stdout);
    std::_Exit(0);
}
