// The core log (sink thresholds, the standard-output fallback, long messages, console levels) and task
// timing on a virtual clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/CoreClock.h"
#include "engine/core/base/CoreLog.h"
#include "engine/core/base/LogUtil.h"
#include "engine/core/base/TimeCalculator.h"

namespace {

using namespace VellCore;

// Keeps a copy of each line it is handed and answers with `handled`. Setting that to false plays a
// sink that declines a line, which sends the line on to standard output.
struct RecordingSink : vell::base::LogBase {
    struct Line {
        int32_t level;
        std::string tag, file;
        unsigned long line;
        std::string message;
    };
    std::vector<Line> lines;
    bool handled = true;

    bool log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message) override {
        lines.push_back({level, tag, file, line, message});
        return handled;
    }
};

class CoreLog : public testing::Test {
protected:
    void SetUp() override { vell::base::LogImplement::getLog().setSink(&sink); }
    // The log holds a plain pointer to the fixture's sink, so it must be detached before the
    // fixture goes away.
    void TearDown() override {
        vell::base::LogImplement::getLog().setSink(nullptr);
        // An empty function removes the wall source. TaskTiming installs one that captures its
        // fixture, which must not be called after that fixture is destroyed.
        CoreClock::setWallSource({});
    }
    RecordingSink sink;
};

TEST_F(CoreLog, WithoutSinkPrintsLevelLinesToStandardOutput) {
    vell::base::LogImplement::getLog().setSink(nullptr);
    testing::internal::CaptureStdout();
    PrintLog(kLogLevelInfo, "VellCore", "f", 12, "%s", "m");
    PrintLog(kLogLevelError, "VellCore", "g", 3, "n%d", 7);
    PrintLog(kLogLevelPerformance, "VellCore", "f", 12, "%s", "not printed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<VellCore:Info|f:12> m\n<VellCore:Error|g:3> n7\n");
}

TEST_F(CoreLog, SinkThresholdAndDeclinedLines) {
    sink.setThreshold(kLogLevelError);
    testing::internal::CaptureStdout();
    // True means the line needs no further handling, not that it was written: this one is dropped
    // by the threshold.
    EXPECT_TRUE(vell::base::LogImplement::getLog().log(kLogLevelWarn, "VellCore", "f", 1, "below"));
    EXPECT_TRUE(sink.lines.empty()) << "below the threshold: handled without the sink";
    EXPECT_TRUE(vell::base::LogImplement::getLog().log(kLogLevelPerformance, "t", "f", 1, "perf"));
    EXPECT_TRUE(sink.lines.empty()) << "performance switch off";
    // A line at a level the sink accepts is still dropped when its file is null, and the call
    // reports it as handled.
    EXPECT_TRUE(vell::base::LogImplement::getLog().log(kLogLevelError, "t", nullptr, 1, "no file"));
    EXPECT_TRUE(sink.lines.empty());

    // From here the sink records the line and then declines it, so it shows up in both places. The
    // capture began before the three calls above, so the exact output also proves that none of
    // them printed.
    sink.handled = false;
    PrintLog(kLogLevelError, "VellCore", "render_page", 9, "declined %s", "line");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<VellCore:Error|render_page:9> declined line\n");
    EXPECT_FALSE(ShouldLog(kLogLevelInfo));
    EXPECT_TRUE(ShouldLog(kLogLevelError));
}

TEST_F(CoreLog, LongMessagesReachTheSinkWhole) {
    sink.setThreshold(kLogLevelDebug);
    // The lengths lie around a 4096-byte boundary: 4095 characters and the terminator fill it
    // exactly, 4096 go over it by one, and 5000 are well past it.
    for (size_t length : {4095u, 4096u, 5000u}) {
        const std::string message(length, 'x');
        PrintLog(kLogLevelDebug, "VellCore", "f", 1, "%s", message.c_str());
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.back().message, message);
    }
}

