// Logging entry points of the core: PrintLog formats a line, offers it to the core log and prints it
// to the standard output when the sink declines it.
#pragma once

#include <cstdint>

#include "engine/core/base/LogBase.h"
#include "engine/core/base/LogImplement.h"

namespace VellCore {

// Callers test this first and call PrintLog only when it holds, so that nothing is formatted for a
// level the sink does not take.
inline bool ShouldLog(int32_t level) {
    return vell::base::LogImplement::getLog().accepts(level);
}

void PrintLog(int32_t level, const char* tag, const char* file, unsigned long line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace VellCore

// Logs a core line with the tag "VellCore" when the sink takes the level.
#define VELL_CORE_LOG(level, file, ...)                                                                                \
    do {                                                                                                               \
        if (::VellCore::ShouldLog(level)) {                                                                            \
            ::VellCore::PrintLog(level, "VellCore", file, __LINE__, __VA_ARGS__);                                      \
        }                                                                                                              \
    } while (0)
