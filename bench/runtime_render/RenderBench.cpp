// A whole page render against the core's own share of it: a generated Vue page of 1,000 elements (50 rows
// of 19 texts, the tree of the core's page benchmark) on a file URL, rendered with renderWithURL through
// the file road, the bridge, the framework script, the component thread and the dictionary core bridge
// into the render manager with a null platform side, timed until the core's create-finish has run; and
// the same tree built directly through the render manager to create-finish. Medians of 51 renders.

#include "bench/page/BenchPage.h"
#include "bench/support/RuntimeBenchPage.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using benchruntime::kElements;
using benchruntime::median;

constexpr int kRenders = 51;
constexpr double kTurnSeconds = 0.0005;

double directMicrosPerElement() {
    auto& manager = VellCore::RenderManager::GetInstance();
    std::vector<double> times;
    for (int run = 0; run < kRenders; ++run) {
        const std::string pageId = std::to_string(900000 + 2 * run);
        const auto start = SteadyClock::now();
        manager.CreatePage(pageId, [&](VellCore::RenderPage&) { return benchpage::directPage(pageId); });
        manager.CreateFinish(pageId);
        const auto end = SteadyClock::now();
        manager.ClosePage(pageId);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return median(times) / kElements;
}

} // namespace

int main() {
    benchruntime::FinishCountingSide* counter = benchruntime::installCoreBridge();
    VLSDKEngine::initSDKEnvironment();
    const benchruntime::PageFile page = benchruntime::writePageFile("zev-runtime-render", benchruntime::vuePage());
    const auto& url = page.url;

    std::vector<double> times;
    int failures = 0;
    for (int run = 0; run < kRenders; ++run) {
        auto instance = VLSDKInstance::create();
        instance->setFrame(platform::Rect(0, 0, 375, 812));
        instance->setViewportWidth(750);
        instance->setOnFailed([&failures](const platform::Error&) { ++failures; });
        const int before = counter->finishes.load();
        const auto start = SteadyClock::now();
        instance->renderWithURL(url);
        benchruntime::runMainUntil([&] { return counter->finishes.load() > before || failures > 0; }, kTurnSeconds);
        const auto end = SteadyClock::now();
        if (failures > 0) {
            std::fprintf(stderr, "the page failed to render\n");
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        const std::string id = instance->instanceId();
        instance->destroyInstance();
        instance.reset();
        benchruntime::runMainUntil([&] { return !VLSDKManager::instanceForID(id); }, kTurnSeconds);
    }
    const double rendered = median(times) / kElements;
    const double direct = directMicrosPerElement();
    std::filesystem::remove_all(page.folder);

    std::printf("page_build_direct_us_per_element: %.3f\n", direct);
    std::printf("instance_to_direct_ratio: %.2f\n", rendered / direct);
    std::printf("instance_render_us_per_element: %.3f\n", rendered);
    // The bridge thread runs for the life of the process: leave without tearing down the statics it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
