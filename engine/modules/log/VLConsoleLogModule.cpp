/*
 * Turns a level name into two settings made together: the threshold of the core's log sink and the
 * mask of the console handler registered as the engine's external log. The handler found at the
 * first switch is remembered for the whole process, so that lines still reach it while the console
 * is on and "off" can put it back.
 */
#include "engine/modules/log/VLConsoleLogModule.h"

#include "engine/core/base/LogImplement.h"
#include "engine/modules/log/VLConsoleLogHandler.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleCallback.h"

#include <mutex>
#include <optional>

namespace {

// The external handler registered before the first switch of the process (none included).
struct Remembered {
    std::mutex mutex;
    bool taken = false;
    std::shared_ptr<VLLogProtocol> handler;
};

Remembered& remembered() {
    static Remembered state;
    return state;
}

std::shared_ptr<VLLogProtocol> rememberEarlierHandler() {
    Remembered& state = remembered();
    std::lock_guard lock(state.mutex);
    // Only the first call looks: by the second, the registered handler may be the console one, and
    // the true predecessor would be lost.
    if (!state.taken) {
        state.taken = true;
        state.handler = VLLog::getCurrentExternalLog();
        // A console handler already in place counts as no earlier handler; otherwise it would
        // become its own predecessor and "off" would register it again.
        if (state.handler == VLConsoleLogHandler::sharedInstance()) {
            state.handler.reset();
        }
    }
    return state.handler;
}

struct Level {
    const char* name;
    int32_t coreThreshold;
    std::optional<unsigned> consoleMask; // none: "off"
};

constexpr int32_t kCoreOff = 8; // above every printed core level

const Level kLevels[] = {
    {"off", kCoreOff, std::nullopt},
    {"error", VellCore::kLogLevelError, VLLogLevelError},
    {"warning", VellCore::kLogLevelWarn, VLLogLevelWarning},
    {"info", VellCore::kLogLevelInfo, VLLogLevelInfo},
    {"debug", VellCore::kLogLevelDebug, VLLogLevelDebug},
};

} // namespace

void VLConsoleLogModule::vl_exports(VLExportTable& table) {
    table.async("switchLogLevel:callback:", &VLConsoleLogModule::switchLogLevel);
}

void VLConsoleLogModule::switchLogLevel(platform::Value level, VLModuleCallback callback) {
    std::shared_ptr<VLLogProtocol> earlier = rememberEarlierHandler();
    const Level* chosen = nullptr;
    if (level.isString()) {
        for (const Level& candidate : kLevels) {
            if (level.string() == candidate.name) {
                chosen = &candidate;
            }
        }
    }
    if (chosen) {
        if (vell::base::LogBase* sink = vell::base::LogImplement::getLog().sink()) {
            sink->setThreshold(chosen->coreThreshold);
        }
        auto console = VLConsoleLogHandler::sharedInstance();
        if (chosen->consoleMask) {
            // Mask and predecessor are set before registering, so that the first line to arrive
            // meets both.
            console->setLogLevel(*chosen->consoleMask);
            console->setPreviousHandler(earlier);
            VLLog::registerExternalLog(console);
        } else {
            VLLog::registerExternalLog(earlier);
        }
    }
    // Reached for an unknown level too, so the page gets the same {} whether or not anything
    // changed.
    callback(platform::Value::dictionary(), false);
}

void VLConsoleLogModule::resetForTesting() {
    Remembered& state = remembered();
    std::lock_guard lock(state.mutex);
    state.taken = false;
    state.handler.reset();
}
