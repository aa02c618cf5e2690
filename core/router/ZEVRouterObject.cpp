/*
 * Matches URLs against mapped routes and carries the result onto the screen. A lookup splits the
 * URL on "/", finds a fitting route and yields its options and parameters; open then runs the
 * route's callback or builds a page. That page becomes a child of the top page, the new root or a
 * pushed page. Going back undoes these layers from the outside in: child pages, then a presented
 * controller, then the stack. Routes, the lookup cache and the navigation controller are shared by
 * these steps, and opening a page needs the navigation controller set first.
 */
#include "core/router/ZEVRouterObject.h"

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVPageClass.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kNoRouteFound = "No route found for URL %@";

// The pieces of a plain split on "/", empty ones kept.
std::vector<std::string> plainSplit(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Each slash closes a piece, so "/a/" gives "", "a" and "", and an empty text gives one empty
    // piece.
    for (;;) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Splits as the matcher does, falling back to the plain split (with the warning, for URLs) when the
// two disagree on the number of pieces.
std::vector<std::string> matchComponents(const std::string& text, bool warn) {
    std::vector<std::string> components = ZEVRouterObject::pathComponents(text);
    std::vector<std::string> pieces = plainSplit(text);
    if (components.size() == pieces.size()) {
        return components;
    }
    if (warn) {
        VL_LOG_INFO("Router Warning - your URL %@ has empty path components - this will throw an error in an "
                    "upcoming release",
                    text);
    }
    return pieces;
}

// Nil, a value of another kind and an empty map all count as no extra parameters, which lets the
// lookup use its cache.
bool hasExtraParams(const platform::Value& extraParams) {
    return extraParams.isDictionary() && extraParams.count() > 0;
}

std::string lowercase(std::string text) {
    // The unsigned char matters: std::tolower is undefined for the negative values that bytes
    // above 127 can have as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string listDescription(const std::vector<std::string>& items) {
    std::vector<platform::Value> values(items.begin(), items.end());
    return platform::Value::array(std::move(values)).description();
}

} // namespace

// Drops empty pieces but keeps a leading and a trailing slash as pieces of their own: "/a//b/"
// gives "/", "a", "b", "/".
std::vector<std::string> ZEVRouterObject::pathComponents(const std::string& text) {
    std::vector<std::string> components;
    if (text.empty()) {
        return components;
    }
    if (text.front() == '/') {
        components.emplace_back("/");
    }
    for (const std::string& piece : plainSplit(text)) {
        if (!piece.empty()) {
            components.push_back(piece);
        }
    }
    // The length test keeps a lone "/" from being counted as both the leading and the trailing
    // slash.
    if (text.size() > 1 && text.back() == '/') {
        components.emplace_back("/");
    }
    return components;
}

// Drops only the router's own references and entries; it neither pops nor dismisses pages.
void ZEVRouterObject::resetState() {
    ignoresExceptions_ = false;
    navigation_.reset();
    routes_.clear();
    cachedRoutes_.clear();
    externalSchemes_.clear();
}

void ZEVRouterObject::logError(const char* format, const std::string& argument) {
    // The flag silences the log line alone; callers still give up in the same way.
    if (!ignoresExceptions_) {
        VL_LOG_ERROR(format, argument);
    }
}

void ZEVRouterObject::mapToController(const std::optional<std::string>& format, const std::string& className,
                                      std::shared_ptr<ZEVRouterOptions> options) {
    if (!format) {
        logError("Route #format is not initialized");
        return;
    }
    if (!options) {
        options = ZEVRouterOptions::routerOptions();
    }
    // The caller's options object is changed and kept, not copied, so one object handed to two
    // routes leaves both with the class set last.
    options->setOpenClass(className);
    routes_[*format] = std::move(options);
}

void ZEVRouterObject::mapToCallback(const std::optional<std::string>& format, ZEVRouterOptions::Callback callback,
                                    std::shared_ptr<ZEVRouterOptions> options) {
    if (!format) {
        logError("Route #format is not initialized");
        return;
    }
    if (!options) {
        options = ZEVRouterOptions::routerOptions();
    }
    // As in mapToController, the options object itself is changed. Open checks for this callback
    // before it needs a page class or a navigation controller.
    options->setCallback(std::move(callback));
    routes_[*format] = std::move(options);
}

platform::Value ZEVRouterObject::paramsOfUrl(const std::optional<std::string>& url) {
    std::shared_ptr<ZEVRouterParams> params = routerParamsForUrl(url);
    return params ? params->controllerParams() : platform::Value();
}

