// A whole page render against the core's own share of it: a generated Vue page of 1,000 elements (50 rows
// of 19 texts, the tree of the core's page benchmark) on a file URL, rendered with renderWithURL through
// the file road, the bridge, the framework script, the component thread and the dictionary core bridge
// into the render manager with a null platform side, timed until the core's create-finish has run; and
// the same tree built directly through the render manager to create-finish. Medians of 51 renders; the
// same for 10,000 elements (500 rows, medians of 7), and one page of 20,000 sibling elements (medians of
// 3). `--elements N` renders a page of about N elements of the first shape instead.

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
using benchruntime::median;

constexpr double kTurnSeconds = 0.0005;

struct Shape {
    int rows;
    int itemsPerRow;
    int elements() const { return rows + rows * itemsPerRow; }
};

double directMicrosPerElement(const Shape& shape, int renders) {
    auto& manager = VellCore::RenderManager::GetInstance();
    std::vector<double> times;
    for (int run = 0; run < renders; ++run) {
        const std::string pageId = std::to_string(900000 + 2 * run);
        const auto start = SteadyClock::now();
        manager.CreatePage(pageId, [&](VellCore::RenderPage&) {
            return benchpage::directPage(pageId, shape.rows, shape.itemsPerRow);
        });
        manager.CreateFinish(pageId);
        const auto end = SteadyClock::now();
        manager.ClosePage(pageId);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return median(times) / shape.elements();
}

// The median render of the page in microseconds, or a negative number when it failed.
double renderMicros(benchruntime::FinishCountingSide* counter, const Shape& shape, int renders) {
    const benchruntime::PageFile page =
        benchruntime::writePageFile("zev-runtime-render", benchruntime::vuePage("", shape.rows, shape.itemsPerRow));
    std::vector<double> times;
    int failures = 0;
    for (int run = 0; run < renders; ++run) {
        auto instance = VLSDKInstance::create();
        instance->setFrame(platform::Rect(0, 0, 375, 812));
        instance->setViewportWidth(750);
        instance->setOnFailed([&failures](const platform::Error&) { ++failures; });
        const int before = counter->finishes.load();
        const auto start = SteadyClock::now();
        instance->renderWithURL(page.url);
        benchruntime::runMainUntil([&] { return counter->finishes.load() > before || failures > 0; }, kTurnSeconds);
        const auto end = SteadyClock::now();
        if (failures > 0) {
            std::filesystem::remove_all(page.folder);
            return -1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        const std::string id = instance->instanceId();
        instance->destroyInstance();
        instance.reset();
        benchruntime::runMainUntil([&] { return !VLSDKManager::instanceForID(id); }, kTurnSeconds);
    }
    std::filesystem::remove_all(page.folder);
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    const int asked = benchruntime::elementsOption(argc, argv, 0);
    benchruntime::FinishCountingSide* counter = benchruntime::installCoreBridge();
    VLSDKEngine::initSDKEnvironment();
    auto failed = [] {
        std::fprintf(stderr, "the page failed to render\n");
        std::fflush(stderr);
        std::_Exit(1);
    };

    if (asked > 0) {
        const Shape shape{benchruntime::rowsFor(asked), benchruntime::kItemsPerRow};
        const int renders = std::max(3, std::min(51, 51 * 1000 / shape.elements()));
        const double rendered = renderMicros(counter, shape, renders);
        if (rendered < 0) {
            failed();
        }
        const double perElement = rendered / shape.elements();
        const double direct = directMicrosPerElement(shape, renders);
        std::printf("elements: %d\n", shape.elements());
        std::printf("page_build_direct_us_per_element: %.3f\n", direct);
        std::printf("instance_to_direct_ratio: %.2f\n", perElement / direct);
        std::printf("instance_render_us_per_element: %.3f\n", perElement);
        std::fflush(stdout);
        std::_Exit(0);
    }

    const Shape thousand{benchruntime::kRows, benchruntime::kItemsPerRow};
    const Shape tenThousand{500, benchruntime::kItemsPerRow};
    const Shape siblings{20000, 0};
    const double rendered = renderMicros(counter, thousand, 51);
    const double rendered10k = renderMicros(counter, tenThousand, 7);
    const double renderedSiblings = renderMicros(counter, siblings, 3);
    if (rendered < 0 || rendered10k < 0 || renderedSiblings < 0) {
        failed();
    }
    const double direct = directMicrosPerElement(thousand, 51);
    const double direct10k = directMicrosPerElement(tenThousand, 7);

    std::printf("page_build_direct_us_per_element: %.3f\n", direct);
    std::printf("page_build_direct_us_per_element_10k: %.3f\n", direct10k);
    std::printf("siblings_20k_render_ms: %.1f\n", renderedSiblings / 1000);
    std::printf("instance_to_direct_ratio: %.2f\n", rendered / thousand.elements() / direct);
    std::printf("instance_render_us_per_element: %.3f\n", rendered / thousand.elements());
    std::printf("instance_render_us_per_element_10k: %.3f\n", rendered10k / tenThousand.elements());
    // The bridge thread runs for the life of the process: leave without tearing down the statics it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
