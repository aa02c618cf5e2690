#pragma once
// A web view: a platform/ui view that shows web pages through one of two backends, WebKitGTK 4.1 (real
// pages in an offscreen GTK window) or a recording backend (for unit tests: it records what is asked and
// lets tests inject what a page would do). Both report through the same delegates, so what a delegate
// sees does not depend on the backend.
//
// Rules the view keeps for both backends:
// - A load's time-out runs on the platform clock (WebKitGTK has none): when it passes before the page
//   commits, the load stops and fails provisionally with the URL-loading domain's time-out (−1001).
// - Scheme tasks of a page end with it: when a new main-frame load starts, the load is stopped, or the
//   view goes away, its open tasks are stopped (the handler's stop called) and answers to them do
//   nothing.
// - A server-trust challenge (WebKitGTK: a load that met a TLS error) loads the page only after the
//   delegate answers "use credential" with a credential for that challenge's trust; every other answer
//   fails the load.
// - Messages reach handlers only from the main frame, each with the frame's origin.
//
// Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"
#include "platform/web/Navigation.h"
#include "platform/web/NavigationDelegate.h"
#include "platform/web/UIDelegate.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebScrollView.h"
#include "platform/web/WebViewConfiguration.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RecordingWebBackend;
class Timer;
class WebViewBackend;

enum class WebBackendKind {
    WebKitGTK,
    Recording,
};

class WebView : public View {
public:
    static constexpr const char* kErrorDomain = "WKErrorDomain";
    static constexpr int kJavaScriptExceptionOccurred = 4;
    static constexpr int kJavaScriptResultTypeIsUnsupported = 5;
    static constexpr int kSnapshotFailed = 1;

    using EvaluationHandler = std::function<void(const Value&, const Error&)>;
    using SnapshotHandler = std::function<void(std::shared_ptr<const Image>, const Error&)>;

    // A view with its own copy of nothing: the configuration is shared with whoever made it, and read now.
    static std::shared_ptr<WebView> create(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration,
                                           std::optional<WebBackendKind> backend = std::nullopt);
    // The same for a subclass T, made from (Key, configuration).
    template <typename T>
    static std::shared_ptr<T> createAs(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration,
                                       std::optional<WebBackendKind> backend = std::nullopt) {
        auto view = std::make_shared<T>(Key(), std::move(configuration));
        setUp(*view, frame, backend);
        return view;
    }
    // The backend views get when none is named (WebKitGTK until set).
    static void setDefaultBackend(WebBackendKind kind);
    static WebBackendKind defaultBackend();

    struct Key {
        explicit Key() = default;
    };
    WebView(Key, std::shared_ptr<WebViewConfiguration> configuration);
    ~WebView() override;

