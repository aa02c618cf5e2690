#pragma once
// The router: a table from route words to page classes or callbacks, and the stage stack, which is the
// page stack of its navigation controller plus that of a navigation controller presented over it. It
// opens routes as pushed pages, as the new root, or, for plug-in and transparent stages, as child pages
// laid over the top page; it closes the top stage and pops to a stage by its id.
//
// Main thread only; nothing here is locked.

#include "core/router/ZEVRouterOptions.h"
#include "core/router/ZEVRouterParams.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NavigationController.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ZEVBaseViewController;

class ZEVRouterObject {
public:
    ZEVRouterObject() = default;
    virtual ~ZEVRouterObject() = default;
    ZEVRouterObject(const ZEVRouterObject&) = delete;
    ZEVRouterObject& operator=(const ZEVRouterObject&) = delete;

    // When true, the router's error lines are not logged.
    bool ignoresExceptions() const { return ignoresExceptions_; }
    void setIgnoresExceptions(bool ignores) { ignoresExceptions_ = ignores; }
    const std::shared_ptr<platform::NavigationController>& navigationController() const { return navigation_; }
    void setNavigationController(std::shared_ptr<platform::NavigationController> navigation) {
        navigation_ = std::move(navigation);
    }

    // `map:toController:` and `map:toController:withOptions:`: options default to routerOptions; the
    // page class is named. Re-mapping a word replaces its options; earlier matches stay cached.
    void mapToController(const std::optional<std::string>& format, const std::string& className,
                         std::shared_ptr<ZEVRouterOptions> options = nullptr);
    // `map:toCallback:` and `map:toCallback:withOptions:`.
    void mapToCallback(const std::optional<std::string>& format, ZEVRouterOptions::Callback callback,
                       std::shared_ptr<ZEVRouterOptions> options = nullptr);

    void open(const std::optional<std::string>& url, bool animated = true,
              const platform::Value& extraParams = platform::Value());
    // Hands a URL to the system: http, https and the schemes allowed below open; others are refused
    // and logged, since a stage of the configuration must not start any application it names.
    void openExternal(const std::string& url);
    // Schemes besides http and https that openExternal may hand to the system (none at start).
    void allowExternalScheme(const std::string& scheme);
    void disallowExternalScheme(const std::string& scheme);
    // Whether the scheme (any case) is one of those allowed above.
    bool isExternalSchemeAllowed(const std::string& scheme) const;

    // The controller parameters of the match without extra parameters; nil when nothing matches.
    platform::Value paramsOfUrl(const std::optional<std::string>& url);
    // The match, or null. A match made without extra parameters is cached under the URL; one made with
    // them is not, so that a later opening never gets an earlier stage's context.
    std::shared_ptr<ZEVRouterParams> routerParamsForUrl(const std::optional<std::string>& url,
                                                        const platform::Value& extraParams = platform::Value());
    // The ":name" values of a route's components found in the URL's; none when a fixed component differs.
    std::optional<std::map<std::string, std::string>>
    paramsForUrlComponents(const std::vector<std::string>& urlComponents,
                           const std::vector<std::string>& routerUrlComponents);
    // A new page of the match's class, given the options' transition and presentation styles; null
    // when the class is unknown or answers neither constructor.
    std::shared_ptr<platform::ViewController> controllerForRouterParams(const std::shared_ptr<ZEVRouterParams>& params);

    void pop(bool animated = true) { popViewControllerFromRouterAnimated(animated); }
    void popTo(const std::string& stageId, bool animated = true) { popToViewControllerFromStageId(stageId, animated); }
    // Closes the top stage: its child pages when it has any, else what its stack presents, else the page.
    void popViewControllerFromRouterAnimated(bool animated);
    // Pops to the uppermost stage page of the id on the router's stack, else on the presented stack;
    // without one, closes the top stage.
    void popToViewControllerFromStageId(const std::string& stageId, bool animated);

    // The stage ids of the router's stack, bottom first, then those of the presented navigation stack.
    std::vector<std::string> getCurrentStageStack();

    // The component split the matcher uses: "/" separates, empty components are dropped, and a leading
    // or trailing "/" is a component of its own.
    static std::vector<std::string> pathComponents(const std::string& text);

protected:
    // Back to a new router's state (for the shared router in tests).
    void resetState();

private:
    void logError(const char* format, const std::string& argument = std::string());
    // The navigation controller presented over the router's, if it presents one.
    std::shared_ptr<platform::NavigationController> presentedNavigation() const;
    static void removeChildPages(const std::shared_ptr<platform::ViewController>& page);

    bool ignoresExceptions_ = false;
    std::shared_ptr<platform::NavigationController> navigation_;
    std::map<std::string, std::shared_ptr<ZEVRouterOptions>> routes_;
    std::map<std::string, std::shared_ptr<ZEVRouterParams>> cachedRoutes_;
    std::set<std::string> externalSchemes_;
};