TEST_F(CoreLog, ConsoleLevelsMapToCoreLevels) {
    sink.setThreshold(kLogLevelDebug);
    struct Case {
        int32_t console;
        bool logged;
        int32_t level;
        unsigned long line;
    };
    // Each row gives the console level, whether a line is written, and the core level and line
    // number it must carry. Levels 1 and 4 write nothing. Level 3 and the unlisted 0 and 9 all
    // come out as errors, but the line number tells them apart: 39 for the first, 45 for the other
    // two.
    const Case cases[] = {{1, false, 0, 0},
                          {2, true, kLogLevelWarn, 37},
                          {3, true, kLogLevelError, 39},
                          {4, false, 0, 0},
                          {5, true, kLogLevelInfo, 43},
                          {0, true, kLogLevelError, 45},
                          {9, true, kLogLevelError, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        // Cleared for each row, so that the count below is that row's alone.
        sink.lines.clear();
        Vell::LogUtil::ConsoleLogPrint(c.console, "jsLog", "hello %s");
        ASSERT_EQ(sink.lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(sink.lines[0].level, c.level);
            EXPECT_EQ(sink.lines[0].line, c.line);
            EXPECT_EQ(sink.lines[0].file, "log_utils");
            EXPECT_EQ(sink.lines[0].message, "hello %s") << "the message is data, not a format";
        }
    }
}

class TaskTiming : public CoreLog {
protected:
    void SetUp() override {
        // The base SetUp attaches the sink, and the performance switch must be on as well, or the
        // timing lines and records stay empty.
        CoreLog::SetUp();
        sink.setPerformanceSwitch(true);
        // The source reads nowMicros at each call, so advanceMillis moves the time without any
        // waiting.
        CoreClock::setWallSource([this] { return nowMicros; });
    }
    void advanceMillis(int64_t ms) { nowMicros += ms * 1000; }
    // Microseconds that are not a whole millisecond: the trailing 456 is cut off, and the records
    // show 1700000000123.
    int64_t nowMicros = 1700000000123456;
};

TEST_F(TaskTiming, FormatDataRecord) {
    // Built at time 0 of the test, started at 3 ms and ended at 10 ms, which gives waitTime 3 and
    // execTime 10 - 3 = 7.
    vell::base::TimeCalculator timer(0, "AddElement", "12", 2);
    const int64_t start = 1700000000123;
    advanceMillis(3);
    timer.taskStart();
    advanceMillis(7);
    timer.taskEnd();
    const std::string id = std::to_string(timer.taskId());
    // The timer is still alive, so the "destructor" field holds the construction time. The record
    // is compared as exact text, including the space before "args".
    EXPECT_EQ(timer.formatData(),
              "{\"time\":{\"execTime\":7,\"waitTime\":3,\"constructor\":" + std::to_string(start) +
                  ",\"destructor\":" + std::to_string(start) + ",\"taskStart\":" + std::to_string(start + 3) +
                  ",\"taskEnd\":" + std::to_string(start + 10) + "},\"Info\":{\"platform\":\"VellCore\",\"taskId\":" +
                  id + ",\"taskInfo\":{\"relateTaskId\":0, \"args\":\"\",},\"taskName\":\"AddElement\"}}");
    // One line comes from taskStart and one from taskEnd; formatData returned its text without
    // logging it.
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].message,
              "timeline VellCore taskName is AddElement : instanceId 12 : m_task_id_ " + id + ": taskStart");
    EXPECT_EQ(sink.lines[0].line, 49u);
    EXPECT_EQ(sink.lines[1].message,
              "VellCore taskName is AddElement : instanceId 12 : m_task_id_ " + id + ": taskEnd");
    EXPECT_EQ(sink.lines[1].tag, "12");
    EXPECT_EQ(sink.lines[1].file, "time_calculator");

    vell::base::TimeCalculator script(1, std::string(2000, 'n'), "12", 2);
    // The name alone is 2000 characters, so the record is cut to 1023, which with a terminator
    // makes 1024 bytes.
    EXPECT_EQ(script.formatData().size(), 1023u) << "cut at the record buffer";
    sink.setPerformanceSwitch(false);
    EXPECT_EQ(timer.formatData(), "");
    sink.setPerformanceSwitch(true);
}

TEST_F(TaskTiming, DestructionWritesOneLine) {
    {
        // The inner scope ends the timer's life, and its destructor writes the line. The task was
        // never started and lived 2 ms, so it gets the short form without a record.
        vell::base::TimeCalculator quick(0, "Quick", "4", 2);
        advanceMillis(2);
    }
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].message, "timeline VellCore taskName is Quick cost less than 5ms");
    EXPECT_EQ(sink.lines[0].line, 66u);
    EXPECT_EQ(sink.lines[0].level, kLogLevelPerformance);

    sink.lines.clear();
    {
        vell::base::TimeCalculator slow(1, "Slow", "4", 2);
        // Started but never ended: the destructor closes the task itself, and the 7 ms since the
        // start become its execTime.
        slow.taskStart();
        advanceMillis(7);
        // Drops the line written by taskStart, so that only the destructor's line is counted.
        sink.lines.clear();
    }
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].line, 81u);
    // Only the start is compared, since the rest holds the task id and the absolute times.
    EXPECT_EQ(sink.lines[0].message.rfind("timeline taskName: Slow, result: {\"time\":{\"execTime\":7,", 0), 0u)
        << sink.lines[0].message;
    // The first constructor argument selects this name: 1 gives "JSEngine" here, while 0 gave
    // "VellCore" in FormatDataRecord.
    EXPECT_NE(sink.lines[0].message.find("\"platform\":\"JSEngine\""), std::string::npos);
}

} // namespace
