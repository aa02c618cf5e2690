/*
 * Sends forwarded requests and keeps the cookies of their answers. Do strips reserved headers,
 * then picks the host's transport or one of four clients, by TLS type and by whether the URL is in
 * the discard set. setCookie fills that set and the jar, so it decides how later requests for the
 * same URL go out. A shared mutex guards the set.
 */
#include "worker/http/HostMap.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "worker/http/Clients.h"
#include "worker/http/Delegation.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

// Returns the owning pointer by reference so that resetHostMapForTest can replace the object.
std::unique_ptr<cookieMap>& instance() {
    static std::unique_ptr<cookieMap> map = std::make_unique<cookieMap>();
    return map;
}

bool sameName(const std::string& a, const char* b) {
    std::string_view bv(b);
    return a.size() == bv.size() && std::equal(a.begin(), a.end(), bv.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string rawQuery(const std::string& url) {
    size_t q = url.find('?');
    if (q == std::string::npos) {
        return {};
    }
    size_t hash = url.find('#', q);
    return url.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
}

} // namespace

cookieMap& hostMap() {
    return *instance();
}

// The old map is destroyed here, so a reference taken earlier from hostMap() must not be used
// afterwards.
void resetHostMapForTest() {
    instance() = std::make_unique<cookieMap>();
}

cookieMap::cookieMap() : netCookie_(std::make_shared<CookieJar>(false)) {}

// Compares the complete URL string, query included. It locks mutex_ itself, so it must not be
// called while setCookie holds that lock.
bool cookieMap::isDiscarded(const std::string& url) {
    std::shared_lock lock(mutex_);
    return discard_.count(url) > 0;
}

Result<HttpResponse> cookieMap::Do(const std::string& tlsType, HttpRequest request) {
    std::string timeoutText;
    bool hasTimeout = false;
    auto& headers = request.headers;
    // erase already returns the next element, so the iterator advances only when a header is kept.
    // The first time-out header wins, and repeated ones are removed as well.
    for (auto it = headers.begin(); it != headers.end();) {
        if (sameName(it->first, "Cookie") || sameName(it->first, "Referer")) {
            it = headers.erase(it);
        } else if (sameName(it->first, "Norbit-Set-Timeout")) {
            if (!hasTimeout) {
                timeoutText = it->second;
                hasTimeout = true;
            }
            it = headers.erase(it);
        } else {
            ++it;
        }
    }
    std::shared_ptr<Communication> host = Runtime::Get().hosts().communication;
    if (host && tlsType != "RSA" && tlsType != "GM") {
        // The host's transport: its status and errorMsg become an ordinary answer.
        SSLResult result = host->Send(requestMarshal(request));
        return {responseUnmarshal(result), {}};
    }
    Clients& clients = Clients::Get();
    HttpClient* client = nullptr;
    if (isDiscarded(request.url)) {
        std::string cookie;
        for (const Cookie& c : netCookie_->Cookies(request.url)) {
            std::string text = c.String();
            if (text.empty()) {
                continue;
            }
            // Cookie values stay out of the log: the name says which one went out.
            SW_TRACE("Sending Cookie: " + c.Name);
            // Each cookie is followed by a separator, so two cookies give "a=1; b=2; ".
            cookie += text + "; ";
        }
        if (!cookie.empty()) {
            headers.emplace_back("Cookie", cookie);
        }
        client = tlsType == "GM" ? &clients.GMClient : &clients.RSAClient;
    } else {
        client = tlsType == "GM" ? &clients.GMClientHostMap : &clients.RSAClientHostMap;
    }
    if (!timeoutText.empty()) {
        // At most nine digits keep std::stoll within range. "10" means ten seconds, while "-1",
        // "1.5" and a ten-digit number are ignored.
        bool number = timeoutText.size() <= 9 && timeoutText.find_first_not_of("0123456789") == std::string::npos;
        if (number) {
            // This request alone; the shared client keeps its own time-out.
            request.timeout = std::chrono::seconds(std::stoll(timeoutText));
        } else {
            SW_TRACE("Norbit-Set-Timeout ignored: not a number of seconds");
        }
    }
    return client->Do(request);
}

void cookieMap::setCookie(const HttpRequest& request, const std::vector<Cookie>& cookies) {
    // The exclusive lock covers the set and the jar update, so both belong to one step for other
    // callers of setCookie.
    std::unique_lock lock(mutex_);
    bool logged = Runtime::Get().openLog();
    // The marker counts anywhere in the query, in a name or a value. The early return keeps these
    // cookies out of the jar.
    if (rawQuery(request.url).find("discardcookie") != std::string::npos) {
        discard_.insert(request.url);
        if (logged) {
            for (const Cookie& c : cookies) {
                SW_TRACE("Received Cookies, But Discarded: " + c.Name);
            }
        }
        return;
    }
    netCookie_->SetCookies(request.url, cookies);
    if (logged) {
        for (const Cookie& c : cookies) {
            SW_TRACE("Received Cookies: " + c.Name);
        }
    }
}

} // namespace worker
