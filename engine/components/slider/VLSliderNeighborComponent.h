#pragma once
// "slider-neighbor": a carousel showing its current page in the middle and part of the previous and the
// next page at the sides, drawn smaller ("neighborScale"), paler ("neighborAlpha") and pulled in so that
// "neighborSpace" separates them from the current page (itself at "currentItemScale"). Pages turn by
// swiping, by tapping a neighbour, by the "index" attribute or by autoplay; every position the view
// scrolls to is reported with "change" {"index"} (with the attribute change). An "indicator" child shows
// the page dots; a fixed child goes to the page's root view.
//
// The component is its view's data source and delegate and supplies the neighbour look, which it sets on
// the page views inside the view's containers.
//
// Threads: created on the component thread, which only stores the creation attributes; the view, child
// insertion, layout notification, attribute and event updates, every data-source and delegate call and
// the autoplay timer (main run loop, common modes) run on the main thread.

#include "engine/component/base/VLComponent.h"
#include "engine/components/slider/VLIndicatorComponentDelegate.h"
#include "engine/components/slider/VLSliderNeighborDataSource.h"
#include "engine/components/slider/VLSliderNeighborDelegate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Timer;
}
class VLSliderNeighborView;

class VLSliderNeighborComponent : public VLComponent,
                                  public VLSliderNeighborDataSource,
                                  public VLSliderNeighborDelegate,
                                  public VLIndicatorComponentDelegate {
public:
    // Autoplay periods are never shorter than this (milliseconds): a period of 0 would turn pages on every
    // turn of the main loop.
    static constexpr int64_t kMinimumInterval = 100;
    // The neighbour scale that replaces 0, and the length of the look's animation (seconds).
    static constexpr double kDefaultNeighborScale = 0.8;
    static constexpr double kLookDuration = 0.3;

    VLSliderNeighborComponent();
    ~VLSliderNeighborComponent() override;

    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // ---- Main thread ----
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    // Shows the page of the "index" attribute again.
    void layoutDidFinish() override;
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    void updateAttributes(const platform::Value& attributes) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    // The neighbour look on the current, next and previous page, over 0.3 s when animated.
    void updateSliderPage(bool animated);

    // VLSliderNeighborDataSource.
    int64_t numberOfItemsInSliderNeighbor(VLSliderNeighborView& slider) override;
    std::shared_ptr<platform::View>
    sliderNeighborViewForItemAtIndex(VLSliderNeighborView& slider, int64_t index,
                                     const std::shared_ptr<platform::View>& reusingView) override;
    bool answersNumberOfPlaceholders() const override { return true; }
    int64_t numberOfPlaceholdersInsliderNeighbor(VLSliderNeighborView& slider) override;
    // VLSliderNeighborDelegate.
    void sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView& slider, int64_t index) override;
    bool answersDidScrollToItemAtIndex() const override { return true; }
    void sliderNeighborDidEndScrollingAnimation(VLSliderNeighborView& slider) override;
    void sliderNeighborWillBeginDragging(VLSliderNeighborView& slider) override;
    void sliderNeighborDidEndDragging(VLSliderNeighborView& slider, bool willDecelerate) override;
    // VLIndicatorComponentDelegate.
    void setIndicatorView(const std::shared_ptr<VLIndicatorView>& indicatorView) override;

    // State, for tests (main thread after creation).
    const std::shared_ptr<VLSliderNeighborView>& sliderView() const { return sliderView_; }
    const std::vector<std::shared_ptr<platform::View>>& items() const { return items_; }
    int64_t index() const { return index_; }
    int64_t currentIndex() const { return currentIndex_; }
    bool autoPlay() const { return autoPlay_; }
    int64_t interval() const { return interval_; }
    bool scrollable() const { return scrollable_; }
    const std::shared_ptr<platform::Timer>& autoTimer() const { return autoTimer_; }
    platform::Rect itemRect() const { return itemRect_; }
    double neighborScale() const { return neighborScale_; }
    double currentItemScale() const { return currentItemScale_; }
    double neighborAlpha() const { return neighborAlpha_; }
    double neighborSpace() const { return neighborSpace_; }

private:
    std::shared_ptr<VLSliderNeighborComponent> self();
    // Reads the present keys; with `update` the view and the timer follow.
    void setAttributes(const platform::Value& attributes, bool update);
    void setNeighborScale(const platform::Value& attributes);
    void setCurrentItemScale(const platform::Value& attributes);
    void setNeighborAlpha(const platform::Value& attributes);
    void setNeighborSpace(const platform::Value& attributes);
    void _startAutoPlayTimer();
    void _stopAutoPlayTimer();
    void _autoPlayOnTimer();

    std::shared_ptr<VLSliderNeighborView> sliderView_;
    // The page views in child order; indicators are never pages.
    std::vector<std::shared_ptr<platform::View>> items_;
    int64_t index_ = 0;
    int64_t currentIndex_ = 0;
    bool autoPlay_ = false;
    int64_t interval_ = 3000;
    std::shared_ptr<platform::Timer> autoTimer_;
    bool sliderChangeEvent_ = false;
    platform::Rect itemRect_ = platform::Rect::null();
    bool scrollable_ = true;
    double neighborScale_ = kDefaultNeighborScale;
    double currentItemScale_ = 0.9;
    double neighborAlpha_ = 0.6;
    double neighborSpace_ = 25;
};
