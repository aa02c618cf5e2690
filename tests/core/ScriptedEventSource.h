#pragma once
// An event source a test scripts: events are handed over one by one as the test pushes them, and its
// end stops the loop that reads it. The reader waits on a platform semaphore, so virtual time sees it idle.

#include "core/loop/ZEVEventSource.h"
#include "platform/foundation/Semaphore.h"

#include <deque>
#include <memory>
#include <mutex>

namespace zevcoretest {

class ScriptedEventSource : public ZEVEventSource {
public:
    void push(WorkerEvent event);
    // No more events: the reader gets null once the pushed ones are taken.
    void end();
    std::shared_ptr<WorkerEvent> nextEvent() override;

private:
    // Counts the events and the end not yet read; a platform wait, so virtual time sees the reader idle.
    platform::Semaphore available_;
    std::mutex mutex_; // guards the fields below
    std::deque<WorkerEvent> events_;
    bool ended_ = false;
};

} // namespace zevcoretest
