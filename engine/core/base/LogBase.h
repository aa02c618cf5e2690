// The log sink the platform installs into the core log: it takes lines at or above its threshold, and
// performance lines when its performance switch is on.
#pragma once

#include <atomic>
#include <cstdint>

namespace VellCore {

// Levels of the core log. Other values pass through to the sink but are never printed by the core.
enum LogLevel : int32_t {
    kLogLevelDebug = 2,
    kLogLevelInfo = 3,
    kLogLevelWarn = 4,
    kLogLevelError = 5,
    kLogLevelPerformance = 9, // task timing lines, only with the performance switch on
};

} // namespace VellCore

namespace vell::base {

class LogBase {
public:
    virtual ~LogBase() = default;
    // Returns true when the line was handled; false lets the core print it to the standard output.
    virtual bool log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message) = 0;

    // Read by every logging thread while a level switch may write it from the main thread.
    int32_t threshold() const { return threshold_.load(std::memory_order_relaxed); }
    void setThreshold(int32_t threshold) { threshold_.store(threshold, std::memory_order_relaxed); }
    bool performanceSwitch() const { return performance_; }
    void setPerformanceSwitch(bool on) { performance_ = on; }

private:
    std::atomic<int32_t> threshold_{VellCore::kLogLevelError};
    bool performance_ = false;
};

} // namespace vell::base
