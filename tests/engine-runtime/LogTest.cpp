// The logger's filtering, line form and routes; the safe formatter of containers; the assertion.

#include "engine/runtime/log/VLAssert.h"
#include "engine/runtime/log/VLDebuggerTool.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLSafeLog.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using platform::Value;
using ::testing::ElementsAre;
using vltest::RecordingLogHandler;

// An argument that counts how often it is formatted.
struct Counting {
    // Points to the test's counter, so copies of the argument all count in one place.
    int* formatted;
    std::string description() const {
        ++*formatted;
        return "x";
    }
};

class LogTest : public vltest::RuntimeTestBase {};

// No level is set here, so the default decides. The counter shows that a line which fails the
// filter is turned away before its arguments are formatted, not merely left unwritten.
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
        // The recorded lines add up over the loop, so each row starts from an empty log.
        log().clear();
        VLLog::devLog(row.flag, "alpha", 1, "%@", Counting{&formatted});
        EXPECT_EQ(formatted, row.reaches ? 1 : 0) << row.flag;
        EXPECT_EQ(log().lines().size(), row.reaches ? 1u : 0u) << row.flag;
    }
}

TEST_F(LogTest, HandlerMaskAloneAdmitsEveryMessageToTheHandlerButNotTheSystemLog) {
    auto handler = std::make_shared<RecordingLogHandler>(VLLogLevelDebug);
    VLLog::registerExternalLog(handler);
    // With the engine's own level off, the handler's mask alone decides: all five flags pass and
    // are formatted once each, but nothing goes to the system log.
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
    // Opens every level, so each row tests only the form of the line. The last row combines two
    // flags and must read "info", since it matches no single level.
    VLLog::setLogLevel(VLLogLevelAll);
    for (const Row& row : rows) {
        log().clear();
        VLLog::devLog(row.flag, "alpha", 12, "%@", Value("x"));
        EXPECT_THAT(log().lines(), ElementsAre(row.line));
    }
}

TEST_F(LogTest, LongFileNamesAndMessagesComeOutWhole) {
    // Lines well past the few hundred bytes a line is usually built in, with slow conversions between
    // plain pieces, and a missing file name.
    const std::string longFile(300, 'f');
    const std::string longText(1000, 't');
    VLLog::setLogLevel(VLLogLevelAll);
    log().clear();
    VLLog::devLog(VLLogFlagError, longFile.c_str(), 7, "a %s b %5d c %@ %%", longText, 42, Value("v"));
    VLLog::devLog(VLLogFlagError, static_cast<const char*>(nullptr), 8, "%s|%-4s|%x", longText.c_str(), "ab", 255u);
    // The 18-byte prefix, 230 bytes of text and 10 digits come to 258 bytes, so the line grows
    // past 256 in its last piece.
    VLLog::devLog(VLLogFlagError, "f", 9, "%s%s", longText.substr(0, 230), std::string("0123456789"));
    EXPECT_THAT(log().lines(), ElementsAre("<Vell>[error]" + longFile + ":7, a " + longText + " b    42 c v %",
                                           "<Vell>[error]:8, " + longText + "|ab  |ff",
                                           "<Vell>[error]f:9, " + longText.substr(0, 230) + "0123456789"));
}

TEST_F(LogTest, MacrosPassTheSourceBaseNameAndLine) {
    // The macro call must stay on the very next line, as the expected number is counted from here.
    // The expected name is the file's base name without its directories.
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
    // The text itself is not kept: "all" reads back as "debug", while an unknown word and a
    // missing text both give mask 0, which reads back as "off".
    const Row rows[] = {
        {"all", VLLogLevelAll, "debug"}, {"error", 1, "error"}, {"warn", 3, "warn"},   {"info", 7, "info"},
        {"debug", 31, "debug"},          {"log", 15, "log"},    {"verbose", 0, "off"}, {std::nullopt, 0, "off"},
    };
    for (const Row& row : rows) {
        VLLog::setLogLevelString(row.text);
        EXPECT_EQ(VLLog::logLevel(), row.mask);
        EXPECT_EQ(VLLog::logLevelString(), row.readBack);
    }
    // 5 joins error (1) and info (4) without warning (2), which is none of the masks above, so
    // there is no text to give back.
    VLLog::setLogLevel(5);
    EXPECT_EQ(VLLog::logLevelString(), std::nullopt);
}

