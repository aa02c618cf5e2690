#include "worker/log/Loggers.h"

#include <cstdio>
#include <ctime>

namespace worker {

void StdoutSink::Write(LogLevel, std::string_view record) {
    std::lock_guard lock(mutex_);
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
}

Loggers::Loggers() : stdout_(std::make_shared<StdoutSink>()) {
    ResetDefaults();
}

void Loggers::SetOutput(LogLevel level, std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(mutex_);
    outputs_[static_cast<size_t>(level)] = std::move(sink);
}

void Loggers::SetAllOutputs(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(mutex_);
    for (auto& out : outputs_) {
        out = sink;
    }
}

std::shared_ptr<LogSink> Loggers::Output(LogLevel level) const {
    std::shared_lock lock(mutex_);
    return outputs_[static_cast<size_t>(level)];
}

void Loggers::ResetDefaults() {
    std::lock_guard lock(mutex_);
    outputs_[static_cast<size_t>(LogLevel::Log)] = stdout_;
    outputs_[static_cast<size_t>(LogLevel::Trace)] = nullptr;
    outputs_[static_cast<size_t>(LogLevel::Info)] = stdout_;
    outputs_[static_cast<size_t>(LogLevel::Warning)] = stdout_;
    outputs_[static_cast<size_t>(LogLevel::Error)] = stdout_;
}

bool Loggers::Enabled(LogLevel level) const {
    return Output(level) != nullptr;
}

void Loggers::Emit(LogLevel level, Clock::TimePoint now, std::string_view file, int line, std::string_view message) {
    // The sink is called without the loggers' lock: a sink may log or block on its own file.
    std::shared_ptr<LogSink> sink = Output(level);
    if (!sink) {
        return;
    }
    sink->Write(level, MakeRecord(level, now, file, line, message));
}

std::string_view Loggers::Prefix(LogLevel level) {
    switch (level) {
    case LogLevel::Log:
        return "SW Log: ";
    case LogLevel::Trace:
        return "SW Trace: ";
    case LogLevel::Info:
        return "SW Info: ";
    case LogLevel::Warning:
        return "SW Warning: ";
    case LogLevel::Error:
        return "SW Error: ";
    }
    return "";
}

std::string Loggers::MakeRecord(LogLevel level, Clock::TimePoint now, std::string_view file, int line,
                                std::string_view message) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    long frac = static_cast<long>(micros % 1000000);
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    char head[64];
    std::snprintf(head, sizeof(head), "%04d/%02d/%02d %02d:%02d:%02d.%06ld ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    std::string record;
    record.reserve(64 + message.size());
    record += Prefix(level);
    record += head;
    if (level == LogLevel::Trace || level == LogLevel::Warning || level == LogLevel::Error) {
        size_t slash = file.find_last_of('/');
        record += slash == std::string_view::npos ? file : file.substr(slash + 1);
        record += ':';
        record += std::to_string(line);
        record += ": ";
    }
    record += message;
    if (message.empty() || message.back() != '\n') {
        record += '\n';
    }
    return record;
}

} // namespace worker
