#include "engine/runtime/log/VLLog.h"

#include "engine/runtime/log/VLDebuggerTool.h"
#include "platform/foundation/Immortal.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// The replaceable routes. Process-wide and never destroyed: threads may log while the process exits.
struct Routes {
    std::atomic<std::shared_ptr<VLLogProtocol>> handler;
    std::atomic<std::shared_ptr<const VLLog::SystemLogSink>> sink;
    std::atomic<std::shared_ptr<const VLLog::DebuggerSocketHook>> debuggerHook;
    // Counts handler changes: a thread's kept copy of the handler is current while its count matches.
    std::atomic<uint64_t> handlerVersion{1};
};

// Constant-initialised, so that a line reaches the routes without a first-use check, and never destroyed.
union RoutesStorage {
    Routes routes;
    constexpr RoutesStorage() : routes() {}
    ~RoutesStorage() {}
};

constinit RoutesStorage routesStorage;

Routes& routes() {
    return routesStorage.routes;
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
    // The line being built: its prefix, then the message formatted in place after it.
    std::string line;
    // The handler as this thread last loaded it, and the change count it was loaded at: a line then
    // reads one shared counter instead of taking the shared slot's lock and reference count. A replaced
    // handler is let go at the thread's next line (at once on the thread that replaced it), and is never
    // called once that line sees the new count.
    uint64_t handlerVersion = 0;
    std::shared_ptr<VLLogProtocol> handler;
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

std::string_view levelView(unsigned flag) {
    return VLLogLevelView(flag);
}

// The pieces of the prefix "<Vell>[level]file:line, ", measured once.
struct Prefix {
    std::string_view level;
    std::string_view file;
    char digits[24];
    size_t digitsLength;

    Prefix(unsigned flag, std::string_view fileName, unsigned long line) : level(levelView(flag)), file(fileName) {
        digitsLength = static_cast<size_t>(std::to_chars(digits, digits + sizeof(digits), line).ptr - digits);
    }
    static constexpr std::string_view kOpen = "<Vell>[";
    size_t size() const { return kOpen.size() + level.size() + 1 + file.size() + 1 + digitsLength + 2; }
    // Writes the prefix at `out`, which has room for size() bytes.
    void write(char* out) const {
        auto put = [&out](const char* data, size_t length) {
            std::memcpy(out, data, length);
            out += length;
        };
        put(kOpen.data(), kOpen.size());
        put(level.data(), level.size());
        *out++ = ']';
        if (!file.empty()) {
            put(file.data(), file.size());
        }
        *out++ = ':';
        put(digits, digitsLength);
        *out++ = ',';
        *out++ = ' ';
    }
};

// Writes the prefix into `text` (emptied first) and answers its length: the message is then appended
// straight after it.
size_t writePrefix(std::string& text, const Prefix& prefix) {
    const size_t size = prefix.size();
    text.resize(size);
    prefix.write(text.data());
    return size;
}

class LineTexts {
public:
    LineTexts() {
        if (!threadTextsGone && !threadTexts.busy) {
            shared_ = &threadTexts;
            shared_->busy = true;
            shared_->line.clear();
        }
    }
    ~LineTexts() {
        if (shared_ != nullptr) {
            trim(shared_->line);
            shared_->busy = false;
        }
    }
    LineTexts(const LineTexts&) = delete;
    LineTexts& operator=(const LineTexts&) = delete;

    std::string& line() { return shared_ != nullptr ? shared_->line : ownLine_; }

    // The handler whose mask admits the flag, loaded once for the whole line; null when there is none.
    // Only the thread's outermost line renews the kept copy, so a line logged from inside a handler can
    // never release the handler that is running: it loads a copy of its own. The outermost line also
    // records in `keepsHandler` whether the thread keeps a handler now.
    VLLogProtocol* admittingHandler(unsigned flag, bool hasHandler, bool& keepsHandler) {
        VLLogProtocol* handler = nullptr;
        if (shared_ != nullptr) {
            // Without a handler a line still looks at the count while it keeps one, to let it go.
            if (hasHandler || shared_->handler) {
                const uint64_t version = routes().handlerVersion.load(std::memory_order_acquire);
                if (shared_->handlerVersion != version) {
                    shared_->handler = routes().handler.load();
                    shared_->handlerVersion = version;
                }
            }
            handler = hasHandler ? shared_->handler.get() : nullptr;
            keepsHandler = shared_->handler != nullptr;
        } else if (hasHandler) {
            ownHandler_ = routes().handler.load();
            handler = ownHandler_.get();
        }
        return handler != nullptr && (flag & handler->logLevel()) != 0 ? handler : nullptr;
    }

private:
    ThreadTexts* shared_ = nullptr;
    std::string ownLine_;
    std::shared_ptr<VLLogProtocol> ownHandler_;
};

// Lets the calling thread's kept handler go, unless a line of this thread is running; answers whether it
// did.
bool dropThreadHandler() {
    if (!threadTextsGone && !threadTexts.busy) {
        threadTexts.handler.reset();
        threadTexts.handlerVersion = 0;
        return true;
    }
    return false;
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
    routes().handlerVersion.fetch_add(1, std::memory_order_release);
    hasHandler_.store(present, std::memory_order_release);
    if (dropThreadHandler()) {
        keepsHandler_ = false;
    }
}

std::shared_ptr<VLLogProtocol> VLLog::getCurrentExternalLog() {
    return routes().handler.load();
}

bool VLLog::passesHandler(unsigned flag) {
    std::shared_ptr<VLLogProtocol> handler = routes().handler.load();
    return handler && (flag & handler->logLevel()) != 0;
}

const char* VLLog::levelName(unsigned flag) {
    // The names are literals, so the view's data ends in a zero.
    return levelView(flag).data();
}

void VLLog::devLogList(unsigned flag, std::string_view file, unsigned long line, const char* format,
                       const VLFormatArg* args, size_t count) {
    LineTexts texts;
    VLLogProtocol* handler = texts.admittingHandler(flag, hasHandler_.load(std::memory_order_acquire), keepsHandler_);
    if (handler == nullptr && (flag & logLevel()) == 0) {
        return;
    }
    std::string& text = texts.line();
    const Prefix prefix(flag, file, line);
    size_t messageStart = prefix.size();
    // The usual prefix is put together on the stack, and the line is then built in one go behind it.
    char head[256];
    if (messageStart <= sizeof(head)) {
        prefix.write(head);
        VLLogFormat::assign(text, std::string_view(head, messageStart), format, args, count);
    } else {
        messageStart = writePrefix(text, prefix);
        VLLogFormat::append(text, format, args, count);
    }
    offerToDebugger(flag, std::string_view(text).substr(messageStart));
    route(flag, text, messageStart, handler);
}

void VLLog::devLogPrefixed(unsigned flag, std::string_view prefix, const char* format, const VLFormatArg* args,
                           size_t count) {
    LineTexts texts;
    VLLogProtocol* handler = texts.admittingHandler(flag, hasHandler_.load(std::memory_order_acquire), keepsHandler_);
    if (handler == nullptr && (flag & logLevel()) == 0) {
        return;
    }
    std::string& text = texts.line();
    VLLogFormat::assign(text, prefix, format, args, count);
    offerToDebugger(flag, std::string_view(text).substr(prefix.size()));
    route(flag, text, prefix.size(), handler);
}

void VLLog::offerToDebugger(unsigned flag, std::string_view message) {
    // A debugger tool, when one is linked in, sees every message that passes: a new instance per message.
    // The usual answer, none since the registry last changed, is found without leaving the line.
    auto& registry = VLDebuggerToolRegistry::shared();
    const uint64_t generation = registry.generation();
    if (debuggerMissingAt.load(std::memory_order_relaxed) == generation + 1) {
        return;
    }
    lookUpDebugger(flag, message, generation);
}

void VLLog::lookUpDebugger(unsigned flag, std::string_view message, uint64_t generation) {
    auto debugger = VLDebuggerToolRegistry::shared().create("VLDebugger");
    if (!debugger) {
        // The generation was read before the look-up, so a registration meanwhile makes it stale.
        debuggerMissingAt.store(generation + 1, std::memory_order_relaxed);
        return;
    }
    debugger->coutLogWithLevel(levelName(flag), platform::Value::array({platform::Value(std::string(message))}));
}

void VLLog::log(unsigned flag, const char* file, unsigned long line, const std::string& message) {
    LineTexts texts;
    VLLogProtocol* handler = texts.admittingHandler(flag, hasHandler_.load(std::memory_order_acquire), keepsHandler_);
    std::string& text = texts.line();
    const size_t messageStart =
        writePrefix(text, Prefix(flag, file != nullptr ? std::string_view(file) : std::string_view(), line));
    text += message;
    route(flag, text, messageStart, handler);
}

void VLLog::route(unsigned flag, std::string& text, size_t messageStart, VLLogProtocol* handler) {
    VLLog& logger = sharedInstance();
    Routes& r = routes();
    if (handler != nullptr) {
        // When neither the debugger socket nor the system log wants the line after the handler, the
        // handler may keep the text itself instead of copying it.
        const bool needed = logger.debuggerSocket_.load(std::memory_order_relaxed) || (flag & logLevel()) != 0;
        if (!needed && handler->takeLine(flag, text)) {
            return;
        }
        handler->log(flag, text);
    }
    if (logger.debuggerSocket_.load(std::memory_order_relaxed)) {
        if (auto hook = r.debuggerHook.load(); hook && *hook) {
            (*hook)(std::string(levelView(flag)), text.substr(messageStart));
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
