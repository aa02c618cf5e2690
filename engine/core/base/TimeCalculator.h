// Timing of one core task: records when it was created, started, ended and destroyed, and writes a
// timing line on the performance channel when a sink with the performance switch takes it.
#pragma once

#include <cstdint>
#include <string>

namespace vell::base {

class TimePoint {
public:
    // Nanoseconds of the monotonic clock.
    static int64_t Now();
};

class TimeCalculator {
public:
    // `platform` 1 is the script engine ("JSEngine"); any other value is the core ("VellCore"). The level
    // is accepted for the callers' sake and not kept.
    TimeCalculator(int32_t platform, std::string taskName, std::string instanceId, int32_t level);
    ~TimeCalculator();
    TimeCalculator(const TimeCalculator&) = delete;
    TimeCalculator& operator=(const TimeCalculator&) = delete;

    void taskStart();
    void taskEnd();
    // The timing record; empty unless a sink with the performance switch on is installed.
    std::string formatData() const;
    void transform();
    void print();

    void setArgs(std::string args) { args_ = std::move(args); }
    uint32_t taskId() const { return taskId_; }

private:
    std::string taskName_;
    uint32_t taskId_;
    uint32_t relatedTaskId_ = 0;
    std::string instanceId_;
    int64_t constructorTime_;
    int64_t destructorTime_;
    int64_t taskStartTime_;
    int64_t taskEndTime_;
    bool taskEnded_ = false;
    const char* platform_;
    std::string args_;
};

} // namespace vell::base
