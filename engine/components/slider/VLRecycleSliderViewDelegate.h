#pragma once
// What the view of a cycle slider tells its component: scrolls, the page it settled on, and the start and
// end of drags (forwarded from its scroll view). Every operation is optional; the defaults do nothing.

#include <cstdint>

namespace platform {
class ScrollView;
}
class VLRecycleSliderView;

class VLRecycleSliderViewDelegate {
public:
    virtual ~VLRecycleSliderViewDelegate() = default;
    virtual void recycleSliderViewDidScroll(VLRecycleSliderView& view, platform::ScrollView& scrollView) {
        (void)view;
        (void)scrollView;
    }
    // The page shown changed to `index`.
    virtual void recycleSliderViewDidScrollToItemAtIndex(VLRecycleSliderView& view, int64_t index) {
        (void)view;
        (void)index;
    }
    virtual void scrollViewWillBeginDragging(platform::ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView;
        (void)willDecelerate;
    }
};
