// The logger's lines, handler calls and system-log writes, byte for byte, against a plain reference: the
// line built the straightforward way (a fresh message text per line, conversions through temporaries,
// the prefix appended piece by piece), as the logger built it before it reused its buffers. A scripted
// sequence of lines covers every level, instance ids, long and non-ASCII messages, format specifiers,
// and lines logged from inside another line's formatting and routing.

#include "engine/runtime/log/VLDebuggerTool.h"
#include "engine/runtime/log/VLLog.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Value;
using vltest::RecordingLogHandler;

// ---- The reference: the formatter and line builder in their plain form. ----

struct RefConversion {
    // Flags, width and precision in the order written, viewed inside the format string itself, so
    // the format must outlive the conversion. For "%-5.2ld" this is "-5.2"; the length letter is
    // read past and not kept.
    std::string_view modifiers;
    // Zero means that the format ended before any conversion letter came.
    char letter = 0;
    // Length letters don't count, so "%lld" is as plain as "%d" and takes the same short path.
    bool plain() const { return modifiers.empty(); }
};

// One test serves flags, width digits and the precision point alike, since the modifiers are
// handed on to snprintf unparsed. A '*' is not among them, so it would be read as the conversion
// letter.
bool refIsFlagOrWidth(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || (c >= '1' && c <= '9') || c == '.';
}

// Length letters are recognised only to be skipped. The argument carries its own type, and
// refAppendConversion picks the length that fits the value it passes on.
bool refIsLength(char c) {
    return c == 'h' || c == 'l' || c == 'q' || c == 'z' || c == 't' || c == 'j' || c == 'L';
}

// Reads one conversion from just after its '%' and returns where the plain text goes on. For
// "-5ld|" it sets the modifiers to "-5" and the letter to 'd', and returns the '|'.
const char* refReadConversion(const char* p, RefConversion& conversion) {
    const char* start = p;
    while (*p != '\0' && refIsFlagOrWidth(*p)) {
        ++p;
    }
    conversion.modifiers = std::string_view(start, static_cast<size_t>(p - start));
    while (*p != '\0' && refIsLength(*p)) {
        ++p;
    }
    conversion.letter = *p;
    // At the terminator the pointer stays put, so the caller's scan can't run beyond the end of
    // the string.
    return *p == '\0' ? p : p + 1;
}

// Rebuilds a single-conversion format and lets snprintf do the work: 42 under "%05d" becomes
// "%05lld" and gives "00042". The type of the value must agree with the length and letter passed
// in, because the compiler can't check a format that is built at run time.
template <typename T>
void refAppendPrintf(std::string& out, const RefConversion& conversion, const char* length, T value) {
    char format[48];
    // The cut at 32 characters keeps the rebuilt format within its 48 bytes: a percent sign, 32
    // modifiers, "ll", the letter and the terminator come to 37.
    std::string_view modifiers = conversion.modifiers.substr(0, 32);
    std::snprintf(format, sizeof(format), "%%%.*s%s%c", static_cast<int>(modifiers.size()), modifiers.data(), length,
                  conversion.letter);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call writes nothing and only measures. An error or an empty result leaves the
    // output as it was.
    int written = std::snprintf(nullptr, 0, format, value);
    if (written <= 0) {
        return;
    }
    // The measured length leaves out the terminator that snprintf also writes, hence the extra
    // byte here and the resize that drops it again.
    std::string large(static_cast<size_t>(written) + 1, '\0');
    std::snprintf(large.data(), large.size(), format, value);
#pragma GCC diagnostic pop
    large.resize(static_cast<size_t>(written));
    out += large;
}

// With modifiers the text goes through "%s", whose width and precision count bytes, not
// characters: "%10s" pads the two-byte "ü" with eight spaces. That path also stops at a zero byte,
// while the plain path appends the whole string.
void refAppendText(std::string& out, const RefConversion& conversion, const std::string& text) {
    if (conversion.plain()) {
        out += text;
    } else {
        refAppendPrintf(out, RefConversion{conversion.modifiers, 's'}, "", text.c_str());
    }
}

