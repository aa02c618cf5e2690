#pragma once
// The behaviour of the "embed" component, which shows a whole second page inside a page: a nested page
// instance for the URL in the attribute "src", its root view inside the component's view, the parent
// page's appear and disappear states forwarded to it as "viewappear" and "viewdisappear", and a tappable
// error view when it fails. The component creates one and forwards its initialiser, viewDidLoad, style
// and attribute updates, calculated frames, refreshVell and teardown to it. Main thread, except where
// the nested page's callbacks arrive, which hop to the main queue.

#include "engine/runtime/view/VLErrorView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>

class VLEmbedHostInterface;
class VLSDKInstance;

namespace platform {
class View;
}

class VLEmbedComponentLogic : public VLErrorViewDelegate, public std::enable_shared_from_this<VLEmbedComponentLogic> {
public:
    static constexpr int64_t kStateAppear = 100;
    static constexpr int64_t kStateDisappear = 101;
    static constexpr int64_t kStateBackground = 103;
    static constexpr double kErrorViewWidth = 135;
    static constexpr double kErrorViewHeight = 130;

    // The initialiser's part: the source from attribute "src", the visibility from style "visibility",
    // and the page-state notifications observed. The host is held weakly.
    static std::shared_ptr<VLEmbedComponentLogic> create(const std::shared_ptr<VLEmbedHostInterface>& host);
    ~VLEmbedComponentLogic() override;

    void viewDidLoad();
    // The changed styles or attributes only (the component's base behaviour has already run).
    void updateStyles(const platform::Value& styles);
    void updateAttributes(const platform::Value& attributes);
    // The component's calculated frame changed: the nested page takes it.
    void frameDidCalculated();
    // Renders the nested page again from the source.
    void refreshVell();
    // The component goes away: stops observing and destroys the nested page. Idempotent.
    void teardown();

    void onclickErrorView() override;
    void observeInstanceState(const platform::Notification& notification);

    bool createFinished() const { return createFinished_; }
    bool renderFinished() const { return renderFinished_; }
    const std::shared_ptr<VLSDKInstance>& embedInstance() const { return embedInstance_; }
    const std::shared_ptr<platform::View>& embedView() const { return embedView_; }
    // 1 hidden, 0 visible.
    int visible() const { return visible_; }
    const std::optional<platform::URL>& sourceURL() const { return sourceURL_; }
    const std::shared_ptr<VLErrorView>& errorView() const { return errorView_; }

    struct Key {
        explicit Key() = default;
    };
    VLEmbedComponentLogic(Key, const std::shared_ptr<VLEmbedHostInterface>& host);

private:
    void layoutEmbedView();
    void renderWithURL(const std::optional<platform::URL>& url);
    void updateState(int64_t state);
    void removeErrorView();

    std::weak_ptr<VLEmbedHostInterface> host_;
    bool createFinished_ = false;
    bool renderFinished_ = false;
    std::shared_ptr<VLSDKInstance> embedInstance_;
    std::shared_ptr<platform::View> embedView_;
    int visible_ = 0;
    std::optional<platform::URL> sourceURL_;
    std::shared_ptr<VLErrorView> errorView_;
    std::shared_ptr<platform::NotificationCenter::Token> stateObserver_;
};
