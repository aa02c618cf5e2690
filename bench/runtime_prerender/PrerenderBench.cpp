// Showing a prerendered page against rendering it cold, and a nested page inside an embed against the same
// page on its own. The page is a generated Vue page of 1,000 elements (50 rows of 19 texts) on a file URL
// that makes 20 calls of a bench module while it starts; the dictionary core bridge and the recording
// component manager serve every render. Show: renderFromCache until the kept UI work is released and the
// 20 held calls have run. Cold, top and embed: renderWithURL until the core's create-finish. Medians.

#include "bench/support/RuntimeBenchPage.h"
#include "engine/runtime/embed/VLEmbedComponentLogic.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "tests/support/engine-runtime/FakeEmbedHost.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

using benchruntime::median;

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

// The page makes its module calls while it starts.
std::string vuePage() {
    return benchruntime::vuePage("const bench = requireModule('bench');\n"
                                 "for (let i = 0; i < " +
                                 std::to_string(kModuleCalls) + "; i++) bench.ping(i);\n");
}

double microsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

template <typename Condition> void runMainUntil(const Condition& condition) {
    benchruntime::runMainUntil(condition, 0.00005);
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
    benchruntime::FinishCountingSide* counter = benchruntime::installCoreBridge();
    vltest::RecordingComponentManager::installFactory();
    VLSDKEngine::initSDKEnvironment();
    VLClassObject::registerClass<BenchModule>("BenchModule");
    VLSDKEngine::registerModule("bench", VLClassObject::named("BenchModule"));

    const benchruntime::PageFile page = benchruntime::writePageFile("zev-runtime-prerender", vuePage());
    const auto& url = page.url;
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
    std::filesystem::remove_all(page.folder);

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
