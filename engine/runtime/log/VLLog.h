#pragma once
// The one logger of the page engine and the native code around it. A message carries one flag; it is
// formatted only when the flag passes the engine's level mask or the external handler's own mask, and the
// finished line "<Vell>[level]file:line, message" goes to the handler, the debugger socket and the system
// log (standard error behind a replaceable sink), each filtered by its own rule.

#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/log/VLLogProtocol.h"

#include "platform/foundation/Immortal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Message flags: one bit each.
enum VLLogFlag : unsigned {
    VLLogFlagError = 1,
    VLLogFlagWarning = 2,
    VLLogFlagInfo = 4,
    VLLogFlagLog = 8,
    VLLogFlagDebug = 16,
};

// Level masks: a message passes a mask when its flag AND the mask is not zero.
enum VLLogLevel : unsigned {
    VLLogLevelOff = 0,
    VLLogLevelError = 1,
    VLLogLevelWarning = 3,
    VLLogLevelInfo = 7,
    VLLogLevelLog = 15,
    VLLogLevelDebug = 31,
    VLLogLevelAll = ~0u,
};

class VLLog {
public:
    using SystemLogSink = std::function<void(const std::string& line)>;
    using DebuggerSocketHook = std::function<void(const std::string& level, const std::string& message)>;

    // The singleton; the first call decides the debugger-socket switch (whether a tool registered
    // "VLDebugLoggerBridge").
    static VLLog& sharedInstance();

    static void setLogLevel(unsigned mask);
    static unsigned logLevel() { return level_.load(std::memory_order_relaxed); }
    // "all", "error", "warn", "info", "debug", "log"; any other text, or none, switches logging off.
    static void setLogLevelString(std::optional<std::string_view> text);
    // The name of the stored mask; none for a mask that has no name.
    static std::optional<std::string> logLevelString();

    // Replaces the external handler (null removes it).
    static void registerExternalLog(std::shared_ptr<VLLogProtocol> handler);
    static std::shared_ptr<VLLogProtocol> getCurrentExternalLog();

    // Whether a message of this flag is formatted at all: it passes the engine's mask or the handler's.
    static bool passes(unsigned flag) {
        if ((flag & level_.load(std::memory_order_relaxed)) != 0) {
            return true;
        }
        return hasHandler_.load(std::memory_order_acquire) && passesHandler(flag);
    }

    // The entry point: formats nothing unless the flag passes, then offers the message to the debugger
    // tool and routes the line.
    template <typename... Args>
    static void devLog(unsigned flag, const char* file, unsigned long line, const char* format, const Args&... args) {
        devLog(flag, file != nullptr ? std::string_view(file) : std::string_view(), line, format, args...);
    }
    // The same with the file name measured already (the macros measure it at compile time).
    template <typename... Args>
    static void devLog(unsigned flag, std::string_view file, unsigned long line, const char* format,
                       const Args&... args) {
        if (!mayPass(flag, format)) {
            return;
        }
        if constexpr (sizeof...(Args) == 0) {
            devLogList(flag, file, line, format, nullptr, 0);
        } else {
            const VLFormatArg list[] = {VLFormatArg(args)...};
            devLogList(flag, file, line, format, list, sizeof...(Args));
        }
    }

    // The same for a call site whose line prefix "<Vell>[level]file:line, " was put together at compile
    // time (the level macros): the line starts as a copy of it.
    template <typename... Args>
    static void devLogAt(unsigned flag, std::string_view prefix, const char* format, const Args&... args) {
        if (!mayPass(flag, format)) {
            return;
        }
        if constexpr (sizeof...(Args) == 0) {
            devLogPrefixed(flag, prefix, format, nullptr, 0);
        } else {
            const VLFormatArg list[] = {VLFormatArg(args)...};
            devLogPrefixed(flag, prefix, format, list, sizeof...(Args));
        }
    }

    // Builds the line and routes it: handler (its mask), debugger socket (when switched on, the bare
    // message), system log (the engine's mask).
    static void log(unsigned flag, const char* file, unsigned long line, const std::string& message);

    // The level name of a flag: 1 "error", 2 "warn", 8 "log", 16 "debug", any other "info".
    static const char* levelName(unsigned flag);

    // Seams. The system log is standard error until a sink is set (null restores it). The debugger-socket
    // route is filled by the bridge; it is called only while the switch is on.
    static void setSystemLogSink(SystemLogSink sink);
    static void setDebuggerSocketHook(DebuggerSocketHook hook);
    bool debuggerSocketEnabled() const { return debuggerSocket_; }

