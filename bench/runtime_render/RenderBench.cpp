// A whole page render against the core's own share of it: a generated Vue page of 1,000 elements (50 rows
// of 19 texts, the tree of the core's page benchmark) on a file URL, rendered with renderWithURL through
// the file road, the bridge, the framework script, the component thread and the dictionary core bridge
// into the render manager with a null platform side, timed until the core's create-finish has run; and
// the same tree built directly through the render manager to create-finish. Medians of 51 renders.

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"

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
constexpr int kElements = kRows + kRows * kItemsPerRow;
constexpr int kRenders = 51;

// Counts the core's create-finish actions.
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

// The rows sit right under the page's body, as the core benchmark's rows sit under its root.
std::string vuePage() {
    return "const { createApp, h } = Vue;\n"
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

// Runs the main loop in short turns until the condition holds.
template <typename Condition> void runMainUntil(const Condition& condition) {
    auto loop = platform::RunLoop::main();
    while (!condition()) {
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.0005);
    }
}

std::unique_ptr<VellCore::RenderObject> element(const std::string& ref, const std::string& type, const char* width,
                                                const std::string& pageId) {
    auto object = VellCore::RenderCreator::Instance().CreateRender(type, ref);
    object->AddStyle("width", width, false);
    object->AddStyle("height", "40", false);
    object->AddStyle("flexDirection", "row", false);
    object->AddAttr("value", ref);
    object->ApplyDefaultStyle(false);
    object->ApplyDefaultAttr();
    object->page_id = pageId;
    return object;
}

double directMicrosPerElement() {
    auto& manager = VellCore::RenderManager::GetInstance();
    std::vector<double> times;
    for (int run = 0; run < kRenders; ++run) {
        const std::string pageId = std::to_string(900000 + 2 * run);
        const auto start = SteadyClock::now();
        manager.CreatePage(pageId, [&](VellCore::RenderPage&) {
            auto root = element("root", "div", "750", pageId);
            for (int r = 0; r < kRows; ++r) {
                auto row = element("row" + std::to_string(r), "div", "750", pageId);
                for (int i = 0; i < kItemsPerRow; ++i) {
                    auto item = element("item" + std::to_string(r) + "_" + std::to_string(i), "text", "36", pageId);
                    row->AddRenderObject(-1, item);
                }
                root->AddRenderObject(-1, row);
            }
            return root;
        });
        manager.CreateFinish(pageId);
        const auto end = SteadyClock::now();
        manager.ClosePage(pageId);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return median(times) / kElements;
}

} // namespace

int main() {
    VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    auto side = std::make_unique<FinishCountingSide>();
    FinishCountingSide* counter = side.get();
    auto core = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
    VLCoreBridgeInterface::setShared(core);
    core->setDeviceSize({375, 812});
    VLSDKEngine::initSDKEnvironment();

    const auto folder = std::filesystem::temp_directory_path() / "zev-runtime-render";
    std::filesystem::create_directories(folder);
    const auto file = folder / "page.js";
    std::ofstream(file) << vuePage();
    VLResourceLoader::addAllowedFileRoot(folder.string());
    const auto url = platform::URL::fileURL(file.string());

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
        runMainUntil([&] { return counter->finishes.load() > before || failures > 0; });
        const auto end = SteadyClock::now();
        if (failures > 0) {
            std::fprintf(stderr, "the page failed to render\n");
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        const std::string id = instance->instanceId();
        instance->destroyInstance();
        instance.reset();
        runMainUntil([&] { return !VLSDKManager::instanceForID(id); });
    }
    const double rendered = median(times) / kElements;
    const double direct = directMicrosPerElement();
    std::filesystem::remove_all(folder);

    std::printf("page_build_direct_us_per_element: %.3f\n", direct);
    std::printf("instance_to_direct_ratio: %.2f\n", rendered / direct);
    std::printf("instance_render_us_per_element: %.3f\n", rendered);
    // The bridge thread runs for the life of the process: leave without tearing down the statics it uses.
    std::fflush(stdout);
    std::_Exit(0);
}
