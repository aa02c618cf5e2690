/*
 * Holds the parts of a URL in percent-encoded form and joins them into text again. The constructor
 * copies the parts out of a parsed URL, the setters defined here encode plain text before storing
 * it, and decoding happens only on reading, so string() can write the stored parts without
 * encoding them again. url() first turns down combinations that would read back as different
 * parts, then parses the text of string(). Query items have no storage of their own: they are
 * split from the query text and written back into it.
 */
#include "platform/foundation/URLComponents.h"

#include "platform/foundation/PercentEncoding.h"

namespace platform {

namespace {

// Query-item names and values escape the characters that separate items as well.
const PercentEncodingSet kQueryItemAllowed{"-._~!$'()*+,;:@/?"};

} // namespace

std::optional<URLComponents> URLComponents::make(std::string_view text) {
    auto url = URL::make(text);
    if (!url) {
        return std::nullopt;
    }
    return URLComponents(*url);
}

URLComponents::URLComponents(const URL& url) {
    if (!url.scheme().empty()) {
        scheme_ = url.scheme();
    }
    host_ = url.host();
    // The user info is split while still encoded, so an escaped "%3A" in the name is not taken for
    // the separator. Only the first ":" counts: "me:a:b" gives user "me" and password "a:b".
    if (auto info = url.percentEncodedUserInfo()) {
        size_t colon = info->find(':');
        user_ = info->substr(0, colon);
        if (colon != std::string::npos) {
            password_ = info->substr(colon + 1);
        }
    }
    port_ = url.port();
    path_ = url.percentEncodedPath();
    query_ = url.query();
    fragment_ = url.fragment();
}

std::optional<std::string> URLComponents::decoded(const std::optional<std::string>& part) {
    if (!part) {
        return std::nullopt;
    }
    return decoded(*part);
}

std::optional<std::string> URLComponents::decoded(const std::string& part) {
    auto text = percentDecodeUTF8(part);
    // The result is set in either case, which lets queryItems() dereference it without a check.
    return text ? text : part;
}

// None removes the part, while an empty string keeps it present but empty; string() tells the two
// apart.
void URLComponents::setUser(std::optional<std::string_view> user) {
    user_ = user ? std::optional<std::string>(percentEncode(*user, PercentEncodingSet::kUserAllowed)) : std::nullopt;
}

void URLComponents::setPassword(std::optional<std::string_view> password) {
    password_ = password ? std::optional<std::string>(percentEncode(*password, PercentEncodingSet::kPasswordAllowed))
                         : std::nullopt;
}

void URLComponents::setHost(std::optional<std::string_view> host) {
    host_ = host ? std::optional<std::string>(percentEncode(*host, PercentEncodingSet::kHostAllowed)) : std::nullopt;
}

void URLComponents::setPath(std::string_view path) {
    path_ = percentEncode(path, PercentEncodingSet::kPathAllowed);
}

void URLComponents::setQuery(std::optional<std::string_view> query) {
    query_ =
        query ? std::optional<std::string>(percentEncode(*query, PercentEncodingSet::kQueryAllowed)) : std::nullopt;
}

void URLComponents::setFragment(std::optional<std::string_view> fragment) {
    fragment_ = fragment ? std::optional<std::string>(percentEncode(*fragment, PercentEncodingSet::kFragmentAllowed))
                         : std::nullopt;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) {
        return std::nullopt;
    }
    std::vector<URLQueryItem> items;
    // Without this exit the loop would turn an empty query into one item with an empty name.
    if (query_->empty()) {
        return items;
    }
    std::string_view rest = *query_;
    // Splitting comes before decoding, so "%26" and "%3D" stay inside their item. "a=1&b&c=" gives
    // a with "1", b with no value and c with an empty value; a trailing "&" adds one more item
    // with an empty name.
    while (true) {
        size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        size_t equals = item.find('=');
        URLQueryItem entry;
        entry.name = *decoded(std::string(item.substr(0, equals)));
        if (equals != std::string_view::npos) {
            entry.value = decoded(std::string(item.substr(equals + 1)));
        }
        items.push_back(std::move(entry));
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    for (const auto& item : *items) {
        // The address test covers a first item that wrote nothing: an empty name without a value,
        // followed by a=1, must give "&a=1" and not "a=1".
        if (!query.empty() || &item != &items->front()) {
            query += '&';
        }
        query += percentEncode(item.name, kQueryItemAllowed);
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value, kQueryItemAllowed);
        }
    }
    query_ = std::move(query);
}

std::string URLComponents::string() const {
    std::string text;
    if (scheme_) {
        text += *scheme_;
        text += ':';
    }
    // User, password and port belong to the authority, so they are left out when there is no host.
    if (host_) {
        text += "//";
        if (user_ || password_) {
            text += user_.value_or("");
            if (password_) {
                text += ':';
                text += *password_;
            }
            text += '@';
        }
        // A host with ":" needs brackets, or its colons would read as the start of a port: "::1"
        // is written "[::1]". One that already begins with "[" is left alone.
        bool literal = host_->find(':') != std::string::npos && host_->front() != '[';
        text += literal ? "[" + *host_ + "]" : *host_;
        if (port_) {
            text += ':';
            text += std::to_string(*port_);
        }
    }
    text += path_;
    if (query_) {
        text += '?';
        text += *query_;
    }
    if (fragment_) {
        text += '#';
        text += *fragment_;
    }
    return text;
}

std::optional<URL> URLComponents::url() const {
    // Host "h" with path "a" would be written "//ha" and read back as host "ha".
    if (host_ && !path_.empty() && path_.front() != '/') {
        return std::nullopt;
    }
    if (!host_ && path_.size() >= 2 && path_[0] == '/' && path_[1] == '/') {
        return std::nullopt;
    }
    if (!scheme_ && !host_) {
        // A first segment with ":" would read as a scheme.
        size_t colon = path_.find(':');
        // "a:b" is refused, but "a/b:c" passes because its "/" comes first. With no "/" at all,
        // find gives npos, which is greater than any colon position.
        if (colon != std::string::npos && path_.find('/') > colon) {
            return std::nullopt;
        }
    }
    std::string text = string();
    if (text.empty()) {
        return std::nullopt;
    }
    return URL::make(text);
}

} // namespace platform