// Turns one argument into text by the conversion letter, converting the value to what the letter
// asks for whatever its original type. Without an argument nothing is printed, so "missing %d and
// %@" given only 1 ends in "and " with nothing after it.
void refAppendConversion(std::string& out, const RefConversion& conversion, const VLFormatArg* arg) {
    if (arg == nullptr) {
        return;
    }
    switch (conversion.letter) {
    case '@':
        // The letter becomes 's' because '@' means nothing to snprintf; a width on "%@" then works
        // as it does on "%s".
        refAppendText(out, RefConversion{conversion.modifiers, 's'}, arg->describe());
        return;
    case 'd':
    case 'i':
        // Without modifiers std::to_string gives the same digits as snprintf would, so only flags,
        // width or precision need the rebuilt format.
        if (conversion.plain()) {
            out += std::to_string(arg->asSigned());
        } else {
            refAppendPrintf(out, conversion, "ll", arg->asSigned());
        }
        return;
    case 'u':
        if (conversion.plain()) {
            out += std::to_string(arg->asUnsigned());
        } else {
            refAppendPrintf(out, conversion, "ll", arg->asUnsigned());
        }
        return;
    case 'x':
    case 'X':
    case 'o':
        // There is no plain shortcut here, since std::to_string writes decimal only.
        refAppendPrintf(out, conversion, "ll", arg->asUnsigned());
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        refAppendPrintf(out, conversion, "", arg->asDouble());
        return;
    case 's':
        refAppendText(out, conversion, arg->asText());
        return;
    case 'c':
        // The cast is needed because "%c" takes an int from a variable argument list.
        refAppendPrintf(out, conversion, "", static_cast<int>(arg->asSigned()));
        return;
    case 'p':
        // Pointer and Described arguments print the pointer they hold; the other kinds print the
        // address that value() gives.
        refAppendPrintf(out, conversion, "",
                        arg->kind() == VLFormatArg::Kind::Pointer || arg->kind() == VLFormatArg::Kind::Described
                            ? arg->pointer()
                            : static_cast<const void*>(arg->value()));
        return;
    default:
        // An unknown letter prints nothing, yet refFormat has already moved on to the next
        // argument: "unknown %k conversion %d" with 3 and 4 loses the 3 and prints the 4.
        return;
    }
}

// Copies the text between conversions and gives each conversion the next argument in order. The
// list may be null when the count is 0, as it is read only below the count.
std::string refFormat(const char* format, const VLFormatArg* args, size_t count) {
    std::string out;
    size_t next = 0;
    const char* p = format;
    while (*p != '\0') {
        const char* percent = p;
        while (*percent != '\0' && *percent != '%') {
            ++percent;
        }
        out.append(p, static_cast<size_t>(percent - p));
        if (*percent == '\0') {
            break;
        }
        // Only two percent signs side by side make a literal one, and they use up no argument.
        if (percent[1] == '%') {
            out += '%';
            p = percent + 2;
            continue;
        }
        RefConversion conversion;
        p = refReadConversion(percent + 1, conversion);
        // A lone '%' at the end is dropped: "trailing percent %" comes out as "trailing percent "
        // with the space kept.
        if (conversion.letter == '\0') {
            break;
        }
        // Past the end of the list the argument is null rather than an error, and the conversion
        // prints nothing.
        const VLFormatArg* arg = next < count ? &args[next] : nullptr;
        ++next;
        refAppendConversion(out, conversion, arg);
    }
    return out;
}

// The flag is compared as a whole, not bit by bit, so a combination such as 3 (error and warning)
// falls to "info" together with 4 and 0.
std::string refLevelName(unsigned flag) {
    switch (flag) {
    case 1:
        return "error";
    case 2:
        return "warn";
    case 8:
        return "log";
    case 16:
        return "debug";
    default:
        return "info";
    }
}

// A null file name leaves its place empty but keeps the colon, as in "<Vell>[info]:15, no file".
std::string refLine(unsigned flag, const char* file, unsigned long line, const std::string& message) {
    return "<Vell>[" + refLevelName(flag) + "]" + std::string(file == nullptr ? "" : file) + ":" +
           std::to_string(line) + ", " + message;
}

// ---- The scripted sequence. ----