// Pairs the pieces by position: route "user/:id" against "user/42" gives id = "42". A route
// without ":" pieces gives an empty map, which is still a match, whereas nullopt means none.
// Should a name occur twice, the later piece wins.
std::optional<std::map<std::string, std::string>>
ZEVRouterObject::paramsForUrlComponents(const std::vector<std::string>& urlComponents,
                                        const std::vector<std::string>& routerUrlComponents) {
    std::map<std::string, std::string> values;
    for (size_t i = 0; i < routerUrlComponents.size() && i < urlComponents.size(); ++i) {
        const std::string& component = routerUrlComponents[i];
        if (!component.empty() && component.front() == ':') {
            values[component.substr(1)] = urlComponents[i];
        } else if (component != urlComponents[i]) {
            return std::nullopt;
        }
    }
    return values;
}

std::shared_ptr<ZEVRouterParams> ZEVRouterObject::routerParamsForUrl(const std::optional<std::string>& url,
                                                                     const platform::Value& extraParams) {
    if (!url) {
        logError(kNoRouteFound, "(null)");
        return nullptr;
    }
    bool withExtras = hasExtraParams(extraParams);
    // The cache is keyed by the whole URL text and holds only lookups made without extra
    // parameters, so a call with extras must neither read nor fill it. Otherwise one stage's
    // context could reach another.
    if (!withExtras) {
        auto cached = cachedRoutes_.find(*url);
        if (cached != cachedRoutes_.end()) {
            return cached->second;
        }
    }
    std::vector<std::string> urlComponents = matchComponents(*url, true);
    // The first fitting route in the order of routes_ wins; the match itself gives a literal piece
    // no preference over a ":" piece.
    for (const auto& [word, options] : routes_) {
        std::vector<std::string> routeComponents = matchComponents(word, false);
        // paramsForUrlComponents stops at the shorter list, so without this test the URL "user"
        // would match the route "user/:id".
        if (routeComponents.size() != urlComponents.size()) {
            continue;
        }
        std::optional<std::map<std::string, std::string>> values =
            paramsForUrlComponents(urlComponents, routeComponents);
        if (!values) {
            continue;
        }
        auto params = ZEVRouterParams::initWithRouterOptions(options, std::move(*values),
                                                             withExtras ? extraParams : platform::Value());
        if (!withExtras) {
            cachedRoutes_[*url] = params;
        }
        return params;
    }
    // Misses are not cached, so a repeated unknown URL is searched and logged again.
    logError(kNoRouteFound, *url);
    return nullptr;
}

std::shared_ptr<platform::ViewController>
ZEVRouterObject::controllerForRouterParams(const std::shared_ptr<ZEVRouterParams>& params) {
    if (!params || !params->routerOptions()) {
        return nullptr;
    }
    const std::shared_ptr<ZEVRouterOptions>& options = params->routerOptions();
    std::shared_ptr<ZEVPageClass> pageClass = ZEVPageClass::classNamed(options->openClass());
    std::shared_ptr<platform::ViewController> page;
    // The second constructor is tried only when the first is not set, not when the first returns
    // null.
    if (pageClass && pageClass->allocWithRouterParams) {
        page = pageClass->allocWithRouterParams(params->controllerParams());
    } else if (pageClass && pageClass->initWithRouterParams) {
        page = pageClass->initWithRouterParams(params->controllerParams());
    }
    if (!page) {
        logError("RouterInitializerNotFound");
        return nullptr;
    }
    // The styles come from the matched route's options, even when open lays the page over another
    // with modal options of its own.
    page->setModalTransitionStyle(
        static_cast<platform::ViewController::ModalTransitionStyle>(options->transitionStyle()));
    page->setModalPresentationStyle(
        static_cast<platform::ViewController::ModalPresentationStyle>(options->presentationStyle()));
    return page;
}

std::shared_ptr<platform::NavigationController> ZEVRouterObject::presentedNavigation() const {
    if (!navigation_) {
        return nullptr;
    }
    // The cast also gives null for a presented controller that is no navigation controller;
    // callers then work on navigation_.
    return std::dynamic_pointer_cast<platform::NavigationController>(navigation_->presentedViewController());
}

void ZEVRouterObject::removeChildPages(const std::shared_ptr<platform::ViewController>& page) {
    if (!page) {
        return;
    }
    // A copy: each removal changes the page's own list.
    std::vector<std::shared_ptr<platform::ViewController>> children = page->children();
    for (const auto& child : children) {
        // The order follows view-controller containment: the child hears that its parent is going,
        // its view leaves, then the link is cut. Asking for the view only if loaded avoids
        // creating one just to remove it.
        child->willMoveToParent(nullptr);
        if (std::shared_ptr<platform::View> view = child->viewIfLoaded()) {
            view->removeFromSuperview();
        }
        child->removeFromParent();
    }
}

