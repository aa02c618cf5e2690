#include "engine/modules/log/VLConsoleLogHandler.h"

#include "platform/foundation/DispatchQueue.h"

#include <syslog.h>

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

VLConsoleLogHandler::SystemLogSink& sinkSlot() {
    static VLConsoleLogHandler::SystemLogSink sink;
    return sink;
}

// Writes a batch of lines through the sink in place at its start (one look-up per batch, not per line).
void writeToSystemLog(int priority, const std::vector<std::string>& lines) {
    VLConsoleLogHandler::SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    for (const std::string& line : lines) {
        if (sink) {
            sink(priority, line);
        } else {
            ::syslog(priority, "%s", line.c_str());
        }
    }
}

} // namespace

std::shared_ptr<VLConsoleLogHandler> VLConsoleLogHandler::sharedInstance() {
    static const std::shared_ptr<VLConsoleLogHandler> handler = std::make_shared<VLConsoleLogHandler>();
    return handler;
}

void VLConsoleLogHandler::log(unsigned flag, const std::string& message) {
    std::shared_ptr<VLLogProtocol> previous;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        previous = previous_;
        first = pending_.empty();
        pending_.push_back(message);
    }
    if (first) {
        // The handler lives for the process, so the block may hold it plainly.
        platform::DispatchQueue::main()->async([this] { writePending(); });
    }
    if (previous && previous.get() != this && (flag & previous->logLevel()) != 0) {
        previous->log(flag, message);
    }
}

void VLConsoleLogHandler::writePending() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
    }
    writeToSystemLog(LOG_NOTICE, lines);
    // The emptied buffer goes back when no line came meanwhile, so that a steady stream of lines does
    // not grow a fresh vector for every batch.
    lines.clear();
    std::lock_guard lock(mutex_);
    if (pending_.empty()) {
        pending_.swap(lines);
    }
}

void VLConsoleLogHandler::setPreviousHandler(std::shared_ptr<VLLogProtocol> handler) {
    std::lock_guard lock(mutex_);
    previous_ = std::move(handler);
}

void VLConsoleLogHandler::setSystemLogSink(SystemLogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}
