#pragma once
// The engine's version and build time, as page scripts and reports see them.

#include <cstdint>
#include <string>

// "1.0.0"
std::string GetVellSDKVersion();
// "2026-01-01 00:00:00 UTC"
std::string GetVellSDKBuildTime();
// 1767225600, seconds since 1970 at the build time
int64_t GetVellSDKBuildTimestamp();
