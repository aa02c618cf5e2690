#pragma once
// One data task of a session: made suspended, started by resume(), ended by its completion or by cancel()
// (which completes it with the cancelled error; nothing reaches the delegate after that). resume() and
// cancel() may be called from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/URLRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class URLSessionCore;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State {
        Running = 0,   // resumed and not yet completed
        Suspended = 1, // made and not yet resumed
        Canceling = 2, // cancelled; the completion is on its way
        Completed = 3, // the completion was delivered
    };
    // The completion-block form: the whole body, the response (null when none came) and the error.
    using CompletionHandler =
        std::function<void(const std::vector<uint8_t>&, std::shared_ptr<HTTPURLResponse>, const Error&)>;

    uint64_t taskIdentifier() const { return identifier_; }
    State state() const;
    // The request as given, and the one being loaded now (its URL follows redirects).
    const std::shared_ptr<URLRequest>& originalRequest() const { return original_; }
    std::shared_ptr<URLRequest> currentRequest() const;
    // The last response received; null before one came.
    std::shared_ptr<HTTPURLResponse> response() const;
    // The error the task completed with (none while running and on success).
    Error error() const;
    int64_t countOfBytesReceived() const { return bytesReceived_.load(); }
    int64_t countOfBytesSent() const { return bytesSent_.load(); }

    void resume();
    void cancel();

    struct Key {
        explicit Key() = default;
    };
    URLSessionTask(Key, uint64_t identifier, std::shared_ptr<URLRequest> request, std::shared_ptr<URLSessionCore> core,
                   CompletionHandler completion);
    ~URLSessionTask();

private:
    friend class URLSessionCore;

    const uint64_t identifier_;
    const std::shared_ptr<URLRequest> original_;
    const std::shared_ptr<URLSessionCore> core_;

    mutable std::mutex mutex_; // guards the fields below
    State state_ = State::Suspended;
    std::shared_ptr<URLRequest> current_;
    std::shared_ptr<HTTPURLResponse> response_;
    Error error_;

    std::atomic<int64_t> bytesReceived_{0};
    std::atomic<int64_t> bytesSent_{0};

    // The session's bookkeeping, guarded by the session's own lock or owned by its threads.
    struct Internals;
    std::unique_ptr<Internals> internals_;
};

} // namespace platform
