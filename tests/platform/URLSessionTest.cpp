// URL sessions against loopback servers: the order of delegate calls, cancel, time-outs on virtual time,
// connection errors, the per-host limit, redirects, and server-trust challenges over real TLS.

#include "platform/network/URLSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/network/URLError.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCertificates.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Writes down every delegate call as one line, and whether it came on the delegate queue.
class RecordingDelegate : public URLSessionDelegate {
public:
    // The queue is kept so that note() can ask on each call whether it is the current one.
    explicit RecordingDelegate(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

    void didSendBodyData(URLSession&, URLSessionTask& task, int64_t step, int64_t total, int64_t expected) override {
        // The three numbers are the bytes of this step, the total so far and the total expected.
        note(task, "sent " + std::to_string(step) + " " + std::to_string(total) + " " + std::to_string(expected));
    }
    void didReceiveResponse(URLSession&, URLSessionTask& task, const HTTPURLResponse& response,
                            ResponseHandler handler) override {
        // Noted before the handler is answered or held, so a test can see the response while its
        // answer is still outstanding.
        note(task, "response " + std::to_string(response.statusCode()));
        if (holdResponses) {
            std::lock_guard<std::mutex> guard(mutex_);
            // Keeping the handler without calling it leaves the task waiting. The test later takes
            // a copy through heldHandlers() and answers it.
            heldHandlers_.push_back(std::move(handler));
            return;
        }
        // Called without the mutex, so delegate calls made from within the handler could still
        // lock it.
        handler(responseDisposition);
    }
    void didReceiveData(URLSession&, URLSessionTask& task, const std::vector<uint8_t>& data) override {
        {
            // The inner block frees the mutex before note() takes it again; std::mutex is not
            // recursive, so holding it across the call would deadlock.
            std::lock_guard<std::mutex> guard(mutex_);
            // A body may come in several pieces, so each is appended to what the task already has.
            body_[task.taskIdentifier()].append(data.begin(), data.end());
        }
        note(task, "data");
    }
    void didFinishCollectingMetrics(URLSession&, URLSessionTask& task, const URLSessionTaskMetrics& metrics) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            metrics_[task.taskIdentifier()] = metrics;
        }
        note(task, "metrics");
    }
    void didCompleteWithError(URLSession&, URLSessionTask& task, const Error& error) override {
        // A failed task leaves "complete" and its code, as in "complete -999", and a successful
        // one the bare word. completed() relies on both starting alike.
        note(task, error ? "complete " + std::to_string(error.code()) : std::string("complete"));
    }

    // Follows onChallenge: a test that leaves it empty has the session decide about server trust
    // by its own anchors. It also keeps didReceiveChallenge from calling an empty function.
    bool answersChallenges() const override { return static_cast<bool>(onChallenge); }
    void didReceiveChallenge(URLSession&, URLSessionTask* task, const URLAuthenticationChallenge& challenge,
                             ChallengeHandler handler) override {
        // A challenge may come without a task. It then leaves no line, but is still passed on for
        // an answer.
        if (task) {
            note(*task, "challenge " + challenge.host() + " " + challenge.authenticationMethod());
        }
        onChallenge(challenge, handler);
    }

    // The lines of one task, with runs of "data" folded into one.
    std::vector<std::string> calls(const URLSessionTask& task) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> folded;
        // How many pieces a body arrives in is not fixed, so folding keeps comparisons stable:
        // response, data, data, metrics becomes response, data, metrics. A task without lines
        // yields an empty list, because indexing the map adds an empty entry.
        for (const auto& line : calls_[task.taskIdentifier()]) {
            if (line == "data" && !folded.empty() && folded.back() == "data") {
                continue;
            }
            folded.push_back(line);
        }
        return folded;
    }
    bool completed(const URLSessionTask& task) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& line : calls_[task.taskIdentifier()]) {
            // The prefix accepts success and failure alike. A task with a completion block never
            // gets such a line, so its test must wait on a flag of its own.
            if (line.starts_with("complete")) {
                return true;
            }
        }
        return false;
    }
    std::string body(const URLSessionTask& task) {
        std::lock_guard<std::mutex> guard(mutex_);
        return body_[task.taskIdentifier()];
    }
    URLSessionTaskMetrics metrics(const URLSessionTask& task) {
        std::lock_guard<std::mutex> guard(mutex_);
        // Gives default metrics for a task that reported none, such as a cancelled one.
        return metrics_[task.taskIdentifier()];
    }
    int offQueueCalls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return offQueue_;
    }

    size_t heldCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return heldHandlers_.size();
    }
    std::vector<ResponseHandler> heldHandlers() {
        std::lock_guard<std::mutex> guard(mutex_);
        // Returns copies, so the test can call the handlers from any thread without holding this
        // mutex.
        return heldHandlers_;
    }

    // Used for the immediate answer only; with holdResponses set, the test gives the answer
    // itself.
    ResponseDisposition responseDisposition = ResponseDisposition::Allow;
    // This field and onChallenge are read without the mutex, so tests set them before starting the
    // tasks they affect.
    bool holdResponses = false;
    std::function<void(const URLAuthenticationChallenge&, ChallengeHandler)> onChallenge;

