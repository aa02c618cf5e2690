// Script console lines entering the core log.
#pragma once

#include <cstdint>

namespace Vell::LogUtil {

// Maps the script console level to a core level (2 warn, 3 error, 5 info, 1 and 4 nothing, any other
// value error) and logs the message with the file "log_utils".
void ConsoleLogPrint(int32_t consoleLevel, const char* tag, const char* message);

} // namespace Vell::LogUtil
