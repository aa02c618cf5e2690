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

// What a batch keeps for the next: a rare burst or long line does not keep its room for the rest of the
// process.
constexpr size_t kKeptLines = 16 * 1024;
constexpr size_t kKeptLineCapacity = 4 * 1024;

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
        pending_.add(message);
    }
    if (first) {
        scheduleWrite();
    }
    if (previous && previous.get() != this && (flag & previous->logLevel()) != 0) {
        previous->log(flag, message);
    }
}

bool VLConsoleLogHandler::takeLine(unsigned flag, std::string& line) {
    (void)flag;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (previous_ && previous_.get() != this) {
            return false;
        }
        first = pending_.empty();
        pending_.take(line);
    }
    if (first) {
        scheduleWrite();
    }
    return true;
}

void VLConsoleLogHandler::scheduleWrite() {
    // The handler lives for the process, so the block may hold it plainly.
    platform::DispatchQueue::main()->async([this] { writePending(); });
}

void VLConsoleLogHandler::Pending::take(std::string& line) {
    if (count < lines.size()) {
        lines[count].swap(line);
        // The text handed back was last written a whole batch ago and is cold by now; the caller builds
        // its next line in it, so it is fetched while the caller is still busy elsewhere.
        __builtin_prefetch(line.data(), 1);
        __builtin_prefetch(line.data() + line.size() / 2 + 32, 1);
    } else {
        lines.push_back(std::move(line));
        line = std::string();
    }
    ++count;
}

void VLConsoleLogHandler::Pending::add(const std::string& line) {
    if (count < lines.size()) {
        lines[count].assign(line);
    } else {
        lines.push_back(line);
    }
    ++count;
}

void VLConsoleLogHandler::Pending::trim() {
    count = 0;
    if (lines.size() > kKeptLines) {
        lines.resize(kKeptLines);
        lines.shrink_to_fit();
    }
}

void VLConsoleLogHandler::writePending() {
    Pending batch;
    {
        std::lock_guard lock(mutex_);
        batch = std::move(spare_);
        batch.count = 0;
        std::swap(batch, pending_);
    }
    // The sink in place at the batch's start writes all of it (one look-up per batch, not per line).
    SystemLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    // The lines' texts lie apart in memory; each is fetched a few lines ahead of its write.
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < batch.count; ++i) {
        if (i + kAhead < batch.count) {
            __builtin_prefetch(batch.lines[i + kAhead].data());
        }
        std::string& line = batch.lines[i];
        if (sink) {
            sink(LOG_NOTICE, line);
        } else {
            ::syslog(LOG_NOTICE, "%s", line.c_str());
        }
        // A rare long line does not keep its room for the rest of the process.
        if (line.capacity() > kKeptLineCapacity) {
            std::string().swap(line);
        }
    }
    batch.trim();
    // The batch's texts are kept for the next one, unless a sink logged and a nested batch left larger
    // ones there meanwhile.
    std::lock_guard lock(mutex_);
    if (spare_.lines.size() < batch.lines.size()) {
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
