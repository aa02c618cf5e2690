/*
 * Cuts a log message at the event marker, writes the rest to the host's event log and raises the
 * shared counter for three stage commands.
 */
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
        static constexpr const char* kStageCommands[] = {"LaunchStage,", "ReplaceStage,", "FinishStage,"};
        const size_t command = at + std::char_traits<char>::length(kEventLine);
        // The trailing comma makes the match exact: "LaunchStage,…" counts, "LaunchStages,…" does
        // not.
        for (const char* name : kStageCommands) {
            if (stageEvents_ && message.compare(command, std::char_traits<char>::length(name), name) == 0) {
                stageEvents_->fetch_add(1);
            }
        }
    }
}

} // namespace zevhost
