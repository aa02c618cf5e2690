// The runtime's hot paths against plain peers, in alternating rounds (medians printed):
// a log call whose flag does not pass; a passing warn line with three arguments into a discarding sink
// against snprintf of the same line; a get/set mix on the locked dictionary from four threads against a
// std::mutex around an unordered_map of the same values.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/log/VLLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using platform::Value;
using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's rounds keep the order they ran in. The element at size / 2
// is the true middle of an odd count: nine rounds give index 4. The list must hold at least one
// value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both sides of the division are doubles, so fractions of a nanosecond survive: 1.5 ms over
// 300,000 calls gives 5.0.
double nanosPerCall(Clock::time_point start, Clock::time_point end, size_t calls) {
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

// Writes to a volatile have to be carried out, so work whose result ends up here cannot be dropped
// by the optimizer.
volatile size_t gSink = 0;

double disabledLog(size_t calls) {
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        VLLog::devLog(VLLogFlagInfo, "alpha.cpp", 12, "value %d", static_cast<int>(i));
    }
    return nanosPerCall(start, Clock::now(), calls);
}

double passingLog(size_t calls, const Value& value) {
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        VLLog::devLog(VLLogFlagWarning, "alpha.cpp", 12, "request %s failed with %d: %@", "page.js",
                      static_cast<int>(i), value);
    }
    return nanosPerCall(start, Clock::now(), calls);
}

double snprintfLine(size_t calls, const Value& value) {
    char buffer[256];
    // The description is made before the clock starts. The timed loop therefore formats a ready C
    // string, while whatever devLog spends on turning the value into text for %@ counts on the log
    // side alone.
    const std::string text = value.description();
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        int n = std::snprintf(buffer, sizeof(buffer), "<Vell>[%s]%s:%lu, request %s failed with %d: %s", "warn",
                              "alpha.cpp", 12UL, "page.js", static_cast<int>(i), text.c_str());
        gSink = gSink + static_cast<size_t>(n);
    }
    return nanosPerCall(start, Clock::now(), calls);
}

constexpr int kThreads = 4;
constexpr size_t kKeys = 64;

// Gives the same 64 names on every call, so the keys main stores up front are exactly those mix
// asks for later.
std::vector<std::string> makeKeys() {
    std::vector<std::string> keys;
    for (size_t i = 0; i < kKeys; ++i) {
        keys.push_back("module.key." + std::to_string(i));
    }
    return keys;
}

// Each thread: 7 reads, then 1 write, over the shared keys.
template <typename Get, typename Set> double mix(size_t operationsPerThread, const Get& get, const Set& set) {
    const std::vector<std::string> keys = makeKeys();
    // Start gate: threads report in through ready and spin on go, which keeps thread creation out
    // of the measured time.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            size_t found = 0;
            for (size_t i = 0; i < operationsPerThread; ++i) {
                // 7 and 64 share no factor, so a thread passes through all 64 keys before it
                // repeats one; t shifts its starting key.
                const std::string& key = keys[(i * 7 + static_cast<size_t>(t)) % kKeys];
                // Writes come at i = 7, 15, 23 and so on. Thread 0 then writes keys 49, 41, 33...,
                // whose index leaves 1 when divided by 8; threads 1 to 3 leave 2, 3 and 4. No two
                // threads write the same key, but they do read keys the others write.
                if (i % 8 == 7) {
                    set(key, Value(static_cast<int64_t>(i)));
                } else {
                    found += get(key).isNil() ? 0 : 1;
                }
            }
            gSink = gSink + found;
        });
    }
    while (ready.load() < kThreads) {
    }
    // All four threads are spinning by now, and the clock is read before the gate opens so that no
    // operation escapes it.
    const auto start = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    // Wall time over the operations of all threads together. With 800,000 operations, 80 ms prints
    // as 100 ns, although each thread spent 400 ns per operation of its own.
    return nanosPerCall(start, Clock::now(), operationsPerThread * kThreads);
}

} // namespace

int main() {
    constexpr int kRounds = 9;
    VLLog::setSystemLogSink([](const std::string& line) { gSink = gSink + line.size(); });
    const Value value("net::ERR_TIMED_OUT");

    std::vector<double> disabled;
    std::vector<double> logged;
    std::vector<double> printed;
    std::vector<double> locked;
    std::vector<double> mutexMap;

    auto dictionary = VLThreadSafeMutableDictionary::create();
    std::mutex mutex;
    std::unordered_map<std::string, Value> map;
    for (const std::string& key : makeKeys()) {
        dictionary->setObject(Value(0), key);
        map[key] = Value(0);
    }
    auto lockedGet = [&](const std::string& key) { return dictionary->objectForKey(std::string_view(key)); };
    auto lockedSet = [&](const std::string& key, const Value& v) { dictionary->setObject(v, key); };
    auto mapGet = [&](const std::string& key) {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = map.find(key);
        // The copy to return is made while the guard still holds the mutex, so a writer cannot
        // change the value halfway through.
        return it == map.end() ? Value() : it->second;
    };
    auto mapSet = [&](const std::string& key, const Value& v) {
        // Declared ahead of the guard, so it is destroyed after the unlock: the old value is
        // released outside the critical section.
        Value replaced;
        std::lock_guard<std::mutex> guard(mutex);
        auto& slot = map[key];
        replaced = std::move(slot);
        slot = v;
    };

    for (int round = 0; round < kRounds; ++round) {
        disabled.push_back(disabledLog(5'000'000));
        // The order within each pair flips every round, so neither side always runs on the caches
        // and heap the other has just left.
        if (round % 2 == 0) {
            logged.push_back(passingLog(300'000, value));
            printed.push_back(snprintfLine(300'000, value));
            locked.push_back(mix(200'000, lockedGet, lockedSet));
            mutexMap.push_back(mix(200'000, mapGet, mapSet));
        } else {
            printed.push_back(snprintfLine(300'000, value));
            logged.push_back(passingLog(300'000, value));
            mutexMap.push_back(mix(200'000, mapGet, mapSet));
            locked.push_back(mix(200'000, lockedGet, lockedSet));
        }
    }
    VLLog::setSystemLogSink(nullptr);

    std::printf("log_line_ns: %.1f\n", median(logged));
    std::printf("snprintf_line_ns: %.1f\n", median(printed));
    std::printf("locked_dict_op_ns: %.1f\n", median(locked));
    std::printf("mutex_map_op_ns: %.1f\n", median(mutexMap));
    std::printf("log_disabled_ns: %.2f\n", median(disabled));
    std::printf("log_line_vs_snprintf_ratio: %.2f\n", median(logged) / median(printed));
    std::printf("locked_dict_vs_mutex_map_ratio: %.2f\n", median(locked) / median(mutexMap));
    return 0;
}
