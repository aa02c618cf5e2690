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

void writeToSystemLog(int priority, const std::string& line) {
    VLConsoleLogHandler::SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(priority, line);
    } else {
        ::syslog(priority, "%s", line.c_str());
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
    for (const std::string& line : lines) {
        writeToSystemLog(LOG_NOTICE, line);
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
