// An HTTP client over one transport: an overall time-out per request, a redirect policy (follow up
// to 10, or hand the redirect answer back) and errors that tell time-outs and unknown certificate
// authorities apart from other sending failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "worker/base/Error.h"
#include "worker/ssl/HttpTransport.h"

namespace worker {
class CookieJar;
}

namespace worker {

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A limit for this request only (zero: none); without it the client's time-out applies.
    std::optional<std::chrono::milliseconds> timeout;
    // When set, the body of the answer (not of a redirect that is followed) goes here piece by
    // piece instead of into the response's body, so a large download is never held whole. head
    // holds the answer's status and headers; offset counts the bytes of this answer handed over
    // before, so 0 starts a new answer (a retried request starts again). Returning false ends the
    // exchange with an error.
    std::function<bool(const HttpResponse& head, std::uint64_t offset, std::string_view piece)> bodySink;
};

struct HttpResponse {
    int status = 0;
    std::string statusLine; // the status line after the protocol, e.g. "404 Not Found"
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order
    std::string body;
    std::string url; // the URL that answered, after redirects

    // The first value of a header, by case-insensitive name; empty when absent.
    std::string header(std::string_view name) const;
};

// What a sending failure was, for the senders that treat them differently.
enum class NetFailure {
    None,
    Timeout,          // the overall or per-request time-out ran out
    UnknownAuthority, // the server's chain does not lead to a trusted root
    Other,            // refused, unreachable, TLS or protocol failure, too many redirects
};

// The causes inside a sending error, reachable with Error::Is.
const Error& ErrTimeout();
const Error& ErrUnknownAuthority();
NetFailure classifyNetError(const Error& err);

class HttpClient {
public:
    HttpClient(std::chrono::milliseconds timeout, bool followRedirects);

    // The transport requests are sent over; a request keeps the one it started with.
    void setTransport(std::shared_ptr<ssl::HttpTransport> transport);
    std::shared_ptr<ssl::HttpTransport> transport() const;
    // Zero means no overall time-out.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const;
    bool followRedirects() const { return follow_; }
    // Cookies of the jar go out with every request and the answer's cookies are stored in it
    // (for followed redirects: those of the final answer). None by default.
    void setCookieJar(std::shared_ptr<CookieJar> jar);

    // Sends one request. A failure is "<Method> "<url>": <reason>", its cause one of the errors above
    // where it applies; any answer (redirects not followed included) is a response.
    Result<HttpResponse> Do(const HttpRequest& request) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ssl::HttpTransport> transport_;
    std::chrono::milliseconds timeout_;
    bool follow_;
    std::shared_ptr<CookieJar> jar_;
};

} // namespace worker