private:
    void note(const URLSessionTask& task, std::string line) {
        // Asked on the calling thread, before the mutex is taken, so the queue is not called with
        // the mutex held.
        bool onQueue = queue_->isCurrent();
        std::lock_guard<std::mutex> guard(mutex_);
        calls_[task.taskIdentifier()].push_back(std::move(line));
        offQueue_ += onQueue ? 0 : 1;
    }

    std::shared_ptr<DispatchQueue> queue_;
    std::mutex mutex_;
    // The three maps are keyed by task identifier alone, and some tests share this delegate
    // between sessions. They count on identifiers that differ across sessions too; otherwise the
    // lines and bodies of two tasks would run together.
    std::map<uint64_t, std::vector<std::string>> calls_;
    std::map<uint64_t, std::string> body_;
    std::map<uint64_t, URLSessionTaskMetrics> metrics_;
    int offQueue_ = 0;
    std::vector<ResponseHandler> heldHandlers_;
};

// A gate the server's handlers wait at until the test opens it.
class Latch {
public:
    // Counts the caller in, blocks it until the gate is open and counts it out again. Tests poll
    // waiting() to learn that a request has really reached the server.
    void arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        // The peak is kept apart because waiting_ falls again once the gate opens, and a test
        // checks it afterwards.
        maxWaiting_ = std::max(maxWaiting_, waiting_);
        changed_.notify_all();
        // The condition guards against spurious wake-ups and lets a caller that arrives after
        // open() pass at once.
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        // Never set back, so one open() serves all later arrivals, and the second one in
        // TearDown() does no harm.
        open_ = true;
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard<std::mutex> guard(mutex_);
        return waiting_;
    }
    int maxWaiting() {
        std::lock_guard<std::mutex> guard(mutex_);
        return maxWaiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    int maxWaiting_ = 0;
    bool open_ = false;
};

// A caller's own request class, as the engine's resource request is.
class TaggedRequest : public URLRequest {
public:
    using URLRequest::URLRequest;
    // Copies as the derived type, so the tag survives when the copy is asked for through a
    // URLRequest pointer.
    std::shared_ptr<URLRequest> copy() const override { return std::make_shared<TaggedRequest>(*this); }
    int tag = 7;
};

std::shared_ptr<URLRequest> requestFor(const std::string& text) {
    auto url = URL::make(text);
    // The text must parse as a URL: a failed expectation only reports it, and the value is
    // dereferenced next.
    EXPECT_TRUE(url.has_value()) << text;
    return URLRequest::make(*url);
}

// Gives each test its own server, virtual clock, recording delegate and serial delegate queue. A
// test calls makeSession() first, then start(), then waits by pumping virtual time, not by
// sleeping.
class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.answer("GET", "/hello", {200, "hello", "text/plain"});
        server_.handle("POST", "/big", [](const httplib::Request& req, httplib::Response& res) {
            // The large body makes delivery in several pieces likely, and the request body at its
            // end shows which version of it was sent.
            res.set_content(std::string(300000, 'x') + req.body, "application/octet-stream");
        });
        server_.handle("GET", "/hold", [this](const httplib::Request&, httplib::Response& res) {
            // Keeps the request unanswered until the test opens the latch, which gives tests a
            // transfer that is surely in flight.
            latch_.arrive();
            res.set_content("late", "text/plain");
        });
        server_.handle("GET", "/redirect", [](const httplib::Request& req, httplib::Response& res) {
            // The number counts the redirects still to come: n=2 leads to n=1, then n=0, which
            // answers 200. A request for n therefore follows exactly n redirects.
            int left = std::stoi(req.get_param_value("n"));
            if (left == 0) {
                res.set_content("arrived", "text/plain");
                return;
            }
            res.status = 302;
            res.set_header("Location", "/redirect?n=" + std::to_string(left - 1));
        });
        // The routes are in place before the server starts taking requests.
        server_.start();
    }
    void TearDown() override {
        // Opened first so that server handlers still blocked in arrive() can return. The session
        // is dropped before virtual time settles, so that what its end sets off can still run.
        latch_.open();
        session_.reset();
        time_.settle();
    }

    std::shared_ptr<URLSession> makeSession(URLSessionConfiguration configuration = {}) {
        // Each call replaces the fixture's session, while delegate and queue stay the same. That
        // lets a test loop over configurations and still read every task from one delegate.
        session_ = URLSession::make(std::move(configuration), delegate_, queue_);
        return session_;
    }
    std::shared_ptr<URLSessionTask> start(const std::string& path) {
        // Needs a session from makeSession(), as session_ starts out null.
        auto task = session_->dataTask(requestFor(server_.url() + path));
        task->resume();
        return task;
    }
    bool waitForCompletion(const std::shared_ptr<URLSessionTask>& task) {
        // Works only for tasks that report their completion to the delegate, since it looks for
        // the "complete" line.
        return time_.pumpUntil([&] { return delegate_->completed(*task); });
    }

    // Declared first, so it is constructed before the server, queue and session and destroyed
    // after them.
    VirtualTime time_;
    zevtest::LoopbackServer server_;
    Latch latch_;
    // Must stay above delegate_, whose initializer takes this queue.
    std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::serial("test delegate queue");
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(queue_);
    std::shared_ptr<URLSession> session_;
};

