#pragma once
// The working part of a URL session, shared by the session and its tasks: the I/O thread that drives a
// curl multi handle, the ordered queue of delegate calls, the time-out timers and the trust decisions.
// Only the session's own files use it.

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WaitGate.h"
#include "platform/network/URLProtocol.h"
#include "platform/network/URLSessionConfiguration.h"
#include "platform/network/URLSessionDelegate.h"
#include "platform/network/URLSessionTask.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Thread;
class URLSession;

// A challenge the I/O thread waits on until the delegate answers or the task ends.
struct URLSessionChallengeWait {
    WaitGate gate; // guards the fields below
    bool answered = false;
    URLAuthenticationChallenge::Disposition disposition =
        URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge;
    std::shared_ptr<URLCredential> credential;
};

struct URLSessionTask::Internals {
    URLSessionTask::CompletionHandler completion;

    // Guarded by the core's events lock.
    bool finished = false; // the completion is queued: nothing more is queued for this task
    std::shared_ptr<URLSessionChallengeWait> challenge;
    std::shared_ptr<URLProtocol> protocol;

    // Set by resume() under the events lock, before the task counts as running; read by the I/O and timer
    // threads after that.
    std::shared_ptr<const URLRequest> loading; // the snapshot being loaded
    std::atomic<double> startTime{0};          // media time of resume()
    std::atomic<double> lastActivity{0};       // media time of the last byte moved
    double startWall = 0;                      // wall seconds of resume()
    double idleTimeout = 60;

    // Delegate side: touched only by the ordered delegate calls, one at a time.
    enum class Phase {
        Open,    // calls pass
        Waiting, // the response awaits the delegate's answer: data, metrics and completion wait
        Closed,  // cancelled or completed: calls are dropped
    };
    Phase phase = Phase::Open;
    bool delivered = false; // the completion reached the delegate (or the completion block)
    std::vector<std::function<void()>> held;
    std::vector<uint8_t> gathered; // the body, for the completion-block form
};

class URLSessionCore : public std::enable_shared_from_this<URLSessionCore> {
public:
    URLSessionCore(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
                   std::shared_ptr<DispatchQueue> delegateQueue);
    ~URLSessionCore();
    URLSessionCore(const URLSessionCore&) = delete;
    URLSessionCore& operator=(const URLSessionCore&) = delete;

    void attach(const std::shared_ptr<URLSession>& session);

    const URLSessionConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<URLSessionDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

    std::shared_ptr<URLSessionTask> makeTask(std::shared_ptr<URLRequest> request,
                                             URLSessionTask::CompletionHandler completion);
    void resume(const std::shared_ptr<URLSessionTask>& task);
    void cancel(const std::shared_ptr<URLSessionTask>& task);
    void invalidate(bool cancelRunning);

    struct Transfer;
    class ProtocolClient;

private:
    // Ending a task from outside the transfer (cancel, time-out, a refused response): queues the
    // completion with `error` unless one is queued, wakes a challenge wait, and drops the transfer.
    // Answers false when the completion was already queued.
    bool endTask(const std::shared_ptr<URLSessionTask>& task, const Error& error, bool cancelled);

    // The ordered delegate calls. `gated` calls wait while a response awaits its answer.
    // Answers false when the task's completion was already queued (the call is dropped).
    bool post(const std::shared_ptr<URLSessionTask>& task, std::function<void()> call, bool gated);
    // Queues the task's final calls (metrics when given, then completion) and marks it finished.
    bool postCompletion(const std::shared_ptr<URLSessionTask>& task, std::shared_ptr<URLSessionTaskMetrics> metrics,
                        const Error& error, bool gated);
    // Appends one call to the ordered queue (under eventsMutex_) and answers whether a drain must be
    // scheduled for it.
    bool enqueueLocked(const std::shared_ptr<URLSessionTask>& task, std::function<void()> call, bool gated);
    // Under eventsMutex_: answers whether a drain must be scheduled for a call just queued; on the I/O
    // thread, inside a round, the drain is left for kickCollected at the round's end.
    bool scheduleDrainLocked();
    // Schedules the drain for the calls the I/O thread queued in its round.
    void kickCollected();
    void postResponse(const std::shared_ptr<URLSessionTask>& task, std::shared_ptr<HTTPURLResponse> response);
    bool postData(const std::shared_ptr<URLSessionTask>& task, std::vector<uint8_t> data);
    void postBodySent(const std::shared_ptr<URLSessionTask>& task, int64_t step, int64_t total, int64_t expected);
    void drain();
    void deliverCompletion(const std::shared_ptr<URLSessionTask>& task, const Error& error);
    void decideResponse(const std::shared_ptr<URLSessionTask>& task, URLSessionDelegate::ResponseDisposition d);

    // One timer per session, on the platform clock, at the earliest deadline of its running tasks.
    // Under eventsMutex_, as the task starts running.
    void armTimerLocked(const std::shared_ptr<URLSessionTask>& task);
    void checkTimeouts();
    bool startProtocol(const std::shared_ptr<URLSessionTask>& task, const std::shared_ptr<const URLRequest>& loading);

    // I/O thread.
    void ioLoop();
    void startTransfer(const std::shared_ptr<URLSessionTask>& task);
    void finishTransfer(Transfer& transfer, int curlCode);
    void dropTransfer(uint64_t taskIdentifier);
    // A reset easy handle from the pool, or a new one (null when curl has none to give).
    void* takeEasy();
    // Takes a transfer out of the multi handle and the map; its easy handle goes back to the pool.
    void retireTransfer(std::map<void*, std::unique_ptr<Transfer>>::iterator it);
    void deliverResponseIfNeeded(Transfer& transfer);
    bool decideTrust(Transfer& transfer, void* storeContext);
    // Under commandsMutex_, right after a command is queued: ends the I/O thread's poll.
    void wakeIOLocked();

    static size_t onWrite(char* data, size_t size, size_t count, void* transfer);
    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static int onProgress(void* transfer, int64_t downTotal, int64_t downNow, int64_t upTotal, int64_t upNow);
    static int onSslContext(void* curl, void* sslContext, void* transfer);
    static int onVerify(void* storeContext, void* transfer);

    const URLSessionConfiguration configuration_;
    const std::weak_ptr<URLSessionDelegate> delegate_;
    const std::shared_ptr<DispatchQueue> delegateQueue_;
    std::weak_ptr<URLSession> session_;

    // Events: the ordered delegate calls, and each task's finished mark.
    std::mutex eventsMutex_;
    std::deque<std::function<void()>> events_;
    bool drainScheduled_ = false;
    bool kickDue_ = false; // calls of the I/O thread's round wait for kickCollected (I/O thread only)
    bool invalidated_ = false;
    std::vector<std::weak_ptr<URLSessionTask>> live_;
    std::shared_ptr<Timer> timer_;
    double timerFireDate_ = Clock::kDistantFuture; // paused

    // Commands for the I/O thread.
    std::mutex commandsMutex_;
    std::vector<std::shared_ptr<URLSessionTask>> toStart_;
    std::vector<uint64_t> toDrop_;
    bool stopping_ = false;
    bool finishThenStop_ = false;
    bool inPoll_ = false; // the I/O thread is in (or about to enter) curl's poll

    // The I/O thread's own.
    void* multi_ = nullptr;
    double ioNow_ = 0; // the media time of the current turn, read once per turn
    std::shared_ptr<Thread> thread_;
    std::map<void*, std::unique_ptr<Transfer>> transfers_;
    std::vector<void*> idleEasies_; // reset easy handles for the next tasks
};

} // namespace platform
