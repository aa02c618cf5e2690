/*
 * Keeps cookies in memory and picks those that belong to a request URL. SetCookies checks each
 * cookie's domain against the answering host, fills in defaults and stores it, while Cookies
 * selects, expires and sorts, and CookieHeader joins the result into one header value. Entries are
 * grouped in buckets by keyOf, so a lookup walks only the cookies of one registrable domain. Both
 * directions must derive the key from the host in the same way, or stored cookies would not be
 * found. One mutex guards the buckets and the sequence counter.
 */
#include "worker/http/CookieJar.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <libpsl.h>

#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

struct UrlParts {
    std::string scheme;
    std::string host; // lower case, without port
    std::string path;
};

bool parseUrl(const std::string& url, UrlParts& out) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    out.scheme = url.substr(0, scheme);
    for (char& c : out.scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (out.scheme != "http" && out.scheme != "https") {
        return false;
    }
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = authority.rfind('@'); at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    // An IPv6 host contains colons itself, so its brackets mark the end: "[::1]:8080" gives "::1".
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        out.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        out.host = authority.substr(0, authority.find(':'));
    }
    for (char& c : out.host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "example.com." and "example.com" name the same host and have to share cookies.
    if (!out.host.empty() && out.host.back() == '.') {
        out.host.pop_back();
    }
    out.path.clear();
    if (end != std::string::npos && url[end] == '/') {
        size_t stop = url.find_first_of("?#", end);
        out.path = url.substr(end, stop == std::string::npos ? std::string::npos : stop - end);
    }
    if (out.path.empty()) {
        out.path.assign(1, '/');
    }
    return !out.host.empty();
}

