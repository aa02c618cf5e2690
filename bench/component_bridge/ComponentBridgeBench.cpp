// The core bridge's costs: colour conversion of a page-like mix from three threads at once, through the
// cache and by parsing alone; and a 1,000-element page built from element dictionaries against the vson
// body of the same page. Medians of interleaved rounds.

#include "bench/page/BenchPage.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Value;

// 60 % "#rrggbb", 30 % rgba(), 10 % names; 48 distinct texts, repeated as a page's styles repeat them.
std::vector<Value> colourMix() {
    std::vector<std::string> distinct;
    // The group sizes set the shares: 29 + 14 + 5 = 48 texts, and 29 / 48 is about 60 %. Changing
    // one count shifts the whole mix.
    for (int i = 0; i < 29; ++i) {
        char text[16];
        // The mask keeps six hex digits. From i = 6 on the product exceeds 24 bits: 0x11aaf62
        // becomes "#1aaf62".
        std::snprintf(text, sizeof(text), "#%06x", (i * 0x2f1d3b) & 0xffffff);
        distinct.emplace_back(text);
    }
    for (int i = 0; i < 14; ++i) {
        // The channels stay within 0 to 255: at i = 13 the text is "rgba(221, 138, 40, 0.3)". The
        // alpha digit repeats after ten texts, but the red and green values keep the texts
        // distinct.
        distinct.push_back("rgba(" + std::to_string(i * 17) + ", " + std::to_string(255 - i * 9) + ", 40, 0." +
                           std::to_string(i % 10) + ")");
    }
    for (const char* name : {"white", "black", "red", "gray", "transparent"}) {
        distinct.emplace_back(name);
    }
    std::vector<Value> mix;
    for (int i = 0; i < 4800; ++i) {
        // 7 and 48 share no factor, so any 48 neighbours are 48 different texts and each text
        // occurs 100 times in the 4,800. A step that shared a factor with 48 would leave some
        // texts out.
        mix.emplace_back(distinct[(i * 7) % distinct.size()]);
    }
    return mix;
}

// Nanoseconds per conversion with three threads converting the mix at once.
template <typename Convert> double threeThreadsNs(const std::vector<Value>& mix, Convert convert) {
    constexpr int kThreads = 3;
    constexpr int kPasses = 20;
    std::atomic<int> ready{0};
    // The threads spin on this flag rather than sleep, so they start converting nearly together
    // and wake-up delays stay out of the figure.
    std::atomic<bool> go{false};
    std::atomic<size_t> sink{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            // Counted per thread and added to the shared atomic once at the end, so the threads do
            // not contend for the counter inside the timed loop. The count also gives the
            // conversions' results a use.
            size_t local = 0;
            for (int pass = 0; pass < kPasses; ++pass) {
                for (const Value& value : mix) {
                    local += convert(value) ? 1 : 0;
                }
            }
            sink.fetch_add(local);
        });
    }
    while (ready.load() != kThreads) {
    }
    // Read only after all threads have reported ready, which keeps thread creation out of the
    // time.
    const auto start = std::chrono::steady_clock::now();
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto end = std::chrono::steady_clock::now();
    // Divided by one thread's conversions (20 × 4,800 = 96,000), not by the 288,000 of all three.
    // The result is the time one thread needs per conversion while the other two compete with it.
    return std::chrono::duration<double, std::nano>(end - start).count() / (kPasses * mix.size());
}

using benchpage::kItemsPerRow;
using benchpage::kRows;

// Builds one element. The children are taken by value so that callers can move whole subtrees in
// without copying the vector.
Value elementDictionary(const std::string& ref, const std::string& type, const char* width,
                        std::vector<Value> children) {
    Value element =
        Value::dictionary({{"ref", ref},
                           {"type", type},
                           {"style", Value::dictionary({{"width", width}, {"height", 40}, {"flexDirection", "row"}})},
                           {"attr", Value::dictionary({{"value", ref}})}});
    // A leaf gets no "children" key at all rather than an empty array.
    if (!children.empty()) {
        element.asDictionary()->setObject(Value::array(std::move(children)), "children");
    }
    return element;
}

