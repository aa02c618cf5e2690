// The sender of forwarded requests: the worker's own clients, or the host's Communication for
// requests of no TLS kind the worker serves; URLs marked "discardcookie" carry the cookies of the
// sender's own jar by hand. Page-set "Cookie" and "Referer" headers never go out.
#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Error.h"
#include "worker/http/Cookie.h"
#include "worker/http/CookieJar.h"
#include "worker/http/HttpClient.h"

namespace worker {

class cookieMap {
public:
    cookieMap();

    // Sends request by tlsType ("GM", "RSA", or another kind). "Norbit-Set-Timeout" (seconds)
    // limits this request alone: "0" means none, a value that is not a non-negative decimal
    // integer is ignored.
    Result<HttpResponse> Do(const std::string& tlsType, HttpRequest request);
    // Stores an answer's cookies: URLs whose query holds "discardcookie" join the discard set
    // instead.
    void setCookie(const HttpRequest& request, const std::vector<Cookie>& cookies);

    bool isDiscarded(const std::string& url);
    const std::shared_ptr<CookieJar>& jar() const { return netCookie_; }

private:
    std::shared_mutex mutex_;
    std::set<std::string> discard_;
    std::shared_ptr<CookieJar> netCookie_;
};

// The process's sender.
cookieMap& hostMap();
void resetHostMapForTest();

} // namespace worker
