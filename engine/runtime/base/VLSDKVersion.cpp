/*
 * Fixed version and build-time constants; the text and the timestamp name the same moment.
 */
#include "engine/runtime/base/VLSDKVersion.h"

std::string GetVellSDKVersion() {
    return "1.0.0";
}

std::string GetVellSDKBuildTime() {
    return "2026-01-01 00:00:00 UTC";
}

int64_t GetVellSDKBuildTimestamp() {
    return 1767225600;
}