TEST_F(URLSessionTest, DeliversSentResponseDataMetricsAndCompletionInOrderOnTheDelegateQueue) {
    makeSession();
    auto request = std::make_shared<TaggedRequest>(*URL::make(server_.url() + "/big"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(std::string_view("ping"));
    auto task = session_->dataTask(request);
    // A new task does not start by itself; resume() sets it going.
    EXPECT_EQ(task->state(), URLSessionTask::State::Suspended);
    task->resume();
    // Changes after resume() do not reach the transfer.
    request->setHTTPBody(std::string_view("changed"));
    ASSERT_TRUE(waitForCompletion(task));
    // Compares pointers: the task hands back the caller's own object, though that object was
    // changed after resume().
    EXPECT_EQ(task->originalRequest(), request);

    // The body "ping" goes out in one step of four bytes, hence 4 4 4.
    EXPECT_EQ(delegate_->calls(*task),
              (std::vector<std::string>{"sent 4 4 4", "response 200", "data", "metrics", "complete"}));
    // The ending "ping", not "changed", shows that the body was fixed when the task resumed.
    EXPECT_EQ(delegate_->body(*task), std::string(300000, 'x') + "ping");
    EXPECT_EQ(delegate_->offQueueCalls(), 0);
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
    ASSERT_TRUE(task->response());
    EXPECT_EQ(task->response()->statusCode(), 200);
    EXPECT_EQ(task->response()->httpVersion(), "HTTP/1.1");
    EXPECT_EQ(task->response()->mimeType(), "application/octet-stream");
    // The 300000 filler bytes and the four echoed ones.
    EXPECT_EQ(task->countOfBytesReceived(), 300004);
    auto metrics = delegate_->metrics(*task);
    EXPECT_EQ(metrics.networkProtocolName, "http/1.1");
    EXPECT_EQ(metrics.statusCode, 200);
    // The first task of a new session has no earlier connection to reuse.
    EXPECT_FALSE(metrics.reusedConnection);
}

TEST_F(URLSessionTest, CompletionBlockGathersTheBodyAndTheResponse) {
    makeSession();
    // The block may run on another thread than the test, so the results and the flag are shared
    // under this mutex.
    std::mutex mutex;
    std::string body;
    int status = 0;
    bool done = false;
    auto task = session_->dataTask(
        requestFor(server_.url() + "/hello"),
        [&](const std::vector<uint8_t>& data, std::shared_ptr<HTTPURLResponse> response, const Error& error) {
            std::lock_guard<std::mutex> guard(mutex);
            body.assign(data.begin(), data.end());
            // A missing response becomes -1, so it cannot be taken for a real status.
            status = response ? response->statusCode() : -1;
            // Set last, so the body and status are complete once the flag is seen. An error leaves
            // it false, and the wait below then fails.
            done = !error;
        });
    task->resume();
    ASSERT_TRUE(time_.pumpUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }));
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(status, 200);
    // The block replaces the delegate's response, data and completion calls; metrics still come.
    EXPECT_EQ(delegate_->calls(*task), (std::vector<std::string>{"metrics"}));
}

TEST_F(URLSessionTest, CancelCompletesWithCancelledAndNothingFollows) {
    makeSession();
    auto task = start("/hold");
    // Waits until the server holds the request, so that cancel() meets a transfer in progress and
    // not one still to be sent.
    ASSERT_TRUE(time_.pumpUntil([&] { return latch_.waiting() == 1; }));
    task->cancel();
    ASSERT_TRUE(waitForCompletion(task));
    EXPECT_EQ(task->error().code(), URLError::kCancelled);
    EXPECT_EQ(task->error().domain(), URLError::kDomain);
    EXPECT_EQ(task->error().failingURL(), server_.url() + "/hold");

    // The server answers after all; a later task on the same session shows the answer went nowhere.
    latch_.open();
    auto later = start("/hello");
    ASSERT_TRUE(waitForCompletion(later));
    // The error is the only line: a task cancelled before its response reports no response, data
    // or metrics, even though the server did answer in the end.
    EXPECT_EQ(delegate_->calls(*task), (std::vector<std::string>{"complete -999"}));
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
}