    // Back to the state at creation (level warn, no handler, standard error, no hook; the debugger-socket
    // switch decided again).
    static void resetForTesting();

private:
    friend class platform::Immortal<VLLog>;
    VLLog();
    static bool passesHandler(unsigned flag);
    // The cheap test a message meets first: most pass neither the engine's mask nor a handler's. A thread
    // that still keeps a replaced handler goes on, to let it go.
    static bool mayPass(unsigned flag, const char* format) {
        return format != nullptr && ((flag & level_.load(std::memory_order_relaxed)) != 0 ||
                                     hasHandler_.load(std::memory_order_acquire) || keepsHandler_);
    }
    // Loads the handler once, decides, formats into the thread's reused text and routes.
    static void devLogList(unsigned flag, std::string_view file, unsigned long line, const char* format,
                           const VLFormatArg* args, size_t count);
    static void devLogPrefixed(unsigned flag, std::string_view prefix, const char* format, const VLFormatArg* args,
                               size_t count);
    static void offerToDebugger(unsigned flag, std::string_view message);
    static void lookUpDebugger(unsigned flag, std::string_view message, uint64_t generation);
    // Routes a finished line whose message starts at `messageStart`, with the handler as loaded for it
    // (null: none whose mask admits the flag).
    static void route(unsigned flag, std::string& text, size_t messageStart, VLLogProtocol* handler);

    inline static std::atomic<unsigned> level_{VLLogLevelWarning};
    inline static std::atomic<bool> hasHandler_{false};
    // Whether this thread keeps a copy of the handler (as loaded by its last line).
    inline static thread_local bool keepsHandler_ = false;
    std::atomic<bool> debuggerSocket_{false};
};

// The level name of a flag with its length: 1 "error", 2 "warn", 8 "log", 16 "debug", any other "info".
constexpr std::string_view VLLogLevelView(unsigned flag) {
    switch (flag) {
    case VLLogFlagError:
        return "error";
    case VLLogFlagWarning:
        return "warn";
    case VLLogFlagLog:
        return "log";
    case VLLogFlagDebug:
        return "debug";
    default:
        return "info";
    }
}

// The base name of a source path, for log lines; the macros take it at compile time.
consteval const char* VLFileBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            base = p + 1;
        }
    }
    return base;
}

// A call site's line prefix "<Vell>[level]file:line, ", put together at compile time.
template <size_t N> struct VLLogSitePrefix {
    char text[N];
    constexpr std::string_view view() const { return std::string_view(text, N); }
};

consteval size_t VLLogPrefixLength(unsigned flag, const char* file, unsigned long line) {
    size_t digits = 1;
    for (unsigned long rest = line; rest >= 10; rest /= 10) {
        ++digits;
    }
    return std::string_view("<Vell>[").size() + VLLogLevelView(flag).size() + 1 + std::string_view(file).size() + 1 +
           digits + 2;
}

template <size_t N> consteval VLLogSitePrefix<N> VLMakeLogPrefix(unsigned flag, const char* file, unsigned long line) {
    VLLogSitePrefix<N> prefix{};
    size_t at = 0;
    auto put = [&](std::string_view piece) {
        for (char c : piece) {
            prefix.text[at++] = c;
        }
    };
    put("<Vell>[");
    put(VLLogLevelView(flag));
    put("]");
    put(file);
    put(":");
    char digits[24] = {};
    size_t count = 0;
    unsigned long rest = line;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0) {
        prefix.text[at++] = digits[--count];
    }
    put(", ");
    return prefix;
}

// The level macros know their flag at compile time, so each call site keeps its whole prefix ready.
#define VL_LOG_AT_SITE(flag, ...)                                                                                      \
    ::VLLog::devLogAt((flag),                                                                                          \
                      [] {                                                                                             \
                          static constexpr auto prefix =                                                               \
                              ::VLMakeLogPrefix<::VLLogPrefixLength((flag), VLFileBaseName(__FILE__), __LINE__)>(      \
                                  (flag), VLFileBaseName(__FILE__), __LINE__);                                         \
                          return prefix.view();                                                                        \
                      }(),                                                                                             \
                      __VA_ARGS__)

#define VL_LOG(flag, ...) ::VLLog::devLog((flag), std::string_view(VLFileBaseName(__FILE__)), __LINE__, __VA_ARGS__)
#define VL_LOG_ERROR(...) VL_LOG_AT_SITE(VLLogFlagError, __VA_ARGS__)
#define VL_LOG_WARN(...) VL_LOG_AT_SITE(VLLogFlagWarning, __VA_ARGS__)
#define VL_LOG_INFO(...) VL_LOG_AT_SITE(VLLogFlagInfo, __VA_ARGS__)
#define VL_LOG_LOG(...) VL_LOG_AT_SITE(VLLogFlagLog, __VA_ARGS__)
#define VL_LOG_DEBUG(...) VL_LOG_AT_SITE(VLLogFlagDebug, __VA_ARGS__)
