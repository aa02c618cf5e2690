/*
 * Runs a session's tasks: resume() hands a task to a protocol class or to the I/O thread, whose
 * loop drives libcurl and turns its callbacks into calls queued in events_. drain() runs those on
 * the delegate queue one after another, and deliverCompletion() closes a task there. A task ends
 * through whichever of endTask() (cancel, time-out) and postCompletion() (its loader) first sets
 * finished under eventsMutex_. Commands for the I/O thread are left under commandsMutex_. attach()
 * has to come before any of this, because it creates the multi handle, the timer and the thread.
 */
#include "platform/network/URLSessionCore.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace platform {

namespace {

// The session whose I/O thread the calling thread is.
thread_local const URLSessionCore* tCollecting = nullptr;

// curl_global_init() has to come before other use of curl. The local static runs it once in the
// process, and sessions constructed at the same moment on other threads wait until it is done.
void initCurlOnce() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// One thread for every session's time-out timers: it sleeps in its run loop until the earliest deadline
// on the platform clock, so virtual time sees the deadlines and fires them when it moves there.
std::shared_ptr<RunLoop> timerLoop() {
    static Immortal<std::shared_ptr<Thread>> thread([] {
        auto made = Thread::create([] {
            auto loop = RunLoop::current();
            auto keepAlive = loop->addPort();
            loop->run();
        });
        made->setName("URLSession timers");
        made->start();
        return made;
    }());
    return thread.get()->runLoop();
}

// Start times, activity stamps and deadlines all come from this clock, so they can be compared
// with each other; startWall alone is read from the clock's now().
double mediaNow() {
    return Clock::current()->mediaTime();
}

// Strips blanks at both ends but line endings only at the back, where a header line carries them:
// " text/html\r\n" becomes "text/html". Text of blanks alone gives an empty string.
std::string trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// The cast to unsigned char is needed because std::tolower() is undefined for negative values,
// which a plain char above 127 may have.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Headers of one response are bounded: a server cannot make the client keep an endless list.
constexpr size_t kMaxHeaderFields = 256;
// Given to curl as its limit: the 16th redirect is still followed, and a 17th ends the transfer
// with an error.
constexpr long kMaxRedirects = 16;
// Reset easy handles a session keeps for its next tasks.
constexpr size_t kMaxIdleEasies = 16;

} // namespace

// What the I/O thread keeps of one transfer.
struct URLSessionCore::Transfer {
    URLSessionCore* core = nullptr;
    // Keeps the task alive while curl works on it, even if the caller has let go of it.
    std::shared_ptr<URLSessionTask> task;
    // Owned by the transfer until retireTransfer() puts the handle back in the pool and sets this
    // to null.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // curl reads the body from this buffer without copying it, so it must stay unchanged for as
    // long as the handle uses it.
    std::vector<uint8_t> body;
    // The URL as first requested, compared with curl's effective URL to notice a redirect.
    std::string url;

    // The response being read (the last one, after redirects and interim answers).
    std::string version;
    // Kept in the order received, repeated names included.
    std::vector<HTTPHeaderFields::Field> fields;
    // Makes the first body chunk, or the end of an answer without a body, post the response once.
    bool responseDelivered = false;
    // Body bytes already reported as sent, from which onProgress() computes the next step.
    int64_t uploaded = 0;
    // Set when the trust decision refused the server: the task fails with it, not with curl's result.
    Error trustError;

    // The header list goes after the handle because curl refers to it without copying. Freeing a
    // null list does nothing.
    ~Transfer() {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }
};

// Reports of a URL protocol, turned into the task's ordered calls.
class URLSessionCore::ProtocolClient : public URLProtocol::Client {
public:
    // Both references are weak: the task keeps its protocol, which may keep this client, so a
    // strong reference back to the task would close a cycle. Reports that arrive after either is
    // gone are dropped.
    ProtocolClient(std::weak_ptr<URLSessionCore> core, std::weak_ptr<URLSessionTask> task)
        : core_(std::move(core)), task_(std::move(task)) {}

    void didReceiveResponse(const HTTPURLResponse& response) override {
        auto core = core_.lock();
        auto task = task_.lock();
        if (core && task) {
            // Counts as activity, so the idle deadline moves on for protocols as it does for
            // curl's transfers.
            task->internals_->lastActivity = mediaNow();
            // The response is copied because the posted call runs after this method has returned
            // and the caller's reference may be gone.
            core->postResponse(task, std::make_shared<HTTPURLResponse>(response));
        }
    }
    void didLoadData(std::vector<uint8_t> data) override {
        auto core = core_.lock();
        auto task = task_.lock();
        if (core && task) {
            task->internals_->lastActivity = mediaNow();
            task->bytesReceived_ += static_cast<int64_t>(data.size());
            core->postData(task, std::move(data));
        }
    }
    void didFinishLoading() override { finish(Error()); }
    void didFailWithError(const Error& error) override { finish(error); }

private:
    // Both endings come through here. postCompletion() refuses a task that has already ended, so a
    // second finish or a failure after a cancel changes nothing.
    void finish(const Error& error) {
        auto core = core_.lock();
        auto task = task_.lock();
        if (!core || !task) {
            return;
        }
        auto metrics = std::make_shared<URLSessionTaskMetrics>();
        metrics->taskIntervalStart = task->internals_->startWall;
        metrics->taskIntervalDuration = mediaNow() - task->internals_->startTime;
        metrics->url = task->currentRequest()->url().absoluteString();
        if (auto response = task->response()) {
            metrics->statusCode = response->statusCode();
        }
        core->postCompletion(task, metrics, error, true);
    }

    std::weak_ptr<URLSessionCore> core_;
    std::weak_ptr<URLSessionTask> task_;
};

URLSessionCore::URLSessionCore(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
                               std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(std::move(configuration)), delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)) {
    initCurlOnce();
}

URLSessionCore::~URLSessionCore() = default;

