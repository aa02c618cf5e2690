// Where the worker's log records go: one interface that receives whole records, so the encrypted
// daily file, standard output and test captures are interchangeable outputs of the loggers.
#pragma once

#include <mutex>
#include <string_view>

namespace worker {

// The five loggers of fixed level.
enum class LogLevel {
    Log,     // "SW Log: ", general progress
    Trace,   // "SW Trace: ", detail with source position; discarded until the log file is opened
    Info,    // "SW Info: "
    Warning, // "SW Warning: ", with source position
    Error,   // "SW Error: ", with source position
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Receives one whole record (prefix, head, message, final newline). May be called from any thread.
    virtual void Write(LogLevel level, std::string_view record) = 0;
    // Returns once every record handed over so far is out; from then on each record is out before
    // its Write returns. Called when the loggers move away from the sink and when the process ends.
    virtual void Drain() {}
};

// Writes records unchanged to standard output, one at a time.
class StdoutSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view record) override;

private:
    std::mutex mutex_;
};

} // namespace worker
