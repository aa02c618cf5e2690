// Two costs of the system modules, medians of alternated rounds (each side taking turns to run first):
// - one global event posted to 100 live pages, each with two listeners of its name in its "globalEvent"
//   module, reaching a recording bridge call per listener, against the same post reaching 200 plain
//   notification observers that make the same bridge call;
// - 10,000 engine lines through VLLog with the console log handler at debug into a discarding system-log
//   sink (the lines written on the main queue, which is drained), against the same lines written straight
//   to that sink.
// The headline lines come last, one per ratio.

#include "bench/support/BenchTiming.h"
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/log/VLConsoleLogHandler.h"
#include "engine/modules/system/VLGlobalEventModule.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kPages = 100;
constexpr int kPosts = 200;
constexpr int kLines = 10000;

// The bridge call both sides make: it records the answer's page and callback, as a bridge would queue it.
struct RecordingBridge {
    std::atomic<long> calls{0};
    std::atomic<size_t> bytes{0};
    void callBack(const std::string& instanceId, const std::string& funcId, const Value& params, bool keepAlive) {
        calls.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(instanceId.size() + funcId.size() + (params.isDictionary() ? 1 : 0) + (keepAlive ? 1 : 0),
                        std::memory_order_relaxed);
    }
};

RecordingBridge gBridge;

const Value kUserInfo = Value::dictionary({{"param", Value::dictionary({{"state", "foreground"}})}});

double postThroughModules() {
    const auto start = Clock::now();
    for (int i = 0; i < kPosts; ++i) {
        platform::NotificationCenter::defaultCenter().post("benchModuleEvent", Value(), kUserInfo);
    }
    return microsSince(start);
}

double postToObservers() {
    const auto start = Clock::now();
    for (int i = 0; i < kPosts; ++i) {
        platform::NotificationCenter::defaultCenter().post("benchPlainEvent", Value(), kUserInfo);
    }
    return microsSince(start);
}

std::atomic<long> gWritten{0};

void drainMain(long expected) {
    auto main = platform::RunLoop::main();
    while (gWritten.load() < expected) {
        main->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 0.01);
    }
}

double linesThroughConsole() {
    const long expected = gWritten.load() + kLines;
    const auto start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        VL_LOG_DEBUG("bench line %d of the page %@", i, "page");
    }
    drainMain(expected);
    return microsSince(start);
}

double linesStraightToSink(const VLConsoleLogHandler::SystemLogSink& sink) {
    const auto start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        sink(5, "<Vell>[debug]GlobalEventsBench.cpp:90, bench line " + std::to_string(i) + " of the page page");
    }
    return microsSince(start);
}

template <typename A, typename B>
void alternate(int rounds, A a, B b, std::vector<double>& as, std::vector<double>& bs) {
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            as.push_back(a());
            bs.push_back(b());
        } else {
            bs.push_back(b());
            as.push_back(a());
        }
    }
}

} // namespace

int main() {
    VLEngineModules::install();

    // 100 pages, each with its module and two listeners; 200 plain observers of another name.
    std::vector<std::shared_ptr<VLSDKInstance>> pages;
    std::vector<std::shared_ptr<VLGlobalEventModule>> modules;
    for (int i = 0; i < kPages; ++i) {
        auto page = VLSDKInstance::create();
        auto module = std::make_shared<VLGlobalEventModule>();
        module->setVellInstance(page);
        for (const char* funcId : {"1", "2"}) {
            const std::string pageId = page->instanceId();
            const std::string callbackId = funcId;
            module->addEventListener("benchModuleEvent", [pageId, callbackId](const Value& params, bool keepAlive) {
                gBridge.callBack(pageId, callbackId, params, keepAlive);
            });
        }
        pages.push_back(page);
        modules.push_back(module);
    }
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers;
    for (int i = 0; i < 2 * kPages; ++i) {
        const std::string pageId = pages[static_cast<size_t>(i / 2)]->instanceId();
        const std::string callbackId = std::to_string(i % 2 + 1);
        observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            "benchPlainEvent", Value(), [pageId, callbackId](const platform::Notification& notification) {
                gBridge.callBack(pageId, callbackId, notification.userInfo.asDictionary()->objectForKey("param"), true);
            }));
    }
    postThroughModules();
    postToObservers();
    std::vector<double> moduleSide, plainSide;
    alternate(11, postThroughModules, postToObservers, moduleSide, plainSide);
    const long expectedCalls = 2L * kPages * kPosts * 2 * 12;
    if (gBridge.calls.load() != expectedCalls) {
        std::fprintf(stderr, "bridge calls %ld, expected %ld\n", gBridge.calls.load(), expectedCalls);
    }

    // The console handler at debug into a discarding sink; the engine's own system-log output off.
    const VLConsoleLogHandler::SystemLogSink discard = [](int priority, const std::string& line) {
        if (priority >= 0 && !line.empty()) {
            gWritten.fetch_add(1, std::memory_order_relaxed);
        }
    };
    VLLog::setSystemLogSink([](const std::string&) {});
    VLLog::setLogLevel(VLLogLevelOff);
    VLConsoleLogHandler::setSystemLogSink(discard);
    auto console = VLConsoleLogHandler::sharedInstance();
    console->setLogLevel(VLLogLevelDebug);
    VLLog::registerExternalLog(console);
    linesThroughConsole();
    std::vector<double> consoleSide, directSide;
    alternate(
        11, linesThroughConsole, [&] { return linesStraightToSink(discard); }, consoleSide, directSide);
    VLLog::registerExternalLog(nullptr);

    const double moduleUs = median(moduleSide);
    const double plainUs = median(plainSide);
    const double consoleUs = median(consoleSide);
    const double directUs = median(directSide);
    std::printf("global_event_module_us: %.1f (%d posts to %d pages)\n", moduleUs, kPosts, kPages);
    std::printf("global_event_notification_us: %.1f\n", plainUs);
    std::printf("console_log_us: %.1f (%d lines)\n", consoleUs, kLines);
    std::printf("console_log_direct_us: %.1f\n", directUs);
    std::printf("console_log_vs_direct_ratio: %.3f\n", consoleUs / directUs);
    std::printf("global_event_vs_notification_ratio: %.3f\n", moduleUs / plainUs);
    return 0;
}
