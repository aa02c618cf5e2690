// The instance table and the rounded-rect geometry against plain peers, in alternating rounds (medians
// printed): instanceForID over 100 live ids from three threads at once against a std::mutex around an
// unordered_map of the same instances; VLRoundedRect and its path for 10,000 boxes against the platform's
// own four-radius rounded rectangle.

#include "engine/runtime/geometry/VLBezierPath.h"
#include "engine/runtime/geometry/VLRoundedRect.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/graphics/Path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double nanosPerCall(Clock::time_point start, Clock::time_point end, size_t calls) {
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

// Results are added to a volatile so that the lookups and paths producing them cannot be optimized
// away.
volatile size_t gSink = 0;

constexpr int kThreads = 3;
constexpr size_t kInstances = 100;
constexpr size_t kBoxes = 10'000;

// Every thread looks up the ids in turn, starting at a different one.
template <typename Lookup> double lookups(const std::vector<std::string>& ids, size_t perThread, const Lookup& lookup) {
    // Threads count themselves in and then spin on go, so the clock, started after all three have
    // arrived, leaves out their creation.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            size_t found = 0;
            for (size_t i = 0; i < perThread; ++i) {
                // With 100 ids the threads start at 0, 33 and 66 and wrap around: thread 2 is back
                // at id 0 when i is 34. The returned pointer is only tested and then dropped, so
                // taking and releasing a reference is part of each lookup's time.
                found += lookup(ids[(i + static_cast<size_t>(t) * 33) % ids.size()]) ? 1 : 0;
            }
            gSink = gSink + found;
        });
    }
    while (ready.load() < kThreads) {
    }
    const auto start = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    // Wall time over the lookups of all threads, 900,000 in a round, so the figure is a combined
    // rate and not the time one caller waits.
    return nanosPerCall(start, Clock::now(), perThread * kThreads);
}

struct Box {
    platform::Rect rect;
    // Bottom left comes before bottom right, the order in which both path functions are given the
    // radii.
    double tl, tr, bl, br;
};

std::vector<Box> makeBoxes() {
    std::vector<Box> boxes;
    for (size_t i = 0; i < kBoxes; ++i) {
        double w = 40 + static_cast<double>(i % 200);
        double h = 30 + static_cast<double>(i % 120);
        // Radii run from 0 to 49 and don't always fit the box. Box 49 is 89 by 79 with radii 49,
        // 24.5, 73.5 and 4: its left side would need 49 + 73.5 = 122.5 of the 79 available.
        double r = static_cast<double>(i % 50);
        boxes.push_back({{static_cast<double>(i % 300), static_cast<double>(i % 500), w, h}, r, r / 2, r * 1.5, 4});
    }
    return boxes;
}

double roundedPaths(const std::vector<Box>& boxes) {
    const auto start = Clock::now();
    size_t elements = 0;
    for (const Box& box : boxes) {
        VLRoundedRect rounded(box.rect, box.tl, box.tr, box.bl, box.br);
        // The radii are read back from the rounded rect and not taken from the box, so any
        // adjustment it made to them reaches the path.
        const VLRadii& r = rounded.radii();
        platform::Path path =
            vl_bezierPathWithRoundedRect(rounded.rect(), r.topLeft, r.topRight, r.bottomLeft, r.bottomRight);
        elements += path.elements().size();
    }
    gSink = gSink + elements;
    return nanosPerCall(start, Clock::now(), boxes.size());
}

double platformPaths(const std::vector<Box>& boxes) {
    const auto start = Clock::now();
    size_t elements = 0;
    for (const Box& box : boxes) {
        // Here the box's radii go in as they are; fitting them, if needed, is left to the
        // platform.
        platform::Path path = platform::Path::roundedRect(box.rect, box.tl, box.tr, box.bl, box.br);
        elements += path.elements().size();
    }
    gSink = gSink + elements;
    return nanosPerCall(start, Clock::now(), boxes.size());
}

} // namespace

int main() {
    constexpr int kRounds = 9;
    constexpr size_t kLookupsPerThread = 300'000;

    // Holds a reference to every instance for the whole run, so the ids stay live through all
    // rounds.
    std::vector<std::shared_ptr<VLSDKInstance>> instances;
    std::vector<std::string> ids;
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<VLSDKInstance>> map;
    for (size_t i = 0; i < kInstances; ++i) {
        auto instance = VLSDKInstance::create();
        ids.push_back(instance->instanceId());
        // Has to come before the move below, which leaves the local pointer empty.
        map[instance->instanceId()] = instance;
        instances.push_back(std::move(instance));
    }
    auto tableLookup = [](const std::string& id) { return VLSDKManager::instanceForID(id); };
    auto mapLookup = [&](const std::string& id) -> std::shared_ptr<VLSDKInstance> {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = map.find(id);
        // The pointer is copied while the mutex is held, so the caller gets a reference of its own
        // that stays good after the unlock.
        return it == map.end() ? nullptr : it->second;
    };
    const std::vector<Box> boxes = makeBoxes();

    std::vector<double> table, mutexMap, rounded, plain;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds run the engine's side of each pair first and odd rounds the peer's, so
        // neither gains from always going second.
        if (round % 2 == 0) {
            table.push_back(lookups(ids, kLookupsPerThread, tableLookup));
            mutexMap.push_back(lookups(ids, kLookupsPerThread, mapLookup));
            rounded.push_back(roundedPaths(boxes));
            plain.push_back(platformPaths(boxes));
        } else {
            mutexMap.push_back(lookups(ids, kLookupsPerThread, mapLookup));
            table.push_back(lookups(ids, kLookupsPerThread, tableLookup));
            plain.push_back(platformPaths(boxes));
            rounded.push_back(roundedPaths(boxes));
        }
    }
    // Removal waits until the last round, because a lookup of a removed id would time a miss. The
    // list and the map above still hold the instances, so this only takes them out of the
    // manager's table.
    for (const std::string& id : ids) {
        VLSDKManager::removeInstanceforID(id);
    }

    std::printf("instance_lookup_ns: %.1f\n", median(table));
    std::printf("mutex_map_lookup_ns: %.1f\n", median(mutexMap));
    std::printf("rounded_path_ns: %.1f\n", median(rounded));
    std::printf("platform_rounded_path_ns: %.1f\n", median(plain));
    // Ratios are taken between medians, so one disturbed round doesn't shift them; below 1 the
    // engine's side is the faster.
    std::printf("rounded_path_vs_platform_ratio: %.2f\n", median(rounded) / median(plain));
    std::printf("instance_lookup_vs_mutex_map_ratio: %.2f\n", median(table) / median(mutexMap));
    return 0;
}
