// Showing a prerendered page against rendering it cold, and a nested page inside an embed against the same
// page on its own. The page is a generated Vue page of 1,000 elements (50 rows of 19 texts) on a file URL
// that makes 20 calls of a bench module while it starts; the dictionary core bridge and the recording
// component manager serve every render. Show: renderFromCache until the kept UI work is released and the
// 20 held calls have run. Cold, top and embed: renderWithURL until the core's create-finish. Medians.

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/runtime/embed/VLEmbedComponentLogic.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"
#include "tests/support/engine-runtime/FakeEmbedHost.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRows = 50;
constexpr int kItemsPerRow = 19;
constexpr int kModuleCalls = 20;
constexpr int kRenders = 21;

std::atomic<int> gModuleCalls{0};

class BenchModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("ping:", &BenchModule::ping); }
    int ping(int value) {
        gModuleCalls.fetch_add(1);
        return value;
    }
};

class FinishCountingSide : public vltest::NullCorePlatformSide {
public:
    int CreateFinish(const char*) override {
        finishes.fetch_add(1);
        return 0;
    }
    VellCore::VLCoreSize InvokeMeasureFunction(const char*, int64_t, float, VellCore::MeasureMode, float,
                                               VellCore::MeasureMode) override {
        return VellCore::VLCoreSize{0, 0, 40, 20};
    }
    std::atomic<int> finishes{0};
};

std::string vuePage() {
    return "const { createApp, h } = Vue;\n"
           "const bench = requireModule('bench');\n"
           "for (let i = 0; i < " +
           std::to_string(kModuleCalls) +
           "; i++) bench.ping(i);\n"
           "const style = (width) => ({ width: width, height: 40, flexDirection: 'row' });\n"
           "createApp({ render: () => {\n"
           "  const rows = [];\n"
           "  for (let r = 0; r < " +
           std::to_string(kRows) +
           "; r++) {\n"
           "    const items = [];\n"
           "    for (let i = 0; i < " +
           std::to_string(kItemsPerRow) +
           "; i++) items.push(h('text', { style: style(36) }, 'item' + r + '_' + i));\n"
           "    rows.push(h('div', { style: style(750) }, items));\n"
           "  }\n"
           "  return rows;\n"
           "} }).mount();\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double microsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

template <typename Condition> void runMainUntil(const Condition& condition) {
    auto loop = platform::RunLoop::main();
    while (!condition()) {
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.00005);
    }
}

void destroyAndWait(const std::shared_ptr<VLSDKInstance>& instance) {
    const std::string id = instance->instanceId();
    instance->destroyInstance();
    runMainUntil([&] { return !VLSDKManager::instanceForID(id); });
}

bool uiReleased(const std::shared_ptr<VLSDKInstance>& instance) {
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
    if (!manager) {
        return false;
    }
    for (const auto& call : manager->calls()) {
        if (call.rfind("executePrerenderUITask", 0) == 0) {
            return !instance->needPrerender();
        }
    }
    return false;
}

} // namespace

int main() {
    VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    auto side = std::make_unique<FinishCountingSide>();
    FinishCountingSide* counter = side.get();
    auto core = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
    VLCoreBridgeInterface::setShared(core);
    core->setDeviceSize({375, 812});
    vltest::RecordingComponentManager::installFactory();
    VLSDKEngine::initSDKEnvironment();
    VLClassObject::registerClass<BenchModule>("BenchModule");
    VLSDKEngine::registerModule("bench", VLClassObject::named("BenchModule"));

    const auto folder = std::filesystem::temp_directory_path() / "zev-runtime-prerender";
    std::filesystem::create_directories(folder);
    const auto file = folder / "page.js";
    std::ofstream(file) << vuePage();
    VLResourceLoader::addAllowedFileRoot(folder.string());
    const auto url = platform::URL::fileURL(file.string());
    const std::string urlText = url.absoluteString();
    auto manager = VLPrerenderManager::sharedInstance();

    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    };

    // A page on its own (cold and top) or inside an embed, timed to the core's create-finish.
    auto renderTop = [&]() {
        auto instance = VLSDKInstance::create();
        instance->setFrame(platform::Rect(0, 0, 375, 812));
        instance->setViewportWidth(750);
        const int before = counter->finishes.load();
        const auto start = SteadyClock::now();
        instance->renderWithURL(url);
        runMainUntil([&] { return counter->finishes.load() > before; });
        const double time = microsSince(start);
        destroyAndWait(instance);
        return time;
    };
    auto parent = VLSDKInstance::create();
    auto renderEmbedded = [&]() {
        auto host = std::make_shared<vltest::FakeEmbedHost>(parent, platform::Rect(0, 0, 375, 812));
        host->setCalculatedFrame(platform::Rect(0, 0, 375, 812));
        host->setAttributes(platform::Value::dictionary({{"src", urlText}}));
        const int before = counter->finishes.load();
        const auto start = SteadyClock::now();
        auto logic = VLEmbedComponentLogic::create(host);
        logic->viewDidLoad();
        runMainUntil([&] { return counter->finishes.load() > before; });
        const double time = microsSince(start);
        auto nested = logic->embedInstance();
        logic.reset();
        runMainUntil([&] { return nested && !VLSDKManager::instanceForID(nested->instanceId()); });
        return time;
    };
    auto showPrerendered = [&]() {
        const int before = counter->finishes.load();
        VLPrerenderManager::addGlobalTaskStatic(urlText, nullptr);
        runMainUntil([&] { return counter->finishes.load() > before && manager->isTaskReady(urlText); });
        auto instance = manager->instanceFromUrl(urlText);
        if (!instance) {
            fail("the page was not prerendered");
        }
        if (gModuleCalls.load() != 0) {
            fail("module calls ran while the page prerendered");
        }
        instance->setOnCreate([](const std::shared_ptr<platform::View>&) {});
        const auto start = SteadyClock::now();
        manager->renderFromCache(urlText);
        runMainUntil([&] { return gModuleCalls.load() >= kModuleCalls && uiReleased(instance); });
        const double time = microsSince(start);
        gModuleCalls.store(0);
        manager->removePrerenderTaskforUrl(urlText);
        destroyAndWait(instance);
        return time;
    };

    std::vector<double> cold, shown, top, embedded;
    for (int run = 0; run < kRenders; ++run) {
        cold.push_back(renderTop());
        gModuleCalls.store(0);
        shown.push_back(showPrerendered());
        top.push_back(renderTop());
        gModuleCalls.store(0);
        embedded.push_back(renderEmbedded());
        gModuleCalls.store(0);
    }
    std::filesystem::remove_all(folder);

    std::printf("cold_render_us: %.1f\n", median(cold));
    std::printf("prerender_show_us: %.1f\n", median(shown));
    std::printf("top_render_us: %.1f\n", median(top));
    std::printf("embed_render_us: %.1f\n", median(embedded));
    std::printf("embed_render_vs_top_ratio: %.3f\n", median(embedded) / median(top));
    std::printf("prerender_show_vs_cold_ratio: %.4f\n", median(shown) / median(cold));
    // The bridge thread runs for the life of the process: leave without tearing down the statics it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
