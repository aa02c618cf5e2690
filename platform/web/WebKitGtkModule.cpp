#include "platform/web/WebKitGtkModule.h"

#include "platform/foundation/RunLoop.h"
#include "platform/network/URLError.h"
#include "platform/web/WebView.h"

#include <dlfcn.h>

// The platform's functions the module calls (a source the build makes from the module): taking them here
// keeps them, and so their exports, in every executable that can open the module.
extern "C" unsigned long zevWebKitGtkModuleImportCount();

namespace platform {

namespace {

// The module's entry points (see the end of WebKitGtkBackend.cpp).
using StartFunction = bool (*)();
using MakeFunction = WebViewBackend* (*)(WebView*);

struct Module {
    bool tried = false;
    StartFunction start = nullptr;
    MakeFunction make = nullptr;
    std::string error;
};

Module& state() {
    static Module loaded;
    return loaded;
}

Module& module() {
    Module& loaded = state();
    if (loaded.tried) {
        return loaded;
    }
    loaded.tried = true;
    // Never closed: its views, GLib's sources and GTK's state live until the process ends.
    void* handle = dlopen(ZEV_WEBKITGTK_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loaded.error = std::string(reason ? reason : "cannot open " ZEV_WEBKITGTK_MODULE) + " (the module calls " +
                       std::to_string(zevWebKitGtkModuleImportCount()) + " of the platform's functions)";
        return loaded;
    }
    loaded.start = reinterpret_cast<StartFunction>(dlsym(handle, "zev_webkitgtk_start"));
    loaded.make = reinterpret_cast<MakeFunction>(dlsym(handle, "zev_webkitgtk_make_backend"));
    if (loaded.start == nullptr || loaded.make == nullptr) {
        loaded.start = nullptr;
        loaded.make = nullptr;
        loaded.error = ZEV_WEBKITGTK_MODULE " lacks the web backend's entry points";
    }
    return loaded;
}

// What a view gets when the module cannot be opened: every load fails, as without a display.
class MissingWebBackend : public WebViewBackend {
public:
    MissingWebBackend(WebView& view, std::string reason) : view_(view), reason_(std::move(reason)) {}
    ~MissingWebBackend() override { *alive_ = false; }

    void loadRequest(const URLRequest& request) override { fail(request.url().absoluteString()); }
    void loadHTMLString(const std::string&, const std::optional<URL>& baseURL) override {
        fail(baseURL ? baseURL->absoluteString() : "");
    }
    void reload(bool) override {}
    void stopLoading(bool) override {}
    void goBack() override {}
    void goForward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    std::optional<URL> url() const override { return std::nullopt; }
    std::string title() const override { return ""; }
    void evaluateJavaScript(const std::string&, EvaluationHandler handler) override {
        Error error = Error::withDescription(WebView::kErrorDomain, WebView::kJavaScriptExceptionOccurred, reason_);
        RunLoop::main()->perform([handler, error] { handler(Value(), error); });
    }
    void takeSnapshot(const Rect&, SnapshotHandler handler) override {
        Error error = Error::withDescription(WebView::kErrorDomain, WebView::kSnapshotFailed, reason_);
        RunLoop::main()->perform([handler, error] { handler(nullptr, error); });
    }
    std::string userAgent() const override { return ""; }
    void setCustomUserAgent(const std::string&) override {}
    void setSize(double, double) override {}
    void userContentChanged() override {}
    void answerTrust(uint64_t, bool) override {}
    void schemeTaskStopped(URLSchemeTask&) override {}

private:
    void fail(const std::string& uri) {
        Value info = Value::dictionary({{"NSLocalizedDescription", Value("no web backend: " + reason_)},
                                        {"NSErrorFailingURLStringKey", Value(uri)}});
        Error error(URLError::kDomain, URLError::kUnknown, info);
        std::weak_ptr<bool> alive = alive_;
        RunLoop::main()->perform([this, alive, error] {
            if (auto living = alive.lock(); living && *living) {
                view_.backendDidFail(error, true);
            }
        });
    }

    WebView& view_;
    std::string reason_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

bool WebKitGtkModule::isAvailable() {
    Module& loaded = module();
    return loaded.start != nullptr && loaded.start();
}

std::unique_ptr<WebViewBackend> WebKitGtkModule::makeBackend(WebView& view) {
    Module& loaded = module();
    if (loaded.make == nullptr) {
        return std::make_unique<MissingWebBackend>(view, loaded.error);
    }
    return std::unique_ptr<WebViewBackend>(loaded.make(&view));
}

bool WebKitGtkModule::isLoaded() {
    return state().make != nullptr;
}

std::string WebKitGtkModule::loadError() {
    return state().error;
}

} // namespace platform
