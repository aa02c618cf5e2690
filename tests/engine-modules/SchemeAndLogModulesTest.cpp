// The modules "dark-scheme" and "sdk-console-log" and the default dark-scheme handler: the page's scheme
// and its change listener, colour inversion, and the process-wide console switch with the earlier external
// handler, the core log's threshold and the system-log writes on the main queue.
#include "engine/core/base/LogImplement.h"
#include "engine/modules/log/VLConsoleLogHandler.h"
#include "engine/modules/log/VLConsoleLogModule.h"
#include "engine/modules/scheme/VLDarkSchemeDefaultImpl.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Color.h"
#include "tests/support/engine-modules/ModuleCallTest.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <atomic>
#include <thread>

namespace {

using platform::Color;
using platform::Value;

// Checks what page calls to the two modules change in native state, and what comes back to the
// page. The scheme tests set the scheme on the page and read its callbacks; the inversion test
// calls the default handler directly. The console tests put recorders in place of the core sink
// and the system log, switch the level or register the console handler themselves, and compare
// what each route received. Console lines are written later on the main queue, so a test settles
// before it reads them. Much of this state is process-wide and is put back when a test ends.
class DarkSchemeModuleTest : public emtest::ModuleCallTest {
protected:
    // Dark-scheme support is a process-wide switch, turned on here for these tests and off again
    // in TearDown.
    void SetUp() override {
        ModuleCallTest::SetUp();
        VLModuleFactory::registerModule("dark-scheme", "VLDarkSchemeModule");
        VLUtility::setDarkSchemeSupportEnable(true);
    }
    void TearDown() override {
        VLUtility::setDarkSchemeSupportEnable(false);
        ModuleCallTest::TearDown();
    }
    // The text expected for one report to the callback "scheme". The plus sign follows the id of
    // this callback, which is called again for each change.
    std::string changed(const char* scheme) const {
        return pageA_->instanceId() + ":scheme+ " +
               Value::dictionary({{"instanceId", pageA_->instanceId()}, {"scheme", scheme}}).stringValue();
    }
};

TEST_F(DarkSchemeModuleTest, TellsTheSchemeAndReportsChangesToTheOneListener) {
    // A page whose scheme was never set says "light".
    EXPECT_EQ(callSync(pageA_, "dark-scheme", "getCurrentScheme"), Value("light"));
    pageA_->setCurrentSchemeName("dark");
    settle();
    EXPECT_EQ(callSync(pageA_, "dark-scheme", "getCurrentScheme"), Value("dark"));
    EXPECT_TRUE(answered().empty()) << "a change without a listener calls nothing";

    // The page keeps one listener: the second registration takes the place of the first, so
    // nothing may arrive under "replaced".
    call(pageA_, "dark-scheme", "registerSchemeChangeListener", {"replaced"});
    call(pageA_, "dark-scheme", "registerSchemeChangeListener", {"scheme"});
    // Two changes without settling between them must still give two reports in order, not just the
    // last scheme.
    pageA_->setCurrentSchemeName("light");
    pageA_->setCurrentSchemeName("dark");
    settle();
    EXPECT_EQ(answered(), (std::vector<std::string>{changed("light"), changed("dark")}));

    forget();
    call(pageA_, "dark-scheme", "unregisterSchemeChangeListener", {});
    // The scheme was "dark", so this is a real change, and the silence comes from the listener
    // being gone.
    pageA_->setCurrentSchemeName("light");
    settle();
    EXPECT_TRUE(answered().empty());
}

TEST(DarkSchemeDefaultImplTest, InvertsColourComponentsKeepingAlpha) {
    VLDarkSchemeDefaultImpl handler;
    EXPECT_FALSE(handler.defaultInvertValueForRootComponent());
    // Wraps a colour as the handler takes it, a handle under the class name "UIColor"; the result
    // is unwrapped with asHandle in the same way.
    auto handle = [](const Color& color) { return Value::handle(std::make_shared<Color>(color), "UIColor"); };
    struct Case {
        const char* name;
        Color given;
        std::array<double, 4> expected;
    };
    // Each colour component c becomes 1 - c while alpha stays: 0.25 gives 0.75 and alpha 0.5 is
    // kept. Grey 0.2 counts as three equal components, each becoming 0.8.
    const std::vector<Case> cases = {
        {"opaque white", Color::white(), {0, 0, 0, 1}},
        {"half-transparent red", Color::rgba(1, 0, 0.25, 0.5), {0, 1, 0.75, 0.5}},
        {"grey", Color::white(0.2, 0.8), {0.8, 0.8, 0.8, 0.8}},
    };
    for (const auto& c : cases) {
        auto inverted = handler.getInvertedColorFor(handle(c.given), 1, Value()).asHandle<Color>();
        ASSERT_TRUE(inverted) << c.name;
        const auto rgba = inverted->rgba();
        for (size_t i = 0; i < 4; ++i) {
            // Compared with a small tolerance because a value such as 1 - 0.2 need not be exact in
            // floating point.
            EXPECT_NEAR(rgba[i], c.expected[i], 1e-9) << c.name << " component " << i;
        }
    }
    // Values without RGBA components come back as they are.
    const Value notAColour("red");
    EXPECT_EQ(handler.getInvertedColorFor(notAColour, 1, Value()), notAColour);
    const Value pattern = handle(Color::pattern(nullptr));
    // Compares the pointers: the pattern colour comes back as the same object and not as a copy.
    EXPECT_EQ(handler.getInvertedColorFor(pattern, 1, Value()).asHandle<Color>(), pattern.asHandle<Color>());
}

// A core log sink that only keeps its threshold.
bool heard(const vltest::RecordingLogHandler& handler, const std::string& text) {
    // Looks for the text anywhere in a line, so the prefix with level and place need not be
    // spelled out.
    for (const auto& entry : handler.entries()) {
        if (entry.line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Takes the place of the real core sink and throws lines away; the tests read only the threshold
// that a level switch leaves in it.
class CoreSink : public vell::base::LogBase {
public:
    bool log(int32_t, const char*, const char*, unsigned long, const char*) override { return true; }
};

class ConsoleLogModuleTest : public emtest::ModuleCallTest {
protected:
    // The earlier core sink is saved before it is replaced. The core log then holds a plain
    // pointer to a member of this fixture, and the system-log function captures the fixture, so
    // TearDown must take both out again.
    void SetUp() override {
        ModuleCallTest::SetUp();
        VLModuleFactory::registerModule("sdk-console-log", "VLConsoleLogModule");
        VLConsoleLogModule::resetForTesting();
        earlierCoreSink_ = vell::base::LogImplement::getLog().sink();
        vell::base::LogImplement::getLog().setSink(&coreSink_);
        VLConsoleLogHandler::setSystemLogSink([this](int priority, const std::string& line) {
            // The thread is noted at the moment of writing, since it could not be told afterwards.
            systemLog_.push_back({priority, line, platform::Thread::isMainThread()});
        });
    }
    // The external handler goes first, so that no new line reaches the console handler while its
    // sink is removed. What points into this fixture is gone before the base takes the page down.
    void TearDown() override {
        VLLog::registerExternalLog(nullptr);
        VLConsoleLogHandler::setSystemLogSink(nullptr);
        vell::base::LogImplement::getLog().setSink(earlierCoreSink_);
        VLConsoleLogModule::resetForTesting();
        ModuleCallTest::TearDown();
    }
    // Clears the page's answers, so that onlyAnswer sees this call's alone. The answer is an empty
    // dictionary for an unknown level too, so it does not tell whether the level was accepted.
    // Lines already in systemLog_ stay.
    void switchTo(const char* level) {
        forget();
        call(pageA_, "sdk-console-log", "switchLogLevel", {level, "switched"});
        EXPECT_EQ(onlyAnswer(), Value::dictionary()) << level;
    }
    bool systemLogHas(const std::string& text) const {
        for (const auto& entry : systemLog_) {
            if (entry.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    struct Written {
        int priority;
        std::string line;
        bool onMain;
    };
    std::vector<Written> systemLog_; // main queue only
    CoreSink coreSink_;
    // Not owned; kept only to be put back in TearDown.
    vell::base::LogBase* earlierCoreSink_ = nullptr;
};

TEST_F(ConsoleLogModuleTest, LevelTableSetsCoreThresholdConsoleMaskAndHandler) {
    auto host = std::make_shared<vltest::RecordingLogHandler>(VLLogLevelAll);
    VLLog::registerExternalLog(host);
    auto console = VLConsoleLogHandler::sharedInstance();
    struct Case {
        const char* level;
        int32_t threshold;
        unsigned mask;
        std::shared_ptr<VLLogProtocol> handler;
    };
    // The rows build on each other and must stay in this order. The masks widen with the level: 1,
    // then 3, then 7, then 31, with "debug" and "verbose" alike. "off" raises the threshold to 8
    // and brings the host back but leaves the mask alone, so its 31 is what "verbose" set.
    const std::vector<Case> cases = {
        {"DEBUG", VellCore::kLogLevelError, ~0u, host}, // exact texts only: nothing changes
        {"error", 5, 1, console},
        {"warning", 4, 3, console},
        {"info", 3, 7, console},
        {"debug", 2, 31, console},
        {"verbose", 2, 31, console},
        {"off", 8, 31, host},
    };
    // Sets a mask that no level gives, so the first row can show that an unknown text left it
    // untouched.
    console->setLogLevel(~0u);
    for (const auto& c : cases) {
        switchTo(c.level);
        EXPECT_EQ(coreSink_.threshold(), c.threshold) << c.level;
        EXPECT_EQ(console->logLevel(), c.mask) << c.level;
        EXPECT_EQ(VLLog::getCurrentExternalLog(), c.handler) << c.level;
    }
}

TEST_F(ConsoleLogModuleTest, ConsoleLinesReachTheSystemLogOnMainAndTheEarlierHandler) {
    auto host = std::make_shared<vltest::RecordingLogHandler>(VLLogLevelAll);
    VLLog::registerExternalLog(host);
    switchTo("debug");
    VL_LOG_DEBUG("console line %d", 1);
    // Joined before settling, so the worker's line has been logged by the time the main queue is
    // run.
    std::thread([] { VL_LOG_ERROR("console line from a worker"); }).join();
    settle();
    ASSERT_TRUE(systemLogHas("console line 1"));
    ASSERT_TRUE(systemLogHas("console line from a worker"));
    for (const auto& entry : systemLog_) {
        // The system log gets one priority for all lines; the error from the worker is written as
        // a notice too.
        EXPECT_EQ(entry.priority, LOG_NOTICE) << entry.line;
        EXPECT_TRUE(entry.onMain) << entry.line;
    }
    EXPECT_TRUE(heard(*host, "console line 1")) << "the host's own log keeps working";

    switchTo("off");
    // Emptied after the switch, so that only what is logged while off can be found in it.
    systemLog_.clear();
    VL_LOG_ERROR("after off");
    settle();
    EXPECT_TRUE(systemLog_.empty());
    // The host is the registered handler again and hears this line directly, without the console
    // handler between.
    EXPECT_TRUE(heard(*host, "after off"));
}

TEST_F(ConsoleLogModuleTest, OffWithoutAnEarlierHandlerLeavesNone) {
    VLLog::registerExternalLog(nullptr);
    switchTo("debug");
    // A handler registered after the first switch is not the one "off" brings back.
    VLLog::registerExternalLog(std::make_shared<vltest::RecordingLogHandler>(VLLogLevelAll));
    // The first switch remembered that there was no handler. This one must not remember the
    // recorder instead, or "off" would bring the recorder back.
    switchTo("debug");
    switchTo("off");
    EXPECT_EQ(VLLog::getCurrentExternalLog(), nullptr);
    VL_LOG_ERROR("nobody hears this");
    settle();
    EXPECT_TRUE(systemLog_.empty());
}

TEST_F(ConsoleLogModuleTest, BatchesComeOutWholeAndInOrderOverTheKeptBuffers) {
    auto console = VLConsoleLogHandler::sharedInstance();
    // The console handler is one shared object, so a handler left behind it would still get these
    // lines.
    console->setPreviousHandler(nullptr);
    console->setLogLevel(VLLogLevelAll);
    VLLog::registerExternalLog(console);
    // A sink that logs again while a batch is written: that line goes into the next batch.
    VLConsoleLogHandler::setSystemLogSink([this](int priority, const std::string& line) {
        systemLog_.push_back({priority, line, platform::Thread::isMainThread()});
        // Only the line with "reenter" logs again. The line this makes holds "echo" and no
        // "reenter", so it cannot set off another.
        if (line.find("reenter") != std::string::npos && line.find("echo") == std::string::npos) {
            VLLog::devLog(VLLogFlagWarning, "sink", 1, "echo");
        }
    });
    const std::string longText(6000, 'L');
    // The lengths go from 6000 letters to a few or none and back, with characters of several bytes
    // among them, so leftovers or cuts in a reused buffer would show.
    const std::vector<std::vector<std::string>> batches = {
        {longText, "页面 ü € 😀", "short", "reenter"},
        {"x", "yy"},
        {std::string(200, 'm'), "", longText + "页"},
    };
    std::vector<std::string> expected;
    for (const auto& batch : batches) {
        for (const std::string& text : batch) {
            // All texts of a batch are logged before the settle below, so they wait together and
            // are written in one go.
            VLLog::devLog(VLLogFlagError, "f", 1, "%@", text);
            expected.push_back("<Vell>[error]f:1, " + text);
        }
        settle();
        // Compares addresses to find the first batch, the one with "reenter". Its echo is expected
        // once, after that batch's four lines and before the second batch.
        if (&batch == &batches.front()) {
            expected.push_back("<Vell>[warn]sink:1, echo");
        }
    }
    std::vector<std::string> written;
    for (const auto& entry : systemLog_) {
        written.push_back(entry.line);
        EXPECT_TRUE(entry.onMain);
    }
    EXPECT_EQ(written, expected);
}

// The console handler keeps a line by taking the logger's text when nothing else needs it afterwards, and
// hands the logger an older text back: every route must still see each line exactly, whatever the text
// it was built in held before.
TEST_F(ConsoleLogModuleTest, LinesComeOutExactWhetherTheHandlerTakesThemOrNot) {
    // One way a line can travel: engineMask is the level of the engine's own log, and earlier says
    // whether a handler stands behind the console one. Both decide who still needs the text after
    // the console handler has seen it.
    struct Route {
        unsigned engineMask;
        bool earlier;
    };
    // All four pairings. With the engine log off and no earlier handler nothing else needs the
    // text, so the handler can take it; the other routes have a reader left.
    const Route routes[] = {
        {VLLogLevelOff, false}, {VLLogLevelOff, true}, {VLLogLevelDebug, false}, {VLLogLevelDebug, true}};
    const std::string longText(6000, 'L');
    // Long and short lines in turn, so that a short one is built in a text a long one left behind.
    const std::vector<std::string> texts = {longText, "short", "页面 ü € 😀", "", std::string(300, 'm'), "x"};
    auto console = VLConsoleLogHandler::sharedInstance();
    console->setLogLevel(VLLogLevelAll);
    for (const Route& route : routes) {
        SCOPED_TRACE(testing::Message() << "engine mask " << route.engineMask << ", earlier " << route.earlier);
        // Made anew for each route, so its lines are those of this route alone.
        vltest::LogCapture capture;
        auto earlier = std::make_shared<vltest::RecordingLogHandler>(VLLogLevelAll);
        console->setPreviousHandler(route.earlier ? earlier : nullptr);
        VLLog::setLogLevel(route.engineMask);
        VLLog::registerExternalLog(console);
        systemLog_.clear();
        std::vector<std::string> expected;
        // Repeating the batch lets later lines be built in texts that were handed back after
        // earlier ones.
        for (int batch = 0; batch < 3; ++batch) {
            for (size_t i = 0; i < texts.size(); ++i) {
                VLLog::devLog(VLLogFlagDebug, "page.js", 7, "line %d.%d %@", batch, static_cast<int>(i), texts[i]);
                expected.push_back("<Vell>[debug]page.js:7, line " + std::to_string(batch) + "." + std::to_string(i) +
                                   " " + texts[i]);
            }
            // Joining at once fixes the worker's line between the six page lines and the native
            // one, so the order can be compared exactly.
            std::thread([] { VLLog::devLog(VLLogFlagError, "worker.cpp", 12, "from a worker"); }).join();
            expected.push_back("<Vell>[error]worker.cpp:12, from a worker");
            // This call takes a finished text instead of a format: the long one in batch 0,
            // "short" in batch 1 and the mixed characters in batch 2. A route thus has three times
            // eight lines.
            VLLog::log(VLLogFlagInfo, "native.cpp", 3, texts[static_cast<size_t>(batch)]);
            expected.push_back("<Vell>[info]native.cpp:3, " + texts[static_cast<size_t>(batch)]);
            settle();
        }
        std::vector<std::string> written;
        for (const auto& entry : systemLog_) {
            written.push_back(entry.line);
            EXPECT_EQ(entry.priority, LOG_NOTICE);
            EXPECT_TRUE(entry.onMain);
        }
        EXPECT_EQ(written, expected);
        // The engine's mask governs only its own output: with it off nothing is captured, though
        // the console handler still got every line.
        EXPECT_EQ(capture.lines(), route.engineMask != VLLogLevelOff ? expected : std::vector<std::string>());
        std::vector<std::string> handedOn;
        for (const auto& entry : earlier->entries()) {
            handedOn.push_back(entry.line);
        }
        // Without the earlier route the recorder was never attached and must stay empty; with it,
        // it gets the same full lines in the same order.
        EXPECT_EQ(handedOn, route.earlier ? expected : std::vector<std::string>());
        VLLog::registerExternalLog(nullptr);
    }
    // The shared handler and the engine's level outlive this test, and TearDown resets neither of
    // them.
    console->setPreviousHandler(nullptr);
    VLLog::setLogLevel(VLLogLevelWarning);
}

TEST_F(ConsoleLogModuleTest, WithoutACoreSinkTheThresholdIsLeftAlone) {
    vell::base::LogImplement::getLog().setSink(nullptr);
    switchTo("debug");
    // The fixture's sink is detached, so it keeps the threshold it started with, where "debug"
    // would have set 2.
    EXPECT_EQ(coreSink_.threshold(), VellCore::kLogLevelError);
    // The rest of the switch still happens: the console handler is registered although there is no
    // core sink.
    EXPECT_EQ(VLLog::getCurrentExternalLog(), VLConsoleLogHandler::sharedInstance());
}

TEST_F(ConsoleLogModuleTest, ThresholdSwitchesWhileAnotherThreadLogs) {
    std::atomic<bool> stop{false};
    std::atomic<int> lines{0};
    std::thread logger([&] {
        while (!stop.load()) {
            vell::base::LogImplement::getLog().log(VellCore::kLogLevelInfo, "core", "file", 1, "line");
            lines.fetch_add(1);
        }
    });
    // Waits for the first line, so that the switches below really overlap with logging and do not
    // finish before the thread has started.
    while (lines.load() == 0) {
        std::this_thread::yield();
    }
    const char* levels[] = {"debug", "off", "info", "error"};
    // The last round is 51, and 51 % 4 is 3, so the run ends on "error". A different number of
    // rounds may end on another level and change the threshold expected below.
    for (int round = 0; round < 52; ++round) {
        switchTo(levels[round % 4]);
    }
    // The flag must be set before the join, since the logger's loop has no other end.
    stop.store(true);
    logger.join();
    EXPECT_EQ(coreSink_.threshold(), VellCore::kLogLevelError);
}

} // namespace
