/*
 * Passes events through the runtime's queue; for a question, the asking thread blocks in isRetry
 * until UpdateChoice is called on the host's copy.
 */
#include "worker/event/Event.h"

#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {

void Event::UpdateChoice(int choice) {
    if (!eventChan || eventChan->IsClosed() || !eventChan->Send(choice)) {
        SW_LOG("The chan has closed, do not send again!");
    }
}

bool Event::isRetry() {
    if (!eventChan) {
        return false;
    }
    std::optional<int> answer = eventChan->Receive();
    eventChan->Close();
    return answer.has_value() && *answer == UpdateRetry;
}

std::shared_ptr<Event> EventGet() {
    auto queue = Runtime::Get().queue();
    return std::make_shared<Event>(queue->Take());
}

void QueueEvent(const Event& event) {
    Runtime::Get().queue()->Put(event);
}

bool AskQuestion(Event event) {
    // Set before queueing, so that the queued copy and this one share the same channel.
    event.eventChan = std::make_shared<AnswerChannel>();
    QueueEvent(event);
    return event.isRetry();
}

} // namespace worker
