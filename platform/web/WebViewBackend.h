#pragma once
// The engine behind a WebView. The view keeps what both engines share (delegates, scheme tasks, the load
// time-out, progress, snapshots into its layer); a backend drives its engine and reports what the engine
// does through the view's backend calls (WebView::backend…).

#include "platform/foundation/Error.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Rect.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class URLSchemeTask;

class WebViewBackend {
public:
    using EvaluationHandler = std::function<void(const Value&, const Error&)>;
    using SnapshotHandler = std::function<void(std::shared_ptr<const Image>, const Error&)>;

    virtual ~WebViewBackend() = default;

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) = 0;
    virtual void reload(bool fromOrigin) = 0;
    // Stops the load; when `quietly`, the engine's own cancellation is not reported (the view reports
    // its own error instead, as for the time-out).
    virtual void stopLoading(bool quietly) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual std::optional<URL> url() const = 0;
    virtual std::string title() const = 0;

    virtual void evaluateJavaScript(const std::string& script, EvaluationHandler handler) = 0;
    // A picture of `rect` (view points) of what the view shows, at the screen's scale.
    virtual void takeSnapshot(const Rect& rect, SnapshotHandler handler) = 0;
    virtual std::string userAgent() const = 0;
    virtual void setCustomUserAgent(const std::string& agent) = 0;
    virtual void setSize(double width, double height) = 0;
    // The user content changed: scripts and handlers are taken again.
    virtual void userContentChanged() = 0;
    // A server-trust challenge was answered: accept the certificate for the host and load again, or fail.
    virtual void answerTrust(uint64_t challenge, bool accept) = 0;
    // The view stopped a scheme task: the engine drops its request.
    virtual void schemeTaskStopped(URLSchemeTask& task) = 0;
};

} // namespace platform