// Does what the constructor cannot, since shared_from_this() works only once a shared pointer owns
// the core. The timer refers to the core weakly, while the I/O thread holds it strongly: the core
// lives until ioLoop() returns, and that takes an invalidate().
void URLSessionCore::attach(const std::shared_ptr<URLSession>& session) {
    session_ = session;
    multi_ = curl_multi_init();
    auto* multi = static_cast<CURLM*>(multi_);
    // A limit of zero or less is raised to 1, because curl reads 0 as no limit at all.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(std::max(configuration_.httpMaximumConnectionsPerHost, 1)));
    std::weak_ptr<URLSessionCore> weakSelf = shared_from_this();
    // The fire date starts in the distant future; armTimerLocked() and checkTimeouts() move it to
    // real deadlines later.
    timer_ = Timer::create(Clock::kDistantFuture, true, [weakSelf](Timer& fired) {
        if (auto self = weakSelf.lock()) {
            self->checkTimeouts();
        } else {
            fired.invalidate();
        }
    });
    timer_->pause();
    timerLoop()->addTimer(timer_);
    thread_ = Thread::create([self = shared_from_this()] { self->ioLoop(); });
    thread_->setName("URLSession I/O");
    thread_->start();
}

// Without a request there is no task: the caller gets null. The new task is entered in live_,
// through which invalidate() and checkTimeouts() find it.
std::shared_ptr<URLSessionTask> URLSessionCore::makeTask(std::shared_ptr<URLRequest> request,
                                                         URLSessionTask::CompletionHandler completion) {
    if (!request) {
        return nullptr;
    }
    // Identifiers are unique in the process, not only in the session: logs and maps keyed by them never mix
    // up tasks of two sessions.
    static std::atomic<uint64_t> nextIdentifier{1};
    auto task = std::make_shared<URLSessionTask>(URLSessionTask::Key(), nextIdentifier++, std::move(request),
                                                 shared_from_this(), std::move(completion));
    std::lock_guard<std::mutex> guard(eventsMutex_);
    // Each new task clears out those that have ended or been released, so the list does not grow
    // with the number of tasks ever made.
    std::erase_if(live_, [](const std::weak_ptr<URLSessionTask>& weak) {
        auto held = weak.lock();
        return !held || held->internals_->finished;
    });
    live_.push_back(task);
    return task;
}

// ---------------------------------------------------------------------------------------------------
// Starting, ending and timing tasks (any thread).

void URLSessionCore::resume(const std::shared_ptr<URLSessionTask>& task) {
    // What is loaded is a snapshot taken now, so the caller may go on changing its request (which reaches
    // the delegate as itself, of its own class) while the I/O thread reads the copy.
    std::shared_ptr<const URLRequest> loading = task->originalRequest()->copy();
    const double now = mediaNow();
    const double wall = Clock::current()->now();
    // The request's own time-out counts when it was changed from the default; else the session's.
    const double requestTimeout = loading->timeoutInterval();
    // A time-out of zero or less counts as not set, just like the default, and so does not end the
    // task at once.
    const double idleTimeout = requestTimeout > 0 && requestTimeout != URLRequest::kDefaultTimeoutInterval
                                   ? requestTimeout
                                   : configuration_.timeoutIntervalForRequest;
    bool refuse = false;
    {
        // The order is eventsMutex_ first and the task's own mutex inside it, as in endTask().
        // Taking them the other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> guard(eventsMutex_);
        auto& internals = *task->internals_;
        if (internals.finished) {
            return;
        }
        {
            std::lock_guard<std::mutex> taskGuard(task->mutex_);
            // Only a suspended task starts, so a second resume() neither restarts the times nor
            // queues the task twice.
            if (task->state_ != URLSessionTask::State::Suspended) {
                return;
            }
            internals.loading = loading;
            internals.startTime = now;
            // The idle time starts now, so a task for which no byte ever moves still times out.
            internals.lastActivity = now;
            internals.startWall = wall;
            internals.idleTimeout = idleTimeout;
            task->state_ = URLSessionTask::State::Running;
        }
        // Read under the lock in which invalidate() sets it, so a task either starts before the
        // invalidation or is refused here.
        refuse = invalidated_;
        if (!refuse) {
            armTimerLocked(task);
        }
    }
    if (refuse) {
        // Called after the lock is released, because endTask() takes eventsMutex_ itself.
        endTask(task, URLError::make(URLError::kCancelled, loading->url().absoluteString()), true);
        return;
    }
    if (startProtocol(task, loading)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(commandsMutex_);
        toStart_.push_back(task);
        wakeIOLocked();
    }
}

// Has no effect on a task that has already ended, since endTask() then returns without queuing
// anything. The URL comes from the current request, so after a reported redirect the error names
// the address that was reached.
void URLSessionCore::cancel(const std::shared_ptr<URLSessionTask>& task) {
    endTask(task, URLError::make(URLError::kCancelled, task->currentRequest()->url().absoluteString()), true);
}

// Tasks are gathered under the lock and cancelled after it, because cancel() locks eventsMutex_
// again. Cancelling also answers a pending challenge: an I/O thread waiting in decideTrust() could
// not look at stopping_ otherwise.
void URLSessionCore::invalidate(bool cancelRunning) {
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        invalidated_ = true;
        for (const auto& weak : live_) {
            if (auto task = weak.lock()) {
                tasks.push_back(std::move(task));
            }
        }
    }
    if (cancelRunning) {
        for (const auto& task : tasks) {
            cancel(task);
        }
    }
    {
        std::lock_guard<std::mutex> guard(commandsMutex_);
        // Both flags may end up set, as when a session told to finish is destroyed later. ioLoop()
        // tests stopping_ first, so the stop prevails.
        if (cancelRunning) {
            stopping_ = true;
        } else {
            finishThenStop_ = true;
        }
        wakeIOLocked();
    }
}

