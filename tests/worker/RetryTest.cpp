/*
 * Runs the retrying HTTP client against loopback servers while the pauses between attempts pass on
 * a virtual clock. ScriptedServer hands out one scripted answer per request and records when it
 * came and with what body, so a test can read back the number of attempts, the gaps and the resent
 * bodies. Two recording loggers keep log lines for comparison. The fixture installs a fresh clock
 * and resets the shared clients before a test, then resets clients and Runtime afterwards. The
 * policy and backoff tests need no server and call those functions directly.
 */
#include "worker/retry/Client.h"

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/http/Clients.h"
#include "worker/runtime/Runtime.h"

namespace worker::retry {
namespace {

using namespace std::chrono_literals;

struct Step {
    int status;
    // Empty means that the answer carries no Retry-After header.
    std::string retryAfter;
};

// A server that answers from a script, one step per request, and notes the virtual time of each.
class ScriptedServer {
public:
    // The handler captures this, so the object must stay at its address while the server runs. It
    // is registered before start(), so the first request already meets it.
    explicit ScriptedServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        server_.fallback([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            times_.push_back(Now());
            bodies_.push_back(req.body);
            // The push above makes times_.size() - 1 the index of this request. Past the end of
            // the script the last step repeats: with the single step {503} a second request gets
            // 503 again. The script needs at least one step, or steps_.size() - 1 would wrap
            // around.
            Step step = steps_[std::min(times_.size() - 1, steps_.size() - 1)];
            res.status = step.status;
            if (!step.retryAfter.empty()) {
                res.set_header("Retry-After", step.retryAfter);
            }
            res.set_content("answer " + std::to_string(step.status), "text/plain");
            // Closed after each answer, so stopping the server never waits on an idle client connection.
            res.set_header("Connection", "close");
        });
        server_.start();
    }
    std::string url() const { return server_.url() + "/file"; }
    // Returns a copy made under the lock, because the handler may append from a server thread
    // while the test reads.
    std::vector<Clock::TimePoint> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    std::mutex mutex_;
    std::vector<Step> steps_;
    std::vector<Clock::TimePoint> times_;
    std::vector<std::string> bodies_;
    // Declared last so that it is destroyed first: the handler uses the mutex and the vectors
    // above, which have to outlive the server.
    zevtest::LoopbackServer server_;
};

class RecordingLogger : public Logger {
public:
    void Printf(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Flattens a call into one line of level, message and the kv entries, joined by spaces.
// Error("failed", {"url", "x"}) becomes "error failed url x", so comparing lines checks the level
// and the order of the entries too.
class RecordingLeveled : public LeveledLogger {
public:
    void Error(const std::string& m, const std::vector<std::string>& kv) override { add("error", m, kv); }
    void Info(const std::string& m, const std::vector<std::string>& kv) override { add("info", m, kv); }
    void Debug(const std::string& m, const std::vector<std::string>& kv) override { add("debug", m, kv); }
    void Warn(const std::string& m, const std::vector<std::string>& kv) override { add("warn", m, kv); }
    std::vector<std::string> lines;

private:
    void add(const char* level, const std::string& m, const std::vector<std::string>& kv) {
        std::string line = std::string(level) + " " + m;
        for (const auto& s : kv) {
            line += " " + s;
        }
        lines.push_back(line);
    }
};

// gtest builds a new fixture object for each test, so each one has its own clock. Resetting
// clients and Runtime on both sides keeps the process-wide state of one test out of the next.
class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_->SetAutoAdvance(true); // waits of the retry loop pass without real time
        Runtime::Get().setClock(clock_);
        Clients::ResetForTest();
    }
    void TearDown() override {
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }
    std::shared_ptr<zevtest::VirtualClock> clock_ = std::make_shared<zevtest::VirtualClock>();
};

TEST_F(RetryTest, DownloadClientRetriesOnceAsTheServerAnswers) {
    struct Case {
        std::vector<Step> steps;
        int status; // 0: no response
        size_t attempts;
        Duration gap; // between the attempts
    };
    // The scripts show which first answers lead to a second attempt: 501 does, 504 and 404 do not.
    // A Retry-After of "5" sets the gap to 5s, while "soon" is no number and leaves the normal
    // first wait of 1s.
    const std::vector<Case> cases = {
        {{{503, ""}, {200, ""}}, 200, 2, 1s},
        {{{500, ""}, {200, ""}}, 200, 2, 1s},
        {{{501, ""}, {200, ""}}, 200, 2, 1s},
        {{{429, "5"}, {200, ""}}, 200, 2, 5s},
        {{{429, "soon"}, {200, ""}}, 200, 2, 1s},
        {{{503, ""}, {503, ""}}, 0, 2, 1s},
        {{{504, ""}}, 504, 1, 0s},
        {{{404, ""}}, 404, 1, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps[0].status) + " " + c.steps[0].retryAfter);
        ScriptedServer server(c.steps);
        Result<HttpResponse> r = Get(Clients::Get().netClient, server.url());
        auto times = server.times();
        // Has to stop the test on a mismatch, since times[1] below exists only if two requests
        // arrived.
        ASSERT_EQ(times.size(), c.attempts);
        if (c.attempts == 2) {
            EXPECT_EQ(times[1] - times[0], c.gap);
        }
        // Running out of attempts on a retryable status is an error, but a status that is not
        // retried comes back as a normal result. 503 twice ends in "giving up after 2 attempt(s)";
        // a single 404 is ok() with status 404 and its body.
        if (c.status == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.err.Message(), "GET " + server.url() + " giving up after 2 attempt(s)");
        } else {
            ASSERT_TRUE(r.ok()) << r.err.Message();
            EXPECT_EQ(r.value.status, c.status);
            EXPECT_EQ(r.value.body, "answer " + std::to_string(c.status));
        }
    }
}

