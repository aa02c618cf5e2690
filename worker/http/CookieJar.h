// An in-memory cookie jar: stores the cookies of answers by domain and path and gives back those
// that match a request URL. With the public-suffix list no cookie is accepted for a public suffix.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "worker/http/Cookie.h"

namespace worker {

class CookieJar {
public:
    explicit CookieJar(bool publicSuffixList);

    // Stores cookies received from url (http and https only); a cookie whose domain the URL's
    // host may not set is dropped, an expired one deletes its stored copy.
    void SetCookies(const std::string& url, const std::vector<Cookie>& cookies);
    // The cookies to send to url: longest path first, then the older first.
    std::vector<Cookie> Cookies(const std::string& url);
    // "a=1; b=2" for url; empty when none.
    std::string CookieHeader(const std::string& url);

private:
    struct Entry {
        std::string name, value, domain, path;
        bool secure = false;
        bool hostOnly = false;
        bool persistent = false;
        std::chrono::system_clock::time_point expires;
        std::chrono::system_clock::time_point creation;
        uint64_t seq = 0;
    };
    std::string keyOf(const std::string& host) const;
    bool isPublicSuffix(const std::string& domain) const;

    bool psl_;
    std::mutex mutex_;
    uint64_t seq_ = 0;
    std::map<std::string, std::map<std::string, Entry>> entries_; // jar key -> id -> entry
};

} // namespace worker