// An object printed by "%@" through its description.
struct Page {
    std::string id;
    std::string description() const { return "<page " + id + ">"; }
};

// The flag, file and line are stored beside the two functions because the test passes them to log,
// while expectedFor uses the same values to build the expected line.
struct Step {
    unsigned flag;
    const char* file;
    unsigned long line;
    // Logs the step through the engine (with its own arguments) ...
    std::function<void(unsigned, const char*, unsigned long)> log;
    // ... and gives the message the reference makes of the same format and arguments.
    std::function<std::string()> reference;
};

// Binds one format and one set of arguments to both the logger and the reference, so the two can't
// drift apart. The lambdas copy the arguments, which lets a step run many times, but a copied
// pointer still needs its target to live as long as the step.
template <typename... Args>
Step step(unsigned flag, const char* file, unsigned long line, const char* format, Args... args) {
    return Step{flag, file, line,
                [=](unsigned f, const char* fi, unsigned long l) { VLLog::devLog(f, fi, l, format, args...); },
                [=] {
                    // An array of no elements isn't allowed in C++, so a line without arguments
                    // takes its own branch with a null list.
                    if constexpr (sizeof...(Args) == 0) {
                        return refFormat(format, nullptr, 0);
                    } else {
                        const VLFormatArg list[] = {VLFormatArg(args)...};
                        return refFormat(format, list, sizeof...(Args));
                    }
                }};
}

std::vector<Step> script() {
    // The long texts force lines to grow: 5000 bytes here, and 300 repeats of a 25-byte piece
    // below, 7500 bytes, whose characters take one to four bytes each.
    const std::string longText(5000, 'L');
    std::string longMixed;
    for (int i = 0; i < 300; ++i) {
        longMixed += "页面渲染 ü € 😀 ";
    }
    const Value record = Value::dictionary({{"instanceId", "17"}, {"list", Value::array({1, 2.5, "三"})}});
    // Static, because the steps keep only pointers to these two and run after this function has
    // returned.
    static const int number = 7;
    static char mutableText[] = "mutable";
    // Besides ordinary lines the script holds a null file, a line number of 0 and one of
    // 4294967295, two flags at once, too few arguments and an unknown letter. A width can meet a
    // precision too: "%5.2s" cuts "abcdef" to "ab" and pads it to "   ab".
    return {
        step(VLLogFlagError, "VLSDKInstance.cpp", 120, "instance %@ render failed: %@", std::string("17"),
             Value("timeout")),
        step(VLLogFlagWarning, "VLBridgeManager.cpp", 4, "callNative instance:%@ module:%s method:%s", Value("3"),
             "modal", std::string("toast")),
        step(VLLogFlagInfo, "VLContainer.mm", 88, "页面 %@,x-fullscreen--->%@", Value("https://a/页面.js"), "yes"),
        step(VLLogFlagLog, "a.cpp", 0, "no conversions at all"),
        step(VLLogFlagDebug, "b.cpp", 4294967295ul, "%d %i %u %ld %lld %lu %zu %hd", -12, 34, 56u, -78L, 9000000000LL,
             11ul, size_t{12}, short{-13}),
        step(VLLogFlagDebug, "c.cpp", 5, "%5d|%-5d|%05d|%+d|% d|%x|%X|%#o|%8.3f|%e|%g|%c|%%|%5.2s|", 42, 42, 42, 42, 42,
             255u, 255u, 8u, 3.14159, 1.5e10, 0.0001, 'Z', "abcdef"),
        step(VLLogFlagInfo, "d.cpp", 6, "%@ %@ %@ %@ %@ %@", Value(), Value(2.5), Value(true), 7, 8u, 3.25),
        step(VLLogFlagInfo, "e.cpp", 7, "record %@ of %@", record, Page{"42"}),
        step(VLLogFlagWarning, "f.cpp", 8, "%s|%s|%10s|%-10s|", static_cast<const char*>(nullptr), "€uro", "ü",
             std::string("页")),
        step(VLLogFlagError, "g.cpp", 9, "missing %d and %@", 1),
        step(VLLogFlagError, "h.cpp", 10, "trailing percent %"),
        step(VLLogFlagError, "i.cpp", 11, "unknown %k conversion %d", 3, 4),
        step(VLLogFlagDebug, "j.cpp", 12, "long %@", longText),
        step(VLLogFlagInfo, "k.cpp", 13, "%@|%s", longMixed, longMixed),
        step(VLLogFlagDebug, "l.cpp", 14, "%200d|%-300s|", 5, "pad"),
        step(VLLogFlagInfo, nullptr, 15, "no file"),
        step(VLLogFlagError | VLLogFlagWarning, "m.cpp", 16, "two flags %d", 2),
        step(VLLogFlagWarning, "n.cpp", 17, "%p %p", static_cast<const void*>(&number), nullptr),
        step(VLLogFlagDebug, "o.cpp", 18, "bench line %d of the page %@", 9999, "page"),
        // Plain conversions of every argument kind, the short ones printed directly and the rest as before.
        step(VLLogFlagInfo, "p.cpp", 19, "%d|%i|%d|%d|%d|%i|%s|%@|%s|%@|%d|%@%d", 7u, true, 2.9, std::string("12"),
             Value(5), INT64_MIN, std::string_view("view"), mutableText, std::string(), "", -0, Value("v"), 3),
        step(VLLogFlagInfo, "q.cpp", 20, "%@%s%d", static_cast<const char*>(nullptr), Page{"p"}, "x"),
    };
}

