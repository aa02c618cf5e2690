/*
 * Gives callers the session's interface and forwards its work to one shared URLSessionCore, which
 * keeps the configuration, the tasks and the threads. make() builds the core, then the session
 * around it, and then attaches the two. Invalidation, whether explicit or by the destructor, goes
 * through the core's invalidate().
 */
#include "platform/network/URLSession.h"

#include "platform/network/URLSessionCore.h"

namespace platform {

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    if (!delegateQueue) {
        delegateQueue = DispatchQueue::serial("URLSession delegate queue");
    }
    auto core = std::make_shared<URLSessionCore>(std::move(configuration), delegate, std::move(delegateQueue));
    auto session = std::make_shared<URLSession>(Key(), core);
    // Starts the I/O thread and leaves the core a weak reference to the session, so both must
    // already be held by shared pointers.
    core->attach(session);
    return session;
}

URLSession::URLSession(Key, std::shared_ptr<URLSessionCore> core) : core_(std::move(core)) {}

URLSession::~URLSession() {
    // The I/O thread holds the core itself, so releasing core_ alone would not end it.
    core_->invalidate(true);
}

const URLSessionConfiguration& URLSession::configuration() const {
    return core_->configuration();
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    return core_->delegate();
}

std::shared_ptr<DispatchQueue> URLSession::delegateQueue() const {
    return core_->delegateQueue();
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(std::shared_ptr<URLRequest> request) {
    return core_->makeTask(std::move(request), nullptr);
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(std::shared_ptr<URLRequest> request,
                                                     URLSessionTask::CompletionHandler completion) {
    return core_->makeTask(std::move(request), std::move(completion));
}

void URLSession::finishTasksAndInvalidate() {
    core_->invalidate(false);
}

void URLSession::invalidateAndCancel() {
    core_->invalidate(true);
}

} // namespace platform