    const std::shared_ptr<WebViewConfiguration>& configuration() const { return configuration_; }
    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) {
        navigationDelegate_ = std::move(delegate);
    }
    std::shared_ptr<UIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<UIDelegate> delegate) { uiDelegate_ = std::move(delegate); }

    // Loading. The request's headers go with it; its time-out (when above 0) runs on the platform clock;
    // a reload-ignoring-cache policy loads from the origin.
    std::shared_ptr<Navigation> loadRequest(const URLRequest& request);
    std::shared_ptr<Navigation> loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);
    std::shared_ptr<Navigation> reload();
    std::shared_ptr<Navigation> reloadFromOrigin();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool allowsBackForwardNavigationGestures() const { return swipeNavigation_; }
    void setAllowsBackForwardNavigationGestures(bool allows) { swipeNavigation_ = allows; }
    std::optional<URL> url() const;
    std::string title() const;
    bool isLoading() const { return loading_; }
    // Something the view still owes its user: a load asked for and not yet ended (a move back or forward
    // in the history counts from the call, when there was somewhere to go), or a script's result not yet
    // handed back. Both end on WebKit's side, outside any clock of ours.
    bool isBusy() const { return pending_ || historyMoveAsked_ || loading_ || *evaluations_ > 0; }

    // Runs a script in the main frame's page; the handler gets its result as a value (JSON-like values
    // only; undefined gives no value, null the null value) or an error of kErrorDomain (a thrown exception: code 4, its
    // message in the description).
    void evaluateJavaScript(const std::string& script, EvaluationHandler handler);

    // Progress of the current load in [0, 1]; observers are called on every change.
    double estimatedProgress() const { return progress_; }
    int addEstimatedProgressObserver(std::function<void(double)> observer);
    void removeEstimatedProgressObserver(int token);

    // A picture of `rect` (view points; the bounds when not given) at the screen's scale.
    void takeSnapshot(const std::optional<Rect>& rect, SnapshotHandler handler);
    // Takes a snapshot of the bounds and makes it the layer's contents, so that the compositor (and a
    // window's PNG) shows the page; the handler (when given) hears whether it worked.
    void updateLayerFromSnapshot(std::function<void(bool)> done = {});

    WebScrollView& scrollView() { return scrollView_; }
    std::string customUserAgent() const { return customUserAgent_; }
    void setCustomUserAgent(std::string agent);
    // The user agent the pages see.
    std::string userAgent() const;

    // The recording backend of a view made with it (null otherwise), for tests.
    RecordingWebBackend* recordingBackend() const;

    void layoutSubviews() override;

    // --- What backends report (not for the view's users) ---
    void backendDecidePolicy(const NavigationAction& action, std::function<void(bool allow)> decided);
    void backendDidStartProvisional(const URL& url);
    void backendDidRedirect(const URL& url);
    void backendDidCommit();
    void backendDidFinish();
    void backendDidFail(const Error& error, bool provisional);
    void backendProgressChanged(double progress);
    void backendScriptMessage(const std::string& name, const Value& body, bool isMainFrame,
                              const SecurityOrigin& origin);
    // A request to a custom scheme; null when no handler takes the scheme (the backend fails it).
    std::shared_ptr<URLSchemeTask> backendStartSchemeTask(URLRequest request, URLSchemeTask::Responder responder);
    void backendTrustChallenge(uint64_t challenge, const std::string& host, int port,
                               std::shared_ptr<ServerTrust> trust);
    void backendAlert(const std::string& message, const SecurityOrigin& origin, std::function<void()> done);
    void backendConfirm(const std::string& message, const SecurityOrigin& origin, std::function<void(bool)> done);
    void backendPrompt(const std::string& prompt, const std::string& defaultText, const SecurityOrigin& origin,
                       std::function<void(std::optional<std::string>)> done);
    // A new window; answers the view to load it in (null: none).
    std::shared_ptr<WebView> backendCreateWindow(const NavigationAction& action);

private:
    // Gives a new view its backend and size and follows its user content.
    static void setUp(WebView& view, const Rect& frame, std::optional<WebBackendKind> backend);
    std::shared_ptr<Navigation> beginNavigation(const URL& url, double timeout);
    void startTimeout(double seconds);
    void cancelTimeout();
    void loadTimedOut();
    void stopSchemeTasks(bool all);
    void endNavigation();

    std::shared_ptr<WebViewConfiguration> configuration_;
    std::unique_ptr<WebViewBackend> backend_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<UIDelegate> uiDelegate_;
    WebScrollView scrollView_;
    std::string customUserAgent_;
    bool swipeNavigation_ = false;
    int contentObserver_ = 0;

    uint64_t nextNavigation_ = 1;
    std::shared_ptr<Navigation> pending_; // asked for by the API, not yet started by the engine
    std::shared_ptr<Navigation> current_; // started by the engine and not yet ended
    double pendingTimeout_ = 0;
    bool committed_ = false;
    bool loading_ = false;
    // A move back or forward asked of the backend whose load has not started (or failed) yet.
    bool historyMoveAsked_ = false;
    // Scripts whose handler has not run yet; shared with the handlers, which may outlive the view.
    std::shared_ptr<int> evaluations_ = std::make_shared<int>(0);
    std::shared_ptr<Timer> timeout_;

    double progress_ = 0;
    std::map<int, std::function<void(double)>> progressObservers_;
    int nextObserver_ = 1;

    uint64_t generation_ = 0;
    std::vector<std::shared_ptr<URLSchemeTask>> tasks_;
};

} // namespace platform
