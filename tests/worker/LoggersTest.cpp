// The loggers' front: prefixes, record head, source position, and where each level writes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/log/Log.h"
#include "worker/log/Loggers.h"
#include "worker/runtime/Runtime.h"

namespace {

using worker::LogLevel;

// Matches s against a pattern where 'd' stands for any digit; returns the rest, or nullopt.
std::optional<std::string> Consume(const std::string& s, const std::string& pattern) {
    if (s.size() < pattern.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        bool ok = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(s[i])) != 0 : s[i] == pattern[i];
        if (!ok) {
            return std::nullopt;
        }
    }
    return s.substr(pattern.size());
}

// Strips "LoggersTest.cpp:<line>: " from the front; nullopt when it is not there.
std::optional<std::string> ConsumePosition(const std::string& s) {
    auto rest = Consume(s, "LoggersTest.cpp:");
    if (!rest) {
        return std::nullopt;
    }
    size_t digits = 0;
    while (digits < rest->size() && std::isdigit(static_cast<unsigned char>((*rest)[digits]))) {
        ++digits;
    }
    if (digits == 0 || rest->compare(digits, 2, ": ") != 0) {
        return std::nullopt;
    }
    return rest->substr(digits + 2);
}

// A thread that runs one block at a time when asked, and stays for the whole test.
struct Runner {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> job;
    bool done = false;
    bool stop = false;
    std::thread thread{[this] {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return job || stop; });
            if (stop) {
                return;
            }
            job();
            job = nullptr;
            done = true;
            cv.notify_all();
        }
    }};
    void run(std::function<void()> block) {
        std::unique_lock lock(mutex);
        done = false;
        job = std::move(block);
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    }
    ~Runner() {
        {
            std::lock_guard lock(mutex);
            stop = true;
            cv.notify_all();
        }
        thread.join();
    }
};

class LoggersTest : public ::testing::Test {
protected:
    void SetUp() override { worker::Runtime::ResetForTest(); }
    void TearDown() override { worker::Runtime::ResetForTest(); }
};

TEST_F(LoggersTest, RecordFormatPerLevel) {
    zevtest::LogCapture logs;
    auto clock = std::make_shared<zevtest::VirtualClock>();
    clock->Advance(std::chrono::microseconds(123));
    worker::Runtime::Get().setClock(clock);
    SW_LOG("Build", "663");
    SW_TRACE("DeviceInfo: osType =", "macOS");
    SW_INFOF("%s|%d", "x", 5);
    SW_WARNING("w");
    SW_ERROR("line one\n");
    auto records = logs.records();
    ASSERT_EQ(records.size(), 5u);
    struct Want {
        const char* prefix;
        bool position;
        const char* message;
    };
    const Want want[] = {{"SW Log: ", false, "Build 663"},
                         {"SW Trace: ", true, "DeviceInfo: osType = macOS"},
                         {"SW Info: ", false, "x|5"},
                         {"SW Warning: ", true, "w"},
                         {"SW Error: ", true, "line one"}};
    for (size_t i = 0; i < 5; ++i) {
        const std::string& text = records[i].text;
        ASSERT_EQ(text.rfind(want[i].prefix, 0), 0u) << text;
        auto rest = Consume(text.substr(std::string(want[i].prefix).size()), "dddd/dd/dd dd:dd:dd.000123 ");
        ASSERT_TRUE(rest) << text;
        auto afterPosition = ConsumePosition(*rest);
        EXPECT_EQ(afterPosition.has_value(), want[i].position) << text;
        EXPECT_EQ(afterPosition.value_or(*rest), std::string(want[i].message) + "\n");
        EXPECT_EQ(records[i].message, want[i].message);
        // Exactly one final newline, also when the message brought its own.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n');
    }
}