// One list per route, each in the order of logging, so that a lost, doubled or reordered line
// shows up as a difference. handlerFlags runs parallel to handlerLines.
struct Expected {
    std::vector<std::string> handlerLines;
    std::vector<unsigned> handlerFlags;
    std::vector<std::string> systemLines;
    std::vector<std::string> debuggerMessages;
};

// What the reference says reaches each route, for an engine mask and a handler mask.
Expected expectedFor(const std::vector<Step>& steps, unsigned engineMask, unsigned handlerMask) {
    Expected expected;
    for (const Step& s : steps) {
        // Either mask lets a line in, and each decides its own route. With an engine mask of 3 and
        // a handler mask of 7, a line with flag 4 goes to the handler but not to the system log.
        const bool toHandler = (s.flag & handlerMask) != 0;
        const bool toSystem = (s.flag & engineMask) != 0;
        if (!toHandler && !toSystem) {
            continue;
        }
        const std::string message = s.reference();
        const std::string line = refLine(s.flag, s.file, s.line, message);
        // The debugger gets the level and the bare message, without file or line, whichever of the
        // two masks let the line in.
        expected.debuggerMessages.push_back(refLevelName(s.flag) + ":" + message);
        if (toHandler) {
            expected.handlerLines.push_back(line);
            expected.handlerFlags.push_back(s.flag);
        }
        if (toSystem) {
            expected.systemLines.push_back(line);
        }
    }
    return expected;
}

struct RecordingDebugger : VLDebuggerTool {
    // Static because the registry is given the class, not an object the test could ask afterwards.
    // It outlives each test, so whoever uses it must clear it first.
    static inline std::vector<std::string> seen;
    void coutLogWithLevel(const std::string& level, const Value& arguments) override {
        seen.push_back(level + ":" + arguments[0].string());
    }
};

class LogLineReferenceTest : public vltest::RuntimeTestBase {};

