/*
 * Shows pages through a WebKitGTK view in an offscreen window and translates between its signals
 * and the web view's backend callbacks. The GTK objects carry a pointer to the backend, which the
 * signal handlers look up and the destructor clears. The flags failed_, quietStop_, tlsPending_
 * and resumingAfterTrust_ decide which load events reach the view. Page messages go from a shim in
 * the page's world by a DOM event to a relay in an isolated world, then as JSON to
 * messageReceived. Policy, dialog, trust and scheme answers may come late, so the objects they
 * need are held until then.
 */
#include "platform/web/WebKitGtkBackend.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Bitmap.h"
#include "platform/network/URLError.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "platform/web/WebView.h"
#include "platform/web/internal/GLibMainContextPump.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The web view and the content manager both carry the backend pointer under this key; null there
// means the backend has been destroyed.
constexpr const char* kBackendKey = "zev-web-backend";
// The isolated world that alone reaches the native message channel.
constexpr const char* kNativeWorld = "zev-native";
// Pasted unquoted after a dot in worldRelay and used as the signal's detail, so it has to be a
// plain JavaScript identifier.
constexpr const char* kNativeChannel = "zevMessage";
// The shim dispatches this event and the relay listens for it. Both paste it between single
// quotes, so it must hold no quote.
constexpr const char* kMessageEvent = "zev-script-message";

bool& gtkStarted() {
    static bool started = false;
    return started;
}

// GTK is started at most once in the process. A failure is remembered as well: later calls return
// the first result without trying again.
bool startGtk() {
    static bool tried = false;
    if (tried) {
        return gtkStarted();
    }
    tried = true;
    // No accessibility bus in tests or the host; GDK takes its scale from the screen's when it starts.
    setenv("NO_AT_BRIDGE", "1", 1);
    // GDK_SCALE takes whole numbers, so the scale is rounded: 1.5 becomes 2, while 0.4 rounds to 0
    // and is raised to 1.
    int scale = std::max(1, static_cast<int>(std::lround(Screen::main().scale())));
    setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
    // The checking form returns false when there is no display, where gtk_init would end the
    // process.
    gtkStarted() = gtk_init_check(nullptr, nullptr);
    return gtkStarted();
}

// The context is shared, so this one callback serves the requests of every view and finds the
// right backend through the view that asked. Without a view or a backend the request is still
// finished, with an error, so that the page's load does not wait for ever.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    auto* backend =
        webView ? static_cast<WebKitGtkBackend*>(g_object_get_data(G_OBJECT(webView), kBackendKey)) : nullptr;
    if (!backend) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the view is gone");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    backend->schemeRequest(request);
}

// The one web context of the process. A scheme is registered on it once, for every view.
WebKitWebContext* sharedContext() {
    static WebKitWebContext* context = [] {
        // An ephemeral manager keeps cookies, storage and cache in memory, so nothing of them
        // outlasts the process.
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        // As URLSession: requests go where their URL says, never to a proxy named by the environment.
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
        // The context holds its own reference to the data manager by now; the context itself is
        // kept for the life of the process.
        g_object_unref(data);
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

// The first registration of a scheme settles its options for the process. If one view brings a
// scheme without CORS and a second view brings the same scheme with it, the second call returns
// early and the scheme stays as it was.
void registerScheme(const std::string& scheme, const URLSchemeOptions& options) {
    static std::map<std::string, bool> registered;
    if (registered.count(scheme)) {
        return;
    }
    registered[scheme] = true;
    WebKitWebContext* context = sharedContext();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    if (options.corsEnabled) {
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    if (options.secure) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
}

// The hidden view of a prewarm, until the first view takes its web process.
struct Prewarmed {
    // Owned by the window it is packed into, so destroying the window lets go of the view too.
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
};

Prewarmed& prewarmed() {
    static Prewarmed hidden;
    return hidden;
}

// Serves both kinds of object that carry the key. Signals can still arrive after the backend has
// cleared it, so callers must test the result for null.
template <typename T> WebKitGtkBackend* backendOf(T* object) {
    return static_cast<WebKitGtkBackend*>(g_object_get_data(G_OBJECT(object), kBackendKey));
}

// Without a URL the origin stays empty with port 0. A URL that names no port also gives 0; the
// scheme's default port is not filled in.
SecurityOrigin originOf(const std::optional<URL>& url) {
    SecurityOrigin origin;
    if (url) {
        origin.protocol = url->scheme();
        origin.host = url->host().value_or("");
        origin.port = url->port().value_or(0);
    }
    return origin;
}

// Translates by error domain first and then by code. A pair that is not listed keeps kUnknown, and
// then GLib's own message is used in place of the standard text, so the cause is not lost. A
// refused connection, for example, becomes kCannotConnectToHost with the text URLError::make gives
// it.
Error errorFromGLib(const GError* error, const std::string& uri) {
    int code = URLError::kUnknown;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            code = URLError::kCancelled;
            break;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            code = URLError::kUnsupportedURL;
            break;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            code = -1100;
            break;
        default:
            break;
        }
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            code = URLError::kCannotConnectToHost;
            break;
        case G_IO_ERROR_TIMED_OUT:
            code = URLError::kTimedOut;
            break;
        case G_IO_ERROR_CANCELLED:
            code = URLError::kCancelled;
            break;
        default:
            break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        code = URLError::kCannotFindHost;
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        // Policy errors are no network failures, so they leave here with WebKit's own domain and
        // code and skip the URLError mapping.
        Value info = Value::dictionary({{"NSLocalizedDescription", Value(error->message ? error->message : "")},
                                        {"NSErrorFailingURLStringKey", Value(uri)}});
        return Error("WebKitErrorDomain", error->code, info);
    }
    Error made = URLError::make(code, uri);
    if (code == URLError::kUnknown && error->message) {
        Value info = Value::dictionary(
            {{"NSLocalizedDescription", Value(error->message)}, {"NSErrorFailingURLStringKey", Value(uri)}});
        return Error(URLError::kDomain, code, info);
    }
    return made;
}

// What the page's world gets: window.webkit.messageHandlers.<name>.postMessage for each handler, which
// turns the body into JSON text and dispatches it on the main document. Everything it uses is taken when
// it runs (document start, before any page script), so later page changes to JSON or dispatchEvent do not
// reach it.
std::string pageShim(const std::vector<std::string>& names) {
    // The names are pasted into script source, so each is written as a JSON string with the
    // escapes for HTML and line separators switched on. Handlers a and b give the list ["a","b"].
    JsonStringOptions scriptSafe;
    scriptSafe.escapeHtml = true;
    scriptSafe.escapeLineSeparators = true;
    std::string list = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        list += (i ? "," : "") + jsonString(names[i], scriptSafe);
    }
    list += "]";
    // Calling postMessage({a:1}) on a handler named log dispatches the text
    // {"name":"log","body":{"a":1}}. An undefined body is sent as null, because stringify would
    // otherwise leave the key out. The handlers object has no prototype, so a name such as
    // toString is found there only when it was registered. Freezing and the non-writable property
    // keep page scripts from replacing the handlers.
    return "(function(){var names=" + list +
           ",stringify=JSON.stringify,CE=CustomEvent,dispatch=EventTarget.prototype.dispatchEvent,doc=document,"
           "handlers=Object.create(null);"
           "names.forEach(function(n){handlers[n]=Object.freeze({postMessage:function(body){"
           "var text=stringify({name:n,body:body===undefined?null:body});"
           "dispatch.call(doc,new CE('" +
           std::string(kMessageEvent) +
           "',{detail:text}));}});});"
           "Object.defineProperty(window,'webkit',{value:Object.freeze({messageHandlers:Object.freeze(handlers)}),"
           "configurable:false,writable:false});})();";
}

