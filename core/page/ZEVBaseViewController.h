#pragma once
// The base of every stage page: made by the router from its controller parameters, it keeps the
// stage's context, URL and stage id, and takes the stage name as its title. It reports the page's
// appearance to its subclass as the appear codes 0–6, applies the stage parameters every page reads
// (secure-screen warnings, gray screen, brightness, status-bar style, placeholder image), tells the
// host's tracking hooks of entry and exit, and relays appearance between a transparent page and the
// page it lies over. The router finds stages by walking these pages. Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZEVContext;

class ZEVBaseViewController : public platform::ViewController {
public:
    // Appear codes handed to `appearCallback`.
    enum AppearCode : int {
        kWillAppear = 0,
        kWillDisappear = 1,
        kDidAppear = 2,
        kDidDisappear = 3,
        kDidEnterBackground = 4,
        kWillEnterForeground = 5,
        kDidBecomeActive = 6,
    };
    static constexpr const char* kDefaultSecureMessage = "不要截图，录制或分享给他人以保障安全";

    ZEVBaseViewController() = default;
    ~ZEVBaseViewController() override;

    // Title from "__Name", `ctx` from "__Context", `url` from "__Path" (none when it is no valid URL),
    // `stageId` from "__StageId".
    virtual void initWithRouterParams(const platform::Value& params);

    // The class name that log lines print.
    virtual std::string className() const { return "ZEVBaseViewController"; }
    // The container type word of the page: "web" for the web container, "vell" otherwise.
    virtual bool isWebPage() const { return false; }
    // "<class: address>", as the relay's log lines print a page.
    std::string description() const;

    void viewDidLoad() override;
    void appStateDidChange(const platform::Notification& notification);
    // The recording warning; a null notification comes from the return to the foreground.
    void recordingScreen(const platform::Notification* notification);
    void screenshots(const platform::Notification& notification);
    virtual void addPlaceholderView();
    void setWidthAndHeightWithImageView(const std::shared_ptr<platform::ImageView>& imageView);
    StatusBarStyle preferredStatusBarStyle() const override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillAppear(bool animated) override;

    // The process-wide pair (parent page, transparent page), shared with the facade: a page's own value,
    // else the facade's, which the page then keeps.
    std::shared_ptr<ZEVBaseViewController> trsParentVC();
    void setTrsParentVC(const std::shared_ptr<ZEVBaseViewController>& controller);
    std::shared_ptr<ZEVBaseViewController> transparentVC();
    void setTransparentVC(const std::shared_ptr<ZEVBaseViewController>& controller);

    void setImagWithUrl(const std::string& url, const std::shared_ptr<platform::ImageView>& imageView);
    void setImagWithUrl(const std::string& url, const std::shared_ptr<platform::Button>& button);

    const std::shared_ptr<ZEVContext>& ctx() const { return ctx_; }
    void setCtx(std::shared_ptr<ZEVContext> ctx) { ctx_ = std::move(ctx); }
    const std::optional<platform::URL>& url() const { return url_; }
    void setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }
    const std::string& stageId() const { return stageId_; }
    void setStageId(std::string stageId) { stageId_ = std::move(stageId); }
    const std::function<void(int)>& appearCallback() const { return appearCallback_; }
    void setAppearCallback(std::function<void(int)> callback) { appearCallback_ = std::move(callback); }
    std::shared_ptr<platform::ImageView> placeholderImageView() const { return placeholderImageView_.lock(); }
    void setPlaceholderImageView(const std::shared_ptr<platform::ImageView>& view) { placeholderImageView_ = view; }
    const std::optional<std::string>& statusBarDarkFont() const { return statusBarDarkFont_; }
    void setStatusBarDarkFont(std::optional<std::string> flag) { statusBarDarkFont_ = std::move(flag); }
    int32_t manualFlag() const { return manualFlag_; }
    void setManualFlag(int32_t flag) { manualFlag_ = flag; }
    double currentBright() const { return currentBright_; }

    // The relay's two process-wide flags.
    static bool parentStillCovered();
    static bool parentRevisited();
    static void resetRelayForTesting();

protected:
    // A stage parameter through the context; the empty text without one.
    std::string param(const std::string& key) const;
    void giveCode(int code);

private:
    enum class Event { WillAppear, WillDisappear, DidAppear, DidDisappear };
    struct RelayRow;
    static const RelayRow kRelay[];
    void relay(Event event);
    bool isParentPage();
    bool isTransparentPage();
    bool isChildOfTopPage() const;
    static bool inFront(const std::shared_ptr<ZEVBaseViewController>& page);
    void logRelay(const char* format);
    void observeNotifications();
    void showSecureWarning(const std::string& message);

    std::shared_ptr<ZEVContext> ctx_;
    std::optional<platform::URL> url_;
    std::string stageId_;
    double currentBright_ = 0;
    int32_t manualFlag_ = 0;
    std::weak_ptr<ZEVBaseViewController> trsParentVC_;
    std::weak_ptr<ZEVBaseViewController> transparentVC_;
    std::function<void(int)> appearCallback_;
    std::weak_ptr<platform::ImageView> placeholderImageView_;
    std::optional<std::string> statusBarDarkFont_;
};