// Runs the whole script under pairs of masks that open both routes, the handler's alone, the
// system log's alone, or the two to different extents, and compares what each route received with
// expectedFor.
TEST_F(LogLineReferenceTest, ScriptedLinesMatchTheReferenceOnEveryRoute) {
    struct Row {
        unsigned engineMask;
        unsigned handlerMask;
        bool debugger;
    };
    const Row rows[] = {
        {VLLogLevelAll, VLLogLevelAll, false},   {VLLogLevelOff, VLLogLevelDebug, false},
        {VLLogLevelDebug, VLLogLevelOff, false}, {VLLogLevelWarning, VLLogLevelInfo, true},
        {VLLogLevelInfo, VLLogLevelError, true},
    };
    const std::vector<Step> steps = script();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.engineMask << "/" << row.handlerMask << "/" << row.debugger);
        // Both records outlast a row, so without this a row would also see the lines of the row
        // before it.
        log().clear();
        RecordingDebugger::seen.clear();
        if (row.debugger) {
            VLDebuggerToolRegistry::shared().registerClass<RecordingDebugger>("VLDebugger");
        }
        // The test keeps its own share of the handler, so the entries can still be read once the
        // logger has been told to drop it.
        auto handler = std::make_shared<RecordingLogHandler>(row.handlerMask);
        VLLog::registerExternalLog(handler);
        VLLog::setLogLevel(row.engineMask);
        // Twice over: the second pass runs on buffers the first one left behind, long lines included.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Step& s : steps) {
                s.log(s.flag, s.file, s.line);
            }
        }
        // The debugger and the handler are taken out after each row; a debugger left registered
        // would go on recording in a later row that expects none.
        VLDebuggerToolRegistry::shared().registerClass("VLDebugger", nullptr);
        VLLog::registerExternalLog(nullptr);

        // The expectation is worked out for one pass and then appended twice, as the second pass
        // must give exactly the same lines as the first.
        Expected once = expectedFor(steps, row.engineMask, row.handlerMask);
        Expected expected;
        for (int pass = 0; pass < 2; ++pass) {
            expected.handlerLines.insert(expected.handlerLines.end(), once.handlerLines.begin(),
                                         once.handlerLines.end());
            expected.handlerFlags.insert(expected.handlerFlags.end(), once.handlerFlags.begin(),
                                         once.handlerFlags.end());
            expected.systemLines.insert(expected.systemLines.end(), once.systemLines.begin(), once.systemLines.end());
            expected.debuggerMessages.insert(expected.debuggerMessages.end(), once.debuggerMessages.begin(),
                                             once.debuggerMessages.end());
        }
        std::vector<std::string> handlerLines;
        std::vector<unsigned> handlerFlags;
        for (const auto& entry : handler->entries()) {
            handlerLines.push_back(entry.line);
            handlerFlags.push_back(entry.flag);
        }
        EXPECT_EQ(handlerLines, expected.handlerLines);
        EXPECT_EQ(handlerFlags, expected.handlerFlags);
        EXPECT_EQ(log().lines(), expected.systemLines);
        // In rows without a debugger the list must stay empty, which also shows that the row
        // before was undone.
        EXPECT_EQ(RecordingDebugger::seen, row.debugger ? expected.debuggerMessages : std::vector<std::string>());
    }
}

// An object whose description logs a line of its own: the inner line must come out whole, and the outer
// line must not be disturbed by it.
struct Chatty {
    std::string description() const {
        // This runs while the outer line is still converting its arguments, so the inner line is
        // finished and routed before the outer one has its text.
        VL_LOG_ERROR("inner %@ %d", Value("line"), 2);
        return "outer-part";
    }
};

// A handler that logs again from inside each line it receives (once per outer line).
class EchoingHandler : public RecordingLogHandler {
public:
    EchoingHandler() : RecordingLogHandler(VLLogLevelAll) {}
    void log(unsigned flag, const std::string& message) override {
        // The line is recorded before its echo is logged, which is why an echo follows its line in
        // the entries.
        RecordingLogHandler::log(flag, message);
        // This check ends the recursion: an echoed line holds "echo" in its file name and its
        // text, so it is recorded and not echoed again.
        if (message.find("echo") == std::string::npos) {
            VLLog::devLog(VLLogFlagWarning, "echo.cpp", 1, "echo of %@", message);
        }
    }
};