// The isolated world's relay: the only script that can reach the native channel. It adds the frame's
// origin as this world sees it (the page cannot change this world's objects).
std::string worldRelay() {
    // The page's text is wrapped unparsed, so the result is JSON inside JSON and messageReceived
    // parses twice. The protocol loses its colon, https: becoming https, and the port is an empty
    // string when the address uses the scheme's default.
    return std::string("(function(){var channel=window.webkit.messageHandlers.") + kNativeChannel +
           ";document.addEventListener('" + kMessageEvent +
           "',function(e){if(typeof e.detail!=='string')return;"
           "channel.postMessage(JSON.stringify({message:e.detail,protocol:location.protocol.replace(/:$/,''),"
           "host:location.hostname,port:location.port}));},true);})();";
}

// A custom agent replaces the whole text; otherwise the application name follows WebKit's own agent
// after one blank, as the platform appends it. WebKit's application details would instead append
// "name/version", which turns a name of several words such as "a/1 b/2" into "a/1 b/2/605.1.15": that
// is no valid User-Agent value, and WebKit refuses it and keeps its own agent without the name.
void applyUserAgent(WebKitSettings* settings, const std::string& customAgent, const std::string& applicationName) {
    if (!customAgent.empty()) {
        webkit_settings_set_user_agent(settings, customAgent.c_str());
        return;
    }
    // Null brings back WebKit's own agent, so the text read below is free of an earlier custom
    // agent or name. Without this step a second call would append the name to a text that already
    // ends with it.
    webkit_settings_set_user_agent(settings, nullptr);
    if (!applicationName.empty()) {
        std::string agent = webkit_settings_get_user_agent(settings);
        webkit_settings_set_user_agent(settings, (agent + " " + applicationName).c_str());
    }
}

} // namespace

// The question has a side effect: the first call starts GTK. It does not start the pump.
bool WebKitGtkBackend::isAvailable() {
    return startGtk();
}

// Runs once, and the flag is set before the attempt, so a failed prewarm is not repeated. Later
// calls tell whether GTK started, not whether the hidden view is still waiting to be used.
bool WebKitGtkBackend::prewarm() {
    static bool done = false;
    if (done) {
        return gtkStarted();
    }
    done = true;
    if (!startGtk()) {
        return false;
    }
    // A view is made, so GLib's context is pumped from here on, as for any view: WebKit launches the web
    // process and hands it its start over the context.
    GLibMainContextPump::shared().start();
    Prewarmed& hidden = prewarmed();
    // Made in the shared context, because the first real view will be related to this one and so
    // lives in the same context.
    hidden.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), nullptr));
    hidden.window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(hidden.window), GTK_WIDGET(hidden.view));
    gtk_widget_show_all(hidden.window);
    // An empty document: WebKit starts a web process for a view only to load something in it.
    webkit_web_view_load_html(hidden.view, "", nullptr);
    GLibMainContextPump::shared().wakeUp();
    return true;
}

