#pragma once
// The "web" component: a web view inside a page-engine page. It loads the page's "src" URL (rewritten by
// the engine's URL-rewrite handler) or its "source" HTML text, reports navigations to the page
// ("pagestart", "pagefinish", "error"), carries messages both ways ("message" from the content's global
// postMessage, postMessage and notifyWebview into it), shows the content's alert, confirm and prompt
// panels on the page's controller, and offers back, forward and reload to the page script.
//
// Content of the local worker (http or https on host exactly 127.0.0.1) gets the worker's token headers
// and user-agent marks, its server certificate must pass the facade's pinned check, and, with the web
// port service off, it is loaded under "zevhttp" or "zevhttps" and served in process by one
// WebComponentCustomSchemeHandler per scheme. Main-frame navigations go only to web pages (http, https,
// the two schemes, about:blank) and to files inside the engine's allowed folders; another scheme is
// handed to the system only where the container allows it. Messages are taken only from the origin of
// the page the component loaded.
//
// Threads: created on the component thread; everything else on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/web/NavigationDelegate.h"
#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/UIDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VLExportTable;
class VLWebView;
namespace platform {
class URL;
class ViewController;
class WebViewConfiguration;
} // namespace platform

class VLWebComponent : public VLComponent,
                       public platform::NavigationDelegate,
                       public platform::UIDelegate,
                       public platform::ScriptMessageHandler {
public:
    // The resource type of links for the URL-rewrite handler.
    static constexpr unsigned kLinkResourceType = 5;
    // The name of the content's message handler.
    static constexpr const char* kMessageHandlerName = "vell";

    // "postMessage", "goBack", "reload", "goForward" (asynchronous, main thread).
    static void vl_exports(VLExportTable& table);

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    // Lets go of the web view with the component's own hold on it, on the main thread: the component
    // itself may be released last on another thread, where a web view may not be torn down.
    void viewDidUnload() override;
    void updateAttributes(const platform::Value& attributes) override;
    // "pagestart", "pagefinish" and "error" turn their flags on; nothing turns them off.
    void addEvent(const std::string& eventName) override;

    // The user script that shows the content gray.
    static std::string getJsStr();
    // A new configuration for the component's view: the viewport and message-bridge scripts, the gray
    // script once for each reason to show gray, the weak message handler, inline media.
    std::shared_ptr<platform::WebViewConfiguration> baseConfiguration();

    // Stores the rewritten URL and loads it when it differs from the stored one.
    void setUrl(const std::optional<std::string>& url);
    // Loads the HTML text (no base URL) when no URL is set, the view exists and the text differs.
    void setSource(const std::optional<std::string>& source);
    // Loads the URL in the view (nothing before it exists), local URLs under the worker's scheme and with
    // its token headers.
    void loadURL(const std::string& url);

    // What scripts call (main thread; nothing before the view exists).
    void reload();
    void goBack();
    void goForward();
    // Dispatches a "message" MessageEvent into the content, with the origin of the component's page.
    void postMessage(const platform::Value& data);
    // Dispatches a "notify" CustomEvent on the content's document, the data as its detail (the "webview"
    // module's call).
    void notifyWebview(const platform::Value& data);
    // {"url", "canGoBack", "canGoForward", "title"} of the view, on the main thread once the content
    // answered its title; the dictionary is mutable.
    void baseInfoWithCompletion(std::function<void(platform::Value info)> completion);

    bool startLoadEvent() const { return startLoadEvent_; }
    bool finishLoadEvent() const { return finishLoadEvent_; }
    bool failLoadEvent() const { return failLoadEvent_; }
    std::shared_ptr<VLWebView> webview() const { return webview_; }
    const std::optional<std::string>& url() const { return url_; }
    const std::optional<std::string>& source() const { return source_; }
    const std::optional<std::string>& inInitsource() const { return inInitsource_; }

    // Whether a text is a URL of the local worker: scheme http or https, parsed host exactly 127.0.0.1.
    static bool isLocalURL(const std::string& url);
    // Whether a main-frame navigation to the URL may go on: http, https, zevhttp, zevhttps, about:blank
    // (and about:srcdoc, a subframe's document), and file URLs inside the engine's allowed folders.
    static bool isAllowedNavigationURL(const platform::URL& url);

    // ---- The view's delegates (main thread) ----
    void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                         PolicyHandler decisionHandler) override;
    void didFinishNavigation(platform::WebView& webView,
                             const std::shared_ptr<platform::Navigation>& navigation) override;
    void didFailNavigation(platform::WebView& webView, const std::shared_ptr<platform::Navigation>& navigation,
                           const platform::Error& error) override;
    // Logged only: the page hears of failures after commit.
    void didFailProvisionalNavigation(platform::WebView& webView,
                                      const std::shared_ptr<platform::Navigation>& navigation,
                                      const platform::Error& error) override;
    void didReceiveAuthenticationChallenge(platform::WebView& webView,
                                           const platform::URLAuthenticationChallenge& challenge,
                                           ChallengeHandler completionHandler) override;
    void runJavaScriptAlertPanel(platform::WebView& webView, const std::string& message,
                                 const platform::SecurityOrigin& origin,
                                 std::function<void()> completionHandler) override;
    void runJavaScriptConfirmPanel(platform::WebView& webView, const std::string& message,
                                   const platform::SecurityOrigin& origin,
                                   std::function<void(bool)> completionHandler) override;
    void runJavaScriptTextInputPanel(platform::WebView& webView, const std::string& prompt,
                                     const std::string& defaultText, const platform::SecurityOrigin& origin,
                                     std::function<void(std::optional<std::string>)> completionHandler) override;
    // Loads a new window's request in this view; never makes a view.
    std::shared_ptr<platform::WebView>
    createWebView(platform::WebView& webView, const std::shared_ptr<platform::WebViewConfiguration>& configuration,
                  const platform::NavigationAction& action) override;
    void didReceiveScriptMessage(platform::UserContentController& controller,
                                 const platform::ScriptMessage& message) override;

private:
    std::shared_ptr<VLWebComponent> self();
    // An origin as frames report theirs: lower-case scheme and host, a scheme's default port as none (0).
    static platform::SecurityOrigin normalizedOrigin(const platform::SecurityOrigin& origin);
    static platform::SecurityOrigin originOf(const platform::URL& url);
    // The rewritten text stored as `url`; false when there is none or it equals the stored one.
    bool storeUrl(const std::optional<std::string>& url);
    // A navigation that may not go on: handed to the system when the container allows its scheme,
    // otherwise only logged.
    void refuseNavigation(const platform::URL& url);
    // The controller the panels are presented on: the page's, when it can present one now.
    std::shared_ptr<platform::ViewController> panelPresenter() const;
    bool presentPanel(const std::shared_ptr<platform::ViewController>& panel);

    bool startLoadEvent_ = false;
    bool finishLoadEvent_ = false;
    bool failLoadEvent_ = false;
    std::shared_ptr<VLWebView> webview_;
    std::optional<std::string> url_;
    std::optional<std::string> source_;
    std::optional<std::string> inInitsource_;
    // The origin of what the component last loaded into the view, the one messages are taken from.
    std::optional<platform::SecurityOrigin> pageOrigin_;
};
