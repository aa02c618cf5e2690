// Captures the worker's log records for a test: while it lives, all five loggers write to it;
// it gives back whole records or just their messages, by level.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/log/LogSink.h"

namespace zevtest {

class LogCapture {
public:
    struct Record {
        worker::LogLevel level;
        std::string text;    // the whole record
        std::string message; // without prefix, time, position and final newline
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const;
    std::vector<std::string> messages(worker::LogLevel level) const;
    // True when a record of level has exactly this message.
    bool has(worker::LogLevel level, const std::string& message) const;
    // True when a record of level has a message containing part.
    bool hasPart(worker::LogLevel level, const std::string& part) const;
    // Every record's text, one after the other (for checking that a secret never appears).
    std::string all() const;
    void clear();

    // The message part of a record made by the worker's loggers.
    static std::string MessageOf(worker::LogLevel level, const std::string& record);

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

} // namespace zevtest
