// The core's share of a page render: a 1,000-element page built and laid out through the render
// manager to a platform side that does nothing, once from a vson body and once from direct calls.
// `--elements N` builds a page of about N elements of the same shape (rows of 19 items) instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/page/BenchPage.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"

namespace {

using namespace VellCore;
using benchpage::directPage;
using benchpage::kItemsPerRow;
using benchpage::kRows;
using benchpage::NullPlatformSide;
using benchpage::vsonPage;

template <typename Build> double medianMicrosPerElement(Build build, int elements, int runs) {
    RenderManager& manager = RenderManager::GetInstance();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const std::string pageId = std::to_string(2 * run);
        const auto start = std::chrono::steady_clock::now();
        build(pageId);
        manager.CreateFinish(pageId);
        const auto end = std::chrono::steady_clock::now();
        manager.ClosePage(pageId);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / elements;
}

} // namespace

int main(int argc, char** argv) {
    int rows = kRows;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--elements") {
            const int elements = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
            if (elements < 1 + kItemsPerRow) {
                std::fprintf(stderr, "--elements takes a number of elements, at least %d\n", 1 + kItemsPerRow);
                return 2;
            }
            rows = elements / (1 + kItemsPerRow);
        }
    }
    const int elements = rows + rows * kItemsPerRow;
    // About as much building for every size.
    const int runs = std::max(5, std::min(101, 101 * 1000 / elements));
    VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
    VLCoreEnvironment::getInstance().PutOption("scale", "1");
    PlatformBridge bridge(std::make_unique<NullPlatformSide>());
    VellCoreManager::Instance().setPlatformBridge(&bridge);
    RenderManager& manager = RenderManager::GetInstance();

    const std::string body = vsonPage(rows, kItemsPerRow);
    const double direct = medianMicrosPerElement(
        [&](const std::string& id) {
            manager.CreatePage(id, [&](RenderPage&) { return directPage(id, rows, kItemsPerRow); });
        },
        elements, runs);
    const double fromVson = medianMicrosPerElement(
        [&](const std::string& id) { manager.CreatePage(id, body.data(), body.size()); }, elements, runs);

    VellCoreManager::Instance().setPlatformBridge(nullptr);
    std::printf("vson body: %zu bytes for %d elements\n", body.size(), elements);
    std::printf("page_build_direct_us_per_element: %.3f\n", direct);
    std::printf("page_build_us_per_element: %.3f\n", fromVson);
    return 0;
}
