#pragma once
// The web view's WebKitGTK 4.1 backend: one WebKitWebView in an offscreen GTK window per view, all views
// on one web context (where custom schemes are registered once and each request goes to the view that
// made it), GLib's main context driven from the main run loop. GTK starts on first use with the screen's
// scale, no accessibility bridge and no proxy from the environment. The backend is built as a module of
// its own, which WebKitGtkModule opens when a view first needs it.
//
// Messages: WebKitGTK names no frame for a message, so native handlers live in an isolated script world.
// A main-frame-only shim in the page's world gives window.webkit.messageHandlers.<name>.postMessage; it
// passes each body as JSON text in a DOM event on the main frame's document to a main-frame-only script
// of the isolated world, which alone reaches the native channel and adds the frame's origin. Subframes
// get neither script.

#include "platform/web/WebViewBackend.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkWidget GtkWidget;
typedef struct _GTlsCertificate GTlsCertificate;

namespace platform {

class WebView;

class WebKitGtkBackend : public WebViewBackend {
public:
    explicit WebKitGtkBackend(WebView& view);
    ~WebKitGtkBackend() override;
    WebKitGtkBackend(const WebKitGtkBackend&) = delete;
    WebKitGtkBackend& operator=(const WebKitGtkBackend&) = delete;

    // Whether GTK could start (a display is needed); views made without one fail every load.
    static bool isAvailable();
    // Starts GTK and a hidden view loading an empty document, whose web process the next view made takes
    // (see WebKitGtkModule::prewarm). False when GTK cannot start. Once.
    static bool prewarm();

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override;
    void reload(bool fromOrigin) override;
    void stopLoading(bool quietly) override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    std::optional<URL> url() const override;
    std::string title() const override;
    void evaluateJavaScript(const std::string& script, EvaluationHandler handler) override;
    void takeSnapshot(const Rect& rect, SnapshotHandler handler) override;
    std::string userAgent() const override;
    void setCustomUserAgent(const std::string& agent) override;
    void setSize(double width, double height) override;
    void userContentChanged() override;
    void answerTrust(uint64_t challenge, bool accept) override;
    void schemeTaskStopped(URLSchemeTask& task) override;

    // --- Signal handlers (called from GLib on the main thread) ---
    void schemeRequest(void* request);
    bool decidePolicy(void* decision, int type);
    void loadChanged(int event);
    bool loadFailed(int event, const char* uri, void* error);
    bool loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate);
    void progressChanged();
    void messageReceived(const std::string& json);
    bool scriptDialog(void* dialog);
    void createWindow(void* action);

private:
    struct PendingTrust {
        GTlsCertificate* certificate = nullptr;
        std::string uri;
        std::string host;
    };

    void installUserContent();
    void failNow(const std::string& uri, const std::string& reason);

    WebView& view_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool quietStop_ = false;
    bool failed_ = false;
    bool tlsPending_ = false;
    bool resumingAfterTrust_ = false;
    std::map<uint64_t, PendingTrust> trusts_;
    uint64_t nextTrust_ = 1;
};

} // namespace platform
