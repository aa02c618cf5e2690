#pragma once
// How a web view is made: the application name added to its user agent (or a custom user agent), the
// minimum font size, inline media playback, the user content (scripts, message handlers) and the
// handlers of custom URL schemes. A view reads its configuration when it is made.

#include "platform/web/URLSchemeHandler.h"
#include "platform/web/UserContentController.h"

#include <map>
#include <memory>
#include <string>

namespace platform {

// How a scheme's pages may be used: CORS-enabled lets pages of the scheme fetch each other across hosts
// under the CORS rules; secure makes its pages secure contexts (no mixed-content blocking).
struct URLSchemeOptions {
    bool corsEnabled = false;
    bool secure = false;
};

class WebViewConfiguration {
public:
    static std::shared_ptr<WebViewConfiguration> create() { return std::make_shared<WebViewConfiguration>(); }
    WebViewConfiguration() : userContentController_(UserContentController::create()) {}

    const std::string& applicationNameForUserAgent() const { return applicationName_; }
    void setApplicationNameForUserAgent(std::string name) { applicationName_ = std::move(name); }
    // Replaces the whole user agent when not empty.
    const std::string& customUserAgent() const { return customUserAgent_; }
    void setCustomUserAgent(std::string agent) { customUserAgent_ = std::move(agent); }

    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size) { minimumFontSize_ = size < 0 ? 0 : size; }
    bool allowsInlineMediaPlayback() const { return inlineMedia_; }
    void setAllowsInlineMediaPlayback(bool allows) { inlineMedia_ = allows; }
    // The media kinds that play only after a user action (bits of kMediaTypeAudio and kMediaTypeVideo);
    // all by default.
    static constexpr unsigned kMediaTypeNone = 0;
    static constexpr unsigned kMediaTypeAudio = 1u << 0;
    static constexpr unsigned kMediaTypeVideo = 1u << 1;
    static constexpr unsigned kMediaTypeAll = kMediaTypeAudio | kMediaTypeVideo;
    unsigned mediaTypesRequiringUserActionForPlayback() const { return userActionMedia_; }
    void setMediaTypesRequiringUserActionForPlayback(unsigned types) { userActionMedia_ = types & kMediaTypeAll; }

    const std::shared_ptr<UserContentController>& userContentController() const { return userContentController_; }
    void setUserContentController(std::shared_ptr<UserContentController> controller) {
        if (controller) {
            userContentController_ = std::move(controller);
        }
    }

    // A scheme (lower case; the schemes the view loads itself, such as http, https, file, about and data,
    // are refused) holds one handler.
    bool setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme,
                             URLSchemeOptions options = {});
    std::shared_ptr<URLSchemeHandler> urlSchemeHandler(const std::string& scheme) const;
    struct SchemeEntry {
        std::shared_ptr<URLSchemeHandler> handler;
        URLSchemeOptions options;
    };
    const std::map<std::string, SchemeEntry>& urlSchemeHandlers() const { return schemes_; }

    static bool handlesURLScheme(const std::string& scheme);

private:
    std::string applicationName_;
    std::string customUserAgent_;
    double minimumFontSize_ = 0;
    bool inlineMedia_ = false;
    unsigned userActionMedia_ = kMediaTypeAll;
    std::shared_ptr<UserContentController> userContentController_;
    std::map<std::string, SchemeEntry> schemes_;
};

} // namespace platform