WebKitGtkBackend::WebKitGtkBackend(WebView& view) : view_(view) {
    if (!startGtk()) {
        // A backend without GTK remains usable as an object: the methods that need the web view
        // test webView_ first, and loads, evaluations and snapshots answer with an error on the
        // main run loop.
        return;
    }
    // GLib's context is pumped from the first view on, not from the first question whether a view can
    // be shown: the pump turns the main loop every few milliseconds, so a process that shows no page
    // would never find its main loop idle.
    GLibMainContextPump::shared().start();
    auto configuration = view.configuration();
    // The schemes are registered before the web view exists, so its first page can already use
    // them.
    for (const auto& [scheme, entry] : configuration->urlSchemeHandlers()) {
        registerScheme(scheme, entry.options);
    }
    WebKitSettings* settings = webkit_settings_new();
    applyUserAgent(settings, configuration->customUserAgent(), configuration->applicationNameForUserAgent());
    // Zero or less leaves WebKit's own minimum in place.
    if (configuration->minimumFontSize() > 0) {
        webkit_settings_set_minimum_font_size(settings, static_cast<guint32>(configuration->minimumFontSize()));
    }
    // WebKitGTK plays media inline always; what it can be told is whether playback waits for a gesture.
    webkit_settings_set_media_playback_requires_user_gesture(
        settings, configuration->mediaTypesRequiringUserActionForPlayback() != WebViewConfiguration::kMediaTypeNone);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // This reference is the backend's own, next to the one the web view takes, and is given back
    // in the destructor.
    content_ = webkit_user_content_manager_new();
    g_object_set_data(G_OBJECT(content_), kBackendKey, this);
    // The channel's signal is connected before the channel is registered.
    std::string signal = std::string("script-message-received::") + kNativeChannel;
    // The plus sign turns the lambda into a plain function pointer, as a C callback requires. It
    // can therefore capture nothing, and the backend is looked up on the object that sent the
    // signal. The handlers further down work the same way.
    g_signal_connect(content_, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer) {
                         auto* backend = backendOf(manager);
                         JSCValue* value = webkit_javascript_result_get_js_value(result);
                         // The relay posts strings; a value of another type is dropped here.
                         if (backend && jsc_value_is_string(value)) {
                             char* text = jsc_value_to_string(value);
                             backend->messageReceived(text ? text : "");
                             g_free(text);
                         }
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kNativeChannel, kNativeWorld);

    Prewarmed& hidden = prewarmed();
    if (hidden.view) {
        // The first view after a prewarm shares the hidden view's web process (and so its web context),
        // started already; the hidden view goes, and the process is this view's from now on.
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", hidden.view, "settings", settings,
                                                "user-content-manager", content_, nullptr));
        // The new view already exists at this point, so the web process keeps a view while the
        // hidden one is taken down.
        webkit_web_view_stop_loading(hidden.view);
        gtk_widget_destroy(hidden.window);
        // Clearing both pointers sends the next view to the other branch; the prewarmed process is
        // handed over once.
        hidden = {};
    } else {
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "settings",
                                                settings, "user-content-manager", content_, nullptr));
    }
    // The web view keeps its own reference to the settings, which the user agent methods later
    // read back from it.
    g_object_unref(settings);
    g_object_set_data(G_OBJECT(webView_), kBackendKey, this);
    // Installed before a load can begin, because WebKit injects scripts into documents as they
    // load and not into one already there.
    installUserContent();

    // Returning false leaves the decision to WebKit, which is also what happens once the backend
    // is gone.
    g_signal_connect(webView_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* wv, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         auto* backend = backendOf(wv);
                         return backend && backend->decidePolicy(decision, type);
                     }),
                     nullptr);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView* wv, WebKitLoadEvent event, gpointer) {
                         if (auto* backend = backendOf(wv)) {
                             backend->loadChanged(event);
                         }
                     }),
                     nullptr);
    // Without a backend the answer is TRUE, which keeps WebKit from putting its own error page
    // into a view that is being taken down.
    g_signal_connect(
        webView_, "load-failed",
        G_CALLBACK(+[](WebKitWebView* wv, WebKitLoadEvent event, gchar* uri, GError* error, gpointer) -> gboolean {
            auto* backend = backendOf(wv);
            return backend ? backend->loadFailed(event, uri, error) : TRUE;
        }),
        nullptr);
    g_signal_connect(webView_, "load-failed-with-tls-errors",
                     G_CALLBACK(+[](WebKitWebView* wv, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                    gpointer) -> gboolean {
                         auto* backend = backendOf(wv);
                         return backend ? backend->loadFailedWithTlsErrors(uri, certificate) : TRUE;
                     }),
                     nullptr);
    g_signal_connect(webView_, "notify::estimated-load-progress",
                     G_CALLBACK(+[](WebKitWebView* wv, GParamSpec*, gpointer) {
                         if (auto* backend = backendOf(wv)) {
                             backend->progressChanged();
                         }
                     }),
                     nullptr);
    g_signal_connect(webView_, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView* wv, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                         auto* backend = backendOf(wv);
                         return backend ? backend->scriptDialog(dialog) : FALSE;
                     }),
                     nullptr);
    // The answer is null in each case, so WebKit opens no window itself. The view hears of the
    // request through createWindow and acts on it separately.
    g_signal_connect(webView_, "create",
                     G_CALLBACK(+[](WebKitWebView* wv, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
                         if (auto* backend = backendOf(wv)) {
                             backend->createWindow(action);
                         }
                         return nullptr;
                     }),
                     nullptr);

    window_ = gtk_offscreen_window_new();
    // The container takes over the new view's floating reference, which is why the destructor
    // destroys the window and does not unref webView_.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    Rect bounds = view.bounds();
    // The size is set before the window is shown, so the first layout already has the view's
    // width.
    setSize(bounds.size.width, bounds.size.height);
    gtk_widget_show_all(window_);
    GLibMainContextPump::shared().wakeUp();
}

