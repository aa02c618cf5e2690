/*
 * Takes wall-clock stamps over a task's life and reports them when the object is destroyed. The
 * usual order is construction, taskStart, taskEnd, destruction; the destructor fills in a missing
 * end and calls print, which picks a short line or the full record from formatData. Lines go out
 * only while performanceOn holds, and the start and end stamps are taken only then too.
 */
#include "engine/core/base/TimeCalculator.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "engine/core/base/CoreClock.h"
#include "engine/core/base/CoreLog.h"

namespace vell::base {

namespace {

// Atomic, so calculators created on different threads still draw different ids.
std::atomic<uint32_t> nextTaskId{0};

bool performanceOn() {
    return LogImplement::getLog().accepts(VellCore::kLogLevelPerformance);
}

} // namespace

int64_t TimePoint::Now() {
    return VellCore::CoreClock::monotonicNanos();
}

TimeCalculator::TimeCalculator(int32_t platform, std::string taskName, std::string instanceId, int32_t)
    : taskName_(std::move(taskName)), taskId_(nextTaskId.fetch_add(1)), instanceId_(std::move(instanceId)),
      platform_(platform == 1 ? "JSEngine" : "VellCore") {
    const int64_t now = VellCore::CoreClock::wallMillis();
    // All four stamps begin equal, so a task whose start was never recorded shows a wait of 0 and
    // its cost counts from construction.
    constructorTime_ = destructorTime_ = taskStartTime_ = taskEndTime_ = now;
}

TimeCalculator::~TimeCalculator() {
    // Without a recorded end, the task is taken to last until its destruction.
    if (!taskEnded_) {
        taskEndTime_ = VellCore::CoreClock::wallMillis();
    }
    // Set before print, because the full record includes it.
    destructorTime_ = VellCore::CoreClock::wallMillis();
    print();
}

void TimeCalculator::taskStart() {
    if (!performanceOn()) {
        return;
    }
    VellCore::PrintLog(VellCore::kLogLevelPerformance, instanceId_.c_str(), "time_calculator", 49,
                       "timeline %s taskName is %s : instanceId %s : m_task_id_ %d: taskStart", platform_,
                       taskName_.c_str(), instanceId_.c_str(), static_cast<int>(taskId_));
    // Stamped after the line is written, so the time spent logging the start counts as waiting and
    // not as execution.
    taskStartTime_ = VellCore::CoreClock::wallMillis();
}

void TimeCalculator::taskEnd() {
    if (!performanceOn()) {
        return;
    }
    VellCore::PrintLog(VellCore::kLogLevelPerformance, instanceId_.c_str(), "time_calculator", 33,
                       "%s taskName is %s : instanceId %s : m_task_id_ %d: taskEnd", platform_, taskName_.c_str(),
                       instanceId_.c_str(), static_cast<int>(taskId_));
    taskEndTime_ = VellCore::CoreClock::wallMillis();
    taskEnded_ = true;
}

// May be called before destruction; the "destructor" value is then still the construction time.
std::string TimeCalculator::formatData() const {
    if (!performanceOn()) {
        return std::string();
    }
    // One format into a fixed buffer: longer records are cut at 1023 characters. The comma before the
    // closing brace of "taskInfo" belongs to the record.
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer),
                  "{\"time\":{\"execTime\":%" PRId64 ",\"waitTime\":%" PRId64 ",\"constructor\":%" PRId64
                  ",\"destructor\":%" PRId64 ",\"taskStart\":%" PRId64 ",\"taskEnd\":%" PRId64
                  "},\"Info\":{\"platform\":\"%s\",\"taskId\":%u,\"taskInfo\":{\"relateTaskId\":%u, "
                  "\"args\":\"%s\",},\"taskName\":\"%s\"}}",
                  taskEndTime_ - taskStartTime_, taskStartTime_ - constructorTime_, constructorTime_, destructorTime_,
                  taskStartTime_, taskEndTime_, platform_, taskId_, relatedTaskId_, args_.c_str(), taskName_.c_str());
    return std::string(buffer);
}

// Writes the full record on demand, without the short form that print uses for quick tasks.
void TimeCalculator::transform() {
    if (!performanceOn()) {
        return;
    }
    const std::string record = formatData();
    VellCore::PrintLog(VellCore::kLogLevelPerformance, instanceId_.c_str(), "time_calculator", 88, "%s",
                       record.c_str());
}

void TimeCalculator::print() {
    if (!performanceOn()) {
        return;
    }
    const int64_t wait = taskStartTime_ - constructorTime_;
    const int64_t cost = taskEndTime_ - taskStartTime_;
    // Created at 1000, started at 1050 and ended at 1053, a task has wait 50 and cost 3 and gets
    // the short line. Ended at 1055 it costs 5 and gets the full record, as does any task with
    // args or a wait above 100 ms.
    if (wait <= 100 && args_.empty() && cost <= 4) {
        VellCore::PrintLog(VellCore::kLogLevelPerformance, instanceId_.c_str(), "time_calculator", 66,
                           "timeline %s taskName is %s cost less than 5ms", platform_, taskName_.c_str());
        return;
    }
    const std::string record = formatData();
    VellCore::PrintLog(VellCore::kLogLevelPerformance, instanceId_.c_str(), "time_calculator", 81,
                       "timeline taskName: %s, result: %s", taskName_.c_str(), record.c_str());
}

} // namespace vell::base
