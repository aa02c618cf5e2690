#include "engine/runtime/log/VLLog.h"

#include "engine/runtime/log/VLDebuggerTool.h"
#include "platform/foundation/Immortal.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The replaceable routes. Process-wide and never destroyed: threads may log while the process exits.
struct Routes {
    std::atomic<std::shared_ptr<VLLogProtocol>> handler;
    std::atomic<std::shared_ptr<const VLLog::SystemLogSink>> sink;
    std::atomic<std::shared_ptr<const VLLog::DebuggerSocketHook>> debuggerHook;
};

Routes& routes() {
    static platform::Immortal<Routes> instance;
    return instance.get();
}

void writeToStandardError(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 1);
    out += line;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

bool debuggerBridgePresent() {
    return VLDebuggerToolRegistry::shared().contains("VLDebugLoggerBridge");
}

// The generation of the tool registry at which "VLDebugger" was last found missing, plus one (0: not
// looked up yet). Most processes have no debugger tool: a line then costs one atomic read instead of a
// locked registry look-up, and any registration makes the next line look again.
std::atomic<uint64_t> debuggerMissingAt{0};

// The texts a thread reuses for its lines, so that a line costs no allocation once they have grown. A
// line logged while the thread is still building one (from a description, a handler or a sink) gets
// texts of its own, and so does a line logged while the thread is ending, after these are gone.
thread_local bool threadTextsGone = false;

struct ThreadTexts {
    std::string message;
    std::string line;
    bool busy = false;
    ~ThreadTexts() { threadTextsGone = true; }
};

thread_local ThreadTexts threadTexts;

// A rare long line does not keep its room for the rest of the thread's life.
constexpr size_t kKeptCapacity = 16 * 1024;

void trim(std::string& text) {
    if (text.capacity() > kKeptCapacity) {
        std::string().swap(text);
    }
}

class LineTexts {
public:
    LineTexts() {
        if (!threadTextsGone && !threadTexts.busy) {
            shared_ = &threadTexts;
            shared_->busy = true;
            shared_->message.clear();
            shared_->line.clear();
        }
    }
    ~LineTexts() {
        if (shared_ != nullptr) {
            trim(shared_->message);
            trim(shared_->line);
            shared_->busy = false;
        }
    }
    LineTexts(const LineTexts&) = delete;
    LineTexts& operator=(const LineTexts&) = delete;

    std::string& message() { return shared_ != nullptr ? shared_->message : ownMessage_; }
    std::string& line() { return shared_ != nullptr ? shared_->line : ownLine_; }

private:
    ThreadTexts* shared_ = nullptr;
    std::string ownMessage_;
    std::string ownLine_;
};

// The handler whose mask admits the flag, loaded once for the whole message; null when there is none.
std::shared_ptr<VLLogProtocol> admittingHandler(unsigned flag, bool hasHandler) {
    if (!hasHandler) {
        return nullptr;
    }
    std::shared_ptr<VLLogProtocol> handler = routes().handler.load();
    if (handler && (flag & handler->logLevel()) != 0) {
        return handler;
    }
    return nullptr;
}

} // namespace

VLLog::VLLog() {
    debuggerSocket_.store(debuggerBridgePresent());
}

VLLog& VLLog::sharedInstance() {
    static platform::Immortal<VLLog> instance;
    return instance.get();
}

void VLLog::setLogLevel(unsigned mask) {
    sharedInstance();
    level_.store(mask, std::memory_order_relaxed);
    if (auto tracing = VLDebuggerToolRegistry::shared().create("VLTracingViewControllerManager")) {
        tracing->loadTracingView();
    }
}

void VLLog::setLogLevelString(std::optional<std::string_view> text) {
    unsigned mask = VLLogLevelOff;
    if (text) {
        if (*text == "all") {
            mask = VLLogLevelAll;
        } else if (*text == "error") {
            mask = VLLogLevelError;
        } else if (*text == "warn") {
            mask = VLLogLevelWarning;
        } else if (*text == "info") {
            mask = VLLogLevelInfo;
        } else if (*text == "debug") {
            mask = VLLogLevelDebug;
        } else if (*text == "log") {
            mask = VLLogLevelLog;
        }
    }
    setLogLevel(mask);
}

std::optional<std::string> VLLog::logLevelString() {
    switch (logLevel()) {
    case VLLogLevelOff:
        return "off";
    case VLLogLevelError:
        return "error";
    case VLLogLevelWarning:
        return "warn";
    case VLLogLevelInfo:
        return "info";
    case VLLogLevelLog:
        return "log";
    case VLLogLevelDebug:
    case VLLogLevelAll:
        return "debug";
    default:
        return std::nullopt;
    }
}

