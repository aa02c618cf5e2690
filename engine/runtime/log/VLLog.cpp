#include "engine/runtime/log/VLLog.h"

#include "engine/runtime/log/VLDebuggerTool.h"
#include "platform/foundation/Immortal.h"

#include <charconv>
#include <cstdio>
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

void VLLog::deliver(unsigned flag, const char* file, unsigned long line, const std::string& message) {
    // A debugger tool, when one is linked in, sees every message that passes.
    if (auto debugger = VLDebuggerToolRegistry::shared().create("VLDebugger")) {
        debugger->coutLogWithLevel(levelName(flag), platform::Value::array({platform::Value(message)}));
    }
    log(flag, file, line, message);
}

void VLLog::log(unsigned flag, const char* file, unsigned long line, const std::string& message) {
    VLLog& logger = sharedInstance();
    const char* level = levelName(flag);
    std::string text;
    text.reserve(message.size() + 48);
    text += "<Vell>[";
    text += level;
    text += ']';
    if (file != nullptr) {
        text += file;
    }
    text += ':';
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof(digits), line);
    text.append(digits, written.ptr);
    text += ", ";
    text += message;

    Routes& r = routes();
    if (hasHandler_.load(std::memory_order_acquire)) {
        if (std::shared_ptr<VLLogProtocol> handler = r.handler.load(); handler && (flag & handler->logLevel()) != 0) {
            handler->log(flag, text);
        }
    }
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
