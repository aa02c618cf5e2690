#include "platform/web/WebKitGtkModule.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/Once.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLError.h"
#include "platform/web/WebView.h"

#include <gmodule.h>

#include <atomic>

// The platform's functions the module calls (a source the build makes from the module): taking them here
// keeps them, and so their exports, in every executable that can open the module.
extern "C" unsigned long zevWebKitGtkModuleImportCount();

namespace platform {

namespace {

// The module's entry points (see the end of WebKitGtkBackend.cpp).
using StartFunction = bool (*)();
using MakeFunction = WebViewBackend* (*)(WebView*);
using PrewarmFunction = bool (*)();

// Written once, inside the open; read after it (opened says the open has ended).
struct Module {
    Once once;
    std::atomic<bool> opened{false};
    StartFunction start = nullptr;
    MakeFunction make = nullptr;
    PrewarmFunction prewarm = nullptr;
    std::string error;
};

// Never destroyed: an open may still run on another thread when the process ends.
Module& state() {
    static Immortal<Module> loaded;
    return loaded.get();
}

void open(Module& loaded) {
    // Opened through GModule, never with dlopen itself: GModule holds its lock while it opens a library,
    // and the module's libraries open others through GModule from their constructors (libsoup does), so
    // a plain dlopen here, while another thread opens a library through GModule (GStreamer loading its
    // plugins for a video), would wait for that lock inside the loader's own, which that thread waits
    // for in turn. Never closed: its views, GLib's sources and GTK's state live until the process ends.
    GModule* handle = g_module_open(ZEV_WEBKITGTK_MODULE, G_MODULE_BIND_LOCAL);
    if (handle == nullptr) {
        const char* reason = g_module_error();
        loaded.error = std::string(reason ? reason : "cannot open " ZEV_WEBKITGTK_MODULE) + " (the module calls " +
                       std::to_string(zevWebKitGtkModuleImportCount()) + " of the platform's functions)";
        return;
    }
    g_module_make_resident(handle);
    gpointer start = nullptr;
    gpointer make = nullptr;
    gpointer prewarm = nullptr;
    if (g_module_symbol(handle, "zev_webkitgtk_start", &start) &&
        g_module_symbol(handle, "zev_webkitgtk_make_backend", &make) &&
        g_module_symbol(handle, "zev_webkitgtk_prewarm", &prewarm) && start && make && prewarm) {
        loaded.start = reinterpret_cast<StartFunction>(start);
        loaded.make = reinterpret_cast<MakeFunction>(make);
        loaded.prewarm = reinterpret_cast<PrewarmFunction>(prewarm);
    } else {
        loaded.error = ZEV_WEBKITGTK_MODULE " lacks the web backend's entry points";
    }
}

Module& module() {
    Module& loaded = state();
    loaded.once.call([&loaded] {
        open(loaded);
        loaded.opened.store(true);
    });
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

void WebKitGtkModule::load() {
    module();
}

bool WebKitGtkModule::prewarm() {
    Module& loaded = module();
    return loaded.prewarm != nullptr && loaded.prewarm();
}

bool WebKitGtkModule::isLoaded() {
    Module& loaded = state();
    return loaded.opened.load() && loaded.make != nullptr;
}

std::string WebKitGtkModule::loadError() {
    Module& loaded = state();
    return loaded.opened.load() ? loaded.error : std::string();
}

} // namespace platform