WebKitGtkBackend::~WebKitGtkBackend() {
    *alive_ = false;
    // Challenges that were not answered still hold the certificate reference taken in
    // loadFailedWithTlsErrors.
    for (auto& [id, trust] : trusts_) {
        g_object_unref(trust.certificate);
    }
    if (webView_) {
        // The keys are cleared before the load is stopped and the window destroyed, because both
        // steps can send signals. The handlers then find null instead of calling into a backend
        // that is half gone.
        g_object_set_data(G_OBJECT(webView_), kBackendKey, nullptr);
        g_object_set_data(G_OBJECT(content_), kBackendKey, nullptr);
        webkit_web_view_stop_loading(webView_);
        gtk_widget_destroy(window_);
        g_object_unref(content_);
        GLibMainContextPump::shared().wakeUp();
    }
}

// Removes everything and installs it afresh, since the shim has the handler names written into its
// source and must be rebuilt when they change. A document that is already loaded keeps the scripts
// it got; the new set applies from the next load.
void WebKitGtkBackend::installUserContent() {
    auto controller = view_.configuration()->userContentController();
    webkit_user_content_manager_remove_all_scripts(content_);
    // A null world means the page's own. The two null lists at the end of the WebKit calls set no
    // address filter, so a script applies to pages of any address.
    auto add = [this](const std::string& source, WebKitUserContentInjectedFrames frames,
                      WebKitUserScriptInjectionTime time, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
                  : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
        // The manager takes its own reference, so the one from creation is released right after.
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    };
    // The shim and the relay come first, at document start, in the main frame only.
    add(pageShim(controller->handlerNames()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr);
    add(worldRelay(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kNativeWorld);
    // These are added after the shim, so a script at document start in the main frame can already
    // use window.webkit.messageHandlers.
    for (const auto& script : controller->userScripts()) {
        add(script.source(),
            script.isForMainFrameOnly() ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            script.injectionTime() == UserScriptInjectionTime::AtDocumentStart
                ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr);
    }
}

void WebKitGtkBackend::userContentChanged() {
    if (webView_) {
        installUserContent();
    }
}

// Reports a load that could not even begin. The failure is posted to the run loop so that the load
// call returns first, as it does when a real load fails later.
void WebKitGtkBackend::failNow(const std::string& uri, const std::string& reason) {
    std::weak_ptr<bool> alive = alive_;
    Value info =
        Value::dictionary({{"NSLocalizedDescription", Value(reason)}, {"NSErrorFailingURLStringKey", Value(uri)}});
    Error error(URLError::kDomain, URLError::kUnknown, info);
    RunLoop::main()->perform([this, alive, error] {
        // Checked when the task runs, not when it was posted: the backend may have been destroyed
        // in between, and then neither this nor view_ may be touched.
        if (!alive.expired() && *alive.lock()) {
            view_.backendDidFail(error, true);
        }
    });
}

// ---------------------------------------------------------------------------------------------------
// Loading

void WebKitGtkBackend::loadRequest(const URLRequest& request) {
    if (!webView_) {
        failNow(request.url().absoluteString(), "no display for the web view");
        return;
    }
    // A failure left over from the load before would otherwise make loadChanged hold back the
    // finish of this one.
    failed_ = false;
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url().absoluteString().c_str());
    // WebKit gives no header list for addresses outside HTTP; the request's fields are then left
    // out.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
    }
    webkit_web_view_load_request(webView_, uriRequest);
    g_object_unref(uriRequest);
    GLibMainContextPump::shared().wakeUp();
}

void WebKitGtkBackend::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    if (!webView_) {
        failNow(baseURL ? baseURL->absoluteString() : "", "no display for the web view");
        return;
    }
    failed_ = false;
    // Without a base WebKit treats the document as about:blank, so relative addresses in it have
    // nothing to resolve against.
    webkit_web_view_load_html(webView_, html.c_str(), baseURL ? baseURL->absoluteString().c_str() : nullptr);
    GLibMainContextPump::shared().wakeUp();
}

void WebKitGtkBackend::reload(bool fromOrigin) {
    if (!webView_) {
        return;
    }
    failed_ = false;
    if (fromOrigin) {
        webkit_web_view_reload_bypass_cache(webView_);
    } else {
        webkit_web_view_reload(webView_);
    }
    GLibMainContextPump::shared().wakeUp();
}

void WebKitGtkBackend::stopLoading(bool quietly) {
    if (!webView_) {
        return;
    }
    // Set before the stop, because WebKit reports the cancelled load through load-failed, possibly
    // inside the call. loadFailed uses the flag up; if nothing was loading, the next load's start
    // clears it.
    quietStop_ = quietly;
    webkit_web_view_stop_loading(webView_);
    GLibMainContextPump::shared().wakeUp();
}

void WebKitGtkBackend::goBack() {
    if (webView_) {
        webkit_web_view_go_back(webView_);
        GLibMainContextPump::shared().wakeUp();
    }
}

void WebKitGtkBackend::goForward() {
    if (webView_) {
        webkit_web_view_go_forward(webView_);
        GLibMainContextPump::shared().wakeUp();
    }
}

bool WebKitGtkBackend::canGoBack() const {
    return webView_ && webkit_web_view_can_go_back(webView_);
}
bool WebKitGtkBackend::canGoForward() const {
    return webView_ && webkit_web_view_can_go_forward(webView_);
}

std::optional<URL> WebKitGtkBackend::url() const {
    const char* uri = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    // WebKit has no address before the first load; null and empty text both mean that there is no
    // URL.
    if (!uri || !*uri) {
        return std::nullopt;
    }
    return URL::make(uri);
}