TEST_F(LogTest, NilFormatIsNeverLogged) {
    // The error flag passes the default level, so only the null format can be what stops this
    // line.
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
    // The bridge counts only when the logger is set up, so the reset must follow the
    // registrations, and the hook is set after the reset.
    VLLog::resetForTesting();
    std::vector<std::string> socket;
    VLLog::setDebuggerSocketHook(
        [&](const std::string& level, const std::string& message) { socket.push_back(level + ":" + message); });
    VLLog::devLog(VLLogFlagError, "alpha", 3, "boom %d", 1);
    // Both tools are taken out before the second reset, so that the logger is set up again without
    // the bridge and the socket route is off for later tests.
    registry.registerClass("VLDebugger", nullptr);
    registry.registerClass("VLDebugLoggerBridge", nullptr);
    VLLog::resetForTesting();

    EXPECT_THAT(RecordingDebugger::seen, ElementsAre("error:boom 1"));
    EXPECT_THAT(socket, ElementsAre("error:boom 1"));
    EXPECT_FALSE(VLLog::sharedInstance().debuggerSocketEnabled());
}

// One thread that runs the steps it is given, one at a time, so that a test can interleave its lines with
// the test thread's handler changes.
class StepThread {
public:
    StepThread() : thread_([this] { run(); }) {}
    // The flag is set under the lock so that the thread can't miss it between testing its
    // condition and going to sleep. Steps still queued are run first, as run returns only when the
    // queue is empty.
    ~StepThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void runAndWait(std::function<void()> step) {
        std::unique_lock lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
        // An empty queue isn't enough, because a step leaves the queue before it runs. The same
        // condition variable wakes both the worker and the waiting caller, hence notify_all
        // throughout.
        changed_.wait(lock, [this] { return steps_.empty() && !running_; });
    }

private:
    // Holds the lock except while a step runs. It ends only when asked to stop with nothing left
    // in the queue.
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stopping_ || !steps_.empty(); });
            if (steps_.empty()) {
                return;
            }
            // The step is local to the loop body and is destroyed while the lock is held again, so
            // whatever it captured is gone by the time runAndWait returns.
            std::function<void()> step = std::move(steps_.front());
            steps_.pop_front();
            // Set before the lock is released; otherwise a waiter could see an empty queue and
            // take the step for finished while it still runs.
            running_ = true;
            lock.unlock();
            step();
            lock.lock();
            running_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> steps_;
    bool running_ = false;
    bool stopping_ = false;
    // Declared last on purpose: members are initialised in this order, and the new thread uses the
    // mutex, the queue and the flags at once.
    std::thread thread_;
};

std::vector<std::string> linesOf(const RecordingLogHandler& handler) {
    std::vector<std::string> lines;
    for (const auto& entry : handler.entries()) {
        lines.push_back(entry.line);
    }
    return lines;
}

TEST_F(LogTest, AReplacedHandlerHearsNoLaterLineOfAnyThreadAndIsLetGo) {
    // The second thread lets the test log from two threads in a fixed order, each line finished
    // before the next step begins.
    StepThread other;
    auto first = std::make_shared<RecordingLogHandler>(VLLogLevelAll);
    auto second = std::make_shared<RecordingLogHandler>(VLLogLevelAll);
    std::weak_ptr<RecordingLogHandler> firstGone = first;
    std::weak_ptr<RecordingLogHandler> secondGone = second;
    VLLog::setLogLevel(VLLogLevelOff);

    VLLog::registerExternalLog(first);
    // The test gives up its own share, so from here on the weak pointer shows whether the logger
    // still holds the handler.
    first.reset();
    other.runAndWait([] { VLLog::devLog(VLLogFlagInfo, "t", 1, "one"); });
    VLLog::devLog(VLLogFlagInfo, "m", 1, "main one");
    VLLog::registerExternalLog(second);
    other.runAndWait([] { VLLog::devLog(VLLogFlagInfo, "t", 2, "two"); });
    // Both threads have logged since the change: neither keeps the first handler alive.
    EXPECT_TRUE(firstGone.expired());
    // Only the line logged after the change is here; "one" and "main one" went to the first
    // handler.
    EXPECT_THAT(linesOf(*second), ElementsAre("<Vell>[info]t:2, two"));

    second.reset();
    VLLog::registerExternalLog(nullptr);
    // With no handler and the engine level off, even an error line has no route, and the check
    // below finds the system log empty.
    other.runAndWait([] { VLLog::devLog(VLLogFlagError, "t", 3, "three"); });
    EXPECT_TRUE(secondGone.expired());
    EXPECT_TRUE(log().lines().empty());
}

// A handler that takes itself out from inside its first line and logs again there: the line that runs it
// keeps it alive to its end, and the nested line finds no handler.
class SelfRemovingHandler : public VLLogProtocol {
public:
    unsigned logLevel() override { return VLLogLevelAll; }
    void log(unsigned, const std::string& message) override {
        lines.push_back(message);
        // Only the first line removes the handler, so the removal and the nested line happen once.
        if (lines.size() == 1) {
            VLLog::registerExternalLog(nullptr);
            VLLog::devLog(VLLogFlagError, "nested", 1, "after removal");
            // Writes to a member after the removal, which is valid only while something still owns
            // the handler; the recorded text shows that the call went on to its end.
            lines.push_back("still here");
        }
    }
    std::vector<std::string> lines;
};

