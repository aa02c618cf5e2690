#include "worker/log/Loggers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace worker {

namespace {

// The local time of secs, as localtime_r gives it. localtime_r takes the C library's process-wide
// zone lock, and every record needs the time: a thread keeps the local time of the minute it last
// wrote in and counts the seconds on from it. A minute is kept only when its first and last second
// have the same offset from UTC and fall in one local minute (a zone change, a leap second or an
// offset of odd seconds inside it is left to localtime_r), and only while the zone tzset last read
// is the same.
void localTimeOf(std::time_t secs, std::tm& out) {
    struct Minute {
        bool known = false;
        bool even = false;
        std::time_t start = 0;
        std::tm tm{};
        const char* names[2] = {nullptr, nullptr};
        long offset = 0;
        int daylight = 0;
    };
    thread_local Minute kept;
    const std::time_t start = secs - ((secs % 60) + 60) % 60;
    if (kept.known && (kept.names[0] != ::tzname[0] || kept.names[1] != ::tzname[1] || kept.offset != ::timezone ||
                       kept.daylight != ::daylight)) {
        kept.known = false;
    }
    if (!kept.known || kept.start != start) {
        std::tm first{};
        std::tm last{};
        const std::time_t end = start + 59;
        const bool converted = localtime_r(&start, &first) != nullptr && localtime_r(&end, &last) != nullptr;
        kept.known = true;
        kept.start = start;
        kept.tm = first;
        kept.even = converted && first.tm_gmtoff == last.tm_gmtoff && first.tm_isdst == last.tm_isdst &&
                    first.tm_sec == 0 && last.tm_sec == 59 && first.tm_min == last.tm_min &&
                    first.tm_hour == last.tm_hour && first.tm_mday == last.tm_mday && first.tm_mon == last.tm_mon &&
                    first.tm_year == last.tm_year;
        // The zone as tzset left it, read after the conversions that set it up.
        kept.names[0] = ::tzname[0];
        kept.names[1] = ::tzname[1];
        kept.offset = ::timezone;
        kept.daylight = ::daylight;
    }
    if (!kept.even) {
        localtime_r(&secs, &out);
        return;
    }
    out = kept.tm;
    out.tm_sec = static_cast<int>(secs - start);
}

} // namespace

void StdoutSink::Write(LogLevel, std::string_view record) {
    std::lock_guard lock(mutex_);
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
}

Loggers::Loggers() : stdout_(std::make_shared<StdoutSink>()) {
    ResetDefaults();
}

void Loggers::SetOutput(LogLevel level, std::shared_ptr<LogSink> sink) {
    std::array<std::shared_ptr<LogSink>, 5> before;
    {
        std::lock_guard lock(mutex_);
        before = outputs_;
        outputs_[static_cast<size_t>(level)] = std::move(sink);
        noteEnabledLocked();
    }
    drainLeft(before);
}

void Loggers::SetAllOutputs(std::shared_ptr<LogSink> sink) {
    std::array<std::shared_ptr<LogSink>, 5> before;
    {
        std::lock_guard lock(mutex_);
        before = outputs_;
        for (auto& out : outputs_) {
            out = sink;
        }
        noteEnabledLocked();
    }
    drainLeft(before);
}

std::shared_ptr<LogSink> Loggers::Output(LogLevel level) const {
    std::shared_lock lock(mutex_);
    return outputs_[static_cast<size_t>(level)];
}

void Loggers::ResetDefaults() {
    std::array<std::shared_ptr<LogSink>, 5> before;
    {
        std::lock_guard lock(mutex_);
        before = outputs_;
        outputs_[static_cast<size_t>(LogLevel::Log)] = stdout_;
        outputs_[static_cast<size_t>(LogLevel::Trace)] = nullptr;
        outputs_[static_cast<size_t>(LogLevel::Info)] = stdout_;
        outputs_[static_cast<size_t>(LogLevel::Warning)] = stdout_;
        outputs_[static_cast<size_t>(LogLevel::Error)] = stdout_;
        noteEnabledLocked();
    }
    drainLeft(before);
}

