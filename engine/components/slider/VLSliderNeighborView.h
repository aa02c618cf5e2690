#pragma once
// The view of "slider-neighbor": a carousel strip whose position is one number, the scroll offset in
// items (2.5 lies halfway between items 2 and 3), with the current item in the middle and its neighbours
// at the sides. The strip is circular. The view keeps only the window of items that can be seen (each in
// a container of its own, centred in the view and moved by its layer transform), moves the offset itself
// on a 60 Hz tick (drags, flings, eased scripted scrolls, a drift), settles on a whole item after every
// gesture and reports each position it scrolls to. Items come from a data source; a delegate hears the
// motion and answers the options. The smaller, paler look of the neighbours is not the view's: the
// component applies it to the item views inside the containers.
//
// The view can lay out vertically (x and y, width and height swapped); nothing in the system turns it on.
//
// Main thread only. The data source and delegate are held weakly, the indicator strongly. The view's own
// moves run in transactions with implicit layer animations off, delegate calls in ones with them on.

#include "engine/components/slider/VLSliderNeighborDelegate.h"
#include "platform/graphics/Size.h"
#include "platform/graphics/Transform3D.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace platform {
class PanGestureRecognizer;
class TapGestureRecognizer;
class Timer;
} // namespace platform
class VLIndicatorView;
class VLSliderNeighborDataSource;

class VLSliderNeighborView : public platform::View, public platform::GestureRecognizerDelegate {
public:
    // The index of a view that is not loaded.
    static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();
    // The tick's period, and the lengths of the scripted scrolls the view starts itself (seconds).
    static constexpr double kTickInterval = 1.0 / 60;
    static constexpr double kScrollDuration = 0.6;
    static constexpr double kSettleDuration = 0.01;
    // The most items the view keeps loaded.
    static constexpr int64_t kMaxVisibleItems = 30;

    static std::shared_ptr<VLSliderNeighborView> create(const platform::Rect& frame = platform::Rect());
    ~VLSliderNeighborView() override;

    // ---- Set-up ----
    std::shared_ptr<VLSliderNeighborDataSource> dataSource() const { return dataSource_.lock(); }
    // A new data source reloads the view.
    void setDataSource(const std::shared_ptr<VLSliderNeighborDataSource>& dataSource);
    std::shared_ptr<VLSliderNeighborDelegate> delegate() const { return delegate_.lock(); }
    // A new delegate asks for a layout pass once a data source is set.
    void setDelegate(const std::shared_ptr<VLSliderNeighborDelegate>& delegate);
    bool isVertical() const { return vertical_; }
    void setVertical(bool vertical);
    const std::shared_ptr<VLIndicatorView>& indicator() const { return indicator_; }
    // Keeps the indicator and gives it the item count, then the current item.
    void setIndicator(const std::shared_ptr<VLIndicatorView>& indicator);
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::PanGestureRecognizer>& panGesture() const { return pan_; }
    const std::shared_ptr<platform::TapGestureRecognizer>& tapGesture() const { return tap_; }
    void layoutSubviews() override;