TEST_F(URLSessionTest, ResponseAnsweredLaterHoldsDataUntilAllowedAndCancelEndsTheTask) {
    // Set before the first task, so that no response is answered at once.
    delegate_->holdResponses = true;
    makeSession();
    auto allowed = start("/hello");
    ASSERT_TRUE(time_.pumpUntil([&] { return delegate_->heldCount() == 1; }));
    // The transfer ends while the answer is outstanding: nothing passes the response until it comes.
    auto cancelled = start("/hello");
    ASSERT_TRUE(time_.pumpUntil([&] { return delegate_->heldCount() == 2; }));
    EXPECT_EQ(delegate_->calls(*allowed), (std::vector<std::string>{"response 200"}));

    // The order is known, because the second task started only after the first response was held:
    // index 0 is the allowed one, index 1 the cancelled one.
    auto handlers = delegate_->heldHandlers();
    // Answers from a thread that is neither the test's nor the delegate queue's, since a handler
    // may be called from anywhere. The join makes sure the call has returned before the next
    // answer.
    std::thread([&] { handlers[0](URLSessionDelegate::ResponseDisposition::Allow); }).join();
    handlers[1](URLSessionDelegate::ResponseDisposition::Cancel);
    ASSERT_TRUE(waitForCompletion(allowed));
    ASSERT_TRUE(waitForCompletion(cancelled));
    EXPECT_EQ(delegate_->calls(*allowed), (std::vector<std::string>{"response 200", "data", "metrics", "complete"}));
    // Refusing the response ends the task just as cancel() does, with neither data nor metrics
    // after it.
    EXPECT_EQ(delegate_->calls(*cancelled), (std::vector<std::string>{"response 200", "complete -999"}));
}

TEST_F(URLSessionTest, HeldResponseTimesOutOnlyWhenTheClockPassesTheTimeout) {
    makeSession();
    auto task = start("/hold");
    ASSERT_TRUE(time_.pumpUntil([&] { return latch_.waiting() == 1; }));
    // The steps add up to 61 seconds, so the default time-out must lie past 59 and be reached by
    // 61.
    time_.advanceBy(59);
    EXPECT_FALSE(delegate_->completed(*task));
    time_.advanceBy(2);
    ASSERT_TRUE(waitForCompletion(task));
    EXPECT_EQ(delegate_->calls(*task), (std::vector<std::string>{"complete -1001"}));
}

TEST_F(URLSessionTest, RequestTimeoutCountsFromTheLastActivity) {
    URLSessionConfiguration configuration;
    // Replaces the default: the task must outlive 400 seconds and end once the clock stands at
    // 421.
    configuration.timeoutIntervalForRequest = 420;
    makeSession(configuration);
    auto task = start("/hold");
    ASSERT_TRUE(time_.pumpUntil([&] { return latch_.waiting() == 1; }));
    time_.advanceBy(400);
    EXPECT_FALSE(delegate_->completed(*task));
    time_.advanceBy(21);
    ASSERT_TRUE(waitForCompletion(task));
    EXPECT_EQ(task->error().code(), URLError::kTimedOut);
}

TEST_F(URLSessionTest, ConnectionErrorsMapToTheURLLoadingCodes) {
    makeSession();
    // A port that was free a moment ago and is closed now refuses the connection.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the system choose a free one. getsockname() then
    // reads which it was, and closing the socket leaves that port without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and must be converted before it is printed.
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    struct Case {
        std::string url;
        int code;
    };
    // The value n=17 asks for one redirect more than the 16 that
    // FollowsRedirectsAndReportsTheFinalRequest shows being followed.
    const Case cases[] = {
        {closed, URLError::kCannotConnectToHost},
        {server_.url() + "/redirect?n=17", URLError::kHTTPTooManyRedirects},
        {"ftp://127.0.0.1/file", URLError::kUnsupportedURL},
    };
    for (const auto& c : cases) {
        auto task = session_->dataTask(requestFor(c.url));
        task->resume();
        ASSERT_TRUE(waitForCompletion(task)) << c.url;
        EXPECT_EQ(task->error().code(), c.code) << c.url;
        // Names the URL first asked for, in the redirect case too, and not the hop at which the
        // task gave up.
        EXPECT_EQ(task->error().failingURL(), c.url);
        EXPECT_FALSE(task->error().localizedDescription().empty());
    }
}

