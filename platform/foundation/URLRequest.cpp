/*
 * Builds a request from its URL, cache policy and time-out, and holds the setters that default the
 * method and replace the whole header set at once.
 */
#include "platform/foundation/URLRequest.h"

namespace platform {

URLRequest::URLRequest(URL url, CachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), timeoutInterval_(timeoutInterval), cachePolicy_(cachePolicy) {}

void URLRequest::setHTTPMethod(std::string method) {
    method_ = method.empty() ? std::string("GET") : std::move(method);
}

void URLRequest::setAllHTTPHeaderFields(const std::vector<HTTPHeaderFields::Field>& fields) {
    headers_ = HTTPHeaderFields(fields);
}

} // namespace platform