void ZEVRouterObject::open(const std::optional<std::string>& url, bool animated, const platform::Value& extraParams) {
    std::shared_ptr<ZEVRouterParams> params = routerParamsForUrl(url, extraParams);
    std::shared_ptr<ZEVContext> context = ZEVCoreObjects::objectForContext(extraParams);

    std::string pluginModule = context ? context->getParam("x-pluginmodule") : std::string();
    std::string transparent = context ? context->getParam("x-transparent") : std::string();
    // Either stage parameter makes the page a modal layer, replacing the route's own options for
    // placement. The page class still comes from the matched route.
    bool layered = !pluginModule.empty() || transparent == "yes";
    std::shared_ptr<ZEVRouterOptions> options;
    if (layered) {
        options = ZEVRouterOptions::routerOptionsAsModal();
    } else if (params) {
        options = params->routerOptions();
    }

    // Tested before the navigation controller, so a callback route works while none is set.
    if (options && options->callback()) {
        // A copy: the callback may re-map its own route.
        ZEVRouterOptions::Callback callback = options->callback();
        callback(params ? params->controllerParams() : platform::Value::dictionary());
        return;
    }
    if (!navigation_) {
        logError("Router#navigationController has not been set to a UINavigationController instance");
        return;
    }
    std::shared_ptr<platform::ViewController> page = controllerForRouterParams(params);
    // An unmatched URL ends here: null parameters give a null page, even if the stage parameters
    // supplied modal options.
    if (!page || !options) {
        return;
    }

    // A presented navigation controller receives the page, since it lies in front. Any other
    // presented controller is dismissed, and the page goes to navigation_.
    std::shared_ptr<platform::NavigationController> target = navigation_;
    if (std::shared_ptr<platform::ViewController> presented = navigation_->presentedViewController()) {
        if (auto presentedStack = std::dynamic_pointer_cast<platform::NavigationController>(presented)) {
            target = presentedStack;
        } else {
            navigation_->dismiss(animated);
        }
    }

    if (options->isModal()) {
        std::shared_ptr<platform::ViewController> top = target->topViewController();
        // Layers do not pile up: the top page's present children go before the new one is added.
        removeChildPages(top);
        // The backdrop is clear for module "transparent" or x-transparent "yes". Another module
        // name, or a route that is modal by its own options, gets black at half opacity.
        double alpha = (pluginModule == "transparent" || transparent == "yes") ? 0 : 0.5;
        page->view()->setBackgroundColor(platform::Color::rgba(0, 0, 0, alpha));
        if (top) {
            top->addChild(page);
            top->view()->addSubview(page->view());
            page->didMoveToParent(top);
        } else {
            options->setModal(false);
            target->pushViewController(page, animated);
        }
        return;
    }
    if (options->shouldOpenAsRootViewController()) {
        // Replaces the pages of the chosen stack, which may be the presented one; navigation_ then
        // keeps its own pages.
        target->setViewControllers({page}, animated);
        return;
    }
    target->pushViewController(page, animated);
}

void ZEVRouterObject::allowExternalScheme(const std::string& scheme) {
    // Stored in lowercase, as the lookups compare, so "TEL" and "tel" are one entry.
    externalSchemes_.insert(lowercase(scheme));
}

void ZEVRouterObject::disallowExternalScheme(const std::string& scheme) {
    externalSchemes_.erase(lowercase(scheme));
}

// Answers for the added schemes alone: "http" gives false unless it was added, although
// openExternal lets it pass.
bool ZEVRouterObject::isExternalSchemeAllowed(const std::string& scheme) const {
    return externalSchemes_.count(lowercase(scheme)) > 0;
}