// Ends a task from outside its loader and returns false if it had ended before. Setting finished
// under the lock makes one caller the winner, and that one queues the completion. The challenge
// and the protocol are only moved out under the lock and dealt with after it, since a protocol's
// code may report back into this core and lock again.
bool URLSessionCore::endTask(const std::shared_ptr<URLSessionTask>& task, const Error& error, bool cancelled) {
    std::shared_ptr<URLSessionChallengeWait> challenge;
    std::shared_ptr<URLProtocol> protocol;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        auto& internals = *task->internals_;
        if (internals.finished) {
            return false;
        }
        internals.finished = true;
        if (cancelled) {
            std::lock_guard<std::mutex> taskGuard(task->mutex_);
            task->state_ = URLSessionTask::State::Canceling;
        }
        challenge = std::move(internals.challenge);
        protocol = std::move(internals.protocol);
        // Queued without the gate, so a cancel or time-out is reported even while the delegate
        // still owes its answer to the response. Capturing this is enough because the block that
        // runs drain() holds the core.
        events_.push_back([this, task, error] { deliverCompletion(task, error); });
        schedule = scheduleDrainLocked();
    }
    if (schedule) {
        delegateQueue_->async([self = shared_from_this()] { self->drain(); });
    }
    if (challenge) {
        std::lock_guard<std::mutex> guard(challenge->gate.mutex());
        // An answer the delegate has already given stands; otherwise the wait ends as a cancelled
        // challenge.
        if (!challenge->answered) {
            challenge->answered = true;
            challenge->disposition = URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge;
            challenge->gate.wakeAllLocked();
        }
    }
    if (protocol) {
        protocol->stopLoading();
    }
    {
        std::lock_guard<std::mutex> guard(commandsMutex_);
        // The curl handle belongs to the I/O thread, so only the identifier is passed on. Tasks
        // without a transfer, such as those of a protocol, are simply not found there.
        toDrop_.push_back(task->taskIdentifier());
        wakeIOLocked();
    }
    return true;
}

// Call with eventsMutex_ held. The first deadline is the start plus the shorter time-out: a start
// at 100 with 60 idle and 604800 for the resource gives 160. A negative time-out is raised to 0,
// so the deadline is never before the start.
void URLSessionCore::armTimerLocked(const std::shared_ptr<URLSessionTask>& task) {
    auto& internals = *task->internals_;
    double deadline = internals.startTime.load() +
                      std::max(std::min(internals.idleTimeout, configuration_.timeoutIntervalForResource), 0.0);
    // Deadlines of later tasks come later: the session's one timer moves only when this one is earlier.
    if (timer_ && deadline < timerFireDate_) {
        timerFireDate_ = deadline;
        timer_->setFireDate(deadline);
    }
}

// Moving bytes do not touch the timer, so it may fire with nothing due and is then only set anew.
// With a start at 100, an idle time of 60 and a last byte at 150, it fires at 160, finds the true
// deadline to be 210 and waits for that.
void URLSessionCore::checkTimeouts() {
    const double now = mediaNow();
    std::vector<std::shared_ptr<URLSessionTask>> due;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        double earliest = Clock::kDistantFuture;
        for (const auto& weak : live_) {
            auto task = weak.lock();
            // A suspended task has no start time yet and cannot be late; resume() arms the timer
            // for it.
            if (!task || task->internals_->finished || task->state() != URLSessionTask::State::Running) {
                continue;
            }
            auto& internals = *task->internals_;
            // The idle time counts from the last byte moved; the resource time from resume().
            double deadline = std::min(internals.lastActivity.load() + internals.idleTimeout,
                                       internals.startTime.load() + configuration_.timeoutIntervalForResource);
            if (now >= deadline) {
                due.push_back(std::move(task));
            } else {
                earliest = std::min(earliest, deadline);
            }
        }
        // With no running task left this becomes the distant future, so the next task's deadline
        // is earlier and arms the timer again.
        timerFireDate_ = earliest;
        if (timer_) {
            timer_->setFireDate(earliest);
        }
    }
    for (const auto& task : due) {
        // Outside the lock, which endTask() takes. Passing false leaves the state as it is until
        // the completion is delivered, where a cancel sets Canceling.
        endTask(task, URLError::make(URLError::kTimedOut, task->currentRequest()->url().absoluteString()), false);
    }
}

// Returns true when the network must not load the task: a protocol took it, or it ended while its
// protocol was being made. A class that accepts the request but makes no loader is passed over,
// and the next one is asked.
bool URLSessionCore::startProtocol(const std::shared_ptr<URLSessionTask>& task,
                                   const std::shared_ptr<const URLRequest>& loading) {
    if (configuration_.protocolClasses.empty()) {
        return false;
    }
    auto request = loading->copy();
    for (const auto& protocolClass : configuration_.protocolClasses) {
        if (!protocolClass || !protocolClass->canInit || !protocolClass->make || !protocolClass->canInit(*request)) {
            continue;
        }
        auto client = std::make_shared<ProtocolClient>(shared_from_this(), task);
        std::shared_ptr<URLProtocol> protocol = protocolClass->make(request, client);
        if (!protocol) {
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(eventsMutex_);
            if (task->internals_->finished) {
                return true;
            }
            // Stored before loading starts, so a cancel during startLoading() finds the protocol
            // and can stop it. startLoading() runs without the lock because a protocol may report
            // at once, and posting locks eventsMutex_.
            task->internals_->protocol = protocol;
        }
        protocol->startLoading();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// The ordered delegate calls. Everything reaches the delegate through events_, drained one call at a time
// on the delegate queue, so the calls keep the order they were posted in whatever queue the delegate has.

bool URLSessionCore::post(const std::shared_ptr<URLSessionTask>& task, std::function<void()> call, bool gated) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        // Endings set finished in the same locked section that queues the completion, so a call
        // posted here lands ahead of the completion or is refused.
        if (task->internals_->finished) {
            return false;
        }
        schedule = enqueueLocked(task, std::move(call), gated);
    }
    if (schedule) {
        delegateQueue_->async([self = shared_from_this()] { self->drain(); });
    }
    return true;
}

// Call with eventsMutex_ held. When it returns true the caller must release the lock and put
// drain() on the delegate queue, or the call stays in events_.
bool URLSessionCore::enqueueLocked(const std::shared_ptr<URLSessionTask>& task, std::function<void()> call,
                                   bool gated) {
    if (gated) {
        // A gated call waits while the task's response awaits its answer and is dropped once the task
        // is closed.
        events_.push_back([task, call = std::move(call)]() mutable {
            // phase and held are touched only by calls that drain() runs one at a time, so they
            // need no lock of their own. The phase is tested when the call runs rather than when
            // it is posted, because the delegate's answer may come in between.
            auto& internals = *task->internals_;
            if (internals.phase == URLSessionTask::Internals::Phase::Closed) {
                return;
            }
            if (internals.phase == URLSessionTask::Internals::Phase::Waiting) {
                internals.held.push_back(std::move(call));
                return;
            }
            call();
        });
    } else {
        events_.push_back(std::move(call));
    }
    return scheduleDrainLocked();
}

