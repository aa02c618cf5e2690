#pragma once
// A URL request: URL, method, header fields, body, time-out and cache policy. Requests travel as
// std::shared_ptr so a subclass made by a caller reaches the session's delegate as itself.

#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class URLRequest {
public:
    enum class CachePolicy {
        UseProtocolCachePolicy,       // the default: what the protocol's caching rules say
        ReloadIgnoringLocalCacheData, // always load from the origin
        ReturnCacheDataElseLoad,      // cached data of any age, else load
        ReturnCacheDataDontLoad,      // cached data only; fail when there is none
        ReloadIgnoringLocalAndRemoteCacheData,
        ReloadRevalidatingCacheData,
    };
    // Seconds a transfer may stay idle before it fails with a time-out.
    static constexpr double kDefaultTimeoutInterval = 60.0;

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);
    virtual ~URLRequest() = default;
    URLRequest(const URLRequest&) = default;
    URLRequest& operator=(const URLRequest&) = default;

    static std::shared_ptr<URLRequest> make(URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                                            double timeoutInterval = kDefaultTimeoutInterval) {
        return std::make_shared<URLRequest>(std::move(url), cachePolicy, timeoutInterval);
    }

    // A copy of the same kind; a subclass overrides it so copies (redirects) keep its type.
    virtual std::shared_ptr<URLRequest> copy() const { return std::make_shared<URLRequest>(*this); }

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    // "GET" unless set (an empty method means "GET").
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method);

    // Header fields by case-insensitive name.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
    // Sets a field; none removes it.
    void setValue(std::optional<std::string> value, std::string_view field) { headers_.set(field, std::move(value)); }
    void addValue(std::string_view value, std::string_view field) { headers_.add(field, value); }
    const std::vector<HTTPHeaderFields::Field>& allHTTPHeaderFields() const { return headers_.all(); }
    void setAllHTTPHeaderFields(const std::vector<HTTPHeaderFields::Field>& fields);

    const std::vector<uint8_t>& httpBody() const { return body_; }
    void setHTTPBody(std::vector<uint8_t> body) { body_ = std::move(body); }
    void setHTTPBody(std::string_view body) { body_.assign(body.begin(), body.end()); }

    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    // Whether cookies would be sent (recorded only: the platform here keeps no cookie store).
    bool httpShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }

private:
    URL url_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    std::vector<uint8_t> body_;
    double timeoutInterval_;
    CachePolicy cachePolicy_;
    bool handleCookies_ = true;
};

} // namespace platform
