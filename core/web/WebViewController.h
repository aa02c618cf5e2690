#pragma once
// The page of a stage whose module is "web": the stage's URL in a web view with the framework's marks
// and headers, the worker-served schemes when the web port service is off, appear events to the page's
// `context`, a splash view or a loading layer with a progress bar, a skeleton image, the error view with
// retry, the script panels, a native navigation bar while the keyboard is up, back gestures, the render
// watchdog and the white-screen detector.
//
// Main thread only, except the detector's tick on its "gcdTimer" queue.

#include "core/page/ZEVBaseViewController.h"
#include "core/web/WebCustomSchemeHandler.h"
#include "core/widgets/ZEVErrorView.h"
#include "core/widgets/ZEVProgressView.h"
#include "platform/foundation/DispatchSourceTimer.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/web/WebView.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class WebViewController : public ZEVBaseViewController,
                          public platform::NavigationDelegate,
                          public platform::UIDelegate,
                          public ZEVErrorViewDelegate,
                          public platform::GestureRecognizerDelegate {
public:
    WebViewController() = default;
    ~WebViewController() override;

    std::string className() const override { return "WebViewController"; }
    bool isWebPage() const override { return true; }

    void loadingEndStatus(bool status, const std::optional<platform::Error>& error);
    // The grayscale script, run at document end in the main frame.
    static std::string getJsStr();
    void viewDidAppear(bool animated) override;
    void viewDidLoad() override;
    void createGCDTimer();
    // The picture "<name>.png" in the folder `bundle` under the application's resource path, or none.
    static std::shared_ptr<const platform::Image> imageNamed(const std::string& name, const std::string& bundle);
    void navbackClick();
    void keyboarkShowEvent(const platform::Notification& notification);
    void viewWillDisappear(bool animated) override;
    void keyboardWillHide();
    void cancelAction();
    // Gestures always begin and run together with others (the interactive pop gesture, while the page
    // is its delegate).
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                       platform::GestureRecognizer& other) override;
    void addsplashView();
    void addLoadingView();
    void addErrorView();
    void onclick_back() override;
    void onclick_refresh() override;
    bool prefersStatusBarHidden() const override;

    // Navigation delegate.
    void didStartProvisionalNavigation(platform::WebView& webView,
                                       const std::shared_ptr<platform::Navigation>& navigation) override;
    void
    didReceiveServerRedirectForProvisionalNavigation(platform::WebView& webView,
                                                     const std::shared_ptr<platform::Navigation>& navigation) override;
    void didCommitNavigation(platform::WebView& webView,
                             const std::shared_ptr<platform::Navigation>& navigation) override;
    void didFinishNavigation(platform::WebView& webView,
                             const std::shared_ptr<platform::Navigation>& navigation) override;
    void didFailProvisionalNavigation(platform::WebView& webView,
                                      const std::shared_ptr<platform::Navigation>& navigation,
                                      const platform::Error& error) override;
    void didFailNavigation(platform::WebView& webView, const std::shared_ptr<platform::Navigation>& navigation,
                           const platform::Error& error) override;
    void didReceiveAuthenticationChallenge(platform::WebView& webView,
                                           const platform::URLAuthenticationChallenge& challenge,
                                           ChallengeHandler completionHandler) override;

    // Script panels.
    void runJavaScriptAlertPanel(platform::WebView& webView, const std::string& message,
                                 const platform::SecurityOrigin& origin,
                                 std::function<void()> completionHandler) override;
    void runJavaScriptConfirmPanel(platform::WebView& webView, const std::string& message,
                                   const platform::SecurityOrigin& origin,
                                   std::function<void(bool)> completionHandler) override;
    void runJavaScriptTextInputPanel(platform::WebView& webView, const std::string& prompt,
                                     const std::string& defaultText, const platform::SecurityOrigin& origin,
                                     std::function<void(std::optional<std::string>)> completionHandler) override;

    // Fields.
    const std::shared_ptr<platform::WebView>& webview() const { return webview_; }
    const std::shared_ptr<platform::WebViewConfiguration>& webConfig() const { return webConfig_; }
    void setWebConfig(std::shared_ptr<platform::WebViewConfiguration> config) { webConfig_ = std::move(config); }
    const std::shared_ptr<platform::View>& splashView() const { return splashView_; }
    std::shared_ptr<platform::View> errorView() const { return errorView_.lock(); }
    const std::shared_ptr<platform::ImageView>& skeletonImg() const { return skeletonImg_; }
    const std::shared_ptr<ZEVProgressView>& progress() const { return progress_; }
    const std::shared_ptr<platform::Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<platform::View>& loadingViewTop() const { return loadingViewTop_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::DispatchSourceTimer>& gcdTimer() const { return gcdTimer_; }
    bool timerSuspend() const { return timerSuspend_.load(); }
    bool loadFinish() const { return loadFinish_.load(); }
    bool endStatus() const { return endStatus_; }

    // The detector's settings, as read from the stage parameters when it started.
    double checkPeriod() const { return checkPeriod_; }
    int64_t checkLimit() const { return checkLimit_; }
    float checkScale() const { return checkScale_; }
    // The scheme handlers registered on the configuration (none with the port service on).
    const std::shared_ptr<WebCustomSchemeHandler>& schemeHandler(bool secure) const {
        return secure ? secureSchemeHandler_ : schemeHandler_;
    }

private:
    std::shared_ptr<WebViewController> self();
    void relayAppear(int code);
    void removeLoadingMarks();
    void runScript(const std::string& script);
    void whiteCheckOnMain();
    void progressChanged(double value);
    void showNavigationBar();

    std::shared_ptr<platform::WebView> webview_;
    std::shared_ptr<platform::WebViewConfiguration> webConfig_;
    std::shared_ptr<platform::View> splashView_;
    std::weak_ptr<platform::View> errorView_;
    std::shared_ptr<ZEVErrorView> ownErrorView_;
    std::shared_ptr<platform::ImageView> skeletonImg_;
    std::shared_ptr<ZEVProgressView> progress_;
    std::shared_ptr<platform::Button> cancelBtn_;
    std::shared_ptr<platform::View> loadingViewTop_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::DispatchSourceTimer> gcdTimer_;
    std::shared_ptr<WebCustomSchemeHandler> schemeHandler_;
    std::shared_ptr<WebCustomSchemeHandler> secureSchemeHandler_;
    std::atomic<bool> timerSuspend_{false};
    // Read by the detector's tick on its own queue.
    std::atomic<bool> loadFinish_{false};
    bool endStatus_ = false;
    int progressObserver_ = 0;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> keyboardTokens_;
    double checkPeriod_ = 6;
    int64_t checkLimit_ = 2;
    float checkScale_ = 99.9f;
};