    // ---- State ----
    double scrollOffset() const { return scrollOffset_; }
    // Stores only: the next didScroll wraps and shows it.
    void setScrollOffset(double offset) { scrollOffset_ = offset; }
    int64_t numberOfItems() const { return numberOfItems_; }
    bool wrapEnabled() const { return wrapEnabled_; }
    double itemWidth() const { return itemWidth_; }
    int64_t numberOfVisibleItems() const { return numberOfVisibleItems_; }
    int64_t numberOfPlaceholders() const { return numberOfPlaceholders_; }
    int64_t numberOfPlaceholdersToShow() const { return numberOfPlaceholdersToShow_; }
    bool isScrolling() const { return scrolling_; }
    bool isDragging() const { return dragging_; }
    bool didDrag() const { return didDrag_; }
    bool isDecelerating() const { return decelerating_; }
    double autoscroll() const { return autoscroll_; }
    void setAutoscroll(double itemsPerSecond);
    double startVelocity() const { return startVelocity_; }
    double scrollDuration() const { return scrollDuration_; }
    double endOffset() const { return endOffset_; }
    bool isInited() const { return inited_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool pagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool stopAtItemBoundary() const { return stopAtItemBoundary_; }
    void setStopAtItemBoundary(bool stop) { stopAtItemBoundary_ = stop; }
    bool scrollToItemBoundary() const { return scrollToItemBoundary_; }
    void setScrollToItemBoundary(bool scroll) { scrollToItemBoundary_ = scroll; }
    bool centerItemWhenSelected() const { return centerItemWhenSelected_; }
    void setCenterItemWhenSelected(bool center) { centerItemWhenSelected_ = center; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }
    double scrollSpeed() const { return scrollSpeed_; }
    void setScrollSpeed(double speed) { scrollSpeed_ = speed; }
    double offsetMultiplier() const { return offsetMultiplier_; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    double bounceDistance() const { return bounceDistance_; }
    void setBounceDistance(double distance) { bounceDistance_ = distance; }
    double perspective() const { return perspective_; }
    void setPerspective(double perspective) { perspective_ = perspective; }
    platform::Size contentOffset() const { return contentOffset_; }
    void setContentOffset(platform::Size offset) { contentOffset_ = offset; }
    platform::Size viewpointOffset() const { return viewpointOffset_; }
    void setViewpointOffset(platform::Size offset) { viewpointOffset_ = offset; }

    // ---- Index arithmetic (n items) ----
    // -1 without items; wrapping, i modulo n; else i limited to 0…n − 1.
    int64_t clampedIndex(int64_t index) const;
    // -1 without items; wrapping, x in [0, n); else x limited to 0…n − 1.
    double clampedOffset(double offset) const;
    // The item nearest the offset (halves away from zero), wrapped; -1 without items.
    int64_t currentItemIndex() const;
    int64_t nextItemIndex() const;
    // The previous item.
    int64_t lastItemIndex() const;
    // Where item i lies from the middle, in items; on a wrapping strip within ±n/2 (exactly n/2 keeps
    // its sign).
    double offsetForItemAtIndex(int64_t index) const;
    // The shortest signed way round from a to b.
    int64_t minScrollDistanceFromIndex(int64_t from, int64_t to) const;
    double minScrollDistanceFromOffset(double from, double to) const;

    // ---- Items ----
    std::shared_ptr<platform::View> itemViewAtIndex(int64_t index) const;
    std::shared_ptr<platform::View> currentItemView() const;
    // kNotFound for a view that is not loaded.
    int64_t indexOfItemView(const std::shared_ptr<platform::View>& view) const;
    // The index of the view or of the loaded item view it lies in (walking up to the content view).
    int64_t indexOfItemViewOrSubview(const std::shared_ptr<platform::View>& view) const;
    int64_t viewOrSuperviewIndex(const std::shared_ptr<platform::View>& view) const;
    std::vector<int64_t> indexesForVisibleItems() const;
    std::vector<std::shared_ptr<platform::View>> visibleItemViews() const;
    // The front-most loaded item whose container is under the point (content view space), or none.
    std::shared_ptr<platform::View> itemViewAtPoint(platform::Point point) const;

    // ---- Content ----
    void reloadData();
    // The map of loaded views makes room at the index (higher ones move up) and holds the view there.
    void insertView(const std::shared_ptr<platform::View>& view, int64_t index);
    void removeViewAtIndex(int64_t index);
    void insertItemAtIndex(int64_t index, bool animated);
    void removeItemAtIndex(int64_t index, bool animated);
    void reloadItemAtIndex(int64_t index, bool animated);

    // ---- The model's passes ----
    void updateItemWidth();
    void updateNumberOfVisibleItems();
    void loadUnloadViews();
    void layOutItemViews();
    void transformItemViews();
    void depthSortViews();
    // After every offset change: wrap, load and position, tell the delegate and the indicator.
    void didScroll();
    double valueForOption(VLSliderNeighborOption option, double defaultValue);
    double alphaForItemWithOffset(double offset);
    platform::Transform3D transformForItemViewWithOffset(double offset);
    // Negative when a sorts before b (further back), positive otherwise; never 0.
    static int sliderNeighorCompareViewDepth(const std::shared_ptr<platform::View>& a,
                                             const std::shared_ptr<platform::View>& b, VLSliderNeighborView& slider);

    // ---- Motion (VLSliderNeighborViewMotion.cpp) ----
    // Nothing for the item already shown; otherwise the strip jumps there at the next tick and the delegate
    // hears the index at once.
    void setCurrentItemIndex(int64_t index);
    void scroll2ItemViewAtIndexAnimated(int64_t index, bool animated);
    void scroll2ItemViewAtIndexDuration(int64_t index, double duration);
    // The shortest way round to x; the delegate hears x as an item index at once.
    void scroll2Offset(double offset, double duration);
    void scrollByOffset(double offset, double duration);
    void startAnimation();
    void stopAnimation();
    void step();
    void didPan(platform::GestureRecognizer& recognizer);
    void didTap(platform::GestureRecognizer& recognizer);
    static double easeInOut(double time);
    bool shouldDecelerate() const;
    double decelerationDistance() const;
    void startDecelerating();
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                       platform::GestureRecognizer& other) override;
    // An assistive reader's swipe up goes to the previous item, a swipe down to the next.
    void accessibilityIncrement() override;
    void accessibilityDecrement() override;

private:
    // An offset taken as an index, truncated: 0 for a value that is not a number, and limited to what an
    // index can hold.
    static int64_t integerIndex(double value);
    std::shared_ptr<VLSliderNeighborView> self();
    std::shared_ptr<platform::View> loadViewAtIndex(int64_t index,
                                                    const std::shared_ptr<platform::View>& container = nullptr);
    std::shared_ptr<platform::View> containView(const std::shared_ptr<platform::View>& view);
    // The options, the fade and the transform asked of a delegate looked up once for a whole pass.
    double optionValue(VLSliderNeighborDelegate* delegate, VLSliderNeighborOption option, double defaultValue);
    double alphaForOffset(double offset, VLSliderNeighborDelegate* delegate);
    platform::Transform3D transformForOffset(double offset, VLSliderNeighborDelegate* delegate);
    void transformItemView(const std::shared_ptr<platform::View>& view, int64_t index,
                           VLSliderNeighborDelegate* delegate);
    void queueItemView(const std::shared_ptr<platform::View>& view, int64_t index);
    std::shared_ptr<platform::View> dequeueItemView();
    std::shared_ptr<platform::View> dequeuePlaceholderView();
    // The loaded item views sorted back to front.
    std::vector<std::shared_ptr<platform::View>> depthSortedItemViews() const;
    void settleOnCurrentItem();
    double now() const;
    // Whether the view or an ancestor below the content view takes touches itself, and the nearest
    // ancestor of a kind (none beyond the content view).
    bool viewOrSuperviewHandlesTouches(const std::shared_ptr<platform::View>& view, bool moved) const;
    template <typename T> std::shared_ptr<T> viewOrSuperviewOfType(const std::shared_ptr<platform::View>& view) const;
    static void pushAnimationState(bool enabled);
    static void popAnimationState();

    std::shared_ptr<platform::View> contentView_;
    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
    std::weak_ptr<VLSliderNeighborDataSource> dataSource_;
    std::weak_ptr<VLSliderNeighborDelegate> delegate_;
    std::shared_ptr<VLIndicatorView> indicator_;

    double scrollOffset_ = 0;
    int64_t numberOfItems_ = 0;
    bool wrapEnabled_ = false;
    double itemWidth_ = 0;
    int64_t numberOfVisibleItems_ = 0;
    std::map<int64_t, std::shared_ptr<platform::View>> itemViews_;
    std::vector<std::shared_ptr<platform::View>> itemViewPool_;
    std::vector<std::shared_ptr<platform::View>> placeholderViewPool_;
    int64_t numberOfPlaceholders_ = 0;
    int64_t numberOfPlaceholdersToShow_ = 0;
    double previousScrollOffset_ = 0;
    int64_t previousItemIndex_ = 0;
    bool vertical_ = false;
    bool scrolling_ = false;
    bool dragging_ = false;
    bool didDrag_ = false;
    bool decelerating_ = false;
    double autoscroll_ = 0;
    double startTime_ = 0;
    double lastTime_ = 0;
    double startOffset_ = 0;
    double endOffset_ = 0;
    double scrollDuration_ = 0;
    double startVelocity_ = 0;
    double previousTranslation_ = 0;
    std::shared_ptr<platform::Timer> timer_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool stopAtItemBoundary_ = true;
    bool scrollToItemBoundary_ = true;
    bool centerItemWhenSelected_ = true;
    double decelerationRate_ = 0.01;
    double scrollSpeed_ = 1;
    double offsetMultiplier_ = 1;
    bool bounces_ = true;
    double bounceDistance_ = 1;
    double perspective_ = -0.002;
    platform::Size contentOffset_;
    platform::Size viewpointOffset_;
    bool inited_ = false;
};
