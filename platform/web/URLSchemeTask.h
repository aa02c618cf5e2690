#pragma once
// One request a page made to a custom URL scheme: the request (URL, method, headers, body) and the
// answers a handler gives, a response, then data, then finish, or a failure. Once the view has stopped
// the task (the page went away or the load was stopped), answers do nothing; so do answers after finish
// or failure.
//
// Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/URLRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class URLSchemeTask : public std::enable_shared_from_this<URLSchemeTask> {
public:
    // Where a backend takes the answers. Each is called at most in the order response, data…, then
    // finish or fail, and never after the task ended or was stopped.
    struct Responder {
        std::function<void(const HTTPURLResponse&)> response;
        std::function<void(const std::vector<uint8_t>&)> data;
        std::function<void()> finish;
        std::function<void(const Error&)> fail;
    };

    URLSchemeTask(URLRequest request, Responder responder, uint64_t generation);

    const URLRequest& request() const { return request_; }

    // The answers. Data before a response, a second response, or anything after finish, failure or stop
    // is ignored (false) rather than confusing the page's loader.
    bool didReceiveResponse(const HTTPURLResponse& response);
    bool didReceiveData(const std::vector<uint8_t>& data);
    bool didReceiveData(std::string_view data);
    bool didFinish();
    bool didFailWithError(const Error& error);

    bool isStopped() const { return state_ == State::Stopped; }
    bool isOpen() const { return state_ == State::Waiting || state_ == State::Responded; }

    // For the view: marks the task stopped (its responder is dropped). Answers whether it was open.
    bool markStopped();
    uint64_t generation() const { return generation_; }

private:
    enum class State { Waiting, Responded, Finished, Failed, Stopped };

    URLRequest request_;
    Responder responder_;
    uint64_t generation_;
    State state_ = State::Waiting;
};

} // namespace platform