// Builds the tree from the leaves up, since each element needs its finished children. Item refs
// combine row and position, as in "item3_7", so they stay unique within the page.
Value dictionaryPage() {
    std::vector<Value> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<Value> items;
        for (int i = 0; i < kItemsPerRow; ++i) {
            items.push_back(elementDictionary("item" + std::to_string(r) + "_" + std::to_string(i), "text", "36", {}));
        }
        rows.push_back(elementDictionary("row" + std::to_string(r), "div", "750", std::move(items)));
    }
    return elementDictionary("root", "div", "750", std::move(rows));
}

// Microseconds to build one page and close it again.
template <typename Build> double pageMicros(const std::string& pageId, Build build) {
    const auto start = std::chrono::steady_clock::now();
    build(pageId);
    VellCore::RenderManager::GetInstance().CreateFinish(pageId);
    const auto end = std::chrono::steady_clock::now();
    VellCore::RenderManager::GetInstance().ClosePage(pageId);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty. With an odd count
// this is the true middle (index 7 of 15); with an even count it is the upper of the two middle
// values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const std::vector<Value> mix = colourMix();
    std::vector<double> cached, parsed;
    // Both variants run in each round, so a slow spell of the machine affects both. A costlier
    // first round, while a cache fills, drops out through the median.
    for (int round = 0; round < 15; ++round) {
        cached.push_back(threeThreadsNs(mix, [](const Value& v) { return VLConvert::UIColor(v).has_value(); }));
        parsed.push_back(threeThreadsNs(mix, [](const Value& v) { return VLConvert::parseColor(v).has_value(); }));
    }
    const double cachedNs = median(cached);
    const double parsedNs = median(parsed);

    // The page: element dictionaries through the bridge and the vson body, both to a platform side that
    // does nothing. The bridge needs the page's instance with a valid component manager.
    VellCore::VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
    VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    VellCore::PlatformBridge bridge(std::make_unique<vltest::NullCorePlatformSide>());
    VellCore::VellCoreManager::Instance().setPlatformBridge(&bridge);
    std::shared_ptr<VLSDKInstance> instance = VLSDKInstance::create();
    // Called for its effect only; the returned manager is not needed here.
    instance->componentManager();
    const std::string pageId = instance->instanceId();
    // Both inputs are made once, before the rounds, so the figures cover building the page and not
    // preparing its description.
    const Value dictionaries = dictionaryPage();
    const std::string body = benchpage::vsonPage();
    std::vector<double> fromDictionaries, fromVson;
    for (int round = 0; round < 101; ++round) {
        fromDictionaries.push_back(
            pageMicros(pageId, [&](const std::string& id) { VLCoreBridge::callCreateBody(id, dictionaries); }));
        fromVson.push_back(pageMicros(pageId, [&](const std::string& id) {
            VellCore::RenderManager::GetInstance().CreatePage(id, body.data(), body.size());
        }));
    }
    // The manager was given a plain pointer to the local bridge, so it is cleared before the
    // bridge goes out of scope.
    VellCore::VellCoreManager::Instance().setPlatformBridge(nullptr);
    const double dictionaryUs = median(fromDictionaries);
    const double vsonUs = median(fromVson);

    std::printf("colour_cached_ns: %.1f\n", cachedNs);
    std::printf("colour_parse_ns: %.1f\n", parsedNs);
    std::printf("page_from_dictionaries_us: %.1f\n", dictionaryUs);
    std::printf("page_from_vson_us: %.1f\n", vsonUs);
    // Both ratios divide medians; a value below 1 means that the first-named way is the faster
    // one.
    std::printf("colour_cached_vs_parse_ratio: %.3f\n", cachedNs / parsedNs);
    std::printf("dict_vs_vson_ratio: %.3f\n", dictionaryUs / vsonUs);
    return 0;
}
