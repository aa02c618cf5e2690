/*
 * Runs requests as data tasks of one lazily made URL session and routes the session's reports back
 * to the delegate given at send time. startTask files the delegate under the task's identifier and
 * puts the task handle on the request; the report methods look the delegate up by that identifier,
 * and cancelRequest finds the task through the handle. A report with no filed delegate is dropped.
 * Completion or cancel removes the entry, which ends the routing for that task.
 */
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"

#include "engine/runtime/utility/VLAppConfiguration.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DispatchQueue.h"

#include <string>

namespace {

// Sending, reporting and cancelling must all build the key here to meet the same entry: task 7 is
// filed under "7".
std::string keyOf(const platform::URLSessionTask& task) {
    return std::to_string(task.taskIdentifier());
}

} // namespace

VLResourceRequestHandlerDefaultImpl::~VLResourceRequestHandlerDefaultImpl() {
    // The session is null when nothing was ever sent.
    if (session_) {
        session_->invalidateAndCancel();
    }
}

platform::URLSessionConfiguration VLResourceRequestHandlerDefaultImpl::sessionConfiguration() const {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    std::vector<std::shared_ptr<platform::URLProtocol::Class>> classes;
    for (const auto& name : VLAppConfiguration::customizeProtocolClasses()) {
        // A name the registry cannot create is skipped, and the remaining classes keep their
        // configured order.
        if (auto protocolClass = platform::ClassRegistry<platform::URLProtocol::Class>::shared().create(name)) {
            classes.push_back(std::move(protocolClass));
        }
    }
    if (!classes.empty()) {
        // Configured classes A and B with a default X give A, B, X, so the configured ones are
        // asked first.
        classes.insert(classes.end(), configuration.protocolClasses.begin(), configuration.protocolClasses.end());
        configuration.protocolClasses = std::move(classes);
    }
    return configuration;
}

std::shared_ptr<platform::URLSession> VLResourceRequestHandlerDefaultImpl::session() {
    // The lock keeps two first sends from making two sessions, whose task identifiers could then
    // collide in delegates_.
    std::lock_guard lock(sessionMutex_);
    if (!session_) {
        // sessionConfiguration() is virtual, so a subclass's settings enter here, once.
        // shared_from_this() needs the handler to be owned by a shared_ptr already.
        session_ =
            platform::URLSession::make(sessionConfiguration(), shared_from_this(), platform::DispatchQueue::main());
    }
    return session_;
}

void VLResourceRequestHandlerDefaultImpl::sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                                                      const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    if (!request) {
        return;
    }
    startTask(request, delegate);
}

void VLResourceRequestHandlerDefaultImpl::startTask(const std::shared_ptr<VLResourceRequest>& request,
                                                    const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    // The task keeps a copy, as the platform's sessions do: the request holds the task, so the task must
    // not hold the request.
    auto task = session()->dataTask(request->copy());
    // Set after the copy was taken, so the copy lacks this task's handle; only the caller's
    // request can be used to cancel.
    request->setTaskIdentifier(platform::Value::handle(task, "URLSessionTask"));
    // Without a delegate the task still runs, but its reports go nowhere.
    if (delegate) {
        delegates_->setObject(platform::Value::handle(delegate, "VLResourceRequestDelegate"), keyOf(*task));
    }
    // Resumed last, so that the first report already finds its delegate.
    task->resume();
}

void VLResourceRequestHandlerDefaultImpl::cancelRequest(const std::shared_ptr<VLResourceRequest>& request) {
    if (!request) {
        return;
    }
    auto task = request->taskIdentifier().asHandle<platform::URLSessionTask>();
    if (!task) {
        return;
    }
    task->cancel();
    // A completion that arrives after this removal finds no delegate, so the cancel is not
    // reported as a failure.
    delegates_->removeObjectForKey(keyOf(*task));
}

std::shared_ptr<VLResourceRequestDelegate>
VLResourceRequestHandlerDefaultImpl::delegateForTask(const platform::URLSessionTask& task) const {
    return delegates_->handleForKey<VLResourceRequestDelegate>(keyOf(task));
}

std::shared_ptr<VLResourceRequest>
VLResourceRequestHandlerDefaultImpl::requestOf(const platform::URLSessionTask& task) {
    // This is the copy made in startTask, not the object passed to sendRequest, so delegates must
    // not compare the two by pointer.
    return std::dynamic_pointer_cast<VLResourceRequest>(task.originalRequest());
}

void VLResourceRequestHandlerDefaultImpl::didSendBodyData(platform::URLSession&, platform::URLSessionTask& task,
                                                          int64_t bytesSent, int64_t,
                                                          int64_t totalBytesExpectedToSend) {
    if (auto delegate = delegateForTask(task)) {
        // Passes the bytes of this step, not the running total: a 100-byte body sent as 60 and 40
        // reports (60, 100), then (40, 100).
        delegate->requestDidSendData(requestOf(task), static_cast<uint64_t>(bytesSent),
                                     static_cast<uint64_t>(totalBytesExpectedToSend));
    }
}

void VLResourceRequestHandlerDefaultImpl::didReceiveResponse(platform::URLSession&, platform::URLSessionTask& task,
                                                             const platform::HTTPURLResponse& response,
                                                             ResponseHandler handler) {
    if (auto delegate = delegateForTask(task)) {
        delegate->requestDidReceiveResponse(requestOf(task), std::make_shared<platform::HTTPURLResponse>(response));
    }
    // Answered even without a delegate, because the session holds the body back until it gets a
    // disposition.
    handler(ResponseDisposition::Allow);
}

void VLResourceRequestHandlerDefaultImpl::didReceiveData(platform::URLSession&, platform::URLSessionTask& task,
                                                         const std::vector<uint8_t>& data) {
    if (auto delegate = delegateForTask(task)) {
        delegate->requestDidReceiveData(requestOf(task), data);
    }
}

void VLResourceRequestHandlerDefaultImpl::didFinishCollectingMetrics(platform::URLSession&,
                                                                     platform::URLSessionTask& task,
                                                                     const platform::URLSessionTaskMetrics&) {
    if (auto delegate = delegateForTask(task)) {
        delegate->requestDidFinishCollectingMetrics(requestOf(task));
    }
}

void VLResourceRequestHandlerDefaultImpl::didCompleteWithError(platform::URLSession&, platform::URLSessionTask& task,
                                                               const platform::Error& error) {
    auto delegate = delegateForTask(task);
    if (delegate) {
        if (error) {
            delegate->requestDidFailWithError(requestOf(task), error);
        } else {
            delegate->requestDidFinishLoading(requestOf(task));
        }
    }
    // Reached on success and failure alike; otherwise the dictionary would keep the delegate after
    // its task ended.
    delegates_->removeObjectForKey(keyOf(task));
}