TEST_F(RetryTest, BodiesAreSentAgainOnEveryAttempt) {
    ScriptedServer server({{503, ""}, {200, ""}});
    int produced = 0;
    // The body comes from a function, so it can be produced afresh for each attempt instead of
    // being used up by the first. NewRequest already calls it once to learn the length, 7 for
    // "payload".
    Result<Request> req = NewRequest("POST", server.url(), ReaderFunc([&produced] {
                                         ++produced;
                                         return Result<std::string>{"payload", {}};
                                     }));
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req.value.contentLength, 7);
    EXPECT_EQ(req.value.http.headers.front().second, kDefaultUserAgent);
    Result<HttpResponse> r = Clients::Get().netClient.Do(req.value);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{"payload", "payload"}));
    EXPECT_EQ(produced, 3); // once for the length, once per attempt

    Result<Request> bytes = NewRequest("PUT", server.url(), std::string("same"));
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value.BodyBytes().value, "same");

    // Because the length is taken while the request is built, an error from the body function
    // surfaces from NewRequest, before anything is sent.
    Result<Request> failing = NewRequest("POST", server.url(), ReaderFunc([] {
                                             return Result<std::string>{{}, Error::New("no body today")};
                                         }));
    EXPECT_EQ(failing.err.Message(), "no body today");
    EXPECT_EQ(NewRequest("BAD METHOD", server.url()).err.Message(), "net/http: invalid method \"BAD METHOD\"");
    // The URL ends in a control character, which is rejected when the request is built.
    EXPECT_FALSE(NewRequest("GET", "http://127.0.0.1/\x01").ok());
    EXPECT_EQ(req.value.WithContext(nullptr).err.Message(), "nil context");
}

