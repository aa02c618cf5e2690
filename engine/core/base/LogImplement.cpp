/*
 * Holds the one sink pointer and applies the same level tests in log and accepts. In log, true
 * means "do not print": it covers filtered lines as well as those the sink handled.
 */
#include "engine/core/base/LogImplement.h"

namespace vell::base {

LogImplement& LogImplement::getLog() {
    static LogImplement instance;
    return instance;
}

bool LogImplement::log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message) {
    if (sink_ == nullptr) {
        return false;
    }
    if (file == nullptr || message == nullptr) {
        return true;
    }
    // Tested before the threshold, because level 9 would pass any ordinary threshold even with the
    // switch off.
    if (level == VellCore::kLogLevelPerformance) {
        return sink_->performanceSwitch() ? sink_->log(level, tag, file, line, message) : true;
    }
    return sink_->threshold() <= level ? sink_->log(level, tag, file, line, message) : true;
}

bool LogImplement::accepts(int32_t level) const {
    if (sink_ == nullptr) {
        return false;
    }
    if (level == VellCore::kLogLevelPerformance) {
        return sink_->performanceSwitch();
    }
    return sink_->threshold() <= level;
}

} // namespace vell::base
