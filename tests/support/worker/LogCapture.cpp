/*
 * Redirects the worker's loggers into a sink that stores each record with its level, full text and
 * extracted message. The queries work on a copy taken under the sink's lock, so loggers on other
 * threads may keep writing while a test searches.
 */
#include "tests/support/worker/LogCapture.h"

#include "worker/log/Loggers.h"
#include "worker/runtime/Runtime.h"

namespace zevtest {

class LogCapture::Sink : public worker::LogSink {
public:
    void Write(worker::LogLevel level, std::string_view record) override {
        std::lock_guard lock(mutex);
        std::string text(record);
        records.push_back({level, text, MessageOf(level, text)});
    }
    mutable std::mutex mutex;
    std::vector<Record> records;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    worker::Runtime::Get().loggers().SetAllOutputs(sink_);
}

LogCapture::~LogCapture() {
    // A newer capture may have taken over already; leave its outputs alone.
    worker::Loggers& loggers = worker::Runtime::Get().loggers();
    // The constructor set all outputs together, so the error logger's output is enough to tell
    // whether this capture is still the current one.
    if (loggers.Output(worker::LogLevel::Error) == sink_) {
        loggers.ResetDefaults();
    }
}

std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
}

std::vector<std::string> LogCapture::messages(worker::LogLevel level) const {
    std::vector<std::string> out;
    for (const Record& r : records()) {
        if (r.level == level) {
            out.push_back(r.message);
        }
    }
    return out;
}

bool LogCapture::has(worker::LogLevel level, const std::string& message) const {
    for (const Record& r : records()) {
        if (r.level == level && r.message == message) {
            return true;
        }
    }
    return false;
}

bool LogCapture::hasPart(worker::LogLevel level, const std::string& part) const {
    for (const Record& r : records()) {
        if (r.level == level && r.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string LogCapture::all() const {
    std::string out;
    for (const Record& r : records()) {
        out += r.text;
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->records.clear();
}

std::string LogCapture::MessageOf(worker::LogLevel level, const std::string& record) {
    // Prefix, then "YYYY/MM/DD HH:MM:SS.uuuuuu " (27 characters), then "file:line: " where it applies.
    size_t pos = worker::Loggers::Prefix(level).size() + 27;
    // A record too short to hold prefix and time is returned whole, newline included; without this
    // check substr would throw when pos lies past the end.
    if (pos > record.size()) {
        return record;
    }
    if (level == worker::LogLevel::Trace || level == worker::LogLevel::Warning || level == worker::LogLevel::Error) {
        // Only the first ": " after the time is skipped. With "a.cpp:12: load: failed" the colon
        // before 12 has no space after it, so the match follows 12 and the message is "load:
        // failed".
        size_t colon = record.find(": ", pos);
        if (colon != std::string::npos) {
            pos = colon + 2;
        }
    }
    std::string message = record.substr(pos);
    // One final newline is dropped, so tests compare messages without it.
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

} // namespace zevtest
