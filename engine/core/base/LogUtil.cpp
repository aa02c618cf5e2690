/*
 * Translates a script console level and passes the message to PrintLog if the sink takes the
 * resulting level. The line number reported is a fixed one per level, not a place in the source.
 */
#include "engine/core/base/LogUtil.h"

#include "engine/core/base/CoreLog.h"

namespace Vell::LogUtil {

void ConsoleLogPrint(int32_t consoleLevel, const char* tag, const char* message) {
    int32_t level = VellCore::kLogLevelError;
    unsigned long line = 45;
    switch (consoleLevel) {
    case 1:
    case 4:
        return;
    case 2:
        level = VellCore::kLogLevelWarn;
        line = 37;
        break;
    case 3:
        level = VellCore::kLogLevelError;
        line = 39;
        break;
    case 5:
        level = VellCore::kLogLevelInfo;
        line = 43;
        break;
    default:
        break;
    }
    if (VellCore::ShouldLog(level)) {
        // The message travels as an argument, so percent signs in script text are not read as
        // format directives.
        VellCore::PrintLog(level, tag, "log_utils", line, "%s", message != nullptr ? message : "");
    }
}

} // namespace Vell::LogUtil
