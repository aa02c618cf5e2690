// The core's share of a page render: a 1,000-element page built and laid out through the render
// manager to a platform side that does nothing, once from a vson body and once from direct calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

template <typename Build> double medianMicrosPerElement(Build build) {
    RenderManager& manager = RenderManager::GetInstance();
    std::vector<double> times;
    for (int run = 0; run < 101; ++run) {
        const std::string pageId = std::to_string(2 * run);
        const auto start = std::chrono::steady_clock::now();
        build(pageId);
        manager.CreateFinish(pageId);
        const auto end = std::chrono::steady_clock::now();
        manager.ClosePage(pageId);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / (kRows + kRows * kItemsPerRow);
}

} // namespace

int main() {
    VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
    VLCoreEnvironment::getInstance().PutOption("scale", "1");
    PlatformBridge bridge(std::make_unique<NullPlatformSide>());
    VellCoreManager::Instance().setPlatformBridge(&bridge);
    RenderManager& manager = RenderManager::GetInstance();

    const std::string body = vsonPage();
    const double direct = medianMicrosPerElement(
        [&](const std::string& id) { manager.CreatePage(id, [&](RenderPage&) { return directPage(id); }); });
    const double fromVson =
        medianMicrosPerElement([&](const std::string& id) { manager.CreatePage(id, body.data(), body.size()); });

    VellCoreManager::Instance().setPlatformBridge(nullptr);
    std::printf("vson body: %zu bytes for %d elements\n", body.size(), kRows + kRows * kItemsPerRow);
    std::printf("page_build_direct_us_per_element: %.3f\n", direct);
    std::printf("page_build_us_per_element: %.3f\n", fromVson);
    return 0;
}