bool URLSessionCore::scheduleDrainLocked() {
    // Calls posted by the I/O thread while it works through curl's events are handed to the
    // delegate queue together when it is done with them: one wake of the delegate's thread for
    // every call of that round, in the same order.
    if (tCollecting == this) {
        kickDue_ = true;
        return false;
    }
    // True for the one caller that finds no drain scheduled; the others rely on the drain already
    // on its way.
    bool schedule = !drainScheduled_;
    drainScheduled_ = true;
    return schedule;
}

// Has to run before the I/O thread polls or waits for a challenge: calls it collected would
// otherwise stay in events_ until another thread scheduled a drain.
void URLSessionCore::kickCollected() {
    // Only the I/O thread sets the mark and calls this: a round that queued nothing takes no lock.
    if (!kickDue_) {
        return;
    }
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        kickDue_ = false;
        // A drain that is already scheduled or running takes the calls with it.
        if (!drainScheduled_ && !events_.empty()) {
            drainScheduled_ = true;
            schedule = true;
        }
    }
    if (schedule) {
        delegateQueue_->async([self = shared_from_this()] { self->drain(); });
    }
}

// The loader's way to end a task, as endTask() is for cancels and time-outs; it returns false if
// the task had already ended. Metrics and completion form one queued call, so nothing comes
// between them, and null metrics are left out. When gated, both wait behind an unanswered
// response.
bool URLSessionCore::postCompletion(const std::shared_ptr<URLSessionTask>& task,
                                    std::shared_ptr<URLSessionTaskMetrics> metrics, const Error& error, bool gated) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        auto& internals = *task->internals_;
        if (internals.finished) {
            return false;
        }
        internals.finished = true;
        internals.challenge.reset();
        internals.protocol.reset();
        std::function<void()> calls = [this, task, metrics, error] {
            if (metrics) {
                auto session = session_.lock();
                auto delegate = delegate_.lock();
                if (session && delegate) {
                    delegate->didFinishCollectingMetrics(*session, *task, *metrics);
                }
            }
            deliverCompletion(task, error);
        };
        schedule = enqueueLocked(task, std::move(calls), gated);
    }
    if (schedule) {
        delegateQueue_->async([self = shared_from_this()] { self->drain(); });
    }
    return true;
}

void URLSessionCore::postResponse(const std::shared_ptr<URLSessionTask>& task,
                                  std::shared_ptr<HTTPURLResponse> response) {
    post(
        task,
        [this, task, response] {
            auto& internals = *task->internals_;
            {
                std::lock_guard<std::mutex> guard(task->mutex_);
                // Set on the delegate queue rather than by the loader, so the task's response
                // changes in step with the calls the delegate sees.
                task->response_ = response;
            }
            // A completion handler is not asked about the response: the phase stays as it is and
            // the body goes on being gathered.
            if (internals.completion) {
                return;
            }
            auto session = session_.lock();
            auto delegate = delegate_.lock();
            // With nobody to ask, loading goes on as if the response had been allowed.
            if (!session || !delegate) {
                return;
            }
            // Data, metrics and completion wait until the delegate answers, which it may do later and from
            // any thread; the answer comes back through the ordered calls.
            internals.phase = URLSessionTask::Internals::Phase::Waiting;
            // Shared by every copy of the handler, so only the first answer counts, from whichever
            // thread it comes.
            auto once = std::make_shared<std::atomic<bool>>(false);
            std::weak_ptr<URLSessionCore> weakSelf = shared_from_this();
            delegate->didReceiveResponse(
                *session, *task, *response,
                [weakSelf, task, once](URLSessionDelegate::ResponseDisposition disposition) {
                    auto self = weakSelf.lock();
                    if (!self || once->exchange(true)) {
                        return;
                    }
                    bool schedule = false;
                    {
                        std::lock_guard<std::mutex> guard(self->eventsMutex_);
                        // Queued directly and not through post(), which refuses calls of a
                        // finished task. A short transfer may be complete while its response still
                        // awaits this answer, and the calls held back depend on it.
                        self->events_.push_back([self, task, disposition] { self->decideResponse(task, disposition); });
                        schedule = self->scheduleDrainLocked();
                    }
                    if (schedule) {
                        self->delegateQueue_->async([self] { self->drain(); });
                    }
                });
        },
        true);
}

// Runs from drain(). A phase other than Waiting means the task was closed in the meantime, for
// example by a cancel, and the answer no longer matters.
void URLSessionCore::decideResponse(const std::shared_ptr<URLSessionTask>& task,
                                    URLSessionDelegate::ResponseDisposition disposition) {
    auto& internals = *task->internals_;
    if (internals.phase != URLSessionTask::Internals::Phase::Waiting) {
        return;
    }
    if (disposition == URLSessionDelegate::ResponseDisposition::Allow) {
        internals.phase = URLSessionTask::Internals::Phase::Open;
        // The held calls run here, ahead of whatever is still queued, so data and completion keep
        // their order. They are moved out first because the completion clears held itself.
        auto held = std::move(internals.held);
        internals.held.clear();
        for (auto& call : held) {
            call();
        }
        return;
    }
    // Closing before endTask() makes gated calls already queued behind this one drop themselves
    // when their turn comes.
    internals.phase = URLSessionTask::Internals::Phase::Closed;
    internals.held.clear();
    Error cancelled = URLError::make(URLError::kCancelled, task->currentRequest()->url().absoluteString());
    if (!endTask(task, cancelled, true)) {
        // The transfer had already ended; its completion was among the calls just dropped.
        deliverCompletion(task, cancelled);
    }
}

