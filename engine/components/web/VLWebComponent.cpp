// The web component's set-up and what the page drives: the attributes, the view and its configuration,
// loading URLs and HTML texts, and the methods scripts call.
#include "engine/components/web/VLWebComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/components/web/VLWebView.h"
#include "engine/components/web/WeakScriptMessageDelegate.h"
#include "engine/components/web/WebComponentCustomSchemeHandler.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Color.h"
#include "platform/web/UserContentController.h"
#include "platform/web/UserScript.h"
#include "platform/web/WebViewConfiguration.h"

#include <algorithm>
#include <cctype>

namespace {

// Gives documents a viewport as wide as the device; the page's own globals stay untouched.
constexpr const char* kViewportScript =
    "(function(){var meta = document.createElement('meta'); meta.setAttribute('name', 'viewport'); "
    "meta.setAttribute('content', 'width=device-width'); "
    "document.getElementsByTagName('head')[0].appendChild(meta);})();";
// The content's global postMessage: its argument goes to the "vell" handler.
constexpr const char* kMessageBridgeScript =
    "var postMessage = function(e){window.webkit.messageHandlers.vell.postMessage(e)}";

// Nil and null both mean "no text", which callers treat as an absent attribute; any other value
// goes through the converter.
std::optional<std::string> textOf(const platform::Value& value) {
    if (value.isNil() || value.isNull()) {
        return std::nullopt;
    }
    return VLConvert::NSString(value);
}

// Whether the worker's in-process schemes serve local pages (from system version 13, port service off).
bool usesWorkerSchemes(VLContainerFacadeInterface& facade) {
    // loadView registers the scheme handlers and loadURL adds the "zev" prefix on this same
    // condition. The two must agree, or a prefixed URL would reach a view that has no handler for
    // its scheme.
    return platform::Device::current().isSystemVersionAtLeast("13") && !facade.isUsePortService_web();
}

} // namespace

void VLWebComponent::vl_exports(VLExportTable& table) {
    table.async("postMessage:", &VLWebComponent::postMessage);
    table.async("goBack", &VLWebComponent::goBack);
    table.async("reload", &VLWebComponent::reload);
    table.async("goForward", &VLWebComponent::goForward);
}

// Needs a component already owned by a shared_ptr, so it cannot be called from a constructor.
std::shared_ptr<VLWebComponent> VLWebComponent::self() {
    return std::static_pointer_cast<VLWebComponent>(shared_from_this());
}

bool VLWebComponent::isLocalURL(const std::string& text) {
    std::optional<platform::URL> url = platform::URL::make(text);
    if (!url) {
        return false;
    }
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // Both tests must hold: a loopback address under another scheme, such as "ftp", does not count
    // as local. The answer decides the user agent marks, the worker schemes and the token header.
    return (scheme == "http" || scheme == "https") && VLImgLoaderDefaultImpl::isLoopbackURL(text);
}

// Brings origins to one form so that they can be compared field by field. Port 0 stands for the
// scheme's default: {"HTTPS", "Example.com", 443} becomes {"https", "example.com", 0}, while port
// 8443, or 443 under "http", is kept.
platform::SecurityOrigin VLWebComponent::normalizedOrigin(const platform::SecurityOrigin& origin) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    platform::SecurityOrigin normal{lower(origin.protocol), lower(origin.host), origin.port};
    if ((normal.protocol == "http" && normal.port == 80) || (normal.protocol == "https" && normal.port == 443)) {
        normal.port = 0;
    }
    return normal;
}

platform::SecurityOrigin VLWebComponent::originOf(const platform::URL& url) {
    return normalizedOrigin({url.scheme(), url.host().value_or(""), url.port().value_or(0)});
}

// ---- Creation (component thread) ------------------------------------------------------------------

void VLWebComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                 const platform::Value& attributes, const platform::Value& events,
                                 const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // Nothing loads before the view exists: viewDidLoad loads what is stored here.
    storeUrl(textOf(attributes["src"]));
    // An absent "source" leaves inInitsource_ as it was. A URL and a text may both be held at this
    // point; setSource settles which one is shown.
    if (std::optional<std::string> source = textOf(attributes["source"])) {
        inInitsource_ = std::move(source);
    }
}

// ---- The view (main thread) -----------------------------------------------------------------------

std::string VLWebComponent::getJsStr() {
    return "document.getElementsByTagName('html')[0].style.filter = 'grayscale(100%)';";
}

// Builds the part of the configuration that does not depend on the URL: the user scripts, the gray
// switches and the message handler. loadView adds the rest before it creates the view.
std::shared_ptr<platform::WebViewConfiguration> VLWebComponent::baseConfiguration() {
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    auto configuration = platform::WebViewConfiguration::create();
    auto content = platform::UserContentController::create();
    // Runs at document end because the script appends to the page's head element, which must have
    // been parsed by then.
    content->addUserScript(
        platform::UserScript(kViewportScript, platform::UserScriptInjectionTime::AtDocumentEnd, true));
    // Runs at document start so that the page's own scripts find postMessage already replaced.
    content->addUserScript(
        platform::UserScript(kMessageBridgeScript, platform::UserScriptInjectionTime::AtDocumentStart, true));
    const platform::UserScript gray(getJsStr(), platform::UserScriptInjectionTime::AtDocumentEnd, true);
    // The facade's text counts as "on" only from two UTF-16 units up: an empty or one-character
    // text adds no script.
    if (platform::utf16Length(facade->isCustomGray()) > 1) {
        content->addUserScript(gray);
    }
    // The stage's gray flag also sets the process-wide monochrome mode, either way.
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    std::shared_ptr<platform::ViewController> controller = instance ? instance->viewController() : nullptr;
    if (facade->stageParamForViewController(controller, "x-grayScreen") == "yes") {
        facade->setIsMonochromatic(true);
        // When both gray switches are on the script is added twice; the second run only sets the
        // same filter again.
        content->addUserScript(gray);
    } else {
        facade->setIsMonochromatic(false);
    }
    std::shared_ptr<platform::ScriptMessageHandler> me = self();
    // A content controller retains its message handlers, and the component holds the view that
    // holds the controller. Registering the component directly would close a reference cycle, so a
    // wrapper is registered in its place.
    content->addScriptMessageHandler(std::make_shared<WeakScriptMessageDelegate>(me), kMessageHandlerName);
    configuration->setUserContentController(content);
    configuration->setAllowsInlineMediaPlayback(true);
    return configuration;
}

std::shared_ptr<platform::View> VLWebComponent::loadView() {
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    std::shared_ptr<platform::WebViewConfiguration> configuration = baseConfiguration();
    // The marks carry the worker's token: only the local worker's pages see them. They are fixed with the
    // view, whatever URL comes later.
    if (url_ && isLocalURL(*url_)) {
        facade->setCustomUserAgentForWKWebViewConfig(*configuration, *url_);
    }
    // A web view copies its configuration when it is created, so the scheme handlers have to be
    // set before VLWebView::create; they could not be added for a later URL. For that reason they
    // are registered whether or not the present URL is local.
    if (usesWorkerSchemes(*facade)) {
        configuration->setURLSchemeHandler(std::make_shared<WebComponentCustomSchemeHandler>(), "zevhttp",
                                           {true, false});
        configuration->setURLSchemeHandler(std::make_shared<WebComponentCustomSchemeHandler>(), "zevhttps",
                                           {true, true});
    }
    return VLWebView::create(platform::Rect(), configuration);
}

void VLWebComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    // If the view is of another class webview_ stays null, and the loading and script methods
    // below then return without doing anything.
    webview_ = std::dynamic_pointer_cast<VLWebView>(view());
    if (!webview_) {
        return;
    }
    std::shared_ptr<VLWebComponent> me = self();
    // The delegates are set before the first load, so that its navigation callbacks reach the
    // component.
    webview_->setNavigationDelegate(std::static_pointer_cast<platform::NavigationDelegate>(me));
    webview_->setUIDelegate(std::static_pointer_cast<platform::UIDelegate>(me));
    webview_->setBackgroundColor(platform::Color::clear());
    webview_->setOpaque(false);
    // At most one of the two loads happens: setSource returns at once when url_ is set, and
    // loadURL runs only when it is.
    setSource(inInitsource_);
    if (url_) {
        loadURL(*url_);
    }
}

void VLWebComponent::viewDidUnload() {
    // Clearing the pointer makes later calls from scripts or attribute updates return early
    // instead of reaching the old view.
    webview_.reset();
    VLComponent::viewDidUnload();
}

void VLWebComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // "src" is handled before "source", so when one update brings both, the new URL is already
    // stored and setSource leaves the text unshown.
    if (attributes["src"]) {
        setUrl(textOf(attributes["src"]));
    }
    if (attributes["source"]) {
        // Stored even when there is no view yet: viewDidLoad passes this field to setSource.
        inInitsource_ = textOf(attributes["source"]);
        setSource(inInitsource_);
    }
}

void VLWebComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    // Only these three names set a flag; any other event is left to the base class.
    if (eventName == "pagestart") {
        startLoadEvent_ = true;
    } else if (eventName == "pagefinish") {
        finishLoadEvent_ = true;
    } else if (eventName == "error") {
        failLoadEvent_ = true;
    }
}

// ---- Loading --------------------------------------------------------------------------------------

bool VLWebComponent::storeUrl(const std::optional<std::string>& text) {
    // Returns true only when url_ has changed, which tells setUrl to load. A missing text keeps
    // the current URL rather than clearing it.
    if (!text) {
        return false;
    }
    std::optional<std::string> rewritten = *text;
    if (auto rewrite = VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>()) {
        rewritten = rewrite->rewriteURL(*text, kLinkResourceType, vellInstance());
    }
    // The comparison comes after rewriting, because url_ holds the rewritten form: two different
    // texts that rewrite to the same URL count as one and cause no second load. A handler that
    // returns nothing also leaves url_ alone.
    if (!rewritten || rewritten == url_) {
        return false;
    }
    url_ = std::move(rewritten);
    return true;
}

void VLWebComponent::setUrl(const std::optional<std::string>& url) {
    if (storeUrl(url)) {
        loadURL(*url_);
    }
}

void VLWebComponent::setSource(const std::optional<std::string>& source) {
    // A URL wins over an HTML text, and the text is kept only once it is shown.
    if (url_ || !webview_ || !source || source == source_) {
        return;
    }
    source_ = source;
    // The text is loaded without a base URL, so its page has the origin of "about:blank": protocol
    // "about", an empty host and port 0. It is recorded before the load starts.
    pageOrigin_ = originOf(*platform::URL::make("about:blank"));
    webview_->loadHTMLString(*source_, std::nullopt);
}

void VLWebComponent::loadURL(const std::string& text) {
    if (!webview_) {
        return;
    }
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    const bool local = isLocalURL(text);
    // "http" becomes "zevhttp" and "https" "zevhttps": the worker's schemes, served in process.
    const std::string loaded = local && usesWorkerSchemes(*facade) ? "zev" + text : text;
    std::optional<platform::URL> url = platform::URL::make(loaded);
    if (!url) {
        VL_LOG_ERROR("VLWebComponent, WKWebView, not a URL");
        return;
    }
    // The check sees the URL that will really be loaded, prefix included, and comes before the
    // token is added and pageOrigin_ changes. A refused URL therefore leaves the recorded origin
    // of the current page as it was.
    if (!isAllowedNavigationURL(*url)) {
        refuseNavigation(*url);
        return;
    }
    platform::URLRequest request(*url);
    VL_LOG_INFO("VLWebComponent, WKWebView, loadURL = %@", VLLoadingLog::shortURL(*url));
    // The token header is added for local pages only, so a remote server does not receive it.
    if (local) {
        facade->setAuthTokenForHTTPHeaderField(request);
    }
    pageOrigin_ = originOf(*url);
    webview_->loadRequest(request);
}