void ZEVRouterObject::openExternal(const std::string& url) {
    std::string text = url;
    // Only text that does not parse as a URL is percent-encoded; a valid one goes on unchanged.
    if (!platform::URL::make(text)) {
        text = platform::percentEncode(text, platform::PercentEncodingSet::kQueryAllowed);
        VL_LOG_INFO("1---UrlStr = %@", text);
        // Encoding turns "#" into "%23", which would make a fragment route such as "#/home" part
        // of the path. The first "%23/" is turned back, and only when the given text held "#/". A
        // "%23/" already in that text cannot be mistaken for it, as its "%" has become "%25".
        size_t escaped = text.find("%23/");
        if (url.find("#/") != std::string::npos && escaped != std::string::npos) {
            text.replace(escaped, 4, "#/");
            VL_LOG_INFO("2---UrlStr = %@", text);
        }
    }
    std::optional<platform::URL> target = platform::URL::make(text);
    if (!target) {
        VL_LOG_ERROR("openExternal: %@ is no URL", text);
        return;
    }
    std::string scheme = lowercase(target->scheme());
    // Checked on the parsed URL's scheme in lowercase, after any encoding, so the test applies to
    // the very URL that is opened.
    if (scheme != "http" && scheme != "https" && externalSchemes_.count(scheme) == 0) {
        VL_LOG_ERROR("openExternal: the scheme %@ is not allowed; %@ not opened", scheme, text);
        return;
    }
    platform::Application::shared().openURL(*target);
}

void ZEVRouterObject::popViewControllerFromRouterAnimated(bool animated) {
    std::shared_ptr<platform::NavigationController> target = presentedNavigation();
    if (!target) {
        target = navigation_;
    }
    if (!target) {
        return;
    }
    std::shared_ptr<platform::ViewController> top = target->topViewController();
    // Child pages count as one back step: they all go together and the page beneath stays.
    if (top && !top->children().empty()) {
        removeChildPages(top);
        return;
    }
    // Reached when something is presented over the chosen stack; it goes without animation,
    // whatever the argument says.
    if (target->presentedViewController()) {
        target->dismiss(false);
        return;
    }
    target->popViewController(animated);
}

void ZEVRouterObject::popToViewControllerFromStageId(const std::string& stageId, bool animated) {
    VL_LOG_INFO("popToViewController stageid:%@", stageId);
    std::shared_ptr<platform::NavigationController> presentedStack = presentedNavigation();
    if (presentedStack) {
        VL_LOG_INFO("popToViewController 自定义navi");
    }
    // Walks from the top of the stack down, so with a repeated stage id the nearest page wins.
    // Pages that are not stage pages are passed over.
    auto search =
        [&](const std::shared_ptr<platform::NavigationController>& stack) -> std::shared_ptr<ZEVBaseViewController> {
        if (!stack) {
            return nullptr;
        }
        const auto& pages = stack->viewControllers();
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(*it);
            if (!page) {
                continue;
            }
            VL_LOG_INFO("stageId:%@", page->stageId());
            if (page->stageId() == stageId) {
                return page;
            }
        }
        return nullptr;
    };

    std::shared_ptr<platform::NavigationController> stack = navigation_;
    // The main stack is searched first, so an id present on both stacks leads to the main one.
    std::shared_ptr<ZEVBaseViewController> target = search(navigation_);
    if (!target) {
        target = search(presentedStack);
        stack = presentedStack;
    }
    // This return also covers a null presentedStack, so stack is set in everything below. An
    // unknown id falls back to one ordinary back step.
    if (!target) {
        popViewControllerFromRouterAnimated(animated);
        return;
    }
    VL_LOG_INFO("popToViewController --targetVC:%@", target->className());
    // Layers over the target go first, or they would still cover it after the pop.
    removeChildPages(target);
    if (stack->presentedViewController()) {
        std::weak_ptr<platform::NavigationController> weakStack = stack;
        std::weak_ptr<ZEVBaseViewController> weakTarget = target;
        // The pop waits for the dismissal to finish. The weak references keep the pending block
        // from holding the stack or page alive, and it does nothing if either has gone.
        stack->dismiss(false, [weakStack, weakTarget, animated] {
            auto stack = weakStack.lock();
            auto target = weakTarget.lock();
            if (stack && target) {
                stack->popToViewController(target, animated);
            }
        });
        return;
    }
    stack->popToViewController(target, animated);
}

// Lists the main stack first, then the presented one, each in its stack's order. Pages laid over
// another as children are not listed, and repeated ids are kept.
std::vector<std::string> ZEVRouterObject::getCurrentStageStack() {
    std::vector<std::string> ids;
    auto collect = [&ids](const std::shared_ptr<platform::NavigationController>& stack) {
        for (const auto& page : stack->viewControllers()) {
            if (auto stagePage = std::dynamic_pointer_cast<ZEVBaseViewController>(page)) {
                ids.push_back(stagePage->stageId());
            }
        }
    };
    if (navigation_) {
        collect(navigation_);
    }
    if (std::shared_ptr<platform::NavigationController> presentedStack = presentedNavigation()) {
        VL_LOG_INFO("presentedViewController 自定义navi");
        collect(presentedStack);
    }
    VL_LOG_INFO("StageStack:%@", listDescription(ids));
    return ids;
}
