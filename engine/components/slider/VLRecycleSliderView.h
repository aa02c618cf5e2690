#pragma once
// The view of a cycle slider: a plain view holding a paging scroll view with the item views, one page
// the width of the view each. Finite, the items lie side by side. Endless (with more than one item), the
// scroll view is three pages wide: the current page in the middle, the neighbour in the direction of the
// drag at 0 (previous) or 2w (next), every other item parked at 3w beyond the content, and after every
// page change the pages are laid out again around the new current page with the offset back at w.
//
// Main thread only. The component is its delegate; the scroll view's delegate is this view.

#include "platform/graphics/Rect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class VLIndicatorView;
class VLRecycleSliderScrollView;
class VLRecycleSliderViewDelegate;

class VLRecycleSliderView : public platform::View, public platform::ScrollViewDelegate {
public:
    // Drag directions.
    static constexpr int64_t kDirectionInitial = 0;
    static constexpr int64_t kDirectionNone = 1; // centred
    static constexpr int64_t kDirectionNext = 2;
    static constexpr int64_t kDirectionPrevious = 4;

    static std::shared_ptr<VLRecycleSliderView> create(const platform::Rect& frame = platform::Rect());

    const std::shared_ptr<VLRecycleSliderScrollView>& scrollView() const { return scrollView_; }
    const std::vector<std::shared_ptr<platform::View>>& itemViews() const { return itemViews_; }
    int64_t currentIndex() const { return currentIndex_; }
    int64_t nextIndex() const { return nextIndex_; }
    int64_t direction() const { return direction_; }
    platform::Rect currentItemFrame() const { return currentItemFrame_; }
    platform::Rect nextItemFrame() const { return nextItemFrame_; }
    bool infinite() const { return infinite_; }
    void setInfinite(bool infinite) { infinite_ = infinite; }
    bool forbidSlideAnimation() const { return forbidSlideAnimation_; }
    void setForbidSlideAnimation(bool forbid) { forbidSlideAnimation_ = forbid; }
    const std::shared_ptr<VLIndicatorView>& indicator() const { return indicator_; }
    std::shared_ptr<VLRecycleSliderViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLRecycleSliderViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The endless arrangement is in force: endless, with more than one item.
    bool isEndless() const;
    double width() const { return frame().size.width; }
    double height() const { return frame().size.height; }

    // Shows a page: outside 0…count − 1 it becomes 0. The delegate hears the index when it changed.
    void setCurrentIndex(int64_t index);
    // One page on, animated unless slide animations are forbidden; nothing at a finite last page or with
    // fewer than two items.
    void nextPage();
    // One page back (endless: from page 0 to the last); at once.
    void lastPage();
    // The arrangement for the current page (run by layoutSubviews).
    void resetAllViewsFrame();
    // Endless, after a move: a page change lays the pages out around the new page, offset back at w.
    void resetScrollView();
    void setDirection(int64_t direction);
    // A new item takes the item count as its tag; a negative index (or one past the end) appends.
    void insertItemView(const std::shared_ptr<platform::View>& view, int64_t index);
    void removeItemView(const std::shared_ptr<platform::View>& view);
    // Keeps the indicator and gives it the count, then the current index.
    void setIndicator(const std::shared_ptr<VLIndicatorView>& indicator);
    void resetIndicatorPoint();
    // The item view at the index, or none.
    std::shared_ptr<platform::View> getItemAtIndex(int64_t index) const;

    void layoutSubviews() override;
    // An assistive reader's swipes stop the component's autoplay and turn the page (decrement: the next
    // page, increment: the previous one); losing the reader's focus resumes autoplay.
    void accessibilityIncrement() override;
    void accessibilityDecrement() override;
    void accessibilityElementDidLoseFocus() override;

    // platform::ScrollViewDelegate.
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

private:
    // The end of a move: endless, the recentring; finite, the page under the offset.
    void finishMove();
    // The page a move made without animation ends on, at once (such a move reports no end of its own).
    void moveTo(platform::Point offset);
    void placeItem(int64_t index, const platform::Rect& frame);
    void resumeAutoPlay(bool resume);

    std::shared_ptr<VLRecycleSliderScrollView> scrollView_;
    std::vector<std::shared_ptr<platform::View>> itemViews_;
    int64_t currentIndex_ = 0;
    int64_t nextIndex_ = 0;
    int64_t direction_ = kDirectionInitial;
    platform::Rect currentItemFrame_;
    platform::Rect nextItemFrame_;
    bool infinite_ = false;
    bool forbidSlideAnimation_ = false;
    std::shared_ptr<VLIndicatorView> indicator_;
    std::weak_ptr<VLRecycleSliderViewDelegate> delegate_;
};
