/*
 * Sends HTTP requests and repeats them until the retry policy is satisfied, the retries are used
 * up or the context ends. Do() holds the loop: it rebuilds the body, sends, asks CheckRetry about
 * the outcome and waits for the time Backoff gives. Policies, backoff, logging and the final error
 * handling are replaceable hooks, with defaults for the policy and the backoff. Get, Head, Post
 * and PostForm build a request and pass it to the same loop.
 */
#include "worker/retry/Client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <re2/re2.h>

#include "worker/base/Format.h"
#include "worker/runtime/Runtime.h"

namespace worker::retry {
namespace {

// These failures are recognised by their message text, so a change of wording in the HTTP client
// would make them retryable. \z demands that the message ends there. The static is compiled once,
// on first use.
const re2::RE2& redirectsErrorRe() {
    static const re2::RE2 re("stopped after \\d+ redirects\\z");
    return re;
}

const re2::RE2& schemeErrorRe() {
    static const re2::RE2 re("unsupported protocol scheme");
    return re;
}

// Waits d on the runtime clock, looking at the context every 10 ms; false when it ended first.
bool waitFor(Duration d, const std::shared_ptr<Context>& ctx) {
    Clock::TimePoint end = Now() + std::chrono::duration_cast<Clock::TimePoint::duration>(d);
    while (true) {
        // The context is looked at before the clock, so an ended context gives false even for a
        // wait of zero.
        if (ctx->Done()) {
            return false;
        }
        Clock::TimePoint now = Now();
        if (now >= end) {
            return true;
        }
        // Sleeping in short steps keeps cancellation prompt: 25 ms is waited as 10, 10 and 5.
        SleepFor(std::min<Duration>(end - now, std::chrono::milliseconds(10)));
    }
}

std::string trimFraction(std::string s) {
    // Without a decimal point the zeros belong to the number, so "100" stays while "1.500" becomes
    // "1.5".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') {
            s.pop_back();
        }
        if (!s.empty() && s.back() == '.') {
            s.pop_back();
        }
    }
    return s;
}

// Writes value divided by unit as a decimal without rounding. The unit must be a power of ten and
// the value not negative. For 1050000 and 1000000 the rest 50000 is padded to the unit's six
// digits, "050000", giving "1.050000" and then "1.05"; without the padding it would read 1.5.
std::string fixed(int64_t value, int64_t unit) {
    std::string whole = std::to_string(value / unit);
    int64_t frac = value % unit;
    if (frac == 0) {
        return whole;
    }
    int digits = 0;
    for (int64_t u = unit; u > 1; u /= 10) {
        ++digits;
    }
    std::string digitsText = std::to_string(frac);
    digitsText.insert(0, static_cast<size_t>(digits) - std::min<size_t>(digitsText.size(), static_cast<size_t>(digits)),
                      '0');
    return trimFraction(whole + "." + digitsText);
}

} // namespace

void StderrLogger::Printf(const std::string& line) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char head[32];
    std::strftime(head, sizeof head, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string out = head + line;
    if (out.empty() || out.back() != '\n') {
        out.push_back('\n');
    }
    std::fputs(out.c_str(), stderr);
}

// Picks the unit by size: 1500 ns gives "1.5µs", 90 seconds "1m30s" and one hour "1h0m0s", since
// minutes are written whenever hours are.
std::string durationString(Duration d) {
    int64_t ns = d.count();
    if (ns == 0) {
        return "0s";
    }
    std::string sign = ns < 0 ? "-" : "";
    uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
    if (u < 1000) {
        return sign + std::to_string(u) + "ns";
    }
    int64_t v = static_cast<int64_t>(u);
    if (u < 1000000) {
        return sign + fixed(v, 1000) + "µs";
    }
    if (u < 1000000000) {
        return sign + fixed(v, 1000000) + "ms";
    }
    int64_t hours = v / 3600000000000LL;
    v %= 3600000000000LL;
    int64_t minutes = v / 60000000000LL;
    v %= 60000000000LL;
    std::string out = sign;
    if (hours > 0) {
        out += std::to_string(hours) + "h";
    }
    if (hours > 0 || minutes > 0) {
        out += std::to_string(minutes) + "m";
    }
    return out + fixed(v, 1000000000) + "s";
}

