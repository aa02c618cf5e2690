// The "timer" module against bare platform timers: 1,000 one-shot timeouts of 10 ms and 100 intervals of
// 100 ms run for 10 virtual seconds, once through the module to a recording bridge and once as platform
// timers on the main run loop calling the same bridge. Rounds alternate; the figures are medians of the
// real time each round took.
#include "engine/modules/timer/VLTimerModule.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/testing/VirtualTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both sides go through the same three steps: arm the timers, move virtual time ahead, tear the
// timers down, with all three inside the measured time. They share one counting bridge, whose
// count is zeroed before each side runs, so the printed totals show whether both did the same
// amount of work.
constexpr int kTimeouts = 1000;
constexpr int kIntervals = 100;
// In 10 virtual seconds a 100 ms interval falls due about 100 times, so a round brings about
// 10,000 interval answers beside the 1,000 from the timeouts.
constexpr double kRunSeconds = 10;
// An odd count gives the median a true middle sample: index 10, with ten on either side.
constexpr int kRounds = 21;

// Counts the answers; keeps nothing else, so both sides pay the same for being answered.
class CountingBridge : public VLBridgeManagerInterface {
public:
    void callBack(const std::string&, const std::string&, const platform::Value&, bool) override { ++answers; }
    void setLastMethodInfo(const platform::Value&) override {}
    // Runs the block inline on the caller's thread, so no thread hop enters the figures.
    void performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string&) override { block(); }
    void fireEvent(const std::string&, const std::string&, const std::string&, const platform::Value&,
                   const platform::Value&) override {}
    long long answers = 0;
};

// Built once before the rounds, so making the strings isn't timed; the prefix keeps "t5" and "i5"
// apart.
std::vector<std::string> ids(const char* prefix, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(prefix + std::to_string(i));
    }
    return list;
}

// Sorts its own copy; the list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the steady clock, not the virtual one, so the result is the real cost of handling ten
// simulated seconds.
double timeRound(platform::VirtualTime& time, const std::function<void()>& start, const std::function<void()>& end) {
    const auto begin = std::chrono::steady_clock::now();
    start();
    time.advanceBy(kRunSeconds);
    end();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace

int main() {
    platform::VirtualTime time;
    auto bridge = std::make_shared<CountingBridge>();
    VLBridgeManagerInterface::setShared(bridge);
    auto instance = VLSDKInstance::create();
    const auto timeoutIds = ids("t", kTimeouts);
    const auto intervalIds = ids("i", kIntervals);

    std::vector<double> moduleMs;
    std::vector<double> platformMs;
    long long moduleAnswers = 0;
    long long platformAnswers = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Declared outside the lambdas because the start step creates the module and the end step
        // releases it, both within the timed span.
        std::shared_ptr<VLTimerModule> module;
        bridge->answers = 0;
        moduleMs.push_back(timeRound(
            time,
            [&] {
                module = std::make_shared<VLTimerModule>();
                module->setVellInstance(instance);
                for (const auto& id : timeoutIds) {
                    module->setTimeout(id, 10);
                }
                for (const auto& id : intervalIds) {
                    module->setInterval(id, 100);
                }
            },
            [&] { module.reset(); }));
        // Saved before the count is zeroed for the other side; each round overwrites it, so the
        // last round's total is printed.
        moduleAnswers = bridge->answers;

        std::vector<std::shared_ptr<platform::Timer>> timers;
        bridge->answers = 0;
        platformMs.push_back(timeRound(
            time,
            [&] {
                auto loop = platform::RunLoop::main();
                for (const auto& id : timeoutIds) {
                    // Seconds here, milliseconds in the module: 0.01 matches its 10.
                    auto timer = platform::Timer::create(0.01, false, [&bridge, id](platform::Timer&) {
                        bridge->callBack(std::string(), id, platform::Value(), false);
                    });
                    loop->addTimer(timer, platform::RunLoop::kCommonModes);
                    timers.push_back(timer);
                }
                for (const auto& id : intervalIds) {
                    auto timer = platform::Timer::create(0.1, true, [&bridge, id](platform::Timer&) {
                        bridge->callBack(std::string(), id, platform::Value(), true);
                    });
                    loop->addTimer(timer, platform::RunLoop::kCommonModes);
                    timers.push_back(timer);
                }
            },
            [&] {
                // Virtual time carries on from round to round, so a repeating timer left armed
                // could fire during later rounds and inflate their time and count.
                for (auto& timer : timers) {
                    timer->invalidate();
                }
                timers.clear();
            }));
        platformAnswers = bridge->answers;
    }
    VLBridgeManagerInterface::setShared(nullptr);

    const double moduleMedian = median(moduleMs);
    const double platformMedian = median(platformMs);
    std::printf("answers per round: module %lld, platform %lld\n", moduleAnswers, platformAnswers);
    std::printf("timer_module_ms: %.3f\n", moduleMedian);
    std::printf("bare_platform_timers_ms: %.3f\n", platformMedian);
    // Above 1 the module is slower: 6 ms against 4 ms would print 1.500.
    std::printf("timer_module_vs_platform_ratio: %.3f\n", moduleMedian / platformMedian);
    return 0;
}