TEST_F(LoggersTest, RecordHeadsAreTheLocalTimeAsTheFormattedPrintGaveIt) {
    // The head as it was once printed, kept here as the reference for the digit-by-digit form.
    auto printed = [](std::chrono::microseconds since) {
        auto micros = since.count();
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
        return std::string(head);
    };
    using std::chrono::microseconds;
    using std::chrono::seconds;
    const microseconds instants[] = {
        microseconds(0),
        microseconds(1),
        microseconds(999999),
        seconds(1714564800) + microseconds(123),     // 2024-05-01 12:00:00.000123
        seconds(1709600051) + microseconds(500000),  // 2024-03-05 01:34:11.5
        seconds(951782400),                          // 2000-02-29
        seconds(2147483647) + microseconds(999999),  // the end of 32-bit time
        seconds(9223372036) + microseconds(854775),  // the clock's last microsecond, in 2262
        microseconds(-1),                            // just before 1970
        -seconds(9223372036) - microseconds(854775), // the clock's first microsecond, in 1677
    };
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (microseconds since : instants) {
            worker::Clock::TimePoint at{std::chrono::duration_cast<worker::Clock::TimePoint::duration>(since)};
            std::string record = worker::Loggers::MakeRecord(LogLevel::Info, at, "x.cpp", 1, "m");
            EXPECT_EQ(record, "SW Info: " + printed(since) + "m\n") << zone << " " << since.count();
        }
    }
    unsetenv("TZ");
    tzset();
}

TEST_F(LoggersTest, RecordHeadsFollowEachSecondThroughZoneChangesLeapSecondsAndTzset) {
    // Reference: the C library's own conversion of every instant, printed field by field.
    auto reference = [](std::time_t secs) {
        std::tm tm{};
        localtime_r(&secs, &tm);
        char head[64];
        std::snprintf(head, sizeof(head), "%04d/%02d/%02d %02d:%02d:%02d.000007 ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        return "SW Info: " + std::string(head) + "m\n";
    };
    auto record = [](std::time_t secs) {
        worker::Clock::TimePoint at{std::chrono::duration_cast<worker::Clock::TimePoint::duration>(
            std::chrono::seconds(secs) + std::chrono::microseconds(7))};
        return worker::Loggers::MakeRecord(LogLevel::Info, at, "x.cpp", 1, "m");
    };
    struct Case {
        const char* zone;
        std::time_t from;
        int seconds;
        const char* what;
    };
    const Case cases[] = {
        {"America/New_York", 1710053940, 180, "clocks go forward at 07:00 UTC"},
        {"America/New_York", 1730613540, 180, "clocks go back at 06:00 UTC"},
        {"Asia/Shanghai", 1714564790, 130, "plain minutes"},
        {"Europe/Amsterdam", -1230768000, 130, "an offset of minutes and seconds (1931)"},
        {"Europe/Amsterdam", -1693700440, 130, "summer time begun in a zone of odd seconds (1916)"},
        {"right/UTC", 1483228790, 130, "the leap second at the end of 2016"},
        {"UTC", -125, 250, "the seconds around 1970, before and after"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        for (int i = 0; i < c.seconds; ++i) {
            const std::time_t secs = c.from + i;
            ASSERT_EQ(record(secs), reference(secs)) << c.zone << ", " << c.what << ", " << secs;
        }
        // Backwards through the same span: every minute is met again from its other end.
        for (int i = c.seconds - 1; i >= 0; --i) {
            const std::time_t secs = c.from + i;
            ASSERT_EQ(record(secs), reference(secs)) << c.zone << ", " << c.what << ", back, " << secs;
        }
    }
    // A zone set by tzset between two records of one minute shows in the second at once.
    const std::time_t minute = 1714564800;
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Asia/Tokyo", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (std::time_t secs : {minute + 1, minute + 30, minute + 59}) {
            EXPECT_EQ(record(secs), reference(secs)) << zone << " " << secs;
        }
    }
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(record(minute + 2), reference(minute + 2));
}