std::string WebKitGtkBackend::title() const {
    const char* text = webView_ ? webkit_web_view_get_title(webView_) : nullptr;
    return text ? text : "";
}

void WebKitGtkBackend::setSize(double width, double height) {
    if (!window_) {
        return;
    }
    // GTK needs at least one pixel: 320.6 becomes 321, and a view not laid out yet, with width 0,
    // gets 1.
    int w = std::max(1, static_cast<int>(std::lround(width)));
    int h = std::max(1, static_cast<int>(std::lround(height)));
    // The size request is changed along with the window, because a window does not shrink below
    // what its child requests.
    gtk_widget_set_size_request(GTK_WIDGET(webView_), w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
}

std::string WebKitGtkBackend::userAgent() const {
    if (!webView_) {
        return std::string();
    }
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView_));
    return agent ? agent : "";
}

void WebKitGtkBackend::setCustomUserAgent(const std::string& agent) {
    if (!webView_) {
        return;
    }
    // The application name is read again here, so an empty agent goes back to WebKit's own text
    // with the name after it.
    applyUserAgent(webkit_web_view_get_settings(webView_), agent, view_.configuration()->applicationNameForUserAgent());
}

// ---------------------------------------------------------------------------------------------------
// Navigation signals

bool WebKitGtkBackend::decidePolicy(void* decisionPointer, int type) {
    auto* decision = static_cast<WebKitPolicyDecision*>(decisionPointer);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // New windows go through "create"; responses get WebKit's handling.
        return false;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    auto url = URL::make(webkit_uri_request_get_uri(request));
    NavigationAction asked;
    // An address that URL cannot parse is asked about as about:blank, so the view is still
    // consulted.
    asked.request = URLRequest(url.value_or(*URL::make("about:blank")));
    if (const char* method = webkit_uri_request_get_http_method(request)) {
        asked.request.setHTTPMethod(method);
    }
    // WebKitGTK's navigation actions name no frame; a named target frame is a subframe.
    const char* frame = webkit_navigation_action_get_frame_name(action);
    asked.targetsMainFrame = !frame || !*frame;
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        asked.navigationType = NavigationType::LinkActivated;
        break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        asked.navigationType = NavigationType::FormSubmitted;
        break;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        asked.navigationType = NavigationType::BackForward;
        break;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        asked.navigationType = NavigationType::Reload;
        break;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        asked.navigationType = NavigationType::FormResubmitted;
        break;
    default:
        asked.navigationType = NavigationType::Other;
        break;
    }
    // The delegate may decide after the signal has returned, so the decision is held until then.
    // The callback gives the reference back and must therefore run exactly once; until it runs the
    // navigation waits.
    g_object_ref(decision);
    std::weak_ptr<bool> alive = alive_;
    // The callback captures the decision and not the backend, so an answer that comes after the
    // backend's end still settles the decision. The flag is used just to skip the wake-up in that
    // case.
    view_.backendDecidePolicy(asked, [decision, alive](bool allow) {
        if (allow) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        g_object_unref(decision);
        if (!alive.expired()) {
            GLibMainContextPump::shared().wakeUp();
        }
    });
    // True tells WebKit that the decision is taken care of, now or later.
    return true;
}

// A plain load passes started, committed and finished, and the view hears all three. A refused
// connection passes started, load-failed and finished: the view hears the start and the failure,
// and failed_ holds the finish back. A bad certificate gives a start and a challenge; once it is
// accepted, the second start is swallowed and the view hears commit and finish as if there had
// been one load.
void WebKitGtkBackend::loadChanged(int event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        if (resumingAfterTrust_) {
            // The same navigation, loaded again after its certificate was accepted.
            resumingAfterTrust_ = false;
            return;
        }
        // Flags from an earlier load must not colour this one: a stale failed_ would hide its
        // finish, and a stale quietStop_ would hide its cancellation.
        failed_ = false;
        quietStop_ = false;
        view_.backendDidStartProvisional(url().value_or(*URL::make("about:blank")));
        break;
    case WEBKIT_LOAD_REDIRECTED:
        view_.backendDidRedirect(url().value_or(*URL::make("about:blank")));
        break;
    case WEBKIT_LOAD_COMMITTED:
        view_.backendDidCommit();
        break;
    case WEBKIT_LOAD_FINISHED:
        // After a failure (reported already) or a TLS error (a challenge, not an end) WebKit still says
        // finished.
        if (!failed_ && !tlsPending_ && !resumingAfterTrust_) {
            // Both trust flags are needed. When the challenge is answered at once, tlsPending_ is
            // already false as the old load's finish arrives, and resumingAfterTrust_ is what
            // still holds that finish back.
            view_.backendDidFinish();
        }
        // The finish is the last event of a load, so the mark of its failure ends here.
        failed_ = false;
        break;
    default:
        break;
    }
}

bool WebKitGtkBackend::loadFailed(int event, const char* uri, void* errorPointer) {
    auto* error = static_cast<GError*>(errorPointer);
    // Set before the quiet return below, because WebKit sends a finished event after a quietly
    // stopped load too.
    failed_ = true;
    bool cancelled = error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    // Quiet covers a cancellation alone; a different error that arrives after a quiet stop is
    // still reported.
    if (quietStop_ && cancelled) {
        // The view stopped this load itself (its time-out) and reports its own error.
        quietStop_ = false;
        return true;
    }
    // WebKit passes the stage the load had reached. Started or redirected means that no page was
    // committed, so the earlier page is still the current one.
    bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    view_.backendDidFail(errorFromGLib(error, uri ? uri : ""), provisional);
    // No error page: the delegate decides what the user sees.
    return true;
}

