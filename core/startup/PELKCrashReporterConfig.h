#pragma once
// The crash reporter's options a host may build and pass to ZEVEngine::initCrashReport, which accepts it
// and does nothing: no operation reads these fields.

#include <string>

class PELKCrashReporterConfig {
public:
    std::string host;
    std::string key;
    std::string appID;
    std::string customerID;
    std::string whiteList;
    bool autoUpload = false;
    bool logRecord = false;
};
