/*
 * Formats a line once, offers it to LogImplement and prints it only when that returns false, which
 * happens with no sink installed or when the sink declines the line.
 */
#include "engine/core/base/CoreLog.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/base/LogFlattenHelper.h"

namespace VellCore {

void PrintLog(int32_t level, const char* tag, const char* file, unsigned long line, const char* format, ...) {
    vell::base::LogFlattenHelper helper;
    va_list arguments;
    va_start(arguments, format);
    helper.set(format, arguments);
    va_end(arguments);
    // A line below the sink's threshold also counts as handled, so filtered lines do not turn up
    // on the standard output.
    if (vell::base::LogImplement::getLog().log(level, tag, file, line, helper.message())) {
        return;
    }
    const char* form = nullptr;
    switch (level) {
    case kLogLevelDebug:
        form = "<%s:Debug|%s:%lu> %s\n";
        break;
    case kLogLevelInfo:
        form = "<%s:Info|%s:%lu> %s\n";
        break;
    case kLogLevelWarn:
        form = "<%s:Warn|%s:%lu> %s\n";
        break;
    case kLogLevelError:
        form = "<%s:Error|%s:%lu> %s\n";
        break;
    // Performance lines and unknown levels have no printed form and end here.
    default:
        return;
    }
    std::printf(form, tag != nullptr ? tag : "", file != nullptr ? file : "", line, helper.message());
}

} // namespace VellCore