// ---- What scripts call (main thread) --------------------------------------------------------------

void VLWebComponent::reload() {
    if (webview_) {
        webview_->reload();
    }
}

void VLWebComponent::goBack() {
    // With no earlier page in the history the call does nothing.
    if (webview_ && webview_->canGoBack()) {
        webview_->goBack();
    }
}

void VLWebComponent::goForward() {
    if (webview_ && webview_->canGoForward()) {
        webview_->goForward();
    }
}

void VLWebComponent::postMessage(const platform::Value& data) {
    if (!webview_) {
        return;
    }
    // The origin of the component's own page, which the content can compare with the one it expects.
    std::string origin;
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    if (instance && !instance->pageName().empty()) {
        if (std::optional<platform::URL> script = instance->scriptURL()) {
            std::optional<int> port = script->port();
            origin = script->scheme() + "://" + script->host().value_or("") +
                     (port ? ":" + std::to_string(*port) : std::string());
        }
    }
    platform::Value message = platform::Value::dictionary({{"type", platform::Value("message")},
                                                           {"data", data.isNil() ? platform::Value::null() : data},
                                                           {"origin", platform::Value(origin)}});
    // The JSON text is put into the script as the options object of the MessageEvent, so the page
    // reads type, data and origin as event fields. If the message cannot be written as JSON,
    // nothing is sent.
    std::optional<std::string> json = VLUtility::JSONString(message);
    if (!json) {
        return;
    }
    webview_->evaluateJavaScript("(function (){window.dispatchEvent(new MessageEvent('message', " + *json + "));}())",
                                 nullptr);
}

void VLWebComponent::notifyWebview(const platform::Value& data) {
    if (!webview_) {
        return;
    }
    // Objects, arrays and texts travel as JSON; any other value arrives as null.
    std::optional<std::string> json;
    // A number such as 5 skips this branch, so the page gets the event with null as its detail. A
    // failed conversion ends the same way: unlike postMessage, the event is still sent.
    if (data.isDictionary() || data.isArray() || data.isString()) {
        json = VLUtility::JSONString(data);
    }
    webview_->evaluateJavaScript(
        "(function(){var data = " + json.value_or("null") +
            ";var event;"
            "if (typeof CustomEvent === 'function') {event = new CustomEvent('notify', {detail: data});}"
            "else {event = document.createEvent('CustomEvent');event.initCustomEvent('notify', true, true, data);}"
            "document.dispatchEvent(event);}())",
        nullptr);
}

// Collects the address and history state at once, then asks the page for its title and calls the
// completion from that script's callback. Without a view the completion is not called at all, so a
// caller must not wait for it.
void VLWebComponent::baseInfoWithCompletion(std::function<void(platform::Value info)> completion) {
    if (!webview_ || !completion) {
        return;
    }
    std::optional<platform::URL> url = webview_->url();
    platform::Value info = platform::Value::dictionary({{"url", platform::Value(url ? url->absoluteString() : "")},
                                                        {"canGoBack", platform::Value(webview_->canGoBack())},
                                                        {"canGoForward", platform::Value(webview_->canGoForward())}});
    webview_->evaluateJavaScript(
        "document.title", [info, completion](const platform::Value& title, const platform::Error&) {
            // A title that is not a text, as when the script fails, is reported as an empty one,
            // so the "title" key is present whenever the completion runs.
            info.asDictionary()->setObject(platform::Value(title.isString() ? title.string() : std::string()), "title");
            completion(info);
        });
}
