/*
 * Turns "Set-Cookie" header lines into Cookie values and writes a cookie back as "name=value".
 * readSetCookies splits a line at semicolons, takes the first part as name and value, and matches
 * the others against the known attributes. parseCookieValue checks the bytes of both cookie and
 * attribute values, and parseExpires reads the two accepted date layouts. The functions share no
 * state, and the views they pass around point into the caller's header text.
 */
#include "worker/http/Cookie.h"

#include <cctype>
#include <ctime>

namespace worker {
namespace {

std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Empty parts are kept and there is at least one part: "a;;b" gives "a", "" and "b", and an empty
// text gives one empty part. The parts are views, so the text behind s must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

bool validName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (isNotToken(c)) {
            return false;
        }
    }
    return true;
}

// Counts from 0, as tm_mon expects, and compares with case: "Jan" gives 0, "jan" gives -1.
int monthOf(std::string_view m) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (m == months[i]) {
            return i;
        }
    }
    return -1;
}

// Exactly n digits, so signs and blanks fail. The callers ask for at most four, which keeps the
// sum far from overflow; out may already be changed when the result is false.
bool digits(std::string_view s, size_t n, int& out) {
    if (s.size() != n) {
        return false;
    }
    out = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        out = out * 10 + (c - '0');
    }
    return true;
}

// "Mon, 02 Jan 2006 15:04:05 MST", or with "-" between day, month and year.
std::optional<std::chrono::system_clock::time_point> parseExpires(std::string_view v, char dateSep) {
    // The weekday is not checked; whatever stands before the first ", " is dropped.
    size_t comma = v.find(", ");
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // The fields sit at fixed offsets: day 0, month 3, year 7, hour 12, minute 15, second 18 and
    // zone 21. The shortest text is therefore 22 characters, with a one-letter zone.
    std::string_view rest = v.substr(comma + 2);
    // "02 Jan 2006 15:04:05 MST"
    if (rest.size() < 22 || rest[2] != dateSep || rest[6] != dateSep || rest[11] != ' ' || rest[20] != ' ') {
        return std::nullopt;
    }
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int month = monthOf(rest.substr(3, 3));
    if (month < 0 || !digits(rest.substr(0, 2), 2, day) || !digits(rest.substr(7, 4), 4, year) ||
        !digits(rest.substr(12, 2), 2, hour) || rest[14] != ':' || !digits(rest.substr(15, 2), 2, minute) ||
        rest[17] != ':' || !digits(rest.substr(18, 2), 2, second)) {
        return std::nullopt;
    }
    // The zone needs one to five letters but does not shift the time, which is read as UTC in
    // every case.
    std::string_view zone = rest.substr(21);
    if (zone.empty() || zone.size() > 5) {
        return std::nullopt;
    }
    for (char c : zone) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // The day is not checked against the month; timegm carries the excess over, so 31 Feb 2023
    // becomes 3 Mar 2023.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, whereas mktime would apply the machine's local zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

} // namespace

bool isNotToken(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    // DEL and all bytes above it are rejected before the locale-dependent isalnum sees them.
    if (c > 126) {
        return true;
    }
    if (std::isalnum(c)) {
        return false;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos;
}

// Strips at most one pair of quotes, then rejects control and non-ASCII bytes, quotes, semicolons
// and backslashes; blanks and commas pass. With quotes allowed, "a b" in quotes gives a b;
// otherwise the quote itself makes it fail. The output is written only on success.
bool parseCookieValue(std::string_view raw, bool allowDoubleQuote, std::string& value) {
    if (allowDoubleQuote && raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
    }
    for (char ch : raw) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e || c == '"' || c == ';' || c == '\\') {
            return false;
        }
    }
    value.assign(raw);
    return true;
}

std::string Cookie::String() const {
    if (!validName(Name)) {
        return {};
    }
    std::string v;
    // A value with a forbidden byte is written as empty, so the result is the name and "=" alone.
    if (!parseCookieValue(Value, false, v)) {
        v.clear();
    }
    if (v.find_first_of(" ,") != std::string::npos) {
        v = "\"" + v + "\"";
    }
    return Name + "=" + v;
}

std::vector<Cookie> readSetCookies(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<Cookie> cookies;
    for (const auto& [key, line] : headers) {
        if (lower(key) != "set-cookie") {
            continue;
        }
        std::vector<std::string_view> parts = split(trimSpace(line), ';');
        if (parts.size() == 1 && parts[0].empty()) {
            continue;
        }
        // Only the first "=" separates, so "a=b=c" has the value "b=c". Blanks next to it are not
        // trimmed: "a =b" is skipped, because a blank is not a token character.
        std::string_view first = trimSpace(parts[0]);
        size_t eq = first.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        Cookie cookie;
        cookie.Name = std::string(first.substr(0, eq));
        if (!validName(cookie.Name) || !parseCookieValue(first.substr(eq + 1), true, cookie.Value)) {
            continue;
        }
        cookie.Raw = line;
        for (size_t i = 1; i < parts.size(); ++i) {
            std::string_view part = trimSpace(parts[i]);
            if (part.empty()) {
                continue;
            }
            std::string_view attr = part;
            std::string_view rawValue;
            // Without "=" the value stays empty, which passes the check below; that is how a bare
            // "Secure" is accepted. "Secure=x" sets the flag too.
            if (size_t j = part.find('='); j != std::string_view::npos) {
                attr = part.substr(0, j);
                rawValue = part.substr(j + 1);
            }
            std::string lowerAttr = lower(attr);
            std::string val;
            // Quotes are not allowed here, so an attribute with a quoted value ends up in
            // Unparsed.
            if (!parseCookieValue(rawValue, false, val)) {
                cookie.Unparsed.emplace_back(part);
                continue;
            }
            if (lowerAttr == "secure") {
                cookie.Secure = true;
            } else if (lowerAttr == "httponly") {
                cookie.HttpOnly = true;
            } else if (lowerAttr == "domain") {
                cookie.Domain = val;
            } else if (lowerAttr == "max-age") {
                // Nine digits at most keep std::stoi in range, since 999999999 fits a 32-bit int.
                bool number = !val.empty() && val.find_first_not_of("0123456789") == std::string::npos &&
                              (val[0] != '0' || val == "0") && val.size() <= 9;
                if (!number) {
                    cookie.Unparsed.emplace_back(part);
                    continue;
                }
                int secs = std::stoi(val);
                // A given "0" becomes -1, because 0 in this field means that no Max-Age was given.
                cookie.MaxAge = secs <= 0 ? -1 : secs;
            } else if (lowerAttr == "expires") {
                // The raw text is kept even when neither date layout fits; Expires then stays as
                // it was.
                cookie.RawExpires = val;
                auto when = parseExpires(val, ' ');
                if (!when) {
                    when = parseExpires(val, '-');
                }
                if (!when) {
                    cookie.Unparsed.emplace_back(part);
                    continue;
                }
                cookie.Expires = when;
            } else if (lowerAttr == "path") {
                cookie.Path = val;
            } else {
                cookie.Unparsed.emplace_back(part);
            }
        }
        cookies.push_back(std::move(cookie));
    }
    return cookies;
}

} // namespace worker
