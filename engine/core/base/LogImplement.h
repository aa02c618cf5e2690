// The process-wide core log: forwards lines to the installed sink after testing its threshold or its
// performance switch.
#pragma once

#include <cstdint>

#include "engine/core/base/LogBase.h"

namespace vell::base {

class LogImplement {
public:
    static LogImplement& getLog();

    // The sink stays owned by whoever installs it; install once at engine start, before other threads log.
    void setSink(LogBase* sink) { sink_ = sink; }
    LogBase* sink() const { return sink_; }

    bool log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message);

    // Whether a sink is installed that takes `level` (the performance switch for performance lines).
    bool accepts(int32_t level) const;

private:
    LogImplement() = default;
    LogBase* sink_ = nullptr;
};

} // namespace vell::base
