// The logging calls of every worker file: SW_LOG/SW_TRACE/SW_INFO/SW_WARNING/SW_ERROR take values
// joined with one blank; the ...F forms take a format (worker/base/Format.h). Never pass a secure
// value, key material or token text: name the key, host or role instead.
#pragma once

#include <string_view>

#include "worker/base/Format.h"
#include "worker/log/LogSink.h"

namespace worker {

bool LogEnabled(LogLevel level);
// Hands message to the level's logger with the caller's source position and the runtime clock's time.
void LogEmit(LogLevel level, std::string_view file, int line, std::string_view message);

template <class... A> void LogValues(LogLevel level, std::string_view file, int line, const A&... values) {
    if (LogEnabled(level)) {
        LogEmit(level, file, line, JoinValues({FormatArg(values)...}));
    }
}

template <class... A>
void LogFormat(LogLevel level, std::string_view file, int line, std::string_view format, const A&... args) {
    if (LogEnabled(level)) {
        LogEmit(level, file, line, Sprintf(format, {FormatArg(args)...}));
    }
}

} // namespace worker

#define SW_LOG(...) ::worker::LogValues(::worker::LogLevel::Log, __FILE__, __LINE__, __VA_ARGS__)
#define SW_TRACE(...) ::worker::LogValues(::worker::LogLevel::Trace, __FILE__, __LINE__, __VA_ARGS__)
#define SW_INFO(...) ::worker::LogValues(::worker::LogLevel::Info, __FILE__, __LINE__, __VA_ARGS__)
#define SW_WARNING(...) ::worker::LogValues(::worker::LogLevel::Warning, __FILE__, __LINE__, __VA_ARGS__)
#define SW_ERROR(...) ::worker::LogValues(::worker::LogLevel::Error, __FILE__, __LINE__, __VA_ARGS__)
#define SW_LOGF(...) ::worker::LogFormat(::worker::LogLevel::Log, __FILE__, __LINE__, __VA_ARGS__)
#define SW_TRACEF(...) ::worker::LogFormat(::worker::LogLevel::Trace, __FILE__, __LINE__, __VA_ARGS__)
#define SW_INFOF(...) ::worker::LogFormat(::worker::LogLevel::Info, __FILE__, __LINE__, __VA_ARGS__)
#define SW_WARNINGF(...) ::worker::LogFormat(::worker::LogLevel::Warning, __FILE__, __LINE__, __VA_ARGS__)
#define SW_ERRORF(...) ::worker::LogFormat(::worker::LogLevel::Error, __FILE__, __LINE__, __VA_ARGS__)
