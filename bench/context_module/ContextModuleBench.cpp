// The "context" module's synchronous road, medians of alternated rounds (each side taking turns to run
// first), on the real engine (JavaScriptCore and the framework script, the core, the component manager):
// - a Vue page calls sessionGetString in a loop: the bridge thread converts the call, the module finds the
//   page's stage context through its controller, the stage context turns the arguments into texts and
//   asks the worker, whose session map answers under its lock;
// - the same page calls a bench module's synchronous echo of the same text through the same bridge.
// 100,000 calls of each in all. The headline line comes last: context_call_vs_echo_ratio (the module's
// time per call ÷ the echo's).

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
#include "modules/VellModules.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Window.h"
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

constexpr int kRounds = 10;
constexpr int kCalls = 10000;
// The session value, and the text the echo gives back: the same.
constexpr const char* kText = "a session value of a usual length, 42 bytes";

std::atomic<int> gRuns{0};
std::atomic<long long> gBytes{0};

class BenchModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) {
        table.sync("echo:", &BenchModule::echo).sync("done:", &BenchModule::done);
    }
    // The same kinds as the context module's text methods: any value in, a value out.
    Value echo(Value text) { return text; }
    int done(long long bytes) {
        gBytes += bytes;
        gRuns.fetch_add(1);
        return 0;
    }
};

constexpr const char* kPage = R"(const { createApp, h } = Vue;
const context = requireModule('context');
const bench = requireModule('bench');
onPageEvent('run', (e) => {
  let bytes = 0;
  if (e.kind === 'context') {
    for (let i = 0; i < e.calls; i++) { bytes += context.sessionGetString('k').length; }
  } else {
    for (let i = 0; i < e.calls; i++) { bytes += bench.echo(e.text).length; }
  }
  bench.done(bytes);
});
createApp({ render: () => h('div', { style: { width: 750, height: 100 } }) }).mount();
)";

double round(VirtualTime& time, const std::string& instanceId, const char* kind) {
    const int before = gRuns.load();
    Value params = Value::dictionary({{"kind", kind}, {"calls", kCalls}, {"text", kText}});
    const auto start = benchtiming::Clock::now();
    VLBridgeManagerInterface::shared()->fireEvent(instanceId, "_root", "run", params, Value());
    time.pumpUntil([&] { return gRuns.load() > before; });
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
    VLClassObject::registerClass<BenchModule>("ContextBenchModule");
    VLSDKEngine::registerModule("bench", VLClassObject::named("ContextBenchModule"));
    time.settle();

    // The stage: the worker with the value in its session, a stage page holding its context.
    auto worker = std::make_shared<worker::ServiceWorker>(WorkerNewEnviron(nullptr));
    worker->SessionSetString("k", kText);
    auto host = std::make_shared<ZEVBaseViewController>();
    host->setCtx(ZEVContext::initWithWorkerContext(WorkerContext({}, worker, "")));
    auto window = Window::create(Rect(0, 0, 375, 812));
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    time.settle();

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zev-bench-context-module";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "page.js", std::ios::binary | std::ios::trunc) << kPage;
    VLResourceLoader::addAllowedFileRoot(folder.string());
    auto instance = VLSDKInstance::create();
    instance->setViewController(host);
    instance->setFrame(window->bounds());
    instance->setViewportWidth(750);
    instance->renderWithURL(URL::fileURL((folder / "page.js").string()));
    time.runUntil([&] { return instance->rootView() != nullptr; }, 30);
    time.advanceBy(0.5);
    if (!instance->rootView()) {
        std::fprintf(stderr, "the page did not render\n");
        return 1;
    }

    // A warm-up of each, then alternated rounds.
    round(time, instance->instanceId(), "context");
    round(time, instance->instanceId(), "echo");
    const long long expected = static_cast<long long>(std::string(kText).size()) * kCalls * 2;
    if (gBytes.load() != expected) {
        std::fprintf(stderr, "the page's calls answered %lld bytes, not %lld\n", gBytes.load(), expected);
        return 1;
    }
    std::vector<double> context, echo;
    for (int r = 0; r < kRounds; ++r) {
        if (r % 2 == 0) {
            context.push_back(round(time, instance->instanceId(), "context"));
            echo.push_back(round(time, instance->instanceId(), "echo"));
        } else {
            echo.push_back(round(time, instance->instanceId(), "echo"));
            context.push_back(round(time, instance->instanceId(), "context"));
        }
    }
    const double contextUs = benchtiming::median(context) / kCalls;
    const double echoUs = benchtiming::median(echo) / kCalls;
    std::printf("calls = %d per round, rounds = %d (%d calls of each), runs = %d\n", kCalls, kRounds, kCalls * kRounds,
                gRuns.load());
    std::printf("context_session_get_us: %.3f\n", contextUs);
    std::printf("echo_us: %.3f\n", echoUs);
    instance->destroyInstance();
    time.settle();
    std::printf("context_call_vs_echo_ratio: %.2f\n", contextUs / echoUs);
    // The engine's threads still run: end without the static destructors under them.
    std::fflush(stdout);
    std::_Exit(0);
}