// One call yields four lines. Formatting the Chatty argument logs the inner error line, the
// handler echoes that, then the outer line arrives and is echoed in turn.
TEST_F(LogLineReferenceTest, LinesLoggedFromInsideALineComeOutWholeAndLeaveItIntact) {
    auto handler = std::make_shared<EchoingHandler>();
    VLLog::registerExternalLog(handler);
    VLLog::setLogLevel(VLLogLevelAll);
    VLLog::devLog(VLLogFlagInfo, "outer.cpp", 3, "before %@ after %s", Chatty{}, "tail");

    const std::string outer = "<Vell>[info]outer.cpp:3, before outer-part after tail";
    std::vector<std::string> lines;
    for (const auto& entry : handler->entries()) {
        lines.push_back(entry.line);
    }
    // Stops the test here on a wrong count, as the checks below index all four lines.
    ASSERT_EQ(lines.size(), 4u);
    // A pattern is used because the inner line carries the source line of the macro inside Chatty,
    // which moves whenever this file is edited.
    EXPECT_THAT(lines[0], testing::MatchesRegex("<Vell>\\[error\\]LogLineReferenceTest\\.cpp:[0-9]+, inner line 2"));
    EXPECT_EQ(lines[1], "<Vell>[warn]echo.cpp:1, echo of " + lines[0]);
    EXPECT_EQ(lines[2], outer);
    EXPECT_EQ(lines[3], "<Vell>[warn]echo.cpp:1, echo of " + outer);
    // The handler is served before the system log, so each echo is written ahead of its line there.
    EXPECT_EQ(log().lines(), (std::vector<std::string>{lines[1], lines[0], lines[3], lines[2]}));
}

