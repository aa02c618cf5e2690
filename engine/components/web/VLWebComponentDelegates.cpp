// The web component as its view's delegates: which navigations go on and what the page hears of them, the
// local worker's certificate, the content's panels and new windows, and its messages.
#include "engine/components/web/VLWebComponent.h"

#include "engine/components/web/VLWebView.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/network/URLCredential.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cctype>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holds for bytes above 127 where char is signed.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// ---- Navigation -----------------------------------------------------------------------------------

bool VLWebComponent::isAllowedNavigationURL(const platform::URL& url) {
    // Compares the lower-cased scheme, so "HTTPS" counts as "https". The about texts are compared
    // whole and as written: "about:blank#x" is not allowed. A scheme that is neither web nor about
    // must be a file URL that the resource loader accepts, so "tel:123" gives false.
    const std::string scheme = lowercase(url.scheme());
    if (scheme == "http" || scheme == "https" || scheme == "zevhttp" || scheme == "zevhttps") {
        return true;
    }
    // about:srcdoc is a subframe's own document; the platform cannot always tell subframes apart.
    if (scheme == "about") {
        return url.absoluteString() == "about:blank" || url.absoluteString() == "about:srcdoc";
    }
    return url.isFileURL() && VLResourceLoader::isAllowedFileURL(url);
}

// Called after isAllowedNavigationURL has said no, by the policy decision and by createWebView. It
// only disposes of the URL; cancelling the navigation is left to the caller.
void VLWebComponent::refuseNavigation(const platform::URL& url) {
    const std::string scheme = lowercase(url.scheme());
    // Web, about and file URLs stay inside whatever the container answers: a file outside the
    // allowed folders is only logged, even if the facade would allow the scheme "file". Without a
    // facade nothing is opened outside.
    const bool webOrFile = scheme == "http" || scheme == "https" || scheme == "zevhttp" || scheme == "zevhttps" ||
                           scheme == "about" || scheme == "file";
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    // Content may start another application only through a scheme the container lets stages open.
    if (!webOrFile && facade && facade->isExternalSchemeAllowed(scheme)) {
        VL_LOG_INFO("VLWebComponent, WKWebView, open outside = %@", VLLoadingLog::shortURL(url));
        platform::Application::shared().openURL(url);
        return;
    }
    VL_LOG_INFO("VLWebComponent, WKWebView, navigation refused = %@", VLLoadingLog::shortURL(url));
}

// Each path answers decisionHandler exactly once, which the web view needs before it can go on
// with the navigation.
void VLWebComponent::decidePolicyForNavigationAction(platform::WebView&, const platform::NavigationAction& action,
                                                     PolicyHandler decisionHandler) {
    const platform::URL& url = action.request.url();
    VL_LOG_INFO("VLWebComponent, WKWebView, decidePolicyForNavigationAction = %@", VLLoadingLog::shortURL(url));
    // Subframes follow the view's own rules; the main frame shows only web pages and allowed files.
    if (action.targetsMainFrame && !isAllowedNavigationURL(url)) {
        refuseNavigation(url);
        decisionHandler(platform::NavigationActionPolicy::Cancel);
        return;
    }
    // Sent before the navigation is allowed, so the page has "pagestart" ahead of the content's
    // loading. The URL is the request's own, not the view's current one, which may still be that
    // of the previous page.
    if (startLoadEvent_) {
        fireEvent("pagestart", platform::Value::dictionary({{"url", platform::Value(url.absoluteString())}}));
    }
    decisionHandler(platform::NavigationActionPolicy::Allow);
}

// The flag is tested first so that the content is not asked for its title when the page does not
// listen.
void VLWebComponent::didFinishNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&) {
    if (!finishLoadEvent_) {
        return;
    }
    // The answer comes only after the content has given its title, and the component may be gone
    // by then. The weak hold keeps the pending callback from prolonging its life; a late answer is
    // dropped.
    std::weak_ptr<VLWebComponent> weak = self();
    baseInfoWithCompletion([weak](platform::Value info) {
        std::shared_ptr<VLWebComponent> me = weak.lock();
        if (!me) {
            return;
        }
        // The element's "src" follows the view, also where the content navigated by itself.
        platform::Value changes = platform::Value::dictionary(
            {{"attrs", platform::Value::dictionary({{"src", platform::Value(info["url"].stringValue())}})}});
        me->fireEvent("pagefinish", info, changes);
    });
}

