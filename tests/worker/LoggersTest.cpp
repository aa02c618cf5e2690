// The loggers' front: prefixes, record head, source position, and where each level writes.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/log/Log.h"
#include "worker/log/Loggers.h"
#include "worker/runtime/Runtime.h"

namespace {

using worker::LogLevel;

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
    const std::regex head(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.000123 )");
    const std::regex pos(R"(LoggersTest\.cpp:\d+: )");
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
        std::string rest = text.substr(std::string(want[i].prefix).size());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rest, m, head, std::regex_constants::match_continuous)) << text;
        rest = m.suffix();
        EXPECT_EQ(std::regex_search(rest, m, pos, std::regex_constants::match_continuous), want[i].position) << text;
        EXPECT_EQ(records[i].message, want[i].message);
        // Exactly one final newline, also when the message brought its own.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n');
    }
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

} // namespace
