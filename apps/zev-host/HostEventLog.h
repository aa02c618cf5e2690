// The host's handler of the engine's log: its own mask passes info lines, and each line of the host
// event loop that names an event ("EVENT: Command: …") is copied into the host's event log, one per
// event. Every other line is left to the engine's own log. The events that change the stages shown are
// counted, so that a step can tell that a navigation it caused is on its way.
#pragma once

#include <atomic>
#include <memory>

#include <memory>
#include <string>

#include "apps/zev-host/EventLog.h"
#include "engine/runtime/log/VLLogProtocol.h"

namespace zevhost {

class HostEventLog : public VLLogProtocol {
public:
    explicit HostEventLog(EventLog& log, std::shared_ptr<std::atomic<int>> stageEvents = nullptr)
        : log_(log), stageEvents_(std::move(stageEvents)) {}
    unsigned logLevel() override;
    void log(unsigned flag, const std::string& message) override;

private:
    EventLog& log_;
    // Counts the events that open, replace or finish a stage, as the host event loop takes them.
    std::shared_ptr<std::atomic<int>> stageEvents_;
};

} // namespace zevhost
