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

// A rare burst of long lines does not keep its room for the rest of the process.
constexpr size_t kKeptCapacity = 1024 * 1024;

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
        if (previous_) {
            previous = previous_;
        }
        first = pending_.empty();
        pending_.text += message;
        pending_.ends.push_back(pending_.text.size());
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
    Pending batch;
    {
        std::lock_guard lock(mutex_);
        batch = std::move(spare_);
        batch.clear();
        std::swap(batch, pending_);
    }
    // The sink in place at the batch's start writes all of it (one look-up per batch, not per line).
    SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    std::string line;
    size_t start = 0;
    for (size_t end : batch.ends) {
        line.assign(batch.text, start, end - start);
        start = end;
        if (sink) {
            sink(LOG_NOTICE, line);
        } else {
            ::syslog(LOG_NOTICE, "%s", line.c_str());
        }
    }
    if (batch.text.capacity() > kKeptCapacity) {
        batch = Pending();
    }
    // The batch's buffers are kept for the next one, unless a sink logged and a nested batch left its
    // own there meanwhile.
    std::lock_guard lock(mutex_);
    if (spare_.text.capacity() < batch.text.capacity()) {
        spare_ = std::move(batch);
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
