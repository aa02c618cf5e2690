#include "tests/core/ScriptedEventSource.h"

#include "platform/foundation/Clock.h"

#include <mutex>

namespace zevcoretest {

void ScriptedEventSource::push(WorkerEvent event) {
    std::lock_guard lock(gate_.mutex());
    events_.push_back(std::move(event));
    gate_.wakeAllLocked();
}

void ScriptedEventSource::end() {
    std::lock_guard lock(gate_.mutex());
    ended_ = true;
    gate_.wakeAllLocked();
}

std::shared_ptr<WorkerEvent> ScriptedEventSource::nextEvent() {
    std::unique_lock lock(gate_.mutex());
    while (events_.empty() && !ended_) {
        gate_.sleep(lock, platform::Clock::kNoDeadline);
    }
    if (events_.empty()) {
        return nullptr;
    }
    auto event = std::make_shared<WorkerEvent>(std::move(events_.front()));
    events_.pop_front();
    return event;
}

} // namespace zevcoretest