// Returns false when the task has ended, which onWrite() uses to stop curl. For a task with a
// completion handler the chunks are joined in gathered; otherwise each chunk goes to the delegate
// by itself.
bool URLSessionCore::postData(const std::shared_ptr<URLSessionTask>& task, std::vector<uint8_t> data) {
    return post(
        task,
        [this, task, data = std::move(data)] {
            auto& internals = *task->internals_;
            if (internals.completion) {
                internals.gathered.insert(internals.gathered.end(), data.begin(), data.end());
                return;
            }
            auto session = session_.lock();
            auto delegate = delegate_.lock();
            if (session && delegate) {
                delegate->didReceiveData(*session, *task, data);
            }
        },
        true);
}

void URLSessionCore::postBodySent(const std::shared_ptr<URLSessionTask>& task, int64_t step, int64_t total,
                                  int64_t expected) {
    post(
        task,
        [this, task, step, total, expected] {
            auto session = session_.lock();
            auto delegate = delegate_.lock();
            // The handler is looked at here and not when posting, because deliverCompletion()
            // clears it on this same queue.
            if (session && delegate && !task->internals_->completion) {
                delegate->didSendBodyData(*session, *task, step, total, expected);
            }
        },
        true);
}

// Takes the whole queue and runs it without the lock, so a call may post further ones, which the
// next pass picks up. drainScheduled_ stays set meanwhile, so no second drain starts and calls
// never overlap, even on a concurrent queue. It is cleared in the locked section that finds the
// queue empty, so a call posted right after that schedules a new drain.
void URLSessionCore::drain() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> guard(eventsMutex_);
            if (events_.empty()) {
                drainScheduled_ = false;
                return;
            }
            batch.swap(events_);
        }
        for (auto& call : batch) {
            call();
        }
    }
}

void URLSessionCore::deliverCompletion(const std::shared_ptr<URLSessionTask>& task, const Error& error) {
    auto& internals = *task->internals_;
    if (internals.phase == URLSessionTask::Internals::Phase::Closed && !internals.held.empty()) {
        internals.held.clear();
    }
    // A refused response can lead here twice, once from decideResponse() and once from a
    // completion that was still queued. The second time does nothing.
    if (internals.delivered) {
        return;
    }
    internals.delivered = true;
    // Gated calls of this task that are still queued are dropped from here on, so nothing gated
    // follows the completion.
    internals.phase = URLSessionTask::Internals::Phase::Closed;
    internals.held.clear();
    {
        std::lock_guard<std::mutex> guard(task->mutex_);
        // State and error are set before any callback, so code that asks the task from inside its
        // completion sees it as completed.
        task->state_ = URLSessionTask::State::Completed;
        task->error_ = error;
    }
    if (internals.completion) {
        // Moved out of the task first: a handler that captures its own task would otherwise keep
        // it alive in a cycle. After a failure the handler still gets the part of the body
        // gathered so far, and the response may be null.
        auto completion = std::move(internals.completion);
        internals.completion = nullptr;
        auto data = std::move(internals.gathered);
        internals.gathered.clear();
        completion(data, task->response(), error);
        return;
    }
    auto session = session_.lock();
    auto delegate = delegate_.lock();
    if (session && delegate) {
        delegate->didCompleteWithError(*session, *task, error);
    }
}

// ---------------------------------------------------------------------------------------------------
// The I/O thread.

void URLSessionCore::wakeIOLocked() {
    // Outside its poll the I/O thread looks at the commands before it polls again. One wake ends the
    // poll: commands that come before the thread is back at them need no wake of their own.
    if (multi_ && inPoll_) {
        // Cleared at once, so a burst of commands costs a single wake.
        inPoll_ = false;
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
}

// A multi handle may be used by one thread at a time, so once the thread runs, all work on it
// happens here; curl_multi_wakeup() is the call curl allows from others. Each round takes the
// commands, drops and starts transfers, lets curl work, ends finished transfers, hands the
// collected calls to the delegate queue and then polls.
void URLSessionCore::ioLoop() {
    auto* multi = static_cast<CURLM*>(multi_);
    tCollecting = this;
    for (;;) {
        std::vector<std::shared_ptr<URLSessionTask>> starting;
        std::vector<uint64_t> dropping;
        bool stop = false;
        bool finishThenStop = false;
        {
            std::lock_guard<std::mutex> guard(commandsMutex_);
            starting.swap(toStart_);
            dropping.swap(toDrop_);
            stop = stopping_;
            finishThenStop = finishThenStop_;
        }
        // A task cancelled while still in the starting list has no transfer to drop yet;
        // startTransfer() then passes it over because it is finished.
        for (uint64_t identifier : dropping) {
            dropTransfer(identifier);
        }
        if (stop) {
            break;
        }
        for (const auto& task : starting) {
            startTransfer(task);
        }
        // Tested after the starts, so tasks that were in the list when the flag was taken are
        // loaded before the loop ends.
        if (finishThenStop && transfers_.empty()) {
            break;
        }
        int running = 0;
        // One clock reading per round serves as the activity time for all callbacks curl makes
        // during it.
        ioNow_ = mediaNow();
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // Handle and result are read out first, since the message is no longer valid once
            // retireTransfer() has removed the handle.
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            auto found = transfers_.find(easy);
            if (found == transfers_.end()) {
                continue;
            }
            finishTransfer(*found->second, result);
            retireTransfer(found);
        }
        kickCollected();
        {
            std::lock_guard<std::mutex> guard(commandsMutex_);
            // Starts and drops added during the round sent no wake, as inPoll_ was false. Looking
            // again in the locked section that sets inPoll_ keeps them from waiting until the poll
            // runs out.
            if (!toStart_.empty() || !toDrop_.empty() || stopping_) {
                continue;
            }
            inPoll_ = true;
        }
        long timeout = -1;
        curl_multi_timeout(multi, &timeout);
        // curl reports -1 when it has no time limit of its own. With a transfer open, -1 or 5000
        // becomes 1000 ms while 250 stays 250; without transfers the cap is 60000 ms.
        if (timeout < 0 || timeout > 1000) {
            // An idle session sleeps long; commands wake it at once.
            timeout = transfers_.empty() ? 60000 : 1000;
        }
        // Zero means curl has work due now, so the next round follows without a poll.
        if (timeout > 0) {
            // curl's wait is real time and no platform wait: virtual time does not wait for it. Commands
            // end it early through curl_multi_wakeup.
            ThreadActivity::OutsideWait outside;
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
        }
        {
            std::lock_guard<std::mutex> guard(commandsMutex_);
            inPoll_ = false;
        }
    }
    kickCollected();
    tCollecting = nullptr;
    // After a stop, transfers may still be open. Their tasks hear of the end through the cancels
    // in invalidate(), so no result is posted here. Handles leave the multi handle before either
    // is cleaned up, as curl requires.
    for (auto& [easy, transfer] : transfers_) {
        curl_multi_remove_handle(multi, easy);
    }
    transfers_.clear();
    for (CURL* easy : idleEasies_) {
        curl_easy_cleanup(easy);
    }
    idleEasies_.clear();
    {
        std::lock_guard<std::mutex> guard(commandsMutex_);
        // wakeIOLocked() tests the pointer under this mutex, so clearing it before the cleanup
        // keeps a late command from waking a freed handle.
        multi_ = nullptr;
    }
    curl_multi_cleanup(multi);
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        // armTimerLocked() and checkTimeouts() look at timer_ under this lock and leave it alone
        // once it is null.
        timer = std::move(timer_);
    }
    if (timer) {
        timer->invalidate();
    }
}

