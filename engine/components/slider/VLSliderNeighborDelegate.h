#pragma once
// What a neighbour slider view tells its delegate and asks it. Every operation answers the default a
// delegate that does not care gives (nothing, "select", width 0, the option's default), so the view calls
// most of them without asking; it asks first only for the three named by the answers… checks.

#include <cstdint>

class VLSliderNeighborView;

// The tunables a delegate may answer through sliderNeighborValueForOption (numbers 4 to 8 are not asked).
enum VLSliderNeighborOption : int64_t {
    VLSliderNeighborOptionWrap = 0,
    VLSliderNeighborOptionShowBackfaces = 1,
    VLSliderNeighborOptionOffsetMultiplier = 2,
    VLSliderNeighborOptionVisibleItems = 3,
    VLSliderNeighborOptionSpacing = 9,
    VLSliderNeighborOptionFadeMin = 10,
    VLSliderNeighborOptionFadeMax = 11,
    VLSliderNeighborOptionFadeRange = 12,
    VLSliderNeighborOptionFadeMinAlpha = 13,
};

class VLSliderNeighborDelegate {
public:
    virtual ~VLSliderNeighborDelegate() = default;
    virtual void sliderNeighborWillBeginScrollingAnimation(VLSliderNeighborView& slider) { (void)slider; }
    virtual void sliderNeighborDidEndScrollingAnimation(VLSliderNeighborView& slider) { (void)slider; }
    virtual void sliderNeighborDidScroll(VLSliderNeighborView& slider) { (void)slider; }
    // Asked for only when answersCurrentItemIndexDidChange.
    virtual void sliderNeighborCurrentItemIndexDidChange(VLSliderNeighborView& slider, int64_t from, int64_t to) {
        (void)slider;
        (void)from;
        (void)to;
    }
    virtual void sliderNeighborWillBeginDragging(VLSliderNeighborView& slider) { (void)slider; }
    virtual void sliderNeighborDidEndDragging(VLSliderNeighborView& slider, bool willDecelerate) {
        (void)slider;
        (void)willDecelerate;
    }
    virtual void sliderNeighborWillBeginDecelerating(VLSliderNeighborView& slider) { (void)slider; }
    virtual void sliderNeighborDidEndDecelerating(VLSliderNeighborView& slider) { (void)slider; }
    virtual bool sliderNeighborShouldSelectItemAtIndex(VLSliderNeighborView& slider, int64_t index) {
        (void)slider;
        (void)index;
        return true;
    }
    virtual void sliderNeighborDidSelectItemAtIndex(VLSliderNeighborView& slider, int64_t index) {
        (void)slider;
        (void)index;
    }
    // The position a scripted scroll goes to; asked for only when answersDidScrollToItemAtIndex.
    virtual void sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView& slider, int64_t index) {
        (void)slider;
        (void)index;
    }
    // Points; 0 keeps the width measured from the first item.
    virtual double sliderNeighborItemWidth(VLSliderNeighborView& slider) {
        (void)slider;
        return 0;
    }
    virtual double sliderNeighborValueForOption(VLSliderNeighborView& slider, VLSliderNeighborOption option,
                                                double defaultValue) {
        (void)slider;
        (void)option;
        return defaultValue;
    }

    // Which optional operations the delegate takes: the index change and the scroll-to report only when a
    // delegate says so; every delegate answers the options.
    virtual bool answersCurrentItemIndexDidChange() const { return false; }
    virtual bool answersDidScrollToItemAtIndex() const { return false; }
    virtual bool answersValueForOption() const { return true; }
};