std::pair<bool, Error> DefaultRetryPolicy(const std::shared_ptr<Context>& ctx, const HttpResponse* resp,
                                          const Error& err) {
    // The context comes first, so a cancelled request is not repeated and the context's own error
    // becomes the reason that Do() reports.
    if (Error done = ctx->Err()) {
        return {false, done};
    }
    if (err) {
        // Too many redirects, an unsupported scheme and an unknown certificate authority would
        // fail the same way again. Other transport errors count as passing.
        if (re2::RE2::PartialMatch(err.Message(), redirectsErrorRe()) ||
            re2::RE2::PartialMatch(err.Message(), schemeErrorRe()) ||
            classifyNetError(err) == NetFailure::UnknownAuthority) {
            return {false, {}};
        }
        return {true, {}};
    }
    int status = resp ? resp->status : 0;
    // Status 0 means there was no usable answer. 429 and the 5xx range may clear up with time,
    // except 501, which says that the server does not support the request.
    if (status == 0 || status == 429 || (status >= 500 && status != 501)) {
        return {true, {}};
    }
    return {false, {}};
}

// Differs from the default policy in three ways: a timeout is final while other transport errors
// are retried, 504 is final as well, and 501 is retried.
std::pair<bool, Error> ResourceRetryPolicy(const std::shared_ptr<Context>& ctx, const HttpResponse* resp,
                                           const Error& err) {
    if (Error done = ctx->Err()) {
        return {false, done};
    }
    if (err) {
        return {classifyNetError(err) != NetFailure::Timeout, {}};
    }
    int status = resp ? resp->status : 0;
    if (status == 0 || status == 429 || (status >= 500 && status != 504)) {
        return {true, {}};
    }
    return {false, {}};
}

Duration DefaultBackoff(Duration min, Duration max, int attempt, const HttpResponse* resp) {
    if (resp && resp->status == 429) {
        std::string retryAfter = resp->header("Retry-After");
        // Only the form in whole seconds is read; a date falls through to the computed wait. Nine
        // digits at most keep the value in range when it becomes nanoseconds. This wait is not
        // capped by max.
        if (!retryAfter.empty() && retryAfter.find_first_not_of("0123456789") == std::string::npos &&
            retryAfter.size() <= 9) {
            return std::chrono::seconds(std::stoll(retryAfter));
        }
    }
    // Doubles with each attempt, counted from 0: with min 1 s and max 30 s the waits are 1, 2, 4,
    // 8, 16 and then 30. The comparison happens in floating point, before the cast, because a
    // large attempt number would overflow the integer.
    double wait = std::pow(2.0, attempt) * static_cast<double>(min.count());
    double limit = static_cast<double>(max.count());
    if (!std::isfinite(wait) || wait > limit || wait != std::floor(wait)) {
        return max;
    }
    return Duration(static_cast<int64_t>(wait));
}

Client NewClient() {
    Client c;
    c.logger = std::shared_ptr<Logger>(std::make_shared<StderrLogger>());
    c.CheckRetry = DefaultRetryPolicy;
    c.Backoff = DefaultBackoff;
    return c;
}