// Prepares a curl handle and adds it to the multi handle; data moves from the next
// curl_multi_perform() on. A request that cannot be started is completed at once, with an error
// and without metrics.
void URLSessionCore::startTransfer(const std::shared_ptr<URLSessionTask>& task) {
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        // The task may have been cancelled or timed out between resume() and this round; its
        // completion is then already queued.
        if (task->internals_->finished) {
            return;
        }
    }
    std::shared_ptr<const URLRequest> request = task->internals_->loading;
    std::string url = request->url().absoluteString();
    // Schemes are compared in lower case, so "HTTPS" is accepted like "https".
    std::string scheme = lower(request->url().scheme());
    if (scheme != "http" && scheme != "https") {
        postCompletion(task, nullptr, URLError::make(URLError::kUnsupportedURL, url), false);
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->core = this;
    transfer->task = task;
    transfer->url = url;
    transfer->body = request->httpBody();
    CURL* easy = takeEasy();
    if (easy == nullptr) {
        postCompletion(task, nullptr, URLError::make(URLError::kUnknown, url), false);
        return;
    }
    transfer->easy = easy;
    // Stays valid when the unique pointer moves into transfers_, since the object itself does not
    // move. The callbacks below are given this address.
    Transfer* raw = transfer.get();

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, raw);
    // A handle is new or reset, so only what differs from curl's defaults is set (TCP_NODELAY is on by
    // default).
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // No proxy from the environment: requests go where their URL says.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes, so a server cannot send the transfer on to another
    // protocol curl knows.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    const std::string& method = request->httpMethod();
    if (!transfer->body.empty()) {
        // The size is given explicitly because a body may contain zero bytes, at which curl would
        // otherwise end a string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
        // Setting post fields makes the request a POST. For another method, such as PUT, only the
        // method word is replaced and the body is sent the same way.
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "HEAD") {
        // A HEAD answer has no body even when it states a length. This option tells curl so;
        // changing just the method word would leave it waiting for bytes.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (method != "GET" && !method.empty()) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool hasExpect = false;
    for (const auto& [name, value] : request->allHTTPHeaderFields()) {
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            // A field that would split the request is not sent.
            continue;
        }
        hasExpect = hasExpect || HTTPHeaderFields::sameName(name, "Expect");
        // curl takes "Name:" without a value as an order to leave that header out, and "Name;" as
        // the header with an empty value. A field without a value therefore needs the semicolon.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    if (!hasExpect) {
        // Bodies go at once, without waiting for an interim answer.
        transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &URLSessionCore::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &URLSessionCore::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, raw);
    // curl does not call the progress function unless this option is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &URLSessionCore::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, raw);

    // TLS: the server's trust is decided by our verify callback (challenge or default handling), which
    // checks chain and host together; curl's own checks are off. Peer verification stays on at the TLS
    // layer, so a refusal in the callback ends the handshake. A session is never resumed without that
    // decision, so TLS session reuse is off.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &URLSessionCore::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, raw);

    // The map owns the transfer from here on, and ioLoop() finds it again by its handle when curl
    // reports the end.
    transfers_[easy] = std::move(transfer);
    curl_multi_add_handle(static_cast<CURLM*>(multi_), easy);
}

// Handles in the pool were reset when they were retired. Null comes back only if curl cannot make
// a new one, which startTransfer() reports as an unknown error.
CURL* URLSessionCore::takeEasy() {
    if (idleEasies_.empty()) {
        return curl_easy_init();
    }
    CURL* easy = idleEasies_.back();
    idleEasies_.pop_back();
    return easy;
}

// The handle leaves the multi handle before it is reset. The erase destroys the Transfer, so
// neither the iterator nor a reference to the transfer may be used afterwards.
void URLSessionCore::retireTransfer(std::map<void*, std::unique_ptr<Transfer>>::iterator it) {
    CURL* easy = it->second->easy;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
    // The handle goes back to the pool with every option of its task cleared (method, body, headers,
    // callbacks and their data), so nothing of one task reaches the next; its connection stays in the
    // multi handle's cache either way. Beyond a small pool, handles are freed.
    curl_easy_reset(easy);
    if (idleEasies_.size() < kMaxIdleEasies) {
        idleEasies_.push_back(easy);
        // Null keeps the Transfer's destructor from freeing a handle that is now in the pool. With
        // 16 handles pooled already, it stays set and the destructor frees it.
        it->second->easy = nullptr;
    }
    transfers_.erase(it);
}

// Removing the handle breaks off a running transfer without a result message from curl, which is
// fine because the task has already been completed by endTask(). An unknown identifier is ignored.
void URLSessionCore::dropTransfer(uint64_t taskIdentifier) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (it->second->task->taskIdentifier() == taskIdentifier) {
            retireTransfer(it);
            return;
        }
    }
}