TEST_F(LoggersTest, DefaultsDiscardTraceOnly) {
    worker::Loggers& loggers = worker::Runtime::Get().loggers();
    EXPECT_FALSE(loggers.Enabled(LogLevel::Trace));
    for (LogLevel level : {LogLevel::Log, LogLevel::Info, LogLevel::Warning, LogLevel::Error}) {
        EXPECT_TRUE(loggers.Enabled(level));
    }
    struct Counting : worker::LogSink {
        int n = 0;
        void Write(LogLevel, std::string_view) override { ++n; }
    };
    auto sink = std::make_shared<Counting>();
    loggers.SetAllOutputs(sink);
    SW_TRACE("t");
    loggers.SetOutput(LogLevel::Trace, nullptr);
    SW_TRACE("dropped");
    SW_ERROR("e");
    EXPECT_EQ(sink->n, 2);
}

// Whether a level is on follows every way its output changes, level by level, as the output itself.
TEST_F(LoggersTest, EnabledFollowsEachLevelsOutputThroughEveryChange) {
    worker::Loggers loggers;
    struct Quiet : worker::LogSink {
        void Write(LogLevel, std::string_view) override {}
    };
    auto sink = std::make_shared<Quiet>();
    const LogLevel levels[] = {LogLevel::Log, LogLevel::Trace, LogLevel::Info, LogLevel::Warning, LogLevel::Error};
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"defaults", [&] { loggers.ResetDefaults(); }},
        {"all to a sink", [&] { loggers.SetAllOutputs(sink); }},
        {"info off", [&] { loggers.SetOutput(LogLevel::Info, nullptr); }},
        {"error off", [&] { loggers.SetOutput(LogLevel::Error, nullptr); }},
        {"trace back on", [&] { loggers.SetOutput(LogLevel::Trace, sink); }},
        {"all off", [&] { loggers.SetAllOutputs(nullptr); }},
        {"warning alone", [&] { loggers.SetOutput(LogLevel::Warning, sink); }},
        {"defaults again", [&] { loggers.ResetDefaults(); }},
    };
    for (const Step& step : steps) {
        step.change();
        for (LogLevel level : levels) {
            EXPECT_EQ(loggers.Enabled(level), loggers.Output(level) != nullptr)
                << step.name << " level " << static_cast<int>(level);
        }
    }
}

// The runtime's time, as every record head and time-out reads it, is the clock set last, on the
// thread that set it and on a thread that read the earlier clock before (and keeps running, as a
// serving thread does).
TEST_F(LoggersTest, NowIsTheClockSetLastOnEveryThread) {
    Runner runner;
    using namespace std::chrono;
    auto a = std::make_shared<zevtest::VirtualClock>();
    auto b = std::make_shared<zevtest::VirtualClock>(worker::Clock::TimePoint(hours(24 * 365 * 40)));
    // The clock that should answer, or none for the system clock.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::shared_ptr<zevtest::VirtualClock> answers;
    };
    const Step steps[] = {
        {"first virtual clock", [&] { worker::Runtime::Get().setClock(a); }, a},
        {"it moves", [&] { a->Advance(seconds(5)); }, a},
        {"another clock", [&] { worker::Runtime::Get().setClock(b); }, b},
        {"the first again", [&] { worker::Runtime::Get().setClock(a); }, a},
        {"back to the system's", [&] { worker::Runtime::Get().setClock(nullptr); }, nullptr},
        {"a reset with a clock", [&] { worker::Runtime::ResetForTest(b); }, b},
        {"the other moves", [&] { b->Advance(minutes(3)); }, b},
        {"a plain reset", [&] { worker::Runtime::ResetForTest(); }, nullptr},
    };
    for (const Step& step : steps) {
        step.change();
        worker::Clock::TimePoint here = worker::Now();
        worker::Clock::TimePoint there;
        runner.run([&] { there = worker::Now(); });
        for (worker::Clock::TimePoint seen : {here, there}) {
            if (step.answers) {
                EXPECT_EQ(seen, step.answers->Now()) << step.name;
            } else {
                const auto system = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
                const auto read = duration_cast<seconds>(seen.time_since_epoch()).count();
                EXPECT_LE(std::abs(read - system), 60) << step.name;
            }
        }
    }
}

