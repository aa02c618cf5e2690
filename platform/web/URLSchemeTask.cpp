/*
 * Guards a handler's answers with a small state machine, from Waiting to Responded to one of three
 * ended states, and forwards to the responder those that fit the current state. A state change is
 * made before the callback runs, so an answer given from inside the callback meets the new state.
 */
#include "platform/web/URLSchemeTask.h"

namespace platform {

URLSchemeTask::URLSchemeTask(URLRequest request, Responder responder, uint64_t generation)
    : request_(std::move(request)), responder_(std::move(responder)), generation_(generation) {}

bool URLSchemeTask::didReceiveResponse(const HTTPURLResponse& response) {
    if (state_ != State::Waiting) {
        return false;
    }
    state_ = State::Responded;
    if (responder_.response) {
        responder_.response(response);
    }
    return true;
}

bool URLSchemeTask::didReceiveData(const std::vector<uint8_t>& data) {
    if (state_ != State::Responded) {
        return false;
    }
    if (responder_.data) {
        responder_.data(data);
    }
    return true;
}

bool URLSchemeTask::didReceiveData(std::string_view data) {
    return didReceiveData(std::vector<uint8_t>(data.begin(), data.end()));
}

bool URLSchemeTask::didFinish() {
    if (state_ != State::Responded) {
        return false;
    }
    state_ = State::Finished;
    // The responder moves to a local, so whatever its functions captured is released when this
    // call returns, even if the handler keeps the task.
    auto responder = std::move(responder_);
    responder_ = {};
    if (responder.finish) {
        responder.finish();
    }
    return true;
}

bool URLSchemeTask::didFailWithError(const Error& error) {
    if (!isOpen()) {
        return false;
    }
    state_ = State::Failed;
    auto responder = std::move(responder_);
    responder_ = {};
    if (responder.fail) {
        responder.fail(error);
    }
    return true;
}

bool URLSchemeTask::markStopped() {
    if (!isOpen()) {
        return false;
    }
    state_ = State::Stopped;
    responder_ = {};
    return true;
}

} // namespace platform
