#include "apps/zev-host/HostEventLog.h"

#include "engine/runtime/log/VLLog.h"

namespace zevhost {

unsigned HostEventLog::logLevel() {
    return VLLogLevelInfo;
}

void HostEventLog::log(unsigned, const std::string& message) {
    static constexpr const char* kEventLine = "EVENT: Command: ";
    size_t at = message.find(kEventLine);
    if (at != std::string::npos) {
        log_.line(message.substr(at));
    }
}

} // namespace zevhost
