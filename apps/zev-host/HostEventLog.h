// The host's handler of the engine's log: its own mask passes info lines, and each line of the host
// event loop that names an event ("EVENT: Command: …") is copied into the host's event log, one per
// event. Every other line is left to the engine's own log.
#pragma once

#include <memory>
#include <string>

#include "apps/zev-host/EventLog.h"
#include "engine/runtime/log/VLLogProtocol.h"

namespace zevhost {

class HostEventLog : public VLLogProtocol {
public:
    explicit HostEventLog(EventLog& log) : log_(log) {}
    unsigned logLevel() override;
    void log(unsigned flag, const std::string& message) override;

private:
    EventLog& log_;
};

} // namespace zevhost