Result<HttpResponse> Client::Do(Request request) {
    {
        // Guards the lazy creation, so concurrent calls on one client end up sharing a single HTTP
        // client.
        std::lock_guard lock(*init_);
        if (!HTTPClient) {
            HTTPClient = std::make_shared<HttpClient>(std::chrono::milliseconds(0), true);
        }
    }
    CheckRetryFunc check = CheckRetry ? CheckRetry : CheckRetryFunc(DefaultRetryPolicy);
    BackoffFunc backoff = Backoff ? Backoff : BackoffFunc(DefaultBackoff);
    auto* plain = std::get_if<std::shared_ptr<Logger>>(&logger);
    auto* leveled = std::get_if<std::shared_ptr<LeveledLogger>>(&logger);
    // The hooks take a plain Logger, so a leveled one is wrapped for them. With neither set, they
    // receive null.
    std::shared_ptr<Logger> hookLog = plain ? *plain : nullptr;
    if (leveled && *leveled) {
        hookLog = std::make_shared<hookLogger>(*leveled);
    }
    const std::string& method = request.http.method;
    const std::string& url = request.http.url;
    std::shared_ptr<Context> ctx = request.context();

    if (leveled && *leveled) {
        (*leveled)->Debug("performing request", {"method", method, "url", url});
    } else if (plain && *plain) {
        (*plain)->Printf(Format("[DEBUG] %s %s", method, url));
    }

    Result<HttpResponse> attempt;
    bool retry = false;
    Error checkErr;
    int i = 0;
    for (;; ++i) {
        HttpRequest wire = request.http;
        // The body comes from a function that is called anew for each attempt, because a sent body
        // cannot be assumed reusable. If it fails, Do() returns at once without a retry or the
        // ErrorHandler.
        if (request.body) {
            Result<std::string> body = request.body();
            if (!body.ok()) {
                return {{}, body.err};
            }
            wire.body = std::move(body.value);
        }
        if (RequestLogHook) {
            RequestLogHook(hookLog.get(), wire, i);
        }
        attempt = HTTPClient->Do(wire);
        const HttpResponse* resp = attempt.ok() ? &attempt.value : nullptr;
        // The policy is asked after successful attempts too, and an error from it turns even a
        // received answer into a failure.
        std::tie(retry, checkErr) = check(ctx, resp, attempt.err);
        if (attempt.err) {
            if (leveled && *leveled) {
                (*leveled)->Error("request failed", {"error", attempt.err.Message(), "method", method, "url", url});
            } else if (plain && *plain) {
                (*plain)->Printf(Format("[ERR] %s %s request failed: %v", method, url, attempt.err));
            }
        } else if (ResponseLogHook) {
            ResponseLogHook(hookLog.get(), attempt.value);
        }
        if (!retry) {
            break;
        }
        // RetryMax counts repeats, not requests: with 4 there are up to five requests, i running
        // from 0 to 4. Leaving here keeps retry true, which later tells exhaustion from success.
        int remaining = RetryMax - i;
        if (remaining <= 0) {
            break;
        }
        // The body of an answer that is dropped was read whole already, so the connection is free.
        Duration wait = backoff(RetryWaitMin, RetryWaitMax, i, resp);
        std::string desc = Format("%s %s", method, url);
        if (resp && resp->status > 0) {
            desc = Format("%s (status: %d)", desc, resp->status);
        }
        if (leveled && *leveled) {
            (*leveled)->Debug("retrying request", {"request", desc, "timeout", durationString(wait), "remaining",
                                                   std::to_string(remaining)});
        } else if (plain && *plain) {
            (*plain)->Printf(Format("[DEBUG] %s: retrying in %s (%d left)", desc, durationString(wait), remaining));
        }
        // A context that ends during the wait returns its error directly, bypassing the
        // ErrorHandler and the message with the attempt count.
        if (!waitFor(wait, ctx)) {
            return {{}, ctx->Err()};
        }
    }
    int attempts = i + 1;
    // Success means that the policy accepted the answer, not that the status is 2xx; with the
    // default policy a 404 is returned here as a normal response.
    if (attempt.ok() && checkErr.IsNil() && !retry) {
        return attempt;
    }
    Error err = checkErr ? checkErr : attempt.err;
    if (ErrorHandler) {
        return ErrorHandler(attempt.ok() ? &attempt.value : nullptr, err, attempts);
    }
    // When the last attempt did get an answer, such as a 503, there may be no error to wrap, and
    // the message below goes without a cause.
    if (err) {
        return {{}, Errorf("%s %s giving up after %d attempt(s): %w", method, url, attempts, err)};
    }
    return {{}, Errorf("%s %s giving up after %d attempt(s)", method, url, attempts)};
}

Result<HttpResponse> Get(Client& client, const std::string& url) {
    Result<Request> req = NewRequest("GET", url);
    if (!req.ok()) {
        return {{}, req.err};
    }
    return client.Do(std::move(req.value));
}

Result<HttpResponse> Head(Client& client, const std::string& url) {
    Result<Request> req = NewRequest("HEAD", url);
    if (!req.ok()) {
        return {{}, req.err};
    }
    return client.Do(std::move(req.value));
}

Result<HttpResponse> Post(Client& client, const std::string& url, const std::string& contentType, BodyValue body) {
    Result<Request> req = NewRequest("POST", url, std::move(body));
    if (!req.ok()) {
        return {{}, req.err};
    }
    req.value.http.headers.emplace_back("Content-Type", contentType);
    return client.Do(std::move(req.value));
}

// The pairs b = "1 2" and a = "x&y" are sent as a=x%26y&b=1+2.
Result<HttpResponse> PostForm(Client& client, const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& form) {
    auto escape = [](const std::string& s) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // The unsigned type keeps bytes above 127 positive, as isalnum and the index into the hex
        // digits require.
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out.push_back(static_cast<char>(c));
            } else if (c == ' ') {
                out.push_back('+');
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        return out;
    };
    // Encoded sorted by key, values of one key in their order.
    std::vector<std::pair<std::string, std::string>> sorted = form;
    // The sort has to be stable, or repeated keys could lose the order of their values.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& [key, value] : sorted) {
        if (!body.empty()) {
            body.push_back('&');
        }
        body += escape(key) + "=" + escape(value);
    }
    return Post(client, url, "application/x-www-form-urlencoded", body);
}

} // namespace worker::retry