TEST_F(URLSessionTest, FollowsRedirectsAndReportsTheFinalRequest) {
    makeSession();
    // Exactly 16 redirects are still followed; 17 fail in ConnectionErrorsMapToTheURLLoadingCodes.
    auto task = start("/redirect?n=16");
    ASSERT_TRUE(waitForCompletion(task));
    // The 302 answers on the way do not reach the delegate; only the final response does.
    EXPECT_EQ(delegate_->calls(*task), (std::vector<std::string>{"response 200", "data", "metrics", "complete"}));
    EXPECT_EQ(delegate_->body(*task), "arrived");
    // The current request follows the redirects to n=0, while the original one keeps n=16.
    EXPECT_EQ(task->currentRequest()->url().absoluteString(), server_.url() + "/redirect?n=0");
    EXPECT_EQ(task->originalRequest()->url().absoluteString(), server_.url() + "/redirect?n=16");
    EXPECT_EQ(delegate_->metrics(*task).redirectCount, 16);
}

TEST_F(URLSessionTest, PerHostLimitKeepsExtraRequestsWaiting) {
    URLSessionConfiguration configuration;
    configuration.httpMaximumConnectionsPerHost = 2;
    makeSession(configuration);
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(start("/hold"));
    }
    // Two requests now fill the limit and the third has to wait inside the session.
    ASSERT_TRUE(time_.pumpUntil([&] { return latch_.waiting() == 2; }));
    // A round trip on another session gives a third request every chance to arrive.
    auto other = URLSession::make({}, delegate_, queue_);
    auto probe = other->dataTask(requestFor(server_.url() + "/hello"));
    probe->resume();
    ASSERT_TRUE(waitForCompletion(probe));
    EXPECT_EQ(latch_.waiting(), 2);

    latch_.open();
    for (const auto& task : tasks) {
        ASSERT_TRUE(waitForCompletion(task));
        EXPECT_FALSE(task->error()) << task->error().description();
    }
    // The third request can start only when one of the first two has finished, and so after that
    // one's handler has left the latch. The peak therefore stays at 2 even after the gate opens.
    EXPECT_EQ(latch_.maxWaiting(), 2);
}

// What one task made the server see and the delegate get, for comparing two runs of the same request.
struct TaskOutcome {
    std::vector<std::string> seen; // each request the server got: method, target, headers, body
    std::vector<std::string> calls;
    std::string body;
    std::string currentURL;
    int redirects = 0;

    // Compares every field, so one added later joins the comparison without further code.
    bool operator==(const TaskOutcome&) const = default;
};

// Found by the test library through the argument type, so that a mismatch prints both outcomes in
// readable form.
std::ostream& operator<<(std::ostream& out, const TaskOutcome& outcome) {
    for (const auto& line : outcome.seen) {
        out << "[" << line << "] ";
    }
    for (const auto& line : outcome.calls) {
        out << line << "; ";
    }
    return out << "body " << outcome.body << " at " << outcome.currentURL << " after " << outcome.redirects;
}

