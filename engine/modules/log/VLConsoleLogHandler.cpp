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
    platform::DispatchQueue::main()->async([message] { writeToSystemLog(LOG_NOTICE, message); });
    std::shared_ptr<VLLogProtocol> previous;
    {
        std::lock_guard lock(mutex_);
        previous = previous_;
    }
    if (previous && previous.get() != this && (flag & previous->logLevel()) != 0) {
        previous->log(flag, message);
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
