#pragma once
// The UI delegate of a web view: the page's alert, confirm and prompt panels and its requests for new
// windows. Without a delegate (or with the defaults) an alert is dismissed, a confirm answers false, a
// prompt answers no text and no window opens.

#include "platform/web/NavigationAction.h"
#include "platform/web/ScriptMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class WebView;
class WebViewConfiguration;

class UIDelegate {
public:
    virtual ~UIDelegate() = default;

    // Each panel's handler must be called exactly once; the page's script waits until then.
    virtual void runJavaScriptAlertPanel(WebView& webView, const std::string& message, const SecurityOrigin& origin,
                                         std::function<void()> completionHandler) {
        (void)webView;
        (void)message;
        (void)origin;
        completionHandler();
    }
    virtual void runJavaScriptConfirmPanel(WebView& webView, const std::string& message, const SecurityOrigin& origin,
                                           std::function<void(bool)> completionHandler) {
        (void)webView;
        (void)message;
        (void)origin;
        completionHandler(false);
    }
    virtual void runJavaScriptTextInputPanel(WebView& webView, const std::string& prompt,
                                             const std::string& defaultText, const SecurityOrigin& origin,
                                             std::function<void(std::optional<std::string>)> completionHandler) {
        (void)webView;
        (void)prompt;
        (void)defaultText;
        (void)origin;
        completionHandler(std::nullopt);
    }
    // A page asked for a new window (window.open, a link with a target). The view answered is loaded with
    // the action's request; null opens nothing.
    virtual std::shared_ptr<WebView> createWebView(WebView& webView,
                                                   const std::shared_ptr<WebViewConfiguration>& configuration,
                                                   const NavigationAction& action) {
        (void)webView;
        (void)configuration;
        (void)action;
        return nullptr;
    }
};

} // namespace platform
