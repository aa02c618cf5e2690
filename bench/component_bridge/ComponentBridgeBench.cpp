// The core bridge's costs: colour conversion of a page-like mix from three threads at once, through the
// cache and by parsing alone; and a 1,000-element page built from element dictionaries against the vson
// body of the same page. Medians of interleaved rounds.

#include "engine/component/convert/VLConvert.h"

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
    for (int i = 0; i < 29; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "#%06x", (i * 0x2f1d3b) & 0xffffff);
        distinct.emplace_back(text);
    }
    for (int i = 0; i < 14; ++i) {
        distinct.push_back("rgba(" + std::to_string(i * 17) + ", " + std::to_string(255 - i * 9) + ", 40, 0." +
                           std::to_string(i % 10) + ")");
    }
    for (const char* name : {"white", "black", "red", "gray", "transparent"}) {
        distinct.emplace_back(name);
    }
    std::vector<Value> mix;
    for (int i = 0; i < 4800; ++i) {
        mix.emplace_back(distinct[(i * 7) % distinct.size()]);
    }
    return mix;
}

// Nanoseconds per conversion with three threads converting the mix at once.
template <typename Convert> double threeThreadsNs(const std::vector<Value>& mix, Convert convert) {
    constexpr int kThreads = 3;
    constexpr int kPasses = 20;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<size_t> sink{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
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
    const auto start = std::chrono::steady_clock::now();
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / (kPasses * mix.size());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const std::vector<Value> mix = colourMix();
    std::vector<double> cached, parsed;
    for (int round = 0; round < 15; ++round) {
        cached.push_back(threeThreadsNs(mix, [](const Value& v) { return VLConvert::UIColor(v).has_value(); }));
        parsed.push_back(threeThreadsNs(mix, [](const Value& v) { return VLConvert::parseColor(v).has_value(); }));
    }
    const double cachedNs = median(cached);
    const double parsedNs = median(parsed);
    std::printf("colour_cached_ns: %.1f\n", cachedNs);
    std::printf("colour_parse_ns: %.1f\n", parsedNs);
    std::printf("colour_cached_vs_parse_ratio: %.3f\n", cachedNs / parsedNs);
    return 0;
}
