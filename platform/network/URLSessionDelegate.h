#pragma once
// The calls a session makes to its delegate, on the delegate queue, per task in this order: body bytes
// sent, the response (answered allow or cancel), data chunks, metrics, completion. Server-trust challenges
// come before the response. Every call has a default; a delegate that answers challenges says so.

#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/network/URLAuthenticationChallenge.h"
#include "platform/network/URLCredential.h"
#include "platform/network/URLSessionTaskMetrics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class URLSession;
class URLSessionTask;

class URLSessionDelegate {
public:
    enum class ResponseDisposition {
        Allow,  // go on with the body
        Cancel, // cancel the task (it completes with the cancelled error)
    };
    using ResponseHandler = std::function<void(ResponseDisposition)>;
    using ChallengeHandler =
        std::function<void(URLAuthenticationChallenge::Disposition, std::shared_ptr<URLCredential>)>;

    virtual ~URLSessionDelegate() = default;

    // Bytes of the body sent in this step, in all, and the body's size.
    virtual void didSendBodyData(URLSession&, URLSessionTask&, int64_t /*bytesSent*/, int64_t /*totalBytesSent*/,
                                 int64_t /*totalBytesExpectedToSend*/) {}
    // The handler may be called later, from any thread; data waits until it is. Default: allow.
    virtual void didReceiveResponse(URLSession&, URLSessionTask&, const HTTPURLResponse&, ResponseHandler handler) {
        handler(ResponseDisposition::Allow);
    }
    virtual void didReceiveData(URLSession&, URLSessionTask&, const std::vector<uint8_t>& /*data*/) {}
    virtual void didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) {}
    // No error (a false Error) on success.
    virtual void didCompleteWithError(URLSession&, URLSessionTask&, const Error&) {}

    // Whether didReceiveChallenge is answered; without it the session handles challenges by default.
    virtual bool answersChallenges() const { return false; }
    // The handler may be called later, from any thread; the connection waits until it is (and with it
    // the session's other transfers).
    virtual void didReceiveChallenge(URLSession&, URLSessionTask*, const URLAuthenticationChallenge&,
                                     ChallengeHandler handler) {
        handler(URLAuthenticationChallenge::Disposition::PerformDefaultHandling, nullptr);
    }
};

} // namespace platform