TEST_F(RetryTest, ATimeOutIsFinalForDownloads) {
    zevtest::LoopbackServer server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler holds back its answer until release is set, and that happens after Get has
    // returned. The answer therefore cannot beat the 1s limit, however slow the machine is.
    server.handle("GET", "/slow", [released](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.set_content("late", "text/plain");
    });
    server.start();
    Client client = Clients::Get().netClient;
    // Only the local copy of the client gets the short time-out; the HTTPClient pointer of the
    // shared netClient stays as it was.
    client.HTTPClient = std::make_shared<HttpClient>(1s, true);
    std::string url = server.url() + "/slow";
    Result<HttpResponse> r = Get(client, url);
    release.set_value();
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests for a prefix. The text after the URL is left open, and the kind
    // of failure is checked through classifyNetError instead.
    EXPECT_EQ(r.err.Message().rfind("GET " + url + " giving up after 1 attempt(s): Get \"" + url + "\": ", 0), 0u)
        << r.err.Message();
    EXPECT_EQ(classifyNetError(r.err), NetFailure::Timeout);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RetryTest, PoliciesDecideByAnswerAndError) {
    auto ctx = Context::Background();
    auto answer = [](int status) {
        HttpResponse r;
        r.status = status;
        return r;
    };
    struct Case {
        int status;
        bool defaultRetries;
        bool resourceRetries;
    };
    // The two policies part at 501, which only the resource policy retries, and at 504, which only
    // the default policy retries. Status 0, set on an answer without a real status, counts as
    // retryable for both.
    for (const Case& c : std::vector<Case>{{0, true, true},
                                           {200, false, false},
                                           {404, false, false},
                                           {429, true, true},
                                           {500, true, true},
                                           {501, false, true},
                                           {503, true, true},
                                           {504, true, false}}) {
        SCOPED_TRACE(c.status);
        HttpResponse r = answer(c.status);
        EXPECT_EQ(DefaultRetryPolicy(ctx, &r, {}).first, c.defaultRetries);
        EXPECT_EQ(ResourceRetryPolicy(ctx, &r, {}).first, c.resourceRetries);
    }
    struct ErrCase {
        Error err;
        bool defaultRetries;
        bool resourceRetries;
    };
    // For errors the policies are nearly opposites. Redirect loops, unknown schemes and untrusted
    // certificates are final for the default policy but retried for resources, and a time-out is
    // the reverse. The first two errors are built from a message alone, so their wording matters
    // to the result.
    const std::vector<ErrCase> errors = {
        {Error::New("Get \"http://h/\": stopped after 10 redirects"), false, true},
        {Error::New("Get \"ftp://h/\": unsupported protocol scheme \"ftp\""), false, true},
        {Error::Wrap("Get \"https://h/\": x509: certificate signed by unknown authority", ErrUnknownAuthority()), false,
         true},
        {Error::Wrap("Get \"http://h/\": Client.Timeout exceeded", ErrTimeout()), true, false},
        {Error::New("Get \"http://h/\": Connection refused"), true, true},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.err.Message());
        EXPECT_EQ(DefaultRetryPolicy(ctx, nullptr, e.err).first, e.defaultRetries);
        EXPECT_EQ(ResourceRetryPolicy(ctx, nullptr, e.err).first, e.resourceRetries);
    }
    auto cancelled = Context::WithCancel();
    cancelled->Cancel();
    // Both policies would retry a 503, as the table above shows, so a refusal here proves that the
    // cancelled context is looked at before the answer.
    HttpResponse busy = answer(503);
    for (const auto& policy : {CheckRetryFunc(DefaultRetryPolicy), CheckRetryFunc(ResourceRetryPolicy)}) {
        auto [retry, err] = policy(cancelled, &busy, {});
        EXPECT_FALSE(retry);
        EXPECT_EQ(err.Message(), "context canceled");
    }
}

TEST_F(RetryTest, BackoffDoublesUpToTheCapAndHonoursRetryAfter) {
    HttpResponse limited;
    limited.status = 429;
    struct Case {
        int attempt;
        std::string retryAfter; // "-" for no 429 answer
        Duration wait;
    };
    // Without a usable header the wait is 1s doubled per attempt and capped at 30s: attempt 4
    // gives 16s, attempt 5 would give 32s and is cut to 30s. Attempt 2000 checks that the doubling
    // does not overflow past the cap. A header of "100" is taken as it is, above the cap, while
    // "1.5" is not a whole number and attempt 2 keeps its 4s.
    for (const Case& c : std::vector<Case>{{0, "-", 1s},
                                           {1, "-", 2s},
                                           {4, "-", 16s},
                                           {5, "-", 30s},
                                           {2000, "-", 30s},
                                           {0, "5", 5s},
                                           {0, "100", 100s},
                                           {2, "1.5", 4s},
                                           {0, "", 1s}}) {
        SCOPED_TRACE(std::to_string(c.attempt) + " " + c.retryAfter);
        // The same answer object serves all cases, so a header left from the case before would
        // decide this one.
        limited.headers.clear();
        if (c.retryAfter != "-" && !c.retryAfter.empty()) {
            limited.headers.emplace_back("Retry-After", c.retryAfter);
        }
        EXPECT_EQ(DefaultBackoff(1s, 30s, c.attempt, c.retryAfter == "-" ? nullptr : &limited), c.wait);
    }
    // Smaller units stay once a larger one is present, as in "1h0m0s", and values under a second
    // switch to milliseconds.
    EXPECT_EQ(durationString(1s), "1s");
    EXPECT_EQ(durationString(1500ms), "1.5s");
    EXPECT_EQ(durationString(500ms), "500ms");
    EXPECT_EQ(durationString(90s), "1m30s");
    EXPECT_EQ(durationString(3600s), "1h0m0s");
    EXPECT_EQ(durationString(0s), "0s");
}

