// The logger's filtering, line form and routes; the safe formatter of containers; the assertion.

#include "engine/runtime/log/VLAssert.h"
#include "engine/runtime/log/VLDebuggerTool.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLSafeLog.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;
using vltest::RecordingLogHandler;

// An argument that counts how often it is formatted.
struct Counting {
    int* formatted;
    std::string description() const {
        ++*formatted;
        return "x";
    }
};

class LogTest : public vltest::RuntimeTestBase {};

TEST_F(LogTest, DefaultLevelFormatsOnlyErrorAndWarnAndWritesThemToTheSystemLog) {
    struct Row {
        unsigned flag;
        bool reaches;
    };
    const Row rows[] = {{VLLogFlagError, true},
                        {VLLogFlagWarning, true},
                        {VLLogFlagInfo, false},
                        {VLLogFlagLog, false},
                        {VLLogFlagDebug, false}};
    for (const Row& row : rows) {
        int formatted = 0;
        log().clear();
        VLLog::devLog(row.flag, "alpha", 1, "%@", Counting{&formatted});
        EXPECT_EQ(formatted, row.reaches ? 1 : 0) << row.flag;
        EXPECT_EQ(log().lines().size(), row.reaches ? 1u : 0u) << row.flag;
    }
}

TEST_F(LogTest, HandlerMaskAloneAdmitsEveryMessageToTheHandlerButNotTheSystemLog) {
    auto handler = std::make_shared<RecordingLogHandler>(VLLogLevelDebug);
    VLLog::registerExternalLog(handler);
    VLLog::setLogLevel(VLLogLevelOff);
    int formatted = 0;
    for (unsigned flag : {1u, 2u, 4u, 8u, 16u}) {
        VLLog::devLog(flag, "alpha", 2, "%@", Counting{&formatted});
    }
    EXPECT_EQ(formatted, 5);
    ASSERT_EQ(handler->entries().size(), 5u);
    EXPECT_EQ(handler->entries()[2].flag, 4u);
    EXPECT_EQ(handler->entries()[2].line, "<Vell>[info]alpha:2, x");
    EXPECT_TRUE(log().lines().empty());
    EXPECT_EQ(VLLog::getCurrentExternalLog(), handler);
}

TEST_F(LogTest, LineNamesTheLevelFileAndLine) {
    struct Row {
        unsigned flag;
        const char* line;
    };
    const Row rows[] = {
        {VLLogFlagWarning, "<Vell>[warn]alpha:12, x"}, {VLLogFlagError, "<Vell>[error]alpha:12, x"},
        {VLLogFlagInfo, "<Vell>[info]alpha:12, x"},    {VLLogFlagLog, "<Vell>[log]alpha:12, x"},
        {VLLogFlagDebug, "<Vell>[debug]alpha:12, x"},  {VLLogFlagError | VLLogFlagWarning, "<Vell>[info]alpha:12, x"}};
    VLLog::setLogLevel(VLLogLevelAll);
    for (const Row& row : rows) {
        log().clear();
        VLLog::devLog(row.flag, "alpha", 12, "%@", Value("x"));
        EXPECT_THAT(log().lines(), ElementsAre(row.line));
    }
}

TEST_F(LogTest, MacrosPassTheSourceBaseNameAndLine) {
    const unsigned long line = __LINE__ + 1;
    VL_LOG_WARN("n=%d", 3);
    EXPECT_THAT(log().lines(), ElementsAre("<Vell>[warn]LogTest.cpp:" + std::to_string(line) + ", n=3"));
}

TEST_F(LogTest, LevelTextsMapToMasksAndBack) {
    struct Row {
        std::optional<std::string_view> text;
        unsigned mask;
        std::optional<std::string> readBack;
    };
    const Row rows[] = {
        {"all", VLLogLevelAll, "debug"}, {"error", 1, "error"}, {"warn", 3, "warn"},   {"info", 7, "info"},
        {"debug", 31, "debug"},          {"log", 15, "log"},    {"verbose", 0, "off"}, {std::nullopt, 0, "off"},
    };
    for (const Row& row : rows) {
        VLLog::setLogLevelString(row.text);
        EXPECT_EQ(VLLog::logLevel(), row.mask);
        EXPECT_EQ(VLLog::logLevelString(), row.readBack);
    }
    VLLog::setLogLevel(5);
    EXPECT_EQ(VLLog::logLevelString(), std::nullopt);
}

