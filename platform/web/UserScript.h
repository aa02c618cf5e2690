#pragma once
// A script the web view injects into every document it loads: its source, when it runs (document start
// or end) and whether only the main frame gets it.

#include <string>

namespace platform {

enum class UserScriptInjectionTime {
    AtDocumentStart,
    AtDocumentEnd,
};

class UserScript {
public:
    UserScript(std::string source, UserScriptInjectionTime injectionTime, bool forMainFrameOnly)
        : source_(std::move(source)), injectionTime_(injectionTime), forMainFrameOnly_(forMainFrameOnly) {}

    const std::string& source() const { return source_; }
    UserScriptInjectionTime injectionTime() const { return injectionTime_; }
    bool isForMainFrameOnly() const { return forMainFrameOnly_; }

private:
    std::string source_;
    UserScriptInjectionTime injectionTime_;
    bool forMainFrameOnly_;
};

} // namespace platform