// Recognises numeric addresses only and makes no name lookup. IPv6 is expected without brackets,
// as parseUrl leaves it.
bool isIP(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// True for real subdomains only: "a.example.com" ends in "example.com" this way, but
// "badexample.com" and "example.com" itself do not. The size test comes first and keeps the index
// in range.
bool hasDotSuffix(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s[s.size() - suffix.size() - 1] == '.' &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The directory of a request path, the default path of its cookies (RFC 6265 5.1.4).
std::string defaultPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return "/";
    }
    // "/a/b" gives "/a", "/a/" gives "/a", and "/a" gives "/".
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A prefix counts only at a segment border: "/a" covers "/a/b" but not "/ab". cookiePath must not
// be empty because of back(); SetCookies stores only paths that begin with "/".
bool pathMatch(const std::string& cookiePath, const std::string& path) {
    if (path == cookiePath) {
        return true;
    }
    if (path.rfind(cookiePath, 0) == 0) {
        return cookiePath.back() == '/' || (path.size() > cookiePath.size() && path[cookiePath.size()] == '/');
    }
    return false;
}

// Loaded once, on first use, and kept for the life of the process. The result can be null when
// libpsl has no list at all, so callers test for it.
const psl_ctx_t* publicSuffixes() {
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

} // namespace

CookieJar::CookieJar(bool publicSuffixList) : psl_(publicSuffixList) {}

// Without a list no domain counts as a public suffix. The no-star flag keeps names that the list
// does not mention from counting as one.
bool CookieJar::isPublicSuffix(const std::string& domain) const {
    const psl_ctx_t* ctx = psl_ ? publicSuffixes() : nullptr;
    return ctx != nullptr && psl_is_public_suffix2(ctx, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

std::string CookieJar::keyOf(const std::string& host) const {
    if (isIP(host)) {
        return host;
    }
    if (const psl_ctx_t* ctx = psl_ ? publicSuffixes() : nullptr) {
        // Null when the host has no registrable part, for instance when it is a public suffix
        // itself; the host then serves as its own key.
        const char* registrable = psl_registrable_domain(ctx, host.c_str());
        if (registrable != nullptr) {
            return registrable;
        }
        return host;
    }
    // Without the list: the last two labels.
    size_t last = host.rfind('.');
    // The test for 0 also keeps last - 1 below from wrapping around. "a.b.example.com" gives
    // "example.com", and a host with one dot is returned whole.
    if (last == std::string::npos || last == 0) {
        return host;
    }
    size_t previous = host.rfind('.', last - 1);
    return previous == std::string::npos ? host : host.substr(previous + 1);
}

void CookieJar::SetCookies(const std::string& url, const std::vector<Cookie>& cookies) {
    UrlParts u;
    if (!parseUrl(url, u) || cookies.empty()) {
        return;
    }
    auto now = Now();
    std::string key = keyOf(u.host);
    std::lock_guard lock(mutex_);
    auto& bucket = entries_[key];
    for (const Cookie& c : cookies) {
        Entry e;
        e.name = c.Name;
        e.value = c.Value;
        e.secure = c.Secure;
        e.path = (c.Path.empty() || c.Path[0] != '/') ? defaultPath(u.path) : c.Path;
        std::string domain = c.Domain;
        // A leading dot has no meaning: ".example.com" is treated as "example.com".
        if (!domain.empty() && domain[0] == '.') {
            domain.erase(0, 1);
        }
        for (char& ch : domain) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (domain.empty()) {
            e.hostOnly = true;
            e.domain = u.host;
        } else if (isIP(u.host)) {
            if (domain != u.host) {
                continue; // an IP host sets only host cookies for itself
            }
            e.hostOnly = true;
            e.domain = u.host;
        } else if (isPublicSuffix(domain)) {
            if (domain != u.host) {
                continue; // no cookie for a public suffix
            }
            // The host is itself a public suffix: the cookie is kept, but for this host alone, so
            // names below it do not receive it.
            e.hostOnly = true;
            e.domain = u.host;
        } else if (domain == u.host || hasDotSuffix(u.host, domain)) {
            e.domain = domain;
        } else {
            continue; // a domain the host does not belong to
        }
        // Domain, path and name together identify a cookie. One with the same three replaces or
        // deletes the stored one; a different path makes a separate cookie.
        std::string id = e.domain + ";" + e.path + ";" + e.name;
        bool remove = false;
        // Max-Age wins over Expires. With neither, the entry is not marked persistent, and Cookies
        // never drops it by time.
        if (c.MaxAge < 0) {
            remove = true;
        } else if (c.MaxAge > 0) {
            e.persistent = true;
            e.expires = now + std::chrono::seconds(c.MaxAge);
        } else if (c.Expires) {
            if (*c.Expires <= now) {
                remove = true;
            } else {
                e.persistent = true;
                e.expires = *c.Expires;
            }
        }
        if (remove) {
            bucket.erase(id);
            continue;
        }
        auto old = bucket.find(id);
        // A replaced cookie keeps its creation time and number, so an update does not move it in
        // the sending order.
        e.creation = old != bucket.end() ? old->second.creation : now;
        e.seq = old != bucket.end() ? old->second.seq : ++seq_;
        bucket[id] = std::move(e);
    }
}

std::vector<Cookie> CookieJar::Cookies(const std::string& url) {
    UrlParts u;
    std::vector<Cookie> out;
    if (!parseUrl(url, u)) {
        return out;
    }
    bool https = u.scheme == "https";
    auto now = Now();
    // Matches are copied, so sorting and building the result need no lock.
    std::vector<Entry> selected;
    {
        std::lock_guard lock(mutex_);
        auto bucket = entries_.find(keyOf(u.host));
        if (bucket == entries_.end()) {
            return out;
        }
        for (auto it = bucket->second.begin(); it != bucket->second.end();) {
            const Entry& e = it->second;
            // Expired entries are removed only when their bucket is read; erase returns the next
            // position, so the loop must not advance again.
            if (e.persistent && e.expires <= now) {
                it = bucket->second.erase(it);
                continue;
            }
            bool domainOk = e.hostOnly ? u.host == e.domain : (u.host == e.domain || hasDotSuffix(u.host, e.domain));
            if (domainOk && pathMatch(e.path, u.path) && (https || !e.secure)) {
                selected.push_back(e);
            }
            ++it;
        }
    }
    // Longer paths go first, then older cookies. Cookies stored by one SetCookies call share the
    // same time, so the sequence number settles their order.
    std::sort(selected.begin(), selected.end(), [](const Entry& a, const Entry& b) {
        if (a.path.size() != b.path.size()) {
            return a.path.size() > b.path.size();
        }
        if (a.creation != b.creation) {
            return a.creation < b.creation;
        }
        return a.seq < b.seq;
    });
    for (const Entry& e : selected) {
        Cookie c;
        c.Name = e.name;
        c.Value = e.value;
        out.push_back(std::move(c));
    }
    return out;
}

// Values are joined as stored, without the quotes that Cookie::String adds around blanks and
// commas. The result is empty when no cookie matches.
std::string CookieJar::CookieHeader(const std::string& url) {
    std::string header;
    for (const Cookie& c : Cookies(url)) {
        if (!header.empty()) {
            header += "; ";
        }
        header += c.Name + "=" + c.Value;
    }
    return header;
}

} // namespace worker