bool WebKitGtkBackend::loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate) {
    auto url = URL::make(uri ? uri : "");
    std::string host = url ? url->host().value_or("") : "";
    // The port falls back to 443, the HTTPS default, because a TLS error comes from such a
    // connection.
    int port = url ? url->port().value_or(443) : 443;
    ServerTrust::Certificates chain;
    // Walks from the server's own certificate up through its issuers, so the chain starts with the
    // server's. A link whose bytes cannot be turned into a Certificate is left out and the walk
    // goes on.
    for (GTlsCertificate* link = certificate; link; link = g_tls_certificate_get_issuer(link)) {
        GByteArray* der = nullptr;
        g_object_get(link, "certificate", &der, nullptr);
        if (der) {
            if (auto made = Certificate::fromDER(std::vector<uint8_t>(der->data, der->data + der->len))) {
                chain.push_back(made);
            }
            g_byte_array_unref(der);
        }
    }
    // Set before the view is asked, because answerTrust may run inside that call and has to be the
    // one that clears it.
    tlsPending_ = true;
    uint64_t id = nextTrust_++;
    // The certificate outlives the signal by this reference. It is released in answerTrust, or in
    // the destructor if no answer came.
    trusts_[id] = PendingTrust{G_TLS_CERTIFICATE(g_object_ref(certificate)), uri ? uri : "", host};
    view_.backendTrustChallenge(id, host, port, ServerTrust::make(std::move(chain), host));
    // True marks the error as handled, so WebKit does not go on to report it through load-failed.
    return true;
}

void WebKitGtkBackend::answerTrust(uint64_t challenge, bool accept) {
    auto found = trusts_.find(challenge);
    if (found == trusts_.end()) {
        return;
    }
    // The entry is copied and erased before anything else, so a second answer with the same number
    // finds nothing. The certificate reference passes to this function, which releases it at the
    // end whether the answer was yes or no.
    PendingTrust trust = found->second;
    trusts_.erase(found);
    // Cleared on a refusal as well; otherwise the finish of a later load would be held back.
    tlsPending_ = false;
    if (accept && webView_) {
        // That certificate, for that host only; then the same navigation loads again.
        webkit_web_context_allow_tls_certificate_for_host(sharedContext(), trust.certificate, trust.host.c_str());
        // Set ahead of the load, so that its start event is recognised as the continuation of the
        // same navigation.
        resumingAfterTrust_ = true;
        webkit_web_view_load_uri(webView_, trust.uri.c_str());
        GLibMainContextPump::shared().wakeUp();
    }
    g_object_unref(trust.certificate);
}

void WebKitGtkBackend::progressChanged() {
    if (webView_) {
        view_.backendProgressChanged(webkit_web_view_get_estimated_load_progress(webView_));
    }
}

// ---------------------------------------------------------------------------------------------------
// Schemes

void WebKitGtkBackend::schemeRequest(void* pointer) {
    auto* request = static_cast<WebKitURISchemeRequest*>(pointer);
    auto url = URL::make(webkit_uri_scheme_request_get_uri(request));
    URLRequest asked(url.value_or(*URL::make("about:blank")));
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        asked.setHTTPMethod(method);
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                // Adding keeps a header that occurs more than once, where setting would leave the
                // last value. This function takes the value first and the name second.
                static_cast<URLRequest*>(data)->addValue(value, name);
            },
            &asked);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        std::vector<uint8_t> bytes;
        uint8_t chunk[16384];
        for (;;) {
            // Reads until the stream answers 0 at its end or a negative number on an error. A body
            // of 40000 bytes takes at least three rounds, such as 16384, 16384 and 7232.
            gssize got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        g_object_unref(body);
        asked.setHTTPBody(std::move(bytes));
    }

    // The answer is gathered and handed to WebKit whole at finish: WebKitGTK takes a response with a
    // stream, and a memory stream of the finished body is the simple, copy-once form.
    struct Answer {
        // Takes over one reference to the request, which the destructor gives back. Copying is
        // deleted because two copies would release that reference twice.
        explicit Answer(WebKitURISchemeRequest* held) : request(held) {}
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        WebKitURISchemeRequest* request;
        HTTPURLResponse response{*URL::make("about:blank"), 200, "HTTP/1.1", {}};
        std::vector<uint8_t> body;
        ~Answer() { g_object_unref(request); }
    };
    // The four functions below share this one object. When the task finishes, fails or is stopped
    // it drops its responder, and with the last function the request is released.
    auto answer = std::make_shared<Answer>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    URLSchemeTask::Responder responder;
    responder.response = [answer](const HTTPURLResponse& response) { answer->response = response; };
    responder.data = [answer](const std::vector<uint8_t>& data) {
        answer->body.insert(answer->body.end(), data.begin(), data.end());
    };
    responder.finish = [answer] {
        // g_bytes_new copies the body, so the stream stays valid after the Answer is gone.
        auto* bytes = g_bytes_new(answer->body.data(), answer->body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->response.statusCode()), nullptr);
        if (auto mime = answer->response.mimeType()) {
            std::string type = *mime;
            // A type text/html with the encoding utf-8 is passed on as text/html; charset=utf-8.
            if (auto encoding = answer->response.textEncodingName()) {
                type += "; charset=" + *encoding;
            }
            webkit_uri_scheme_response_set_content_type(response, type.c_str());
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer->response.allHeaderFields()) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // WebKit takes ownership of the header list here, so it is not released in this function.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(answer->request, response);
        g_object_unref(response);
        GLibMainContextPump::shared().wakeUp();
    };
    responder.fail = [answer](const Error& error) {
        GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.localizedDescription().c_str());
        webkit_uri_scheme_request_finish_error(answer->request, failure);
        g_error_free(failure);
        GLibMainContextPump::shared().wakeUp();
    };
    // A null task means that no handler will answer, so the request is finished here. The
    // responder has been moved away, and the request is used directly: WebKit keeps it alive while
    // its callback runs.
    if (!view_.backendStartSchemeTask(std::move(asked), std::move(responder))) {
        GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "no handler for the scheme");
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
    }
}

