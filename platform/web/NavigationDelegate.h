#pragma once
// The navigation delegate of a web view: it decides on navigations, follows a main-frame load through
// start, redirect, commit and finish (or failure, provisional or not, with the failing URL in the error)
// and answers server-trust challenges. Every call has a default (allow; perform default handling).

#include "platform/foundation/Error.h"
#include "platform/network/URLAuthenticationChallenge.h"
#include "platform/network/URLCredential.h"
#include "platform/web/Navigation.h"
#include "platform/web/NavigationAction.h"

#include <functional>
#include <memory>

namespace platform {

class WebView;

class NavigationDelegate {
public:
    using PolicyHandler = std::function<void(NavigationActionPolicy)>;
    using ChallengeHandler =
        std::function<void(URLAuthenticationChallenge::Disposition, std::shared_ptr<URLCredential>)>;

    virtual ~NavigationDelegate() = default;

    // Must call the handler exactly once (later is fine); the navigation waits for it.
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 PolicyHandler decisionHandler) {
        (void)webView;
        (void)action;
        decisionHandler(NavigationActionPolicy::Allow);
    }
    virtual void didStartProvisionalNavigation(WebView& webView, const std::shared_ptr<Navigation>& navigation) {
        (void)webView;
        (void)navigation;
    }
    virtual void didReceiveServerRedirectForProvisionalNavigation(WebView& webView,
                                                                  const std::shared_ptr<Navigation>& navigation) {
        (void)webView;
        (void)navigation;
    }
    virtual void didCommitNavigation(WebView& webView, const std::shared_ptr<Navigation>& navigation) {
        (void)webView;
        (void)navigation;
    }
    virtual void didFinishNavigation(WebView& webView, const std::shared_ptr<Navigation>& navigation) {
        (void)webView;
        (void)navigation;
    }
    virtual void didFailProvisionalNavigation(WebView& webView, const std::shared_ptr<Navigation>& navigation,
                                              const Error& error) {
        (void)webView;
        (void)navigation;
        (void)error;
    }
    virtual void didFailNavigation(WebView& webView, const std::shared_ptr<Navigation>& navigation,
                                   const Error& error) {
        (void)webView;
        (void)navigation;
        (void)error;
    }
    // Must call the handler exactly once. Default handling refuses a server the system does not trust.
    virtual void didReceiveAuthenticationChallenge(WebView& webView, const URLAuthenticationChallenge& challenge,
                                                   ChallengeHandler completionHandler) {
        (void)webView;
        (void)challenge;
        completionHandler(URLAuthenticationChallenge::Disposition::PerformDefaultHandling, nullptr);
    }
};

} // namespace platform
