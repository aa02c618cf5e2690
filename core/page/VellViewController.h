#pragma once
// The page of a stage whose module is "vell": renders the stage's bundle in one page-engine instance
// placed below the status bar, full-screen or as a plug-in sheet, covers the page with a splash view or a
// loading layer until the first render, shows a skeleton image and background colour behind it, shows
// the error view when rendering fails, tells the page script of its appearance and the application's
// state, and reports the end of loading to the host. Main thread only.

#include "core/page/VellPageInstance.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/widgets/ZEVErrorView.h"
#include "engine/runtime/view/VLRefreshable.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

#include <memory>
#include <optional>
#include <string>

class VellViewController : public ZEVBaseViewController,
                           public ZEVErrorViewDelegate,
                           public platform::GestureRecognizerDelegate,
                           public VLRefreshable {
public:
    // Instance states the container moves the page through.
    static constexpr int64_t kStateAppeared = 100;
    static constexpr int64_t kStateDisappeared = 101;
    static constexpr int64_t kStateForeground = 102;
    static constexpr int64_t kStateBackground = 103;
    static constexpr const char* kRefreshInstanceNotification = "RefreshInstance";
    // The watchdog's wait after each did-appear.
    static constexpr double kRenderWatchdogSeconds = 10;

    VellViewController() = default;
    ~VellViewController() override;

    std::string className() const override { return "VellViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void tapHandler();
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;
    void render();
    void addErrorView();
    void onclick_back() override;
    void onclick_refresh() override;
    void updateInstanceState(int64_t state);
    void cancelAction();
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    void addLoadingView();
    void addsplashView();
    void refreshVell() override;
    // The bundle URL to render for a page URL (the "_vl_tpl" template parameter).
    std::optional<platform::URL> testURL(const std::string& text) const;
    void notificationRefreshInstance(const platform::Notification& notification);
    bool prefersStatusBarHidden() const override;
    void skeletonImgs();
    void loadingEndStatus(bool status, const std::optional<platform::Error>& error);

    // The status bar's offset for pages that start below it.
    static double topOffset();

    const std::shared_ptr<VellPageInstance>& instance() const { return instance_; }
    const std::shared_ptr<platform::View>& vellView() const { return vellView_; }
    double vellHeight() const { return vellHeight_; }
    std::shared_ptr<platform::View> errorView() const { return errorView_.lock(); }
    const std::shared_ptr<platform::Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<platform::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<platform::View>& splashView() const { return splashView_; }
    const std::shared_ptr<platform::ImageView>& skeletonImg() const { return skeletonImg_; }
    bool endStatus() const { return endStatus_; }

private:
    std::shared_ptr<VellViewController> self();
    void installCallbacks();
    void relayAppearCode(int code);
    void removePlaceholderAndLoading();

    std::shared_ptr<VellPageInstance> instance_;
    std::shared_ptr<platform::View> vellView_;
    double vellHeight_ = 0;
    std::weak_ptr<platform::View> errorView_;
    std::shared_ptr<platform::Button> cancelBtn_;
    std::shared_ptr<platform::View> loadingView_;
    std::shared_ptr<platform::View> splashView_;
    std::shared_ptr<platform::ImageView> skeletonImg_;
    bool endStatus_ = false;
};
