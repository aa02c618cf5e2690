/*
 * Forwards one core log line to the engine's developer log, choosing the flag from the level and
 * printing tag and message through a fixed format.
 */
#include "engine/component/core/LogBridgeIOS.h"

#include "engine/runtime/log/VLLog.h"

namespace VellCore {

int LogBridgeIOS::engineFlagForLevel(int32_t level) {
    switch (level) {
    case 3:
        return VLLogFlagInfo;
    case 4:
        return VLLogFlagWarning;
    case 5:
        return VLLogFlagError;
    default:
        return VLLogFlagDebug;
    }
}

// Null texts become empty strings, because a null pointer given to %s is undefined.
bool LogBridgeIOS::log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message) {
    VLLog::devLog(static_cast<unsigned>(engineFlagForLevel(level)), file != nullptr ? file : "", line, "<%s> %s",
                  tag != nullptr ? tag : "", message != nullptr ? message : "");
    return true;
}

} // namespace VellCore