// Called at the first body chunk and again on success, so an answer without a body is reported as
// well. curl does not pass on the body of a redirect it follows, so the status and headers at this
// point are those of the final answer.
void URLSessionCore::deliverResponseIfNeeded(Transfer& transfer) {
    if (transfer.responseDelivered) {
        return;
    }
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Zero means that no status line has been read, so there is no response to report.
    if (status <= 0) {
        return;
    }
    transfer.responseDelivered = true;
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    auto task = transfer.task;
    const auto& loading = task->internals_->loading;
    URL responseURL = loading->url();
    // Without a redirect curl reports the URL it was given: no need to parse it again.
    std::optional<URL> finalURL = effective && transfer.url != effective ? URL::make(effective) : std::nullopt;
    if (finalURL && !(*finalURL == responseURL)) {
        // A redirect was followed: the current request now names where the answer came from.
        auto moved = loading->copy();
        // The snapshot in loading is constant and stays as it was sent; the new address goes into
        // a copy. The lock is needed because other threads ask the task for its current request.
        moved->setURL(*finalURL);
        responseURL = *finalURL;
        std::lock_guard<std::mutex> guard(task->mutex_);
        task->current_ = moved;
    }
    auto response =
        std::make_shared<HTTPURLResponse>(responseURL, static_cast<int>(status),
                                          transfer.version.empty() ? "HTTP/1.1" : transfer.version, transfer.fields);
    postResponse(task, std::move(response));
}

// Turns curl's result into the task's error and metrics and posts the completion. The caller
// retires the transfer afterwards, so everything needed from the handle is read here.
void URLSessionCore::finishTransfer(Transfer& transfer, int curlCode) {
    auto task = transfer.task;
    Error error;
    if (curlCode == CURLE_OK) {
        deliverResponseIfNeeded(transfer);
    } else if (transfer.trustError) {
        // A refused certificate reaches curl as a general TLS failure; the stored error keeps the
        // actual reason, such as a cancelled challenge.
        error = transfer.trustError;
    } else {
        long osErrno = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osErrno);
        error = URLError::fromCurl(curlCode, osErrno, transfer.url);
    }
    auto metrics = std::make_shared<URLSessionTaskMetrics>();
    metrics->taskIntervalStart = task->internals_->startWall;
    metrics->taskIntervalDuration = mediaNow() - task->internals_->startTime;
    long redirects = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    metrics->redirectCount = redirects;
    long version = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_VERSION, &version);
    switch (version) {
    case CURL_HTTP_VERSION_1_0:
        metrics->networkProtocolName = "http/1.0";
        break;
    case CURL_HTTP_VERSION_1_1:
        metrics->networkProtocolName = "http/1.1";
        break;
    case CURL_HTTP_VERSION_2_0:
        metrics->networkProtocolName = "h2";
        break;
    case CURL_HTTP_VERSION_3:
        metrics->networkProtocolName = "h3";
        break;
    default:
        break;
    }
    long connects = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connects);
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    metrics->statusCode = static_cast<int>(status);
    // Zero new connections alone is not enough, since a transfer that failed before connecting has
    // none either. Status 200 with 0 connects counts as reused; status 0 with 0 connects does not.
    metrics->reusedConnection = status > 0 && connects == 0;
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    metrics->url = effective ? effective : transfer.url;
    postCompletion(task, std::move(metrics), error, true);
}

// Any return value other than the full length makes curl end the transfer with a write error. When
// that happens because the task has ended, the error goes nowhere, as postCompletion() refuses a
// finished task.
size_t URLSessionCore::onWrite(char* data, size_t size, size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    size_t length = size * count;
    auto& task = transfer.task;
    task->internals_->lastActivity = transfer.core->ioNow_;
    // Must come before the data is posted, so the delegate is asked about the response before it
    // sees any of the body.
    transfer.core->deliverResponseIfNeeded(transfer);
    task->bytesReceived_ += static_cast<int64_t>(length);
    // curl reuses its buffer after the callback, while the posted call runs later on another
    // thread, so the bytes are copied.
    std::vector<uint8_t> chunk(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
    if (!transfer.core->postData(task, std::move(chunk))) {
        // The task has ended (cancelled or timed out): stop reading.
        return 0;
    }
    return length;
}

// curl calls this for each header line, with its line ending and without a terminating zero. The
// full length is returned even for lines that are not kept, because a shorter count would fail the
// transfer.
size_t URLSessionCore::onHeader(char* data, size_t size, size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    size_t length = size * count;
    std::string_view line(data, length);
    transfer.task->internals_->lastActivity = transfer.core->ioNow_;
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim answer): its own headers count.
        transfer.version = std::string(line.substr(0, line.find(' ')));
        transfer.fields.clear();
        return length;
    }
    size_t colon = line.find(':');
    // Covers the blank line that closes the headers and lines without a name.
    if (colon == std::string_view::npos || colon == 0) {
        return length;
    }
    if (transfer.fields.size() < kMaxHeaderFields) {
        // "Content-Type: text/html\r\n" is kept as "Content-Type" and "text/html". Only the first
        // colon splits, so a value may contain more of them. Fields beyond the limit are read and
        // dropped.
        transfer.fields.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return length;
}

// curl calls this often with running totals, so only growth is reported: with 3000 bytes reported
// and 5000 sent, the delegate gets a step of 2000 and a total of 5000. Received bytes are left to
// onWrite(). A return value other than 0 would abort the transfer.
int URLSessionCore::onProgress(void* userData, int64_t, int64_t, int64_t, int64_t upNow) {
    auto& transfer = *static_cast<Transfer*>(userData);
    auto& task = transfer.task;
    if (upNow > transfer.uploaded && !transfer.body.empty()) {
        int64_t step = upNow - transfer.uploaded;
        transfer.uploaded = upNow;
        task->bytesSent_ = upNow;
        task->internals_->lastActivity = transfer.core->ioNow_;
        transfer.core->postBodySent(task, step, upNow, static_cast<int64_t>(transfer.body.size()));
    }
    return 0;
}

