#pragma once
// The engine's default navigation handler: works on the platform's navigation controller of the calling
// page's container. It pushes an engine page controller for a page URL, pops, and builds bar items as
// VLBarButtons whose taps come back to the page as events.
//
// Pushed URLs are opened only from places the app trusts: the local worker (host 127.0.0.1), the pushing
// page's own scheme, host and port, file URLs the resource loader allows, or hosts the app adds; any other
// URL is refused, since a page opened this way runs with every native module.
//
// Main thread only, like every navigation operation.

#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>

class VLBarButton;
class VLImgLoaderProtocol;
namespace platform {
class Label;
}

class VLNavigationDefaultImpl : public virtual VLObject,
                                public VLNavigationProtocol,
                                public std::enable_shared_from_this<VLNavigationDefaultImpl> {
public:
    static constexpr const char* kSuccess = "VL_SUCCESS";
    static constexpr const char* kParamError = "VL_PARAM_ERR";
    static constexpr const char* kFailed = "VL_FAILED";
    // Title measuring and bar-button sizes.
    static constexpr double kTitleMaxWidth = 70;
    static constexpr double kTitleMaxHeight = 18;
    static constexpr double kIconSide = 25;

    // A host whose pages may be pushed besides the built-in trusted places (none at start).
    static void addAllowedHost(const std::string& host);
    static void resetAllowedHostsForTesting();
    // Whether a page whose bundle is `pusher` (none: unknown) may push `url`.
    static bool isAllowedPushURL(const platform::URL& url, const std::optional<platform::URL>& pusher);

    std::shared_ptr<platform::NavigationController>
    navigationControllerOfContainer(const Container& container) override;
    void setNavigationBarHidden(bool hidden, bool animated, const Container& container) override;
    void setNavigationBackgroundColor(const platform::Value& color, const Container& container) override;
    void setNavigationItemWithParam(const platform::Value& param, int64_t position, Completion completion,
                                    const Container& container) override;
    void clearNavigationItemWithParam(const platform::Value& param, int64_t position, Completion completion,
                                      const Container& container) override;
    void pushViewControllerWithParam(const platform::Value& param, Completion completion,
                                     const Container& container) override;
    void popViewControllerWithParam(const platform::Value& param, Completion completion,
                                    const Container& container) override;
    void popToRootViewControllerWithParam(const platform::Value& param, Completion completion,
                                          const Container& container);

    void setNaviBarTitle(const platform::Value& param, Completion completion, const Container& container);
    void setNaviBarRightItem(const platform::Value& param, Completion completion, const Container& container);
    void setNaviBarLeftItem(const platform::Value& param, Completion completion, const Container& container);
    void clearNaviBarTitle(const platform::Value& param, Completion completion, const Container& container);
    void clearNaviBarRightItem(const platform::Value& param, Completion completion, const Container& container);
    void clearNaviBarLeftItem(const platform::Value& param, Completion completion, const Container& container);

    std::shared_ptr<VLBarButton> barButton(const platform::Value& param, int64_t position, const Container& container);
    static std::shared_ptr<platform::Label> titleView(const platform::Value& param);
    void onClickBarButton(VLBarButton& button);
    static void callback(const Completion& completion, const std::string& code, const platform::Value& data);
    // The process-wide image loader, looked up once.
    static std::shared_ptr<VLImgLoaderProtocol> imageLoader();
};
