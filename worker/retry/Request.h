// A request of the retrying client: the HTTP request it wraps and a body that is produced afresh
// for every attempt, so a retried POST sends the same bytes again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/http/HttpClient.h"
#include "worker/retry/Context.h"

namespace worker::retry {

// Yields the whole body for one attempt, or an error that fails it.
using ReaderFunc = std::function<Result<std::string>()>;
// A body given to NewRequest or SetBody: none, bytes, or a function called once per attempt.
using BodyValue = std::variant<std::monostate, std::string, Bytes, ReaderFunc>;

class Request {
public:
    // The wrapped request; its body is set from the body function before each attempt.
    HttpRequest http;
    // None for a request without a body.
    ReaderFunc body;
    int64_t contentLength = 0;

    std::shared_ptr<Context> context() const { return context_ ? context_ : Context::Background(); }
    // A copy bound to ctx; a null context is the error "nil context".
    Result<Request> WithContext(std::shared_ptr<Context> ctx) const;
    // The whole body (empty without one).
    Result<std::string> BodyBytes() const;
    // Replaces the body function and the content length.
    Error SetBody(BodyValue value);
    // Appends one fresh copy of the body to out.
    Error WriteTo(std::string& out) const;

private:
    std::shared_ptr<Context> context_;
};

// A request with the default User-Agent; a bad method or URL, or a failing body function, is an error.
Result<Request> NewRequest(const std::string& method, const std::string& url, BodyValue body = {});

inline constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (Norbit) AppleWebKit/537.36 (KHTML, like Gecko) "
                                                 "Chrome/83.0.4103.116 Safari/537.36";

} // namespace worker::retry