int URLSessionCore::onSslContext(void*, void* sslContext, void* userData) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // With curl's own peer check off, the context would let a handshake continue after a failed
    // verification; this mode makes the callback's refusal end it.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The callback replaces OpenSSL's own chain verification, so the certificate is judged by
    // decideTrust() alone.
    SSL_CTX_set_cert_verify_callback(
        context, [](X509_STORE_CTX* store, void* transfer) { return URLSessionCore::onVerify(store, transfer); },
        userData);
    // The callback's transfer lives only as long as the transfer that made the connection: no handshake
    // may come later on a kept connection.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    return CURLE_OK;
}

// Translates the decision into OpenSSL's 1 or 0, and on refusal records an error in the store
// context so the failed handshake has a cause.
int URLSessionCore::onVerify(void* storeContext, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    bool trusted = transfer.core->decideTrust(transfer, storeContext);
    if (!trusted) {
        X509_STORE_CTX_set_error(static_cast<X509_STORE_CTX*>(storeContext), X509_V_ERR_APPLICATION_VERIFICATION);
    }
    return trusted ? 1 : 0;
}

// Runs on the I/O thread inside curl_multi_perform(), in the middle of the handshake. It builds
// the chain leaf first, asks the delegate if it answers challenges and otherwise evaluates the
// trust itself. Each refusal stores its reason in trustError for finishTransfer().
bool URLSessionCore::decideTrust(Transfer& transfer, void* storeContext) {
    auto* store = static_cast<X509_STORE_CTX*>(storeContext);
    auto task = transfer.task;
    ServerTrust::Certificates chain;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (auto certificate = Certificate::fromX509(leaf)) {
        chain.push_back(std::move(certificate));
    }
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
        for (int i = 0; i < sk_X509_num(sent); ++i) {
            X509* member = sk_X509_value(sent, i);
            // The list a server sends normally begins with the leaf, which is already in the
            // chain. X509_cmp() gives 0 for equal certificates, so leaf, A, B is kept as leaf, A,
            // B and not with the leaf twice.
            if (leaf == nullptr || X509_cmp(member, leaf) != 0) {
                chain.push_back(Certificate::fromX509(member));
            }
        }
    }
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::optional<URL> url = effective ? URL::make(effective) : std::nullopt;
    // Taken from the effective URL, because after a redirect the certificate has to match the host
    // now being connected to and not the one first asked for.
    std::string host = url && url->host() ? *url->host() : std::string();
    int port = url && url->port() ? *url->port() : 443;
    std::string failing = effective ? effective : transfer.url;

    auto trust = ServerTrust::make(std::move(chain), host);
    if (configuration_.anchorCertificates) {
        trust->setAnchorCertificates(configuration_.anchorCertificates);
    }
    auto untrusted = [&](int code) {
        transfer.trustError = URLError::make(code, failing);
        return false;
    };
    auto byDefault = [&] { return trust->evaluate() ? true : untrusted(URLError::kServerCertificateUntrusted); };

    auto delegate = delegate_.lock();
    auto session = session_.lock();
    if (!delegate || !session || !delegate->answersChallenges()) {
        return byDefault();
    }
    auto wait = std::make_shared<URLSessionChallengeWait>();
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        // Registered in the same locked section as the test: a task that ended earlier is seen
        // here, and one that ends later finds the wait in endTask() and answers it. Either way the
        // thread does not wait for a task that is gone.
        if (task->internals_->finished) {
            return untrusted(URLError::kCancelled);
        }
        task->internals_->challenge = wait;
    }
    auto challenge = std::make_shared<URLAuthenticationChallenge>(host, port, trust);
    // The delegate may answer later, from any thread or more than once; the first answer counts,
    // including the one endTask() gives. The handler shares ownership of the wait, so a late call
    // still finds it after this method has returned.
    URLSessionDelegate::ChallengeHandler answer = [wait](URLAuthenticationChallenge::Disposition disposition,
                                                         std::shared_ptr<URLCredential> credential) {
        std::lock_guard<std::mutex> guard(wait->gate.mutex());
        if (wait->answered) {
            return;
        }
        wait->answered = true;
        wait->disposition = disposition;
        wait->credential = std::move(credential);
        wait->gate.wakeAllLocked();
    };
    bool posted = post(
        task,
        [this, task, challenge, answer] {
            auto session = session_.lock();
            auto delegate = delegate_.lock();
            // The session or delegate may have gone since the challenge was posted. Someone has to
            // answer, because the I/O thread waits without a deadline.
            if (!session || !delegate || task->internals_->phase == URLSessionTask::Internals::Phase::Closed) {
                answer(URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge, nullptr);
                return;
            }
            delegate->didReceiveChallenge(*session, task.get(), *challenge, answer);
        },
        false);
    if (!posted) {
        return untrusted(URLError::kCancelled);
    }
    // The delegate gets the challenge (and the calls queued before it) now: this thread waits for it.
    kickCollected();
    // The handshake, and with it every other transfer of this session, waits here for the answer; cancel
    // and the time-out end the wait.
    URLAuthenticationChallenge::Disposition disposition;
    std::shared_ptr<URLCredential> credential;
    {
        std::unique_lock<std::mutex> lock(wait->gate.mutex());
        // The loop tests the answer again after each wake, so a wake without an answer does not
        // end the wait.
        while (!wait->answered) {
            wait->gate.sleep(lock, Clock::kNoDeadline);
        }
        disposition = wait->disposition;
        credential = wait->credential;
    }
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        // endTask() may already have moved the wait out, so it is cleared only if it is still this
        // one.
        if (task->internals_->challenge == wait) {
            task->internals_->challenge.reset();
        }
    }
    switch (disposition) {
    case URLAuthenticationChallenge::Disposition::UseCredential:
        // A credential answers only for the trust it was made for.
        if (credential && credential->serverTrust() == trust) {
            return true;
        }
        return untrusted(URLError::kServerCertificateUntrusted);
    case URLAuthenticationChallenge::Disposition::PerformDefaultHandling:
        return byDefault();
    case URLAuthenticationChallenge::Disposition::RejectProtectionSpace:
        return untrusted(URLError::kUserCancelledAuthentication);
    case URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge:
    // A value outside the known dispositions is treated as a cancel, so it cannot let a connection
    // through.
    default:
        return untrusted(URLError::kCancelled);
    }
}

} // namespace platform
