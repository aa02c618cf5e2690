// The page the runtime benchmarks render: a generated Vue page of 1,000 elements (50 rows of 19 texts, the
// tree of the core's page benchmark) on a file URL, served by the dictionary core bridge to a platform side
// that counts the core's create-finish actions; and the main-loop wait the measurements use.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"

namespace benchruntime {

constexpr int kRows = 50;
constexpr int kItemsPerRow = 19;
constexpr int kElements = kRows + kRows * kItemsPerRow;

// Counts the core's create-finish actions and wakes the main loop, whose wait for the count would otherwise
// run on to the end of its turn; every text measures 40 × 20.
class FinishCountingSide : public vltest::NullCorePlatformSide {
public:
    int CreateFinish(const char*) override {
        finishes.fetch_add(1);
        platform::RunLoop::main()->perform([] {});
        return 0;
    }
    VellCore::VLCoreSize InvokeMeasureFunction(const char*, int64_t, float, VellCore::MeasureMode, float,
                                               VellCore::MeasureMode) override {
        return VellCore::VLCoreSize{0, 0, 40, 20};
    }
    std::atomic<int> finishes{0};
};

// The rows sit right under the page's body, as the core benchmark's rows sit under its root; `prelude`
// runs before the app is made. Other sizes: `rows` rows of `itemsPerRow` texts (rows + rows × items
// elements); rows without items are so many sibling elements.
inline std::string vuePage(const std::string& prelude = "", int rows = kRows, int itemsPerRow = kItemsPerRow) {
    return "const { createApp, h } = Vue;\n" + prelude +
           "const style = (width) => ({ width: width, height: 40, flexDirection: 'row' });\n"
           "createApp({ render: () => {\n"
           "  const rows = [];\n"
           "  for (let r = 0; r < " +
           std::to_string(rows) +
           "; r++) {\n"
           "    const items = [];\n"
           "    for (let i = 0; i < " +
           std::to_string(itemsPerRow) +
           "; i++) items.push(h('text', { style: style(36) }, 'item' + r + '_' + i));\n"
           "    rows.push(h('div', { style: style(750) }, items));\n"
           "  }\n"
           "  return rows;\n"
           "} }).mount();\n";
}

// The rows of a page of about `elements` elements in the shape above (20 elements a row), at least one.
inline int rowsFor(int elements) {
    return std::max(1, elements / (1 + kItemsPerRow));
}

// The value of `--elements N` among the arguments, or `fallback`; exits with a message for a bad value.
inline int elementsOption(int argc, char** argv, int fallback) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--elements") {
            int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
            if (value < 1 + kItemsPerRow) {
                std::fprintf(stderr, "--elements takes a number of elements, at least %d\n", 1 + kItemsPerRow);
                std::exit(2);
            }
            return value;
        }
    }
    return fallback;
}

// Installs the dictionary core bridge on a 375 × 812 device at scale 1 and answers its counting side,
// which the bridge keeps for the life of the process.
inline FinishCountingSide* installCoreBridge() {
    VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    auto side = std::make_unique<FinishCountingSide>();
    FinishCountingSide* counter = side.get();
    auto core = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
    VLCoreBridgeInterface::setShared(core);
    core->setDeviceSize({375, 812});
    return counter;
}

// The script written as page.js in a temp folder of that name, which the resource loader may read.
struct PageFile {
    std::filesystem::path folder;
    platform::URL url;
};

inline PageFile writePageFile(const std::string& folderName, const std::string& script) {
    const auto folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    const auto file = folder / "page.js";
    std::ofstream(file) << script;
    VLResourceLoader::addAllowedFileRoot(folder.string());
    return {folder, platform::URL::fileURL(file.string())};
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the main loop in turns of `turnSeconds` until the condition holds.
template <typename Condition> void runMainUntil(const Condition& condition, double turnSeconds) {
    auto loop = platform::RunLoop::main();
    while (!condition()) {
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + turnSeconds);
    }
}

} // namespace benchruntime