void WebKitGtkBackend::schemeTaskStopped(URLSchemeTask&) {
    // WebKit has cancelled the request already; the task dropped its answer (and with it the request).
}

// ---------------------------------------------------------------------------------------------------
// Messages, panels, windows

void WebKitGtkBackend::messageReceived(const std::string& json) {
    // Two layers are undone: the relay's object with message, protocol, host and port, then the
    // shim's object with name and body, which travels as text inside message. Input without the
    // expected shape is dropped and no handler hears of it.
    Value relayed = Json::parse(json);
    if (!relayed.isDictionary() || !relayed["message"].isString()) {
        return;
    }
    Value message = Json::parse(relayed["message"].stringValue());
    if (!message.isDictionary() || !message["name"].isString()) {
        return;
    }
    SecurityOrigin origin;
    origin.protocol = relayed["protocol"].stringValue();
    origin.host = relayed["host"].stringValue();
    std::string port = relayed["port"].stringValue();
    // An empty port, meaning the scheme's default, becomes 0 as SecurityOrigin expects; 8080 as
    // text becomes the number 8080.
    origin.port = port.empty() ? 0 : std::atoi(port.c_str());
    // Only the main frame's relay reaches this channel.
    view_.backendScriptMessage(message["name"].stringValue(), message["body"], true, origin);
}

bool WebKitGtkBackend::scriptDialog(void* pointer) {
    auto* dialog = static_cast<WebKitScriptDialog*>(pointer);
    // The dialog names no frame, so the origin is taken from the address the view shows.
    SecurityOrigin origin = originOf(url());
    std::string message = webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
    // An answer given inside the signal needs nothing more; a later one holds the dialog until it closes
    // it (WebKit finishes a dialog that was not held as soon as the signal returns).
    struct State {
        bool answered = false;
        bool held = false;
    };
    // Shared between this function and the answer callbacks, because an answer can come long after
    // the signal has returned.
    auto state = std::make_shared<State>();
    // When the answer comes inside the signal, held is still false and marking it answered is
    // enough. When it comes later, the dialog is closed and the reference released. A second call
    // returns at the top, before it can touch a dialog that may be gone.
    auto close = [dialog, state] {
        if (state->answered) {
            return;
        }
        state->answered = true;
        if (state->held) {
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
            GLibMainContextPump::shared().wakeUp();
        }
    };
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        view_.backendAlert(message, origin, close);
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        view_.backendConfirm(message, origin, [dialog, state, close](bool confirmed) {
            // The answer is written before the dialog closes, since closing hands it to the page,
            // and is skipped once the dialog has been answered.
            if (!state->answered) {
                webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
            }
            close();
        });
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
        view_.backendPrompt(message, initial ? initial : "", origin,
                            [dialog, state, close](std::optional<std::string> text) {
                                // No text answers null to the page: the dialog closes unconfirmed.
                                if (!state->answered && text) {
                                    webkit_script_dialog_prompt_set_text(dialog, text->c_str());
                                }
                                close();
                            });
        break;
    }
    default:
        // The kind left over is the question a page asks before it is left; it is confirmed at
        // once, so navigation goes on.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        state->answered = true;
        break;
    }
    // Decided after the switch, because only then is it known whether the delegate answered within
    // the call. Taking the reference earlier would leave it unreleased after an immediate answer.
    if (!state->answered) {
        webkit_script_dialog_ref(dialog);
        state->held = true;
    }
    return true;
}

void WebKitGtkBackend::createWindow(void* pointer) {
    auto* action = static_cast<WebKitNavigationAction*>(pointer);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationAction asked;
    asked.request = URLRequest(URL::make(webkit_uri_request_get_uri(request)).value_or(*URL::make("about:blank")));
    // The request is meant for a new window, so it does not target the main frame of this view.
    asked.targetsMainFrame = false;
    asked.navigationType = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                               ? NavigationType::LinkActivated
                               : NavigationType::Other;
    view_.backendCreateWindow(asked);
}

// ---------------------------------------------------------------------------------------------------
// Scripts and snapshots

