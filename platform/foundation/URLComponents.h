#pragma once
// A URL taken apart for editing: each part can be read and set in decoded form (encoded here with the
// part's percent-encoding set) or as written, and the query as a list of name/value items. "+" is an
// ordinary character in every part, never a space.

#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value; // none for an item without "="

    bool operator==(const URLQueryItem& other) const = default;
};

class URLComponents {
public:
    URLComponents() = default;
    // The parts of `text`; none when it is not a reference (as URL::make).
    static std::optional<URLComponents> make(std::string_view text);
    // The parts of the URL's resolved text.
    explicit URLComponents(const URL& url);

    // Decoded parts. A part whose escapes do not decode to UTF-8 reads as written.
    const std::optional<std::string>& scheme() const { return scheme_; }
    std::optional<std::string> user() const { return decoded(user_); }
    std::optional<std::string> password() const { return decoded(password_); }
    std::optional<std::string> host() const { return decoded(host_); }
    std::optional<int> port() const { return port_; }
    std::string path() const { return decoded(path_).value_or(""); }
    std::optional<std::string> query() const { return decoded(query_); }
    std::optional<std::string> fragment() const { return decoded(fragment_); }

    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    void setUser(std::optional<std::string_view> user);
    void setPassword(std::optional<std::string_view> password);
    void setHost(std::optional<std::string_view> host);
    void setPort(std::optional<int> port) { port_ = port; }
    void setPath(std::string_view path);
    void setQuery(std::optional<std::string_view> query);
    void setFragment(std::optional<std::string_view> fragment);

    // The parts as written.
    const std::optional<std::string>& percentEncodedUser() const { return user_; }
    const std::optional<std::string>& percentEncodedPassword() const { return password_; }
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    const std::string& percentEncodedPath() const { return path_; }
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }

    // The query's items split at "&" and the first "=", decoded; none without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Writes the items as the query, each name and value encoded with the query set and "&", "=", "#"
    // escaped as well so that they keep their meaning; none removes the query.
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    // The reference text of the parts.
    std::string string() const;
    // The URL of the parts; none when they make no reference (a relative path after a host, "//" at the
    // start of a path without a host, or a text that does not parse).
    std::optional<URL> url() const;

private:
    static std::optional<std::string> decoded(const std::optional<std::string>& part);
    static std::optional<std::string> decoded(const std::string& part);

    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

} // namespace platform