TEST_F(LogTest, AHandlerRemovingItselfInsideALineStaysAliveToTheLinesEnd) {
    StepThread other;
    std::weak_ptr<SelfRemovingHandler> watched;
    std::vector<std::string> seen;
    other.runAndWait([&] {
        auto handler = std::make_shared<SelfRemovingHandler>();
        watched = handler;
        VLLog::registerExternalLog(handler);
        // Leaves the logger's side as the only owner, so the handler's life depends on what the
        // logger keeps while a line is being served.
        handler.reset();
        VLLog::devLog(VLLogFlagInfo, "outer", 1, "first");
        // The handler must still be reachable after the first line has returned; if not, seen
        // stays empty and the check fails. The next line on this thread is what lets it go.
        if (auto alive = watched.lock()) {
            seen = alive->lines;
        }
        VLLog::devLog(VLLogFlagInfo, "outer", 2, "second");
    });
    EXPECT_THAT(seen, ElementsAre("<Vell>[info]outer:1, first", "still here"));
    EXPECT_TRUE(watched.expired());
    // The two outer lines are info, below the default level, and were let in only through the
    // handler's mask. The nested error passes the default level and so is the one line in the
    // system log.
    EXPECT_THAT(log().lines(), ElementsAre("<Vell>[error]nested:1, after removal"));
}

TEST(LogFormatTest, ConversionsFollowThePlatformsFormats) {
    Value dictionary = Value::dictionary({{"a", 1}});
    EXPECT_EQ(VLLogFormat::format("%@|%@|%@", Value("t"), Value(), Value(2.5)), "t|(null)|2.5");
    EXPECT_EQ(VLLogFormat::format("%d %ld %lld %lu %u", -1, 2L, 3LL, 4UL, 5U), "-1 2 3 4 5");
    EXPECT_EQ(VLLogFormat::format("%s|%s|%5s|%-3s|", "ab", std::string("cd"), "x", "y"), "ab|cd|    x|y  |");
    EXPECT_EQ(VLLogFormat::format("%.2f %x %05d %c %%", 3.14159, 255u, 42, 'A'), "3.14 ff 00042 A %");
    EXPECT_EQ(VLLogFormat::format("%@", dictionary), dictionary.description());
    // A missing argument prints nothing, while an argument that is present but null prints
    // "(null)".
    EXPECT_EQ(VLLogFormat::format("%d and %d", 1), "1 and ");
    EXPECT_EQ(VLLogFormat::format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(SafeLogTest, ContainerHoldingItselfIsWalkedOnceMoreThenMarked) {
    Value dictionary = Value::dictionary();
    // The dictionary now holds itself under "k", so a walk without a check for repeats would never
    // end.
    dictionary.asDictionary()->setObject(dictionary, "k");
    const std::string message = VLSafeLog::getLogMessage("%@ and %d", dictionary, 5);
    dictionary.asDictionary()->removeObjectForKey("k"); // breaks the cycle for the leak check
    // The dictionary is opened at the top, opened once more under "k", and replaced by the mark
    // when it turns up the third time.
    EXPECT_EQ(message, " { k :  { k : (Found Retain Cycle!!!) }  }  and 5");
}

TEST(SafeLogTest, RepeatedContainersAreMarkedButRepeatedScalarsAreNot) {
    Value shared = Value::array({1});
    Value outer = Value::array({shared, shared, Value("s"), Value("s"), Value::dictionary({{"n", Value::null()}})});
    // The second use of shared is marked although it is only a repeat beside the first and no
    // cycle, whereas the string "s" prints twice. An empty Value at the top level prints nothing
    // here, unlike the "(null)" of VLLogFormat, and a null inside a container prints "<null>".
    EXPECT_EQ(VLSafeLog::getLogMessage("%@|%@", outer, Value()),
              " [  [ 1 ]  , (Found Retain Cycle!!!) , s , s ,  { n : <null> }  ] |");
}

TEST_F(LogTest, AssertionLogsThenCallsTheInstalledHandler) {
    std::vector<std::string> failures;
    // The new handler refers to the local list, so the previous one, returned here, must be put
    // back before the test ends.
    VLAssertionHandler previous =
        VLSetAssertionHandler([&](const char* function, const char*, unsigned long, const std::string& message) {
            failures.push_back(std::string(function) + ": " + message);
        });
    VLAssertInternal("render", "page.cpp", 7, "missing %@", Value("root"));
    VLSetAssertionHandler(previous);
    EXPECT_THAT(failures, ElementsAre("render: missing root"));
    ASSERT_EQ(log().lines().size(), 1u);
    // The line names the file of the assertion code, not the "page.cpp" passed in; the handler is
    // what receives the caller's place.
    EXPECT_THAT(log().lines()[0], ::testing::StartsWith("<Vell>[error]VLAssert.cpp:"));
    EXPECT_THAT(log().lines()[0], ::testing::EndsWith(", missing root"));
}

} // namespace