// Each record reaches the sink its level has when the record is made, from the thread that changed
// the outputs and from a thread that wrote to the earlier ones, through every kind of change; a
// sink that moves the outputs and logs again from inside its own write is still there until it
// returns, and the inner record goes to the new sink.
TEST_F(LoggersTest, RecordsReachTheOutputTheirLevelHasNowOnEveryThread) {
    struct Named : worker::LogSink {
        std::mutex mutex;
        std::vector<std::string> got;
        void Write(LogLevel, std::string_view record) override {
            std::lock_guard lock(mutex);
            got.emplace_back(record.substr(record.rfind(' ') + 1));
        }
        std::vector<std::string> take() {
            std::lock_guard lock(mutex);
            return std::exchange(got, {});
        }
    };
    worker::Loggers loggers;
    auto a = std::make_shared<Named>();
    auto b = std::make_shared<Named>();
    Runner runner;
    auto emit = [&](LogLevel level, const std::string& text) {
        loggers.Emit(level, worker::Clock::TimePoint{}, "x.cpp", 1, text + "\n");
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        // What a and b get from one Info and one Error record, made on each thread.
        std::vector<std::string> toA;
        std::vector<std::string> toB;
    };
    const Step steps[] = {
        {"all to a", [&] { loggers.SetAllOutputs(a); }, {"i\n", "e\n", "i\n", "e\n"}, {}},
        {"errors to b", [&] { loggers.SetOutput(LogLevel::Error, b); }, {"i\n", "i\n"}, {"e\n", "e\n"}},
        {"info off", [&] { loggers.SetOutput(LogLevel::Info, nullptr); }, {}, {"e\n", "e\n"}},
        {"all to b", [&] { loggers.SetAllOutputs(b); }, {}, {"i\n", "e\n", "i\n", "e\n"}},
        {"all off", [&] { loggers.SetAllOutputs(nullptr); }, {}, {}},
        {"info to a", [&] { loggers.SetOutput(LogLevel::Info, a); }, {"i\n", "i\n"}, {}},
    };
    for (const Step& step : steps) {
        step.change();
        emit(LogLevel::Info, "i");
        emit(LogLevel::Error, "e");
        runner.run([&] {
            emit(LogLevel::Info, "i");
            emit(LogLevel::Error, "e");
        });
        EXPECT_EQ(a->take(), step.toA) << step.name;
        EXPECT_EQ(b->take(), step.toB) << step.name;
    }

    // A sink that hands the outputs to another and logs again while writing its own record, whose
    // only owner by then is the writing thread's copy of the outputs.
    bool inWrite = false;
    bool goneInWrite = false;
    struct Moving : worker::LogSink {
        worker::Loggers* loggers = nullptr;
        std::shared_ptr<Named> next;
        bool* inWrite = nullptr;
        bool* goneInWrite = nullptr;
        void Write(LogLevel level, std::string_view) override {
            *inWrite = true;
            std::shared_ptr<Named> to = std::move(next);
            loggers->SetAllOutputs(to);
            loggers->Emit(level, worker::Clock::TimePoint{}, "x.cpp", 1, "inner\n");
            *inWrite = false;
        }
        ~Moving() override {
            if (*inWrite) {
                *goneInWrite = true;
            }
        }
    };
    auto moving = std::make_shared<Moving>();
    moving->loggers = &loggers;
    moving->next = a;
    moving->inWrite = &inWrite;
    moving->goneInWrite = &goneInWrite;
    std::weak_ptr<Moving> watch = moving;
    loggers.SetAllOutputs(moving);
    moving.reset();
    runner.run([&] { emit(LogLevel::Info, "outer"); });
    EXPECT_FALSE(goneInWrite);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(a->take(), std::vector<std::string>{"inner\n"});
}

} // namespace
