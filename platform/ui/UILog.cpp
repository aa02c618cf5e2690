/*
 * Sends each line to the installed sink, or to standard error when there is none, with a mutex
 * guarding the shared slot.
 */
#include "platform/ui/UILog.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UILog::Sink>& sinkSlot() {
    static std::shared_ptr<UILog::Sink> sink;
    return sink;
}

} // namespace

void UILog::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void UILog::write(const std::string& line) {
    // Holding its own reference, the call runs unlocked: a sink may itself call setSink or write
    // without deadlock.
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        (*sink)(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace platform