// Builds the "error" event from the view's base info, adding the error's text and code and, where
// known, the address that failed. The error is captured by value because the reference may not
// outlive this call, while the info arrives later.
void VLWebComponent::didFailNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&,
                                       const platform::Error& error) {
    VL_LOG_INFO("VLWebComponent, WKWebView, didFailNavigation error: %@", error.localizedDescription());
    if (!failLoadEvent_) {
        return;
    }
    std::weak_ptr<VLWebComponent> weak = self();
    baseInfoWithCompletion([weak, error](platform::Value info) {
        std::shared_ptr<VLWebComponent> me = weak.lock();
        if (!me) {
            return;
        }
        info.asDictionary()->setObject(platform::Value(error.localizedDescription()), "errorMsg");
        // The code travels as text: -1005 reaches the page as "-1005".
        info.asDictionary()->setObject(platform::Value(std::to_string(error.code())), "errorCode");
        const std::string failing = error.failingURL();
        // The info starts with the view's own URL, which may still be the previous page's; the
        // failing one replaces it when the error names one. With no failing URL the event is still
        // sent, with the view's URL.
        if (!failing.empty()) {
            info.asDictionary()->setObject(platform::Value(failing), "url");
            // The worker's own schemes and other non-web addresses are not the page's business.
            if (!failing.starts_with("http")) {
                return;
            }
        }
        me->fireEvent("error", info);
    });
}

void VLWebComponent::didFailProvisionalNavigation(platform::WebView&, const std::shared_ptr<platform::Navigation>&,
                                                  const platform::Error& error) {
    VL_LOG_INFO("VLWebComponent, WKWebView, didFailProvisionalNavigation error: %@", error.localizedDescription());
}

// Sorts challenges three ways: default handling for all but server trust on the local host, a
// credential when the facade accepts the certificate, and cancellation otherwise. The handler is
// answered once on each path.
void VLWebComponent::didReceiveAuthenticationChallenge(platform::WebView&,
                                                       const platform::URLAuthenticationChallenge& challenge,
                                                       ChallengeHandler completionHandler) {
    using Disposition = platform::URLAuthenticationChallenge::Disposition;
    VL_LOG_INFO("VLWebComponent, WKWebView didReceiveAuthenticationChallenge: %@", challenge.host());
    // The host is compared as exact text, so "localhost" gets the platform's default handling and
    // not the pinned check.
    if (challenge.authenticationMethod() != platform::URLAuthenticationChallenge::kServerTrustMethod ||
        challenge.host() != "127.0.0.1") {
        completionHandler(Disposition::PerformDefaultHandling, nullptr);
        return;
    }
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    // A missing facade counts as a failed check: the credential stays null and the challenge is
    // cancelled, with no fall back to default handling.
    std::shared_ptr<platform::URLCredential> credential =
        facade && facade->verifyServerCertInfoWithChallenge(challenge)
            ? platform::URLCredential::forTrust(challenge.serverTrust())
            : nullptr;
    // A local service that is not the worker's own gets no page loaded.
    if (!credential) {
        completionHandler(Disposition::CancelAuthenticationChallenge, nullptr);
        return;
    }
    completionHandler(Disposition::UseCredential, credential);
}

// ---- Panels and windows ---------------------------------------------------------------------------

std::shared_ptr<platform::ViewController> VLWebComponent::panelPresenter() const {
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    return instance ? instance->viewController() : nullptr;
}

// The result decides who answers the content. True means the panel is up and its buttons will
// answer; false means no button can be pressed, so the caller must answer at once. Keeping to this
// gives each completion handler one call.
bool VLWebComponent::presentPanel(const std::shared_ptr<platform::ViewController>& panel) {
    std::shared_ptr<platform::ViewController> presenter = panelPresenter();
    if (!presenter) {
        return false;
    }
    presenter->present(panel, true);
    // A controller that presents something already refuses: the content must not wait for a panel that
    // never shows.
    return panel->presentingViewController() != nullptr;
}

