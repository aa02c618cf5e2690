// One cookie of a "Set-Cookie" answer header, and the parser of those headers. Bad cookie lines are
// skipped and bad attributes kept as unparsed parts; neither is an error.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace worker {

struct Cookie {
    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    std::optional<std::chrono::system_clock::time_point> Expires; // UTC
    std::string RawExpires;
    int MaxAge = 0; // 0: none given; -1: delete at once; > 0: seconds
    bool Secure = false;
    bool HttpOnly = false;
    std::string Raw; // the whole header value
    std::vector<std::string> Unparsed;

    // "name=value" (a value with a blank or comma in double quotes); empty for an invalid name.
    std::string String() const;
};

// Every "Set-Cookie" header value (names compared without case) parsed in order.
std::vector<Cookie> readSetCookies(const std::vector<std::pair<std::string, std::string>>& headers);
// The value without surrounding double quotes (when allowed); false when a byte is not allowed.
bool parseCookieValue(std::string_view raw, bool allowDoubleQuote, std::string& value);
// True unless c is an HTTP token character (RFC 7230).
bool isNotToken(char c);

} // namespace worker
