#pragma once
// A URL session: data tasks loaded by libcurl on one I/O thread per session, with delegate calls posted in
// order to the delegate queue (a serial queue of the session's own unless given). Redirects are followed
// up to 16 times; a transfer idle for the request time-out fails on the platform clock, so only moving
// the clock times a task out. Server-trust challenges go to the delegate; without one the trust is
// evaluated against the configuration's anchors. There is no cookie store and no response cache.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLRequest.h"
#include "platform/network/URLSessionConfiguration.h"
#include "platform/network/URLSessionDelegate.h"
#include "platform/network/URLSessionTask.h"

#include <memory>

namespace platform {

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                            std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
    // Cancels what is still running.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const;
    // The delegate is held weakly: its owner keeps it.
    std::shared_ptr<URLSessionDelegate> delegate() const;
    std::shared_ptr<DispatchQueue> delegateQueue() const;

    // A suspended task that reports to the delegate.
    std::shared_ptr<URLSessionTask> dataTask(std::shared_ptr<URLRequest> request);
    // A suspended task that gathers the body and calls `completion` on the delegate queue instead of the
    // delegate's response, data and completion calls.
    std::shared_ptr<URLSessionTask> dataTask(std::shared_ptr<URLRequest> request,
                                             URLSessionTask::CompletionHandler completion);

    // Lets running tasks finish; tasks made or resumed afterwards fail as cancelled.
    void finishTasksAndInvalidate();
    // Cancels every task and stops the session.
    void invalidateAndCancel();

    struct Key {
        explicit Key() = default;
    };
    URLSession(Key, std::shared_ptr<URLSessionCore> core);

private:
    std::shared_ptr<URLSessionCore> core_;
};

} // namespace platform