void VLLog::registerExternalLog(std::shared_ptr<VLLogProtocol> handler) {
    sharedInstance();
    const bool present = handler != nullptr;
    // The old handler is released outside any lock of ours when this local goes.
    std::shared_ptr<VLLogProtocol> previous = routes().handler.exchange(std::move(handler));
    hasHandler_.store(present, std::memory_order_release);
}

std::shared_ptr<VLLogProtocol> VLLog::getCurrentExternalLog() {
    return routes().handler.load();
}

bool VLLog::passesHandler(unsigned flag) {
    std::shared_ptr<VLLogProtocol> handler = routes().handler.load();
    return handler && (flag & handler->logLevel()) != 0;
}

const char* VLLog::levelName(unsigned flag) {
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

void VLLog::devLogList(unsigned flag, const char* file, unsigned long line, const char* format, const VLFormatArg* args,
                       size_t count) {
    std::shared_ptr<VLLogProtocol> handler = admittingHandler(flag, hasHandler_.load(std::memory_order_acquire));
    if (!handler && (flag & logLevel()) == 0) {
        return;
    }
    LineTexts texts;
    VLLogFormat::append(texts.message(), format, args, count);
    offerToDebugger(flag, texts.message());
    route(flag, file, line, texts.message(), handler.get(), texts.line());
}

void VLLog::offerToDebugger(unsigned flag, const std::string& message) {
    // A debugger tool, when one is linked in, sees every message that passes: a new instance per message.
    auto& registry = VLDebuggerToolRegistry::shared();
    const uint64_t generation = registry.generation();
    if (debuggerMissingAt.load(std::memory_order_relaxed) == generation + 1) {
        return;
    }
    auto debugger = registry.create("VLDebugger");
    if (!debugger) {
        // The generation was read before the look-up, so a registration meanwhile makes it stale.
        debuggerMissingAt.store(generation + 1, std::memory_order_relaxed);
        return;
    }
    debugger->coutLogWithLevel(levelName(flag), platform::Value::array({platform::Value(message)}));
}

void VLLog::log(unsigned flag, const char* file, unsigned long line, const std::string& message) {
    std::shared_ptr<VLLogProtocol> handler = admittingHandler(flag, hasHandler_.load(std::memory_order_acquire));
    LineTexts texts;
    route(flag, file, line, message, handler.get(), texts.line());
}

void VLLog::route(unsigned flag, const char* file, unsigned long line, const std::string& message,
                  VLLogProtocol* handler, std::string& text) {
    VLLog& logger = sharedInstance();
    const char* level = levelName(flag);
    // "<Vell>[level]file:line, message", sized first and copied in place: a handful of copies into the
    // thread's reused text rather than an append (and a length count) per piece.
    const std::string_view levelText(level);
    const size_t fileLength = file != nullptr ? std::strlen(file) : 0;
    char digits[24];
    const size_t digitsLength = static_cast<size_t>(std::to_chars(digits, digits + sizeof(digits), line).ptr - digits);
    constexpr std::string_view kOpen = "<Vell>[";
    text.resize(kOpen.size() + levelText.size() + 1 + fileLength + 1 + digitsLength + 2 + message.size());
    char* out = text.data();
    auto put = [&out](const char* data, size_t size) {
        std::memcpy(out, data, size);
        out += size;
    };
    put(kOpen.data(), kOpen.size());
    put(levelText.data(), levelText.size());
    *out++ = ']';
    if (fileLength != 0) {
        put(file, fileLength);
    }
    *out++ = ':';
    put(digits, digitsLength);
    *out++ = ',';
    *out++ = ' ';
    put(message.data(), message.size());

    if (handler != nullptr) {
        handler->log(flag, text);
    }
    Routes& r = routes();
    if (logger.debuggerSocket_.load(std::memory_order_relaxed)) {
        if (auto hook = r.debuggerHook.load(); hook && *hook) {
            (*hook)(level, message);
        }
    }
    if ((flag & logLevel()) != 0) {
        if (auto sink = r.sink.load()) {
            (*sink)(text);
        } else {
            writeToStandardError(text);
        }
    }
}

void VLLog::setSystemLogSink(SystemLogSink sink) {
    routes().sink.store(sink ? std::make_shared<const SystemLogSink>(std::move(sink)) : nullptr);
}

void VLLog::setDebuggerSocketHook(DebuggerSocketHook hook) {
    routes().debuggerHook.store(hook ? std::make_shared<const DebuggerSocketHook>(std::move(hook)) : nullptr);
}

void VLLog::resetForTesting() {
    VLLog& logger = sharedInstance();
    level_.store(VLLogLevelWarning);
    registerExternalLog(nullptr);
    setSystemLogSink(nullptr);
    setDebuggerSocketHook(nullptr);
    logger.debuggerSocket_.store(debuggerBridgePresent());
}
