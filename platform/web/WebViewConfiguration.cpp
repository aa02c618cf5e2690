/*
 * Holds the refusals that guard the table of custom URL schemes: a scheme enters the map only
 * after it proves to be free, not built in and properly spelled, and lookups then read that map by
 * exact key.
 */
#include "platform/web/WebViewConfiguration.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

bool WebViewConfiguration::handlesURLScheme(const std::string& scheme) {
    static const std::array<const char*, 9> builtIn = {"http", "https",      "file", "about", "data",
                                                       "blob", "javascript", "ws",   "wss"};
    std::string lower = scheme;
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    // Folding makes "HTTP" count as built in too.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(builtIn.begin(), builtIn.end(), lower) != builtIn.end();
}

bool WebViewConfiguration::setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme,
                                               URLSchemeOptions options) {
    if (!handler || scheme.empty() || handlesURLScheme(scheme) || schemes_.count(scheme)) {
        return false;
    }
    // RFC 3986: a letter, then letters, digits, "+", "-" or ".", and the view keys them in lower case.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) {
        return false;
    }
    // The first letter is checked again here for its case: "App" passes isalpha and fails on "A".
    for (unsigned char c : scheme) {
        if (!(std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    schemes_[scheme] = SchemeEntry{std::move(handler), options};
    return true;
}

// The text is matched as given: "App" finds nothing even when "app" is registered.
std::shared_ptr<URLSchemeHandler> WebViewConfiguration::urlSchemeHandler(const std::string& scheme) const {
    auto found = schemes_.find(scheme);
    return found == schemes_.end() ? nullptr : found->second.handler;
}

} // namespace platform
