#pragma once
// "scroller": a box whose children scroll inside a native scroll view, and the base of the list, recycler
// and recycle list. It fires the page's scroll events ("scrollstart", "scroll", "scrollend", "snapend") and
// "loadmore", serves its descendants' "appear" and "disappear", keeps sticky children pinned, scrolls a
// component into view, drives its refresh and loading children, pages by a custom page size, snaps, and
// runs eased scrolls.
//
// Threads: the initialiser, child insertion and the layout hooks run on the component thread; the view,
// attribute and event updates, the scroll callbacks and everything they reach on the main thread. The
// sticky list also loses members on the component thread (a component detached there) and is guarded;
// the listener list and the extra delegates are main-thread state, walked over copies.

#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLScrollerProtocol.h"
#include "platform/foundation/WeakSet.h"
#include "platform/ui/ScrollView.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLExportTable;
class VLLoadingComponent;
class VLRefreshComponent;
class VLScrollAnimator;
class VLScrollSnapData;
class VLScrollToTarget;

class VLScrollerComponent : public VLComponent, public VLScrollerProtocol, public virtual platform::ScrollViewDelegate {
public:
    // A native hook called with the scroll view at every scroll callback.
    using ScrollHook = std::function<void(platform::ScrollView& scrollView)>;
    // A native hook that receives "scrollstart", "scroll" and "scrollend" with the page's payloads, whether
    // the page listens or not.
    using ScrollEventListener = std::function<void(VLScrollerComponent& component, const std::string& eventName,
                                                   const platform::Value& payload)>;

    static constexpr const char* kRefreshForWholeVisible = "refreshForWholeVisible";
    static constexpr const char* kRefreshForAppear = "refreshForAppear";

    static void vl_exports(VLExportTable& table);

    VLScrollerComponent();
    ~VLScrollerComponent() override;

    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // Keeps the last refresh and loading children; a nested vertical scroller that fills its box with a
    // fixed width makes this scroller lay its content out itself.
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // The content size along the main axis (-1 for direction none).
    double _getInnerContentMainSize() override;
    void _assignInnerContentMainSize(double size) override;
    void _layoutPlatform() override;

    // Reads the snap attributes into the snap data (at init and at every attribute update).
    virtual void handleScrollSnapAttributes(const platform::Value& attributes);
    // The easing curve's number for a "scrollAnimateFunc" name; 0 for anything else.
    static uint64_t translateScrollAnimateFunction(const std::string& name);

    // ---- Main thread ----
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void layoutDidFinish() override;
    void _buildViewHierarchyLazily() override;
    void viewWillUnload() override;
    // Present keys only; while the view is loaded the view follows them.
    void updateAttributes(const platform::Value& attributes) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    void _adjustForRTL() override;

