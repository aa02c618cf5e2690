#pragma once
// "slider" and "cycleslider": the children shown one at a time as full-width pages, turned by horizontal
// swipes or an autoplay timer, optionally endlessly (after the last page comes the first). An "indicator"
// child shows the page dots; it is not a page. Fires "change" {"index"} (with the attribute change) when
// the page changes and "scroll" {"offsetXRatio"} while the pages move.
//
// Threads: created on the component thread, which only stores the creation attributes; the view, child
// insertion, attribute and event updates, the scroll callbacks and the autoplay timer (main run loop,
// common modes) run on the main thread.

#include "engine/component/base/VLComponent.h"
#include "engine/components/slider/VLIndicatorComponentDelegate.h"
#include "engine/components/slider/VLRecycleSliderViewDelegate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Timer;
}
class VLRecycleSliderView;

class VLCycleSliderComponent : public VLComponent,
                               public VLRecycleSliderViewDelegate,
                               public VLIndicatorComponentDelegate {
public:
    // Autoplay periods are never shorter than this (milliseconds): a period of 0 would turn pages on every
    // turn of the main loop.
    static constexpr int64_t kMinimumInterval = 100;
    // The child index that appends a page without a position of its own.
    static constexpr size_t kAppendIndex = static_cast<size_t>(-1);

    VLCycleSliderComponent();
    ~VLCycleSliderComponent() override;

    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // ---- Main thread ----
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void layoutDidFinish() override;
    void _buildViewHierarchyLazily() override;
    // A fixed child goes to the page's root view; an indicator child becomes the page dots, on top of the
    // pages; any other child becomes a page at its position among the pages.
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    void willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent) override;
    // Present keys only, in the order of the attribute table.
    void updateAttributes(const platform::Value& attributes) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    void _adjustForRTL() override;
    void adjustForRTL();
    bool shouldTransformSubviewsWhenRTL() const override { return true; }

    // Whether the slider's scroll view may take the touch: the base's stop-propagation answer.
    bool requestGestureShouldStopPropagation(platform::GestureRecognizer& recognizer, platform::Touch& touch);
    // With autoplay on: starts (true) or stops (false) the timer; nothing with autoplay off.
    void resumeAutoPlay(bool resume);

    // VLIndicatorComponentDelegate.
    void setIndicatorView(const std::shared_ptr<VLIndicatorView>& indicatorView) override;
    // VLRecycleSliderViewDelegate.
    void recycleSliderViewDidScroll(VLRecycleSliderView& view, platform::ScrollView& scrollView) override;
    void recycleSliderViewDidScrollToItemAtIndex(VLRecycleSliderView& view, int64_t index) override;
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;

    // State, for the view and tests (main thread after creation).
    bool autoPlay() const { return autoPlay_; }
    int64_t interval() const { return interval_; }
    int64_t index() const { return index_; }
    bool scrollable() const { return scrollable_; }
    double offsetXAccuracy() const { return offsetXAccuracy_; }
    bool infinite() const { return infinite_; }
    bool forbidSlideAnimation() const { return forbidSlideAnimation_; }
    int64_t currentIndex() const { return currentIndex_; }
    std::shared_ptr<VLRecycleSliderView> recycleSliderView() const { return recycleSliderView_.lock(); }
    const std::shared_ptr<platform::Timer>& autoTimer() const { return autoTimer_; }
    const std::vector<std::shared_ptr<platform::View>>& childrenView() const { return childrenView_; }

private:
    std::shared_ptr<VLCycleSliderComponent> self();
    void readCreationAttributes(const platform::Value& attributes);
    void _startAutoPlayTimer();
    void _stopAutoPlayTimer();
    void _autoPlayOnTimer();

    bool autoPlay_ = false;
    int64_t interval_ = 3000;
    int64_t index_ = 0;
    bool scrollable_ = true;
    double offsetXAccuracy_ = 0;
    bool infinite_ = true;
    bool forbidSlideAnimation_ = false;
    int64_t currentIndex_ = 0;
    double lastOffsetXRatio_ = 0;
    bool sliderChangeEvent_ = false;
    bool sliderScrollEvent_ = false;
    std::weak_ptr<VLRecycleSliderView> recycleSliderView_;
    std::shared_ptr<platform::Timer> autoTimer_;
    // The child views in child order, indicators included.
    std::vector<std::shared_ptr<platform::View>> childrenView_;
};
