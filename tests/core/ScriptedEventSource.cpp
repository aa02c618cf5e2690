#include "tests/core/ScriptedEventSource.h"

#include <mutex>

namespace zevcoretest {

void ScriptedEventSource::push(WorkerEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    available_.signal();
}

void ScriptedEventSource::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    available_.signal();
}

std::shared_ptr<WorkerEvent> ScriptedEventSource::nextEvent() {
    // One signal per pushed event and one for the end, so the pushed events come out before the end.
    available_.wait();
    std::lock_guard lock(mutex_);
    if (events_.empty()) {
        // The end stays visible to every later read.
        available_.signal();
        return nullptr;
    }
    auto event = std::make_shared<WorkerEvent>(std::move(events_.front()));
    events_.pop_front();
    return event;
}

} // namespace zevcoretest