    // VLScrollerProtocol.
    void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) override;
    void addStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    // Any thread; the placement runs on the main thread.
    void removeStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    void adjustSticky() override;
    void addScrollToListener(const std::shared_ptr<VLComponent>& component) override;
    void removeScrollToListener(const std::shared_ptr<VLComponent>& component) override;
    bool isNeedLoadMore() override;
    void loadMore() override;
    void resetLoadmore() override;
    platform::Point contentOffset() override;
    void setContentOffset(platform::Point offset) override;
    void setContentOffset(platform::Point offset, bool animated) override;
    platform::Size contentSize() override;
    void setContentSize(platform::Size size) override;
    platform::EdgeInsets contentInset() override;
    void setContentInset(const platform::EdgeInsets& inset) override;
    void addScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) override;
    void removeScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) override;
    uint64_t scrollDirection() override;
    bool answers(Operation operation) const override;
    std::string refreshType() override;
    bool requestGestureShouldStopPropagation(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
    void adjustForRTL() override;

    // platform::ScrollViewDelegate: the scroller's own work, then the extra delegates.
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(platform::ScrollView& scrollView, platform::Point velocity,
                                   platform::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;

    // Where a released drag should snap to; (-1, -1) for a scroller, which has no snap points of its own.
    virtual platform::Point calculateSnapPosition(platform::ScrollView& scrollView, platform::Point velocity,
                                                  platform::Point startPosition, platform::Point targetPosition);
    // An eased scroll to `offset` over `duration` seconds; a running one keeps its curve and takes the new
    // destination. The completion runs on the main queue once the scroll arrived.
    void setContentOffset(platform::Point offset, double duration, uint64_t timingFunction,
                          std::function<void()> completion);

    // Once the scroll view is idle (checked every 0.1 s), the refresh child refreshes.
    void loadMoreIfNeed();
    // Fires "appear" and "disappear" on the listeners whose visibility flipped.
    void handleAppear();
    // The component's view origin in the scroller's view (content coordinates).
    virtual platform::Point absolutePositionForComponent(const std::shared_ptr<VLComponent>& component);
    // "scrollend" (when listened or hooked), then "snapend" while snapping is on.
    void dispatchScrollEndEvent(platform::ScrollView& scrollView);
    void scrollToTarget(VLScrollToTarget& target, const platform::Rect& scrollRect);
    // Load more when the page listens and the end is near.
    void handleLoadMore();
    // "scrollstart" of a programmatic animated scroll: the payload without "isDragging", to the page when
    // it listens and to the hook when set.
    void fireScrollStart(const platform::ScrollView& scrollView);

    // ---- Properties (main thread unless noted) ----
    // A changed value re-arms load more before it is stored.
    virtual void setLoadmoreretry(uint64_t value);
    uint64_t loadmoreretry() const { return loadmoreretry_; }
    bool scrollStartEvent() const { return scrollStartEvent_; }
    const ScrollEventListener& scrollEventListener() const { return scrollEventListener_; }
    void setScrollEventListener(ScrollEventListener listener) { scrollEventListener_ = std::move(listener); }
    const ScrollHook& onScroll() const { return onScroll_; }
    void setOnScroll(ScrollHook hook) { onScroll_ = std::move(hook); }
    const std::shared_ptr<VLScrollSnapData>& snapData() const { return snapData_; }
    const std::shared_ptr<VLScrollAnimator>& scrollAnimator() const { return scrollAnimator_; }
    // Any thread.
    std::shared_ptr<VLRefreshComponent> refreshComponent() const;
    std::shared_ptr<VLLoadingComponent> loadingComponent() const;
    std::vector<std::shared_ptr<VLComponent>> stickyComponents() const;
    bool needsPlatformLayout() const { return needsPlatformLayout_; }

    // The attribute and listener state.
    bool listenLoadMore() const { return listenLoadMore_; }
    bool scrollEvent() const { return scrollEvent_; }
    bool scrollEndEvent() const { return scrollEndEvent_; }
    bool isDragging() const { return isDragging_; }
    double pageSize() const { return pageSize_; }
    double loadMoreOffset() const { return loadMoreOffset_; }
    double previousLoadMoreContentHeight() const { return previousLoadMoreContentHeight_; }
    double offsetAccuracy() const { return offsetAccuracy_; }
    bool scrollable() const { return scrollable_; }
    bool bounces() const { return bounces_; }
    bool showScrollBar() const { return showScrollBar_; }
    bool pagingEnabled() const { return pagingEnabled_; }
    const std::optional<std::string>& direction() const { return direction_; }
    bool shouldNotifiAppearDescendantView() const { return shouldNotifiAppearDescendantView_; }
    bool shouldRemoveScrollerListener() const { return shouldRemoveScrollerListener_; }
    platform::Point scrollStartPoint() const { return scrollStartPoint_; }
    platform::Point scrollEndPoint() const { return scrollEndPoint_; }

protected:
    // The loaded scroll view, or none.
    std::shared_ptr<platform::ScrollView> scrollView() const;
    // The payload of the scroll events: content size and negated offset, in page units.
    platform::Value scrollPayload(const platform::ScrollView& scrollView) const;

private:
    double scale() const;
    // The attribute table: at init every key (absent ones take the defaults), on update the present ones.
    void readAttributes(const platform::Value& attributes, bool isUpdate);
    // The view's flags that follow the attributes, and the deceleration that follows paging and snapping.
    void applyAttributesToView(platform::ScrollView& view, bool initial);
    void applyDeceleration(platform::ScrollView& view);
    // Custom paging: the target offset on the paging axis.
    void pageTarget(platform::ScrollView& view, platform::Point velocity, platform::Point* targetContentOffset) const;
    // The snap step of a release.
    void snapTarget(platform::ScrollView& view, platform::Point velocity, platform::Point* targetContentOffset);
    void fireScrollEvent(const std::string& name, const platform::Value& payload, bool listened);
    std::vector<std::shared_ptr<platform::ScrollViewDelegate>> extraDelegates();
    std::shared_ptr<VLScrollerComponent> self();

    // Component-thread layout state.
    bool needsPlatformLayout_ = false;

    // Written at init and on the main thread; the layout hooks read the direction on the component thread.
    std::atomic<uint64_t> scrollDirection_{0};

    // Main-thread state (written at init before the view exists).
    bool listenLoadMore_ = false;
    bool scrollEvent_ = false;
    bool scrollStartEvent_ = false;
    bool scrollEndEvent_ = false;
    bool isDragging_ = false;
    double pageSize_ = 0;
    double loadMoreOffset_ = 0;
    double previousLoadMoreContentHeight_ = 0;
    double offsetAccuracy_ = 0;
    platform::Point lastContentOffset_;
    platform::Point lastScrollEventFiredOffset_;
    bool scrollable_ = true;
    std::optional<std::string> alwaysScrollableVertical_;
    std::optional<std::string> alwaysScrollableHorizontal_;
    bool bounces_ = true;
    std::string refreshType_ = kRefreshForWholeVisible;
    std::optional<std::string> direction_;
    bool showScrollBar_ = true;
    bool pagingEnabled_ = false;
    bool shouldNotifiAppearDescendantView_ = false;
    bool shouldRemoveScrollerListener_ = false;
    platform::Point scrollStartPoint_;
    platform::Point scrollEndPoint_;
    platform::WeakSet<platform::ScrollViewDelegate> delegates_;
    ScrollHook onScroll_;
    ScrollEventListener scrollEventListener_;
    uint64_t loadmoreretry_ = 0;
    std::shared_ptr<VLScrollSnapData> snapData_;
    std::shared_ptr<VLScrollAnimator> scrollAnimator_;
    // An eased snap scroll that took over from the platform's deceleration owes the scroll's end.
    bool snapScrollOwesEnd_ = false;
    std::vector<std::shared_ptr<VLScrollToTarget>> listenerArray_;

    // Guards what the component thread writes and the main thread reads: the sticky list, the refresh and
    // loading children and the content size.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VLComponent>> stickyArray_;
    std::weak_ptr<VLRefreshComponent> refreshComponent_;
    std::weak_ptr<VLLoadingComponent> loadingComponent_;
    platform::Size contentSize_;
};