TEST_F(LogTest, NilFormatIsNeverLogged) {
    VLLog::devLog(VLLogFlagError, "alpha", 1, nullptr);
    EXPECT_TRUE(log().lines().empty());
}

// A debugger tool linked in: it sees each passing message, and its log bridge switches the socket route
// on when the logger is set up.
struct RecordingDebugger : VLDebuggerTool {
    static inline std::vector<std::string> seen;
    void coutLogWithLevel(const std::string& level, const Value& arguments) override {
        seen.push_back(level + ":" + arguments[0].string());
    }
};

TEST_F(LogTest, DebuggerToolsAreFoundByNameAndTheSocketGetsTheBareMessage) {
    RecordingDebugger::seen.clear();
    auto& registry = VLDebuggerToolRegistry::shared();
    registry.registerClass<RecordingDebugger>("VLDebugger");
    registry.registerClass<VLDebuggerTool>("VLDebugLoggerBridge");
    VLLog::resetForTesting();
    std::vector<std::string> socket;
    VLLog::setDebuggerSocketHook(
        [&](const std::string& level, const std::string& message) { socket.push_back(level + ":" + message); });
    VLLog::devLog(VLLogFlagError, "alpha", 3, "boom %d", 1);
    registry.registerClass("VLDebugger", nullptr);
    registry.registerClass("VLDebugLoggerBridge", nullptr);
    VLLog::resetForTesting();

    EXPECT_THAT(RecordingDebugger::seen, ElementsAre("error:boom 1"));
    EXPECT_THAT(socket, ElementsAre("error:boom 1"));
    EXPECT_FALSE(VLLog::sharedInstance().debuggerSocketEnabled());
}

TEST(LogFormatTest, ConversionsFollowThePlatformsFormats) {
    Value dictionary = Value::dictionary({{"a", 1}});
    EXPECT_EQ(VLLogFormat::format("%@|%@|%@", Value("t"), Value(), Value(2.5)), "t|(null)|2.5");
    EXPECT_EQ(VLLogFormat::format("%d %ld %lld %lu %u", -1, 2L, 3LL, 4UL, 5U), "-1 2 3 4 5");
    EXPECT_EQ(VLLogFormat::format("%s|%s|%5s|%-3s|", "ab", std::string("cd"), "x", "y"), "ab|cd|    x|y  |");
    EXPECT_EQ(VLLogFormat::format("%.2f %x %05d %c %%", 3.14159, 255u, 42, 'A'), "3.14 ff 00042 A %");
    EXPECT_EQ(VLLogFormat::format("%@", dictionary), dictionary.description());
    EXPECT_EQ(VLLogFormat::format("%d and %d", 1), "1 and ");
    EXPECT_EQ(VLLogFormat::format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(SafeLogTest, ContainerHoldingItselfIsWalkedOnceMoreThenMarked) {
    Value dictionary = Value::dictionary();
    dictionary.asDictionary()->setObject(dictionary, "k");
    const std::string message = VLSafeLog::getLogMessage("%@ and %d", dictionary, 5);
    dictionary.asDictionary()->removeObjectForKey("k"); // breaks the cycle for the leak check
    EXPECT_EQ(message, " { k :  { k : (Found Retain Cycle!!!) }  }  and 5");
}

TEST(SafeLogTest, RepeatedContainersAreMarkedButRepeatedScalarsAreNot) {
    Value shared = Value::array({1});
    Value outer = Value::array({shared, shared, Value("s"), Value("s"), Value::dictionary({{"n", Value::null()}})});
    EXPECT_EQ(VLSafeLog::getLogMessage("%@|%@", outer, Value()),
              " [  [ 1 ]  , (Found Retain Cycle!!!) , s , s ,  { n : <null> }  ] |");
}

TEST_F(LogTest, AssertionLogsThenCallsTheInstalledHandler) {
    std::vector<std::string> failures;
    VLAssertionHandler previous =
        VLSetAssertionHandler([&](const char* function, const char*, unsigned long, const std::string& message) {
            failures.push_back(std::string(function) + ": " + message);
        });
    VLAssertInternal("render", "page.cpp", 7, "missing %@", Value("root"));
    VLSetAssertionHandler(previous);
    EXPECT_THAT(failures, ElementsAre("render: missing root"));
    ASSERT_EQ(log().lines().size(), 1u);
    EXPECT_THAT(log().lines()[0], ::testing::StartsWith("<Vell>[error]VLAssert.cpp:"));
    EXPECT_THAT(log().lines()[0], ::testing::EndsWith(", missing root"));
}

} // namespace