// Threads logging at once each get their own lines whole.
TEST_F(LogLineReferenceTest, ThreadsLoggingAtOnceKeepTheirLinesApart) {
    auto handler = std::make_shared<RecordingLogHandler>(VLLogLevelDebug);
    VLLog::registerExternalLog(handler);
    // With the engine's own level off, the handler is the only route, so what it recorded is
    // everything the threads logged.
    VLLog::setLogLevel(VLLogLevelOff);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                VLLog::devLog(VLLogFlagDebug, "t.cpp", static_cast<unsigned long>(t), "thread %d line %d %@", t, i,
                              std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + t)));
            }
        });
    }
    // All threads must have ended before the entries are read and counted.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Holds for each thread the line number due next. Lines of different threads may mix freely,
    // but those of one thread must arrive in order.
    std::vector<int> next(kThreads, 0);
    for (const auto& entry : handler->entries()) {
        int t = -1;
        int i = -1;
        // "%*d" skips the number after the file name without storing it, so a full match counts
        // two values, not three.
        ASSERT_EQ(std::sscanf(entry.line.c_str(), "<Vell>[debug]t.cpp:%*d, thread %d line %d", &t, &i), 2)
            << entry.line;
        // The parsed thread number is used as an index into next, so a value out of range must end
        // the test first.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[static_cast<size_t>(t)]++);
        EXPECT_EQ(entry.line, refLine(16, "t.cpp", static_cast<unsigned long>(t),
                                      "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                          std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + t))));
    }
    // Every counter has to reach 200, which catches lines missing from the end of a thread's run.
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

// A call site's prefix put together at compile time, against the reference, across digit counts, flags
// that name no single level and an empty file name.
#define SITE_PREFIX(flag, file, line)                                                                                  \
    std::string(VLMakeLogPrefix<VLLogPrefixLength(flag, file, line)>(flag, file, line).view())

TEST_F(LogLineReferenceTest, CompileTimePrefixesMatchTheReference) {
    struct Row {
        // A string of its own, so the row doesn't depend on the temporary prefix object that the
        // macro creates.
        std::string prefix;
        unsigned flag;
        const char* file;
        unsigned long line;
    };
    // The line numbers have 1, 2, 3, 10 and 20 digits, 0 counting as one digit, because the prefix
    // length is worked out before the prefix is built. Flags 3 and 0 must both read "info".
    const Row rows[] = {
        {SITE_PREFIX(1, "a.cpp", 0), 1, "a.cpp", 0},
        {SITE_PREFIX(2, "VLSDKInstance.cpp", 9), 2, "VLSDKInstance.cpp", 9},
        {SITE_PREFIX(4, "b.mm", 10), 4, "b.mm", 10},
        {SITE_PREFIX(8, "c.cpp", 99), 8, "c.cpp", 99},
        {SITE_PREFIX(16, "页面.cpp", 100), 16, "页面.cpp", 100},
        {SITE_PREFIX(3, "two-flags.cpp", 4294967295ul), 3, "two-flags.cpp", 4294967295ul},
        {SITE_PREFIX(0, "", 18446744073709551615ul), 0, "", 18446744073709551615ul},
    };
    for (const Row& row : rows) {
        // With an empty message refLine gives the bare prefix, up to and including the comma and
        // space.
        EXPECT_EQ(row.prefix, refLine(row.flag, row.file, row.line, ""));
    }
}

// The level macros start each line from their site's ready prefix: every route (handler line and flag,
// system log, debugger message) gets what the same message logged with its file and line given at run
// time gets.
TEST_F(LogLineReferenceTest, LevelMacrosMatchTheRunTimePrefixOnEveryRoute) {
    struct Site {
        unsigned flag;
        unsigned long line;
        // Logs the same format and arguments through devLog with the line number passed in. It
        // refers to the test's locals, so it may run only inside this test.
        std::function<void(unsigned long)> again;
    };
    std::vector<Site> sites;
    const std::string text = "页面 ü 😀";
    const Value record = Value::dictionary({{"id", "17"}});
// Records the site and then logs through the macro. Both expand on the line of the use, so the
// stored __LINE__ equals the one the macro puts into its prefix.
#define AT_SITE(macro, flag, ...)                                                                                      \
    do {                                                                                                               \
        sites.push_back(Site{flag, __LINE__, [&](unsigned long line) {                                                 \
                                 VLLog::devLog(flag, "LogLineReferenceTest.cpp", line, __VA_ARGS__);                   \
                             }});                                                                                      \
        macro(__VA_ARGS__);                                                                                            \
    } while (false)

    auto handler = std::make_shared<RecordingLogHandler>(VLLogLevelAll);
    VLLog::registerExternalLog(handler);
    VLLog::setLogLevel(VLLogLevelAll);
    VLDebuggerToolRegistry::shared().registerClass<RecordingDebugger>("VLDebugger");
    RecordingDebugger::seen.clear();
    AT_SITE(VL_LOG_ERROR, VLLogFlagError, "error %d of %@", -3, text);
    AT_SITE(VL_LOG_WARN, VLLogFlagWarning, "plain");
    AT_SITE(VL_LOG_INFO, VLLogFlagInfo, "%5.1f|%-4s|%x", 2.25, "ab", 255u);
    AT_SITE(VL_LOG_LOG, VLLogFlagLog, "record %@", record);
    AT_SITE(VL_LOG_DEBUG, VLLogFlagDebug, "bench line %d of the page %@", 9999, "page");
    AT_SITE(VL_LOG_DEBUG, VLLogFlagDebug, "long %@", std::string(3000, 'L'));
    const size_t count = sites.size();
    // The macro lines are all logged by now; replaying them in the same order puts the copy of
    // line i at position count + i on every route.
    for (const Site& site : sites) {
        site.again(site.line);
    }
    VLDebuggerToolRegistry::shared().registerClass("VLDebugger", nullptr);
    VLLog::registerExternalLog(nullptr);
#undef AT_SITE

    const auto entries = handler->entries();
    const std::vector<std::string> system = log().lines();
    // The loop below indexes both halves of all three records, so a wrong size ends the test here.
    ASSERT_EQ(entries.size(), 2 * count);
    ASSERT_EQ(system.size(), 2 * count);
    ASSERT_EQ(RecordingDebugger::seen.size(), 2 * count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].line, entries[count + i].line);
        EXPECT_EQ(entries[i].flag, sites[i].flag);
        EXPECT_EQ(entries[count + i].flag, sites[i].flag);
        // rfind limited to position 0 is a starts-with test: the result is 0 only if the line
        // begins with the reference prefix.
        EXPECT_EQ(entries[i].line.rfind(refLine(sites[i].flag, "LogLineReferenceTest.cpp", sites[i].line, ""), 0), 0u);
        EXPECT_EQ(system[i], system[count + i]);
        EXPECT_EQ(system[i], entries[i].line);
        EXPECT_EQ(RecordingDebugger::seen[i], RecordingDebugger::seen[count + i]);
    }
    // Index 4 is the fifth site. Its full text is spelled out because comparing the two halves
    // alone would miss a mistake they share.
    EXPECT_EQ(entries[4].line, "<Vell>[debug]LogLineReferenceTest.cpp:" + std::to_string(sites[4].line) +
                                   ", bench line 9999 of the page page");
    EXPECT_EQ(RecordingDebugger::seen[4], "debug:bench line 9999 of the page page");
}

} // namespace