// The content's script waits in alert() until the handler runs, so it is also called when the
// panel could not be shown.
void VLWebComponent::runJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                             const platform::SecurityOrigin&, std::function<void()> completionHandler) {
    auto alert = platform::AlertController::create("提示", message);
    alert->addAction(
        platform::AlertAction::create("确定", platform::AlertAction::Style::Default,
                                      [completionHandler](platform::AlertAction&) { completionHandler(); }));
    if (!presentPanel(alert)) {
        completionHandler();
    }
}

void VLWebComponent::runJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                               const platform::SecurityOrigin&,
                                               std::function<void(bool)> completionHandler) {
    auto alert = platform::AlertController::create("提示", message);
    alert->addAction(
        platform::AlertAction::create("取消", platform::AlertAction::Style::Cancel,
                                      [completionHandler](platform::AlertAction&) { completionHandler(false); }));
    alert->addAction(
        platform::AlertAction::create("确定", platform::AlertAction::Style::Default,
                                      [completionHandler](platform::AlertAction&) { completionHandler(true); }));
    // A panel that cannot be shown counts as a refusal, the same answer as the cancel button, so
    // the content never takes it for consent.
    if (!presentPanel(alert)) {
        completionHandler(false);
    }
}

void VLWebComponent::runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt,
                                                 const std::string& defaultText, const platform::SecurityOrigin&,
                                                 std::function<void(std::optional<std::string>)> completionHandler) {
    auto alert = platform::AlertController::create(prompt, "");
    alert->addTextField([defaultText](platform::AlertTextField& field) { field.placeholder = defaultText; });
    // The alert owns its action and the action owns this closure; a strong pointer here would
    // close a cycle and the alert would never be released.
    std::weak_ptr<platform::AlertController> weakAlert = alert;
    alert->addAction(platform::AlertAction::create(
        "确定", platform::AlertAction::Style::Default, [completionHandler, weakAlert](platform::AlertAction&) {
            std::shared_ptr<platform::AlertController> shown = weakAlert.lock();
            // An empty field is answered with an empty string, which differs from the nullopt
            // below that stands for no answer at all.
            completionHandler(shown && !shown->textFields().empty() ? shown->textFields()[0]->text : std::string());
        }));
    if (!presentPanel(alert)) {
        completionHandler(std::nullopt);
    }
}

// An action with no main-frame target is a request for a new window. Its request is loaded here
// after the same check as a main-frame navigation, with refuseNavigation for the rest. Returning
// null tells the web view that no window was opened.
std::shared_ptr<platform::WebView> VLWebComponent::createWebView(platform::WebView& webView,
                                                                 const std::shared_ptr<platform::WebViewConfiguration>&,
                                                                 const platform::NavigationAction& action) {
    if (!action.targetsMainFrame) {
        if (isAllowedNavigationURL(action.request.url())) {
            webView.loadRequest(action.request);
        } else {
            refuseNavigation(action.request.url());
        }
    }
    return nullptr;
}

// ---- Messages -------------------------------------------------------------------------------------

void VLWebComponent::didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage& message) {
    // Messages pass three tests in turn: handler name, sender's origin, shape of the body. One
    // that fails is dropped without an event.
    if (message.name() != kMessageHandlerName) {
        return;
    }
    // Only the page the component showed speaks for it: content that went to another origin does not.
    if (!pageOrigin_ || normalizedOrigin(message.origin()) != *pageOrigin_) {
        VL_LOG_INFO("VLWebComponent, WKWebView, message from another origin dropped");
        return;
    }
    const platform::Value& body = message.body();
    // The body is a pair of data and origin. ["hi"] is too short and dropped; ["hi", "a"] gives
    // empty data and origin "a"; [{"n": 1}, 5] keeps the data and gives origin "default".
    if (!body.isArray() || body.count() < 2) {
        return;
    }
    platform::Value data = body[size_t{0}].isDictionary() ? body[size_t{0}] : platform::Value::dictionary();
    // This origin is text supplied by the content and is passed on as given; it is not the origin
    // compared above.
    platform::Value origin = body[size_t{1}].isString() ? body[size_t{1}] : platform::Value("default");
    fireEvent("message",
              platform::Value::dictionary({{"type", platform::Value("message")}, {"data", data}, {"origin", origin}}));
}
