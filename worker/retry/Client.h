// The retrying HTTP client: sends a request, asks CheckRetry whether to try again, waits as Backoff
// says (on the runtime clock) and gives up after RetryMax retries with "giving up after N attempt(s)".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "worker/base/Error.h"
#include "worker/http/HttpClient.h"
#include "worker/retry/Context.h"
#include "worker/retry/Logger.h"
#include "worker/retry/Request.h"

namespace worker::retry {

using Duration = std::chrono::nanoseconds;
// (request context, response or null, transport error or empty) -> (retry, error).
using CheckRetryFunc =
    std::function<std::pair<bool, Error>(const std::shared_ptr<Context>&, const HttpResponse*, const Error&)>;
// (RetryWaitMin, RetryWaitMax, attempt from 0, response or null) -> wait.
using BackoffFunc = std::function<Duration(Duration, Duration, int, const HttpResponse*)>;
using RequestLogHookFunc = std::function<void(Logger*, const HttpRequest&, int)>;
using ResponseLogHookFunc = std::function<void(Logger*, const HttpResponse&)>;
// (last response or null, error, attempts) -> what Do returns when it gives up.
using ErrorHandlerFunc = std::function<Result<HttpResponse>(const HttpResponse*, const Error&, int)>;

using AnyLogger = std::variant<std::monostate, std::shared_ptr<Logger>, std::shared_ptr<LeveledLogger>>;

inline constexpr Duration defaultRetryWaitMin = std::chrono::seconds(1);
inline constexpr Duration defaultRetryWaitMax = std::chrono::seconds(30);
inline constexpr int defaultRetryMax = 3;

class Client {
public:
    // Sends each attempt; made (without an overall time-out) at the first Do when absent. Copies of
    // a Client share it.
    std::shared_ptr<HttpClient> HTTPClient;
    AnyLogger logger;
    Duration RetryWaitMin = defaultRetryWaitMin;
    Duration RetryWaitMax = defaultRetryWaitMax;
    int RetryMax = defaultRetryMax;
    RequestLogHookFunc RequestLogHook;
    ResponseLogHookFunc ResponseLogHook;
    CheckRetryFunc CheckRetry;
    BackoffFunc Backoff;
    ErrorHandlerFunc ErrorHandler;

    // The retry loop. Errors: the body function's, the context's, or the "giving up" texts.
    Result<HttpResponse> Do(Request request);

private:
    std::shared_ptr<std::mutex> init_ = std::make_shared<std::mutex>();
};

// A client with a standard-error logger, the default waits and retries, DefaultRetryPolicy and DefaultBackoff.
Client NewClient();

Result<HttpResponse> Get(Client& client, const std::string& url);
Result<HttpResponse> Head(Client& client, const std::string& url);
Result<HttpResponse> Post(Client& client, const std::string& url, const std::string& contentType, BodyValue body);
Result<HttpResponse> PostForm(Client& client, const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& form);

// Retries transport errors except too many redirects, unsupported schemes and unknown authorities;
// answers 0, 429 and 500 upward except 501.
std::pair<bool, Error> DefaultRetryPolicy(const std::shared_ptr<Context>& ctx, const HttpResponse* resp,
                                          const Error& err);
// The worker's: a time-out is final, other transport errors are retried; answers 0, 429 and 500
// upward except 504 are retried.
std::pair<bool, Error> ResourceRetryPolicy(const std::shared_ptr<Context>& ctx, const HttpResponse* resp,
                                           const Error& err);
// A 429 answer's integer Retry-After (uncapped), else min * 2^attempt capped at max.
Duration DefaultBackoff(Duration min, Duration max, int attempt, const HttpResponse* resp);

// A duration as the worker's log texts write it: "1s", "1.5s", "500ms", "1m30s".
std::string durationString(Duration d);

} // namespace worker::retry
