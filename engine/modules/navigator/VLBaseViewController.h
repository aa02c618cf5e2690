#pragma once
// The engine's own page controller: renders one page bundle URL in a page instance, shows the instance's
// root view as its content, and tells the instance when the page appears (100), disappears (101), the
// application becomes active (102) or goes to the background (103), and when memory runs low (104);
// appearing and disappearing also reach the page script as "viewappear" and "viewdisappear" on "_root".
//
// Main thread only.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "engine/runtime/view/VLRefreshable.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <vector>

class VLBaseViewController : public platform::ViewController,
                             public VLSourceURLViewController,
                             public VLRefreshable,
                             public platform::GestureRecognizerDelegate {
public:
    static constexpr int64_t kStateAppear = 100;
    static constexpr int64_t kStateDisappear = 101;
    static constexpr int64_t kStateForeground = 102;
    static constexpr int64_t kStateBackground = 103;
    static constexpr int64_t kStateMemoryWarning = 104;

    // Destroys the instance, then stops observing.
    ~VLBaseViewController() override;

    // Stores the URL, hides the bottom bar when pushed and starts observing the application's states.
    void initWithSourceURL(const platform::URL& url) override;

    void viewWillLayoutSubviews() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // Renders the source URL again in a fresh instance.
    void refreshVell() override;
    // Makes this controller the delegate of its navigation controller's back swipe.
    void addEdgePop();

    void _renderWithURL(const std::optional<platform::URL>& url);
    void _updateInstanceState(int64_t state);
    void _appStateDidChange(const platform::Notification& notification);

    const std::shared_ptr<VLSDKInstance>& instance() const { return instance_; }
    const std::shared_ptr<platform::View>& vellView() const { return vellView_; }
    const std::optional<platform::URL>& sourceURL() const { return sourceURL_; }

private:
    void _addObservers();
    void _removeObservers();

    std::shared_ptr<VLSDKInstance> instance_;
    std::shared_ptr<platform::View> vellView_;
    std::optional<platform::URL> sourceURL_;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers_;
};