TEST_F(URLSessionTest, AReusedTransferCarriesNothingOfTheTasksBefore) {
    // Serves paths without a route of their own, such as /echo. Repeating the method and body
    // makes either one left over from an earlier task visible in the answer.
    server_.fallback([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    const std::string base = server_.url();
    const std::string withCredentials = "http://user:secret@" + base.substr(std::string("http://").size());
    // Each request sets what a later one must not inherit: method, body, fields, range, credentials,
    // a time-out, a followed redirect, a body-less answer.
    std::vector<std::function<std::shared_ptr<URLRequest>()>> requests = {
        [&] {
            auto request = requestFor(base + "/echo");
            request->setHTTPMethod("PUT");
            request->setHTTPBody(std::string_view("put body"));
            request->setValue("left over", "X-Leftover");
            request->setValue("bytes=0-3", "Range");
            request->setValue("100-continue", "Expect");
            request->setTimeoutInterval(5);
            return request;
        },
        [&] { return requestFor(base + "/echo"); },
        [&] { return requestFor(withCredentials + "/echo"); },
        [&] { return requestFor(base + "/echo?after=credentials"); },
        [&] {
            // A HEAD answer has no body. Were that mode to stick, the POST after it would come
            // back empty.
            auto request = requestFor(base + "/echo");
            request->setHTTPMethod("HEAD");
            return request;
        },
        [&] {
            auto request = requestFor(base + "/echo");
            request->setHTTPMethod("POST");
            request->setHTTPBody(std::string_view("post body"));
            return request;
        },
        [&] {
            // A POST without a body, right after one with a body, shows whether the old body is
            // sent again.
            auto request = requestFor(base + "/echo");
            request->setHTTPMethod("POST");
            return request;
        },
        [&] { return requestFor(base + "/redirect?n=2"); },
        [&] {
            // Follows the redirected request, so a redirect count or target that stuck would show
            // here.
            auto request = requestFor(base + "/echo");
            request->setHTTPMethod("DELETE");
            return request;
        },
        [&] { return requestFor(base + "/echo?last"); },
    };
    auto run = [&](URLSession& session, const std::shared_ptr<URLRequest>& request) {
        // Clears the server's record so that it holds this task's requests alone. That is valid
        // only because one task runs at a time.
        server_.clearRequests();
        auto task = session.dataTask(request);
        task->resume();
        EXPECT_TRUE(waitForCompletion(task));
        TaskOutcome outcome;
        // A redirected task has several entries here, one for each request the server saw.
        for (const auto& seen : server_.requests()) {
            std::string line = seen.method + " " + seen.target;
            for (const auto& [name, value] : seen.headers) {
                // The server's own notes of the connection's addresses differ from connection to connection.
                if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_")) {
                    line += "|" + name + ": " + value;
                }
            }
            outcome.seen.push_back(line + "|" + seen.body);
        }
        outcome.calls = delegate_->calls(*task);
        outcome.body = delegate_->body(*task);
        outcome.currentURL = task->currentRequest()->url().absoluteString();
        outcome.redirects = static_cast<int>(delegate_->metrics(*task).redirectCount);
        return outcome;
    };

    // One session, one connection, one task at a time: every task after the first runs on a transfer
    // handle an earlier task used.
    URLSessionConfiguration configuration;
    // A limit of one connection, together with waiting for each task to end, is what forces the
    // reuse this test is about.
    configuration.httpMaximumConnectionsPerHost = 1;
    auto reused = makeSession(configuration);
    std::vector<TaskOutcome> afterOthers;
    for (const auto& request : requests) {
        // The list holds functions, not requests, so each of the two runs gets a newly built
        // request of the same content.
        afterOthers.push_back(run(*reused, request()));
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        // A session that has run nothing gives the expected outcome: whatever differs in the
        // reused session's run was carried over from an earlier task.
        auto fresh = URLSession::make(configuration, delegate_, queue_);
        EXPECT_EQ(afterOthers[i], run(*fresh, requests[i]())) << "request " << i;
        fresh->invalidateAndCancel();
    }
    // Comparing two runs would also pass if both were empty, so this and the next check pin down
    // real results.
    EXPECT_EQ(afterOthers.back().seen.size(), 1u);
    // Index 7 is the /redirect?n=2 entry, counted from zero; a request inserted before it shifts
    // this number.
    EXPECT_EQ(afterOthers[7].redirects, 2);
}

// Real TLS with certificates valid at the virtual clock's date.
class URLSessionTrustTest : public URLSessionTest {
protected:
    static zevtest::PkiOptions atVirtualDate() {
        zevtest::PkiOptions options;
        // The certificate offsets count from the real time, so the distance to the constant is
        // taken off again. If the real time is 1000 seconds past it, the window runs from -1000 -
        // 86400 = -87400 to -1000 + 2592000 = 2591000. Whenever the test runs, it spans one day
        // before the constant to 30 days after it.
        long sinceVirtualStart = static_cast<long>(std::time(nullptr) - 1767225600);
        options.notBeforeOffsetSeconds = -sinceVirtualStart - 24 * 3600;
        options.notAfterOffsetSeconds = -sinceVirtualStart + 30L * 24 * 3600;
        // An RSA key is needed because the chain test compares moduli.
        options.serverKeyType = zevtest::KeyType::Rsa2048;
        return options;
    }
    void SetUp() override {
        // The plain server is set up as well, because one trust test ends with a request for
        // /hello.
        URLSessionTest::SetUp();
        tls_.answer("GET", "/secure", {200, "secret", "text/plain"});
        tls_.start();
    }
    std::shared_ptr<URLSessionTask> startSecure() {
        auto task = session_->dataTask(requestFor(tls_.url() + "/secure"));
        task->resume();
        return task;
    }
    URLSessionConfiguration anchoredAt(const zevtest::TestPki& pki) {
        URLSessionConfiguration configuration;
        // Makes the given CA the session's anchor, so that default handling accepts server
        // certificates it issued.
        configuration.anchorCertificates = std::vector{Certificate::fromPEM(pki.ca().certPem())};
        return configuration;
    }

    zevtest::TestPki pki_{atVirtualDate()};
    // A second CA with the same validity window, so that a refusal comes from the issuer and not
    // from the dates.
    zevtest::TestPki otherPki_{atVirtualDate()};
    // Must stay below pki_, from which it is constructed.
    zevtest::TlsLoopbackServer tls_{pki_};
};

TEST_F(URLSessionTrustTest, ChallengeCarriesHostPortAndTheServersChain) {
    std::shared_ptr<ServerTrust> seen;
    int port = 0;
    // Runs on the delegate queue and writes to the locals above by reference. They are read only
    // after the task has completed.
    delegate_->onChallenge = [&](const URLAuthenticationChallenge& challenge,
                                 URLSessionDelegate::ChallengeHandler handler) {
        seen = challenge.serverTrust();
        port = challenge.port();
        handler(URLAuthenticationChallenge::Disposition::UseCredential,
                URLCredential::forTrust(challenge.serverTrust()));
    };
    // No anchors are given, and the default store does not accept this certificate, so the task
    // succeeds through the credential alone.
    makeSession();
    auto task = startSecure();
    ASSERT_TRUE(waitForCompletion(task));
    EXPECT_EQ(delegate_->calls(*task),
              (std::vector<std::string>{"challenge 127.0.0.1 NSURLAuthenticationMethodServerTrust", "response 200",
                                        "data", "metrics", "complete"}));
    EXPECT_EQ(delegate_->body(*task), "secret");
    EXPECT_EQ(port, tls_.port());
    ASSERT_TRUE(seen && seen->leaf());
    EXPECT_EQ(seen->leaf()->subjectSummary(), "127.0.0.1");
    // Equal moduli show that the leaf in the challenge is the certificate the server was set up
    // with.
    EXPECT_EQ(seen->leaf()->rsaModulusHex(), Certificate::fromPEM(pki_.server().certPem())->rsaModulusHex());
}

TEST_F(URLSessionTrustTest, DispositionsDecideTheTask) {
    struct Case {
        const char* name;
        std::function<void(const URLAuthenticationChallenge&, URLSessionDelegate::ChallengeHandler)> answer;
        // With true, default handling would accept the server, so a failure can only come from the
        // answer. With false it would refuse it, so a success can only come from the answer.
        bool anchored;
        int code; // 0: success
    };
    // Made for the same host but from the other CA's server certificate: a credential counts only
    // for the trust that the challenge carried.
    auto otherTrust = ServerTrust::make({Certificate::fromPEM(otherPki_.server().certPem())}, "127.0.0.1");
    using D = URLAuthenticationChallenge::Disposition;
    // Cancelling and rejecting give different codes. UseCredential with no credential does not
    // fall back to default handling: it fails as untrusted even with the right anchor.
    const Case cases[] = {
        {"cancel", [](auto&, auto handler) { handler(D::CancelAuthenticationChallenge, nullptr); }, true,
         URLError::kCancelled},
        {"reject", [](auto&, auto handler) { handler(D::RejectProtectionSpace, nullptr); }, true,
         URLError::kUserCancelledAuthentication},
        {"credential for another trust",
         [&](auto&, auto handler) { handler(D::UseCredential, URLCredential::forTrust(otherTrust)); }, true,
         URLError::kServerCertificateUntrusted},
        {"use credential without one", [](auto&, auto handler) { handler(D::UseCredential, nullptr); }, true,
         URLError::kServerCertificateUntrusted},
        {"default with the test CA", [](auto&, auto handler) { handler(D::PerformDefaultHandling, nullptr); }, true, 0},
        {"default with the system store", [](auto&, auto handler) { handler(D::PerformDefaultHandling, nullptr); },
         false, URLError::kServerCertificateUntrusted},
        {"answered from another thread",
         [](const URLAuthenticationChallenge& challenge, auto handler) {
             // The thread is detached and may outlive this call, so it holds its own copies of the
             // trust and the handler and does not touch the challenge.
             std::thread([trust = challenge.serverTrust(), handler] {
                 handler(D::UseCredential, URLCredential::forTrust(trust));
             }).detach();
         },
         false, 0},
    };
    for (const auto& c : cases) {
        delegate_->onChallenge = c.answer;
        // A new session for each case, so that a connection accepted in an earlier one cannot
        // spare the server its challenge.
        makeSession(c.anchored ? anchoredAt(pki_) : URLSessionConfiguration());
        auto task = startSecure();
        ASSERT_TRUE(waitForCompletion(task)) << c.name;
        EXPECT_EQ(task->error().code(), c.code) << c.name << ": " << task->error().description();
        // A refused server must not get any of its body through to the delegate.
        EXPECT_EQ(delegate_->body(*task), c.code == 0 ? "secret" : "") << c.name;
    }
}

TEST_F(URLSessionTrustTest, WithoutAChallengeAnswerTheSessionsAnchorsDecide) {
    struct Case {
        const char* name;
        // No value means the system store; a list names the anchors to use in its place.
        std::optional<std::vector<std::shared_ptr<Certificate>>> anchors;
        int code;
    };
    const Case cases[] = {
        {"test CA", std::vector{Certificate::fromPEM(pki_.ca().certPem())}, 0},
        {"another CA", std::vector{Certificate::fromPEM(otherPki_.ca().certPem())},
         URLError::kServerCertificateUntrusted},
        {"system store", std::nullopt, URLError::kServerCertificateUntrusted},
    };
    for (const auto& c : cases) {
        URLSessionConfiguration configuration;
        configuration.anchorCertificates = c.anchors;
        // The delegate's onChallenge stays empty here, so answersChallenges() is false and the
        // session decides without asking.
        makeSession(configuration);
        auto task = startSecure();
        ASSERT_TRUE(waitForCompletion(task)) << c.name;
        EXPECT_EQ(task->error().code(), c.code) << c.name;
    }
}

TEST_F(URLSessionTrustTest, CancelEndsAChallengeStillWaitingForItsAnswer) {
    // Atomic because the delegate queue sets it while the test thread polls it.
    std::atomic<bool> asked{false};
    // Dropping the handler leaves the handshake without an answer, so only cancel() can end the
    // task.
    delegate_->onChallenge = [&](auto&, auto) { asked = true; }; // never answers
    makeSession(anchoredAt(pki_));
    auto task = startSecure();
    // Waits for the challenge to be delivered, so that the cancel falls in the middle of the
    // handshake.
    ASSERT_TRUE(time_.pumpUntil([&] { return asked.load(); }));
    task->cancel();
    ASSERT_TRUE(waitForCompletion(task));
    EXPECT_EQ(delegate_->calls(*task),
              (std::vector<std::string>{"challenge 127.0.0.1 NSURLAuthenticationMethodServerTrust", "complete -999"}));
    // The session goes on with other work once the handshake is given up.
    auto next = start("/hello");
    ASSERT_TRUE(waitForCompletion(next));
    EXPECT_FALSE(next->error());
}

// A protocol class that takes every "app:" request and answers it from memory.
class MemoryProtocol : public URLProtocol {
public:
    MemoryProtocol(std::shared_ptr<URLRequest> request, std::shared_ptr<Client> client)
        : request_(std::move(request)), client_(std::move(client)) {}
    // Delivers response, data and finish in this order before it returns, so the whole load is
    // over within the one call.
    void startLoading() override {
        client_->didReceiveResponse(
            HTTPURLResponse(request_->url(), 200, "HTTP/1.1", {{"Content-Type", "text/plain"}}));
        client_->didLoadData({'m', 'e', 'm'});
        client_->didFinishLoading();
    }
    // Has nothing to stop, because startLoading() leaves no work behind.
    void stopLoading() override {}

private:
    std::shared_ptr<URLRequest> request_;
    std::shared_ptr<Client> client_;
};

TEST_F(URLSessionTest, ProtocolClassesAreAskedBeforeTheNetwork) {
    auto memory = std::make_shared<URLProtocol::Class>();
    // Claims requests by scheme alone; those it turns down go on to the network.
    memory->canInit = [](const URLRequest& request) { return request.url().scheme() == "app"; };
    // Called for a claimed request. The new object shares the request and the client, and the
    // caller becomes its sole owner.
    memory->make = [](std::shared_ptr<URLRequest> request, std::shared_ptr<URLProtocol::Client> client) {
        return std::make_unique<MemoryProtocol>(std::move(request), std::move(client));
    };
    URLSessionConfiguration configuration;
    configuration.protocolClasses = {memory};
    makeSession(configuration);
    auto task = session_->dataTask(requestFor("app://bundle/page.js"));
    task->resume();
    ASSERT_TRUE(waitForCompletion(task));
    // The delegate sees the same calls as for a network load, metrics included.
    EXPECT_EQ(delegate_->calls(*task), (std::vector<std::string>{"response 200", "data", "metrics", "complete"}));
    EXPECT_EQ(delegate_->body(*task), "mem");
    // An http request on the same session shows that the class takes only what it claims.
    auto network = start("/hello");
    ASSERT_TRUE(waitForCompletion(network));
    EXPECT_EQ(delegate_->body(*network), "hello");
}

TEST(URLErrorTest, CurlResultsMapThroughOneTable) {
    struct Case {
        int curl;
        long osErrno;
        int code;
    };
    // Result 7 is the one that appears twice: the system error number beside it decides between a
    // refused connection and no network. The other rows pass 0 there, and 9999 stands for results
    // without an entry, which become kUnknown.
    const Case cases[] = {
        {7, ECONNREFUSED, URLError::kCannotConnectToHost},
        {7, ENETUNREACH, URLError::kNotConnectedToInternet},
        {6, 0, URLError::kCannotFindHost},
        {28, 0, URLError::kTimedOut},
        {47, 0, URLError::kHTTPTooManyRedirects},
        {52, 0, URLError::kNetworkConnectionLost},
        {56, 0, URLError::kNetworkConnectionLost},
        {8, 0, URLError::kBadServerResponse},
        {60, 0, URLError::kServerCertificateUntrusted},
        {42, 0, URLError::kCancelled},
        {9999, 0, URLError::kUnknown},
    };
    for (const auto& c : cases) {
        Error error = URLError::fromCurl(c.curl, c.osErrno, "http://127.0.0.1/x");
        EXPECT_EQ(error.code(), c.code) << "curl " << c.curl;
        // The domain and failing URL are the same for every result, the unknown one included.
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        EXPECT_EQ(error.failingURL(), "http://127.0.0.1/x");
    }
}

} // namespace
} // namespace platform