void Loggers::DrainAll() {
    std::array<std::shared_ptr<LogSink>, 5> now;
    {
        std::shared_lock lock(mutex_);
        now = outputs_;
    }
    for (const auto& sink : now) {
        if (sink) {
            sink->Drain();
        }
    }
}

void Loggers::drainLeft(const std::array<std::shared_ptr<LogSink>, 5>& before) {
    // Outside the lock: draining waits for records in progress, which may log themselves. A
    // sink left behind gets every record handed to it out before the next file takes records.
    std::array<std::shared_ptr<LogSink>, 5> now;
    {
        std::shared_lock lock(mutex_);
        now = outputs_;
    }
    for (const auto& sink : before) {
        if (sink && std::find(now.begin(), now.end(), sink) == now.end()) {
            sink->Drain();
        }
    }
}

void Loggers::noteEnabledLocked() {
    std::uint32_t bits = 0;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i]) {
            bits |= 1u << i;
        }
    }
    enabled_.store(bits, std::memory_order_release);
    static std::atomic<std::uint64_t> generations{0};
    generation_.store(generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool Loggers::Enabled(LogLevel level) const {
    return (enabled_.load(std::memory_order_acquire) >> static_cast<size_t>(level)) & 1u;
}

void Loggers::Emit(LogLevel level, Clock::TimePoint now, std::string_view file, int line, std::string_view message) {
    // The thread's copy of the outputs, taken again once they change. The sink is called without
    // the loggers' lock: a sink may log or block on its own file.
    struct Kept {
        const Loggers* owner = nullptr;
        std::uint64_t generation = 0;
        std::array<std::shared_ptr<LogSink>, 5> outputs;
        // Records of this thread being written, and the copies let go meanwhile: a sink that logs
        // from inside its own write after the outputs moved stays alive until the outermost returns.
        int depth = 0;
        std::vector<std::array<std::shared_ptr<LogSink>, 5>> retired;
    };
    thread_local Kept kept;
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (kept.owner != this || kept.generation != generation) {
        std::array<std::shared_ptr<LogSink>, 5> fresh;
        {
            std::shared_lock lock(mutex_);
            fresh = outputs_;
        }
        fresh.swap(kept.outputs);
        kept.owner = this;
        kept.generation = generation;
        if (kept.depth > 0) {
            kept.retired.push_back(std::move(fresh));
        }
        // Otherwise the copy let go here, perhaps the last owner of a sink no level writes to any
        // more, goes outside the lock.
    }
    LogSink* sink = kept.outputs[static_cast<size_t>(level)].get();
    if (sink == nullptr) {
        return;
    }
    struct Writing {
        Kept& kept;
        explicit Writing(Kept& k) : kept(k) { ++kept.depth; }
        ~Writing() {
            if (--kept.depth == 0 && !kept.retired.empty()) {
                std::vector<std::array<std::shared_ptr<LogSink>, 5>> gone;
                gone.swap(kept.retired);
            }
        }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    } writing(kept);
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
    localTimeOf(secs, tm);
    // "YYYY/MM/DD HH:MM:SS.uuuuuu ", digit by digit: every record has one, and a formatted print
    // costs more than the rest of the record.
    char head[32];
    char* to = head;
    auto digits = [&to](long value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            to[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        to += width;
    };
    // The clock's nanosecond time points span the years 1677 to 2262: always four digits.
    digits(tm.tm_year + 1900L, 4);
    *to++ = '/';
    digits(tm.tm_mon + 1, 2);
    *to++ = '/';
    digits(tm.tm_mday, 2);
    *to++ = ' ';
    digits(tm.tm_hour, 2);
    *to++ = ':';
    digits(tm.tm_min, 2);
    *to++ = ':';
    digits(tm.tm_sec, 2);
    *to++ = '.';
    digits(frac, 6);
    *to++ = ' ';
    std::string record;
    record.reserve(64 + message.size());
    record += Prefix(level);
    record.append(head, static_cast<size_t>(to - head));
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
