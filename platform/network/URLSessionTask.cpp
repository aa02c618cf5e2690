/*
 * Keeps one task's state behind mutex_ and leaves the work to URLSessionCore. The getters return
 * copies made under the lock. resume() and cancel() take no lock here and pass the task as a
 * shared pointer, so a shared_ptr must already own it.
 */
#include "platform/network/URLSessionTask.h"

#include "platform/network/URLSessionCore.h"

namespace platform {

URLSessionTask::URLSessionTask(Key, uint64_t identifier, std::shared_ptr<URLRequest> request,
                               std::shared_ptr<URLSessionCore> core, CompletionHandler completion)
    : identifier_(identifier), original_(request), core_(std::move(core)), current_(std::move(request)),
      internals_(std::make_unique<Internals>()) {
    internals_->completion = std::move(completion);
}

// Defaulted here because the header only declares Internals, and unique_ptr needs the complete
// type to delete it.
URLSessionTask::~URLSessionTask() = default;

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return state_;
}

std::shared_ptr<URLRequest> URLSessionTask::currentRequest() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_;
}

std::shared_ptr<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return response_;
}

Error URLSessionTask::error() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return error_;
}

void URLSessionTask::resume() {
    core_->resume(shared_from_this());
}

void URLSessionTask::cancel() {
    core_->cancel(shared_from_this());
}

} // namespace platform
