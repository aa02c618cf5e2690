// The front of the worker's five loggers: record format (prefix, local date and time, source
// position for Trace, Warning and Error) and the output each level currently writes to.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "worker/base/Clock.h"
#include "worker/log/LogSink.h"

namespace worker {

class Loggers {
public:
    Loggers();

    // Points one level at a sink; nullptr discards that level's records.
    void SetOutput(LogLevel level, std::shared_ptr<LogSink> sink);
    // Points all five levels at one sink (nullptr discards everything).
    void SetAllOutputs(std::shared_ptr<LogSink> sink);
    std::shared_ptr<LogSink> Output(LogLevel level) const;
    // The outputs before the log file is opened: standard output, Trace discarded.
    void ResetDefaults();
    // Drains every current output (the process is ending).
    void DrainAll();

    // False when the level's records are discarded, so callers can skip formatting.
    bool Enabled(LogLevel level) const;
    // Builds the record of message at time now and hands it to the level's output.
    void Emit(LogLevel level, Clock::TimePoint now, std::string_view file, int line, std::string_view message);

    static std::string_view Prefix(LogLevel level);
    // "SW Trace: 2024/05/01 13:02:03.000123 File.cpp:42: message\n"; the position only for
    // Trace, Warning and Error; the newline only when message does not end with one.
    static std::string MakeRecord(LogLevel level, Clock::TimePoint now, std::string_view file, int line,
                                  std::string_view message);

private:
    // Drains the sinks of before that no level writes to any more.
    void drainLeft(const std::array<std::shared_ptr<LogSink>, 5>& before);
    // Records which levels have an output and gives the outputs a new generation; called with the
    // lock held after outputs_ changes.
    void noteEnabledLocked();

    // Read by every record, written only when an output changes.
    mutable std::shared_mutex mutex_;
    std::shared_ptr<LogSink> stdout_;
    std::array<std::shared_ptr<LogSink>, 5> outputs_;
    // One bit per level that has an output. Every record asks first whether its level is on; the
    // answer is read without the lock, whose shared count every serving thread would otherwise
    // move for each record.
    std::atomic<std::uint32_t> enabled_{0};
    // Unique to each state of outputs_ across all loggers: a record's thread keeps its copy of the
    // outputs while this stays the same, instead of taking the lock and each sink's count.
    std::atomic<std::uint64_t> generation_{0};
};

} // namespace worker
