// The worker's build-type test and its millisecond timestamp.
#pragma once

#include <string>

namespace worker {

// True for a "debug" build, or when the application id contains ".dev." or ends with ".dev".
bool isDebugBuild();
inline bool IsDebugBuild() {
    return isDebugBuild();
}

// The current Unix time in milliseconds (runtime clock) as decimal digits.
std::string getTimestamp();

} // namespace worker