void WebKitGtkBackend::evaluateJavaScript(const std::string& script, EvaluationHandler handler) {
    if (!webView_) {
        // Posted rather than called, so the handler does not run inside the call that passed it,
        // just as with a real evaluation.
        RunLoop::main()->perform([handler] {
            handler(Value(), Error::withDescription(WebView::kErrorDomain, WebView::kJavaScriptExceptionOccurred,
                                                    "no display for the web view"));
        });
        return;
    }
    // Owned by the callback below, which takes it back.
    auto* held = std::make_unique<EvaluationHandler>(std::move(handler)).release();
    // The length is passed along, and the null world means the page's own, so the script sees the
    // page's variables. The callback uses nothing of the backend but what it was given in held.
    webkit_web_view_evaluate_javascript(
        webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<EvaluationHandler> call(static_cast<EvaluationHandler*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A null value means that the script threw or could not be run; the error then carries
            // the text for the handler.
            if (!value) {
                std::string text = error && error->message ? error->message : "the script failed";
                if (error) {
                    g_error_free(error);
                }
                (*call)(Value(),
                        Error::withDescription(WebView::kErrorDomain, WebView::kJavaScriptExceptionOccurred, text));
                return;
            }
            // These are handled before the JSON step, because undefined has no JSON form and would
            // be taken for an unsupported type.
            if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
                // undefined hands back no value, null the null value.
                Value none = jsc_value_is_null(value) ? Value::null() : Value();
                g_object_unref(value);
                (*call)(none, Error());
                return;
            }
            // Other results travel as JSON, so an object {a:1} arrives as a dictionary. A function
            // has no JSON form and, like a value that cannot be converted, ends in the unsupported
            // type error.
            char* json = jsc_value_is_function(value) ? nullptr : jsc_value_to_json(value, 0);
            g_object_unref(value);
            if (!json) {
                (*call)(Value(),
                        Error::withDescription(WebView::kErrorDomain, WebView::kJavaScriptResultTypeIsUnsupported,
                                               "the result is of a type the view cannot hand back"));
                return;
            }
            Value parsed = Json::parse(json);
            g_free(json);
            (*call)(parsed, Error());
        },
        held);
    GLibMainContextPump::shared().wakeUp();
}

void WebKitGtkBackend::takeSnapshot(const Rect& rect, SnapshotHandler handler) {
    if (!webView_) {
        RunLoop::main()->perform([handler] {
            handler(nullptr, Error::withDescription(WebView::kErrorDomain, WebView::kSnapshotFailed,
                                                    "no display for the web view"));
        });
        return;
    }
    // Carries what the C callback needs through its single data pointer; the callback uses nothing
    // else of the backend.
    struct Asked {
        Rect rect;
        SnapshotHandler handler;
    };
    // Owned by the callback below, which takes it back.
    auto* asked = std::make_unique<Asked>(Asked{rect, std::move(handler)}).release();
    webkit_web_view_get_snapshot(
        webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asked> call(static_cast<Asked*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                std::string text = error && error->message ? error->message : "the snapshot failed";
                if (error) {
                    g_error_free(error);
                }
                call->handler(nullptr, Error::withDescription(WebView::kErrorDomain, WebView::kSnapshotFailed, text));
                return;
            }
            // The surface is in device pixels and its device scale is not always set: the scale is taken
            // from its width against the view's, and the picture is made at the screen's scale.
            int allocated = gtk_widget_get_allocated_width(GTK_WIDGET(source));
            if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE && allocated > 0) {
                // A surface 640 pixels wide for a view 320 points wide gives 2. With that set,
                // cairo measures the surface in points, the unit of the asked rect.
                double pixelsPerPoint = cairo_image_surface_get_width(surface) / static_cast<double>(allocated);
                cairo_surface_set_device_scale(surface, pixelsPerPoint, pixelsPerPoint);
            }
            double scale = std::max(1.0, Screen::main().scale());
            // A width of 100.5 points at scale 2 gives 201 pixels; a negative size is raised to 0.
            int width = std::max(0, static_cast<int>(std::lround(call->rect.size.width * scale)));
            int height = std::max(0, static_cast<int>(std::lround(call->rect.size.height * scale)));
            Bitmap bitmap(width, height, PixelFormat::ARGB32);
            // The asked rect is drawn into a bitmap of its own: the surface may be of any kind, and the
            // rect may reach past the visible part (which stays clear).
            cairo_surface_t* target = cairo_image_surface_create_for_data(
                bitmap.bytes(), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(bitmap.bytesPerRow()));
            cairo_t* cr = cairo_create(target);
            // From here on the drawing is measured in points, and cairo turns them into the
            // bitmap's pixels.
            cairo_scale(cr, scale, scale);
            // The surface is shifted back by the rect's origin: for a rect at 10,20 the view's
            // point 10,20 lands on the bitmap's corner 0,0.
            cairo_set_source_surface(cr, surface, -call->rect.origin.x, -call->rect.origin.y);
            cairo_paint(cr);
            cairo_destroy(cr);
            // The target draws straight into the bitmap's memory. It is flushed so that the pixels
            // are complete, and destroyed before the bitmap is moved into the image.
            cairo_surface_flush(target);
            cairo_surface_destroy(target);
            cairo_surface_destroy(surface);
            call->handler(Image::fromBitmap(std::move(bitmap), scale), Error());
        },
        asked);
    GLibMainContextPump::shared().wakeUp();
}

} // namespace platform

// The module's entry points, looked up by name by WebKitGtkModule.
extern "C" {

// The C linkage keeps the name unmangled and the visibility attribute exports it; a lookup by name
// needs both.
__attribute__((visibility("default"))) bool zev_webkitgtk_start() {
    return platform::WebKitGtkBackend::isAvailable();
}

__attribute__((visibility("default"))) bool zev_webkitgtk_prewarm() {
    return platform::WebKitGtkBackend::prewarm();
}

// Ownership passes to the caller, who has to delete the backend. The view must not be null, as it
// is dereferenced here, and must outlive the backend, which keeps a reference to it. A backend is
// returned even when GTK could not start.
__attribute__((visibility("default"))) platform::WebViewBackend* zev_webkitgtk_make_backend(platform::WebView* view) {
    return std::make_unique<platform::WebKitGtkBackend>(*view).release();
}

} // extern "C"