TEST_F(RetryTest, LoggersHooksContextAndErrorHandler) {
    // Two clients share this script: the first uses up both 503 answers with its two attempts,
    // which leaves the 200 for the second. Changing RetryMax of the first client shifts what the
    // second one gets.
    ScriptedServer server({{503, ""}, {503, ""}, {200, ""}});
    auto plain = std::make_shared<RecordingLogger>();
    Client client = NewClient();
    client.logger = std::shared_ptr<Logger>(plain);
    client.RetryMax = 1;
    std::vector<int> hooked;
    std::vector<int> answered;
    client.RequestLogHook = [&](Logger* log, const HttpRequest&, int attempt) {
        EXPECT_EQ(log, plain.get());
        hooked.push_back(attempt);
    };
    client.ResponseLogHook = [&](Logger*, const HttpResponse& resp) { answered.push_back(resp.status); };
    Result<HttpResponse> r = Get(client, server.url());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(hooked, (std::vector<int>{0, 1}));
    EXPECT_EQ(answered, (std::vector<int>{503, 503}));
    // The request line appears once, not per attempt. Only the retry adds another line, with the
    // wait and the retries left, and giving up adds none.
    EXPECT_EQ(plain->lines, (std::vector<std::string>{
                                "[DEBUG] GET " + server.url(),
                                "[DEBUG] GET " + server.url() + " (status: 503): retrying in 1s (1 left)",
                            }));

    auto leveled = std::make_shared<RecordingLeveled>();
    Client quiet = NewClient();
    quiet.logger = std::shared_ptr<LeveledLogger>(leveled);
    quiet.RetryMax = 0;
    // A leveled logger still reaches the hook as a plain Logger, whose Printf lines arrive at info
    // level. The ASSERT inside leaves only the lambda, not the test.
    quiet.RequestLogHook = [&](Logger* log, const HttpRequest&, int) {
        ASSERT_NE(log, nullptr);
        log->Printf("hooked");
    };
    // Adds 1000 to the status to make its use visible: had it run for the 200 answer, the result
    // would be 1200. The 200 below shows that it stays out of successful calls.
    quiet.ErrorHandler = [](const HttpResponse* resp, const Error&, int attempts) {
        HttpResponse mine;
        mine.status = resp ? resp->status + 1000 : 0;
        mine.body = std::to_string(attempts);
        return Result<HttpResponse>{mine, {}};
    };
    Result<HttpResponse> handled = Get(quiet, server.url()); // the script's third answer: 200
    ASSERT_TRUE(handled.ok());
    EXPECT_EQ(handled.value.status, 200);
    EXPECT_EQ(leveled->lines,
              (std::vector<std::string>{"debug performing request method GET url " + server.url(), "info hooked"}));

    // A context that ends during the wait stops the loop with its error.
    ScriptedServer busy({{503, ""}});
    auto ctx = Context::WithCancel();
    Client cancelling = Clients::Get().netClient;
    // The decision is taken before Cancel(), so it is still "retry" for the 503. With the order
    // reversed the policy itself would refuse, and the end of the wait would not be tested.
    cancelling.CheckRetry = [ctx](const std::shared_ptr<Context>& c, const HttpResponse* resp, const Error& err) {
        auto decision = ResourceRetryPolicy(c, resp, err);
        ctx->Cancel();
        return decision;
    };
    Result<Request> req = NewRequest("GET", busy.url());
    Result<HttpResponse> stopped = cancelling.Do(req.value.WithContext(ctx).value);
    EXPECT_EQ(stopped.err.Message(), "context canceled");
    EXPECT_EQ(busy.times().size(), 1u);

    // The error handler decides what a give-up returns.
    ScriptedServer failing({{503, ""}});
    Client handler = Clients::Get().netClient;
    // The handler sees the last answer and the number of attempts. The message lacks " with
    // error", which shows that err is empty when the attempts ran out on a status and not on a
    // failed connection.
    handler.ErrorHandler = [](const HttpResponse* resp, const Error& err, int attempts) {
        return Result<HttpResponse>{{},
                                    Error::New("handled " + std::to_string(resp ? resp->status : 0) + " after " +
                                               std::to_string(attempts) + (err ? " with error" : ""))};
    };
    EXPECT_EQ(Get(handler, failing.url()).err.Message(), "handled 503 after 2");
}

} // namespace
} // namespace worker::retry
