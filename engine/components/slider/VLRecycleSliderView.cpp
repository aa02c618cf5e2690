/*
 * Lays out a slider's pages in a scroll view and keeps the current page, its neighbour and the
 * dots in agreement. Scroll offsets give a direction, which places the neighbour; the end of a
 * move reaches finishMove, which turns the offset or the neighbour into a new current page through
 * setCurrentIndex. That method stores the index, arranges or scrolls the pages, updates the dots
 * and tells the delegate last. isEndless is worked out from the item count on every call, so
 * adding or removing an item can switch the arrangement.
 */
#include "engine/components/slider/VLRecycleSliderView.h"

#include "engine/components/slider/VLCycleSliderComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLRecycleSliderScrollView.h"
#include "engine/components/slider/VLRecycleSliderViewDelegate.h"
#include "engine/runtime/base/VLFloatHelpers.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Device.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The page under an offset: the whole part of offset / width, 0 for a width without area or a quotient
// that no page index can hold.
int64_t pageAt(double offset, double width) {
    // Written as a negation so that a NaN width is caught along with zero and negative ones.
    if (!(width > 0)) {
        return 0;
    }
    // An offset short of a page boundary belongs to the page before it: 639 / 320 gives page 1,
    // 640 / 320 gives page 2.
    const double page = std::trunc(offset / width);
    // Checked before the cast, because converting NaN or a value out of range to an integer is
    // undefined.
    if (!std::isfinite(page) || std::fabs(page) > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    return static_cast<int64_t>(page);
}

} // namespace

std::shared_ptr<VLRecycleSliderView> VLRecycleSliderView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLRecycleSliderView>();
    view->setFrame(frame);
    view->scrollView_ = VLRecycleSliderScrollView::create(view->bounds());
    const auto& scrollView = view->scrollView_;
    scrollView->setBackgroundColor(platform::Color::clear());
    // The view owns the scroll view, so the way back is weak; two strong references would keep
    // both alive for good.
    scrollView->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(view));
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    scrollView->setScrollsToTop(false);
    if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
        scrollView->setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustmentBehavior::Never);
    }
    view->addSubview(scrollView);
    return view;
}

bool VLRecycleSliderView::isEndless() const {
    return infinite_ && itemViews_.size() > 1;
}

void VLRecycleSliderView::layoutSubviews() {
    platform::View::layoutSubviews();
    resetAllViewsFrame();
}

// An index without an item is ignored, so callers need not check for an empty slider.
void VLRecycleSliderView::placeItem(int64_t index, const platform::Rect& frame) {
    if (index >= 0 && static_cast<size_t>(index) < itemViews_.size()) {
        itemViews_[static_cast<size_t>(index)]->setFrame(frame);
    }
}

void VLRecycleSliderView::resetAllViewsFrame() {
    const double w = width();
    const double h = height();
    const auto count = static_cast<int64_t>(itemViews_.size());
    if (isEndless()) {
        scrollView_->setFrame(platform::Rect(0, 0, w, h));
        scrollView_->setContentOffset(platform::Point(w, 0));
        scrollView_->setContentSize(platform::Size(3 * w, 0));
        currentItemFrame_ = platform::Rect(w, 0, w, h);
        // Every page but the current one waits beyond the content until a drag needs it.
        for (int64_t i = 0; i < count; ++i) {
            // With w = 320 the content spans 0 to 960: the current page sits at 320 and the parked
            // ones start at 960, just past its end.
            placeItem(i, i == currentIndex_ ? currentItemFrame_ : platform::Rect(3 * w, 0, w, h));
        }
        // With two items the other page is the neighbour on both sides. It waits on the right, and
        // setDirection moves it to 0 when the drag goes the other way.
        if (count == 2) {
            nextItemFrame_ = platform::Rect(2 * w, 0, w, h);
            placeItem(nextIndex_, nextItemFrame_);
        }
    } else {
        scrollView_->setFrame(bounds());
        scrollView_->setContentSize(platform::Size(w * static_cast<double>(count), h));
        for (int64_t i = 0; i < count; ++i) {
            placeItem(i, platform::Rect(w * static_cast<double>(i), 0, w, h));
        }
        scrollView_->setContentOffset(platform::Point(w * static_cast<double>(currentIndex_), 0), false);
    }
    resetIndicatorPoint();
}

void VLRecycleSliderView::setDirection(int64_t direction) {
    // One drag reports many offsets; the neighbour is placed only when the side changes, not on
    // each report.
    if (direction == direction_) {
        return;
    }
    direction_ = direction;
    const double w = width();
    const double h = height();
    const auto count = static_cast<int64_t>(itemViews_.size());
    if (direction == kDirectionNext) {
        nextItemFrame_ = platform::Rect(2 * w, 0, w, h);
        // Wraps at the end: with 4 items, page 3 is followed by (3 + 1) % 4 = 0.
        nextIndex_ = count > 0 ? (currentIndex_ + 1) % count : 0;
        placeItem(nextIndex_, nextItemFrame_);
    } else if (direction == kDirectionPrevious) {
        nextItemFrame_ = platform::Rect(0, 0, w, h);
        // Wraps at the start: with 4 items, page 0 is preceded by page 3.
        nextIndex_ = currentIndex_ - 1 < 0 ? count - 1 : currentIndex_ - 1;
        placeItem(nextIndex_, nextItemFrame_);
    }
}

void VLRecycleSliderView::setCurrentIndex(int64_t index) {
    const auto count = static_cast<int64_t>(itemViews_.size());
    if (index < 0 || index >= count) {
        index = 0;
    }
    const int64_t previous = currentIndex_;
    // Stored before anything is arranged, since resetAllViewsFrame and resetIndicatorPoint both
    // read it.
    currentIndex_ = index;
    const double w = width();
    const double h = height();
    if (isEndless()) {
        if (direction_ == kDirectionNext) {
            nextItemFrame_ = platform::Rect(2 * w, 0, w, h);
        }
        if (direction_ == kDirectionPrevious) {
            nextItemFrame_ = platform::Rect(0, 0, w, h);
            nextIndex_ = index - 1 < 0 ? count - 1 : index - 1;
        } else {
            // Without a backward drag the following page counts as the neighbour, also when the
            // slider is centred or has not moved yet.
            nextIndex_ = count > 0 ? (index + 1) % count : 0;
        }
        resetAllViewsFrame();
    } else {
        // The index already names the target while the slide is still running. When the slide
        // ends, finishMove finds the same page, so the delegate is not told twice.
        scrollView_->setContentOffset(platform::Point(w * static_cast<double>(index), 0), !forbidSlideAnimation_);
    }
    // Needed for the finite branch; the endless one has already updated the dots through
    // resetAllViewsFrame.
    resetIndicatorPoint();
    if (index != previous) {
        if (auto delegate = delegate_.lock()) {
            delegate->recycleSliderViewDidScrollToItemAtIndex(*this, index);
        }
    }
}

void VLRecycleSliderView::nextPage() {
    const auto count = static_cast<int64_t>(itemViews_.size());
    if (count < 2) {
        return;
    }
    const double w = width();
    if (isEndless()) {
        // Only the offset moves here. Scrolling past w makes setDirection place the next page at
        // 2w, and the end of the move makes it current.
        moveTo(platform::Point(2 * w, 0));
    } else if (currentIndex_ + 1 < count) {
        moveTo(platform::Point(w * static_cast<double>(currentIndex_ + 1), 0));
    }
}

void VLRecycleSliderView::moveTo(platform::Point offset) {
    if (!forbidSlideAnimation_) {
        scrollView_->setContentOffset(offset, true);
        return;
    }
    // A move without animation tells no end of its own, so the page it shows is taken up here, as the end
    // of an animated one would.
    scrollView_->setContentOffset(offset, false);
    finishMove();
}

void VLRecycleSliderView::lastPage() {
    const auto count = static_cast<int64_t>(itemViews_.size());
    if (count < 2) {
        return;
    }
    // The wrap has to be explicit, because setCurrentIndex turns -1 into 0. A finite slider on
    // page 0 relies on just that: it stays there and the delegate hears nothing.
    if (isEndless() && currentIndex_ == 0) {
        setCurrentIndex(count - 1);
    } else {
        setCurrentIndex(currentIndex_ - 1);
    }
}

void VLRecycleSliderView::finishMove() {
    if (isEndless()) {
        resetScrollView();
    } else {
        setCurrentIndex(pageAt(scrollView_->contentOffset().x, width()));
    }
}

void VLRecycleSliderView::resetScrollView() {
    const double w = width();
    // The ratio is 1 when the offset is back at w; with w = 320, offsets 0 and 640 give 0 and 2, a
    // page change.
    if (VLFloatEqual(scrollView_->contentOffset().x / w, 1)) {
        return; // back on the page it started from
    }
    // nextIndex_ is the neighbour that setDirection chose during the scroll. It is passed by
    // value, so setCurrentIndex can work out the following neighbour while using it.
    setCurrentIndex(nextIndex_);
    scrollView_->setContentOffset(platform::Point(w, 0));
}

void VLRecycleSliderView::insertItemView(const std::shared_ptr<platform::View>& view, int64_t index) {
    if (!view) {
        return;
    }
    // A view already held keeps its place and tag. The tag is the count at insertion, not a
    // position: a view put at index 0 before two others gets tag 2.
    if (std::find(itemViews_.begin(), itemViews_.end(), view) == itemViews_.end()) {
        view->setTag(static_cast<int>(itemViews_.size()));
        const bool append = index < 0 || static_cast<size_t>(index) >= itemViews_.size();
        itemViews_.insert(append ? itemViews_.end() : itemViews_.begin() + index, view);
    }
    if (view->superview() != scrollView_) {
        scrollView_->insertSubview(view, index < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(index));
    }
    layoutSubviews();
    // layoutSubviews alone is not enough: when a second item makes a new slider endless,
    // nextIndex_ is still 0, the current page. This call sets it to 1 and lays the pages out
    // again.
    setCurrentIndex(currentIndex_);
}

void VLRecycleSliderView::removeItemView(const std::shared_ptr<platform::View>& view) {
    itemViews_.erase(std::remove(itemViews_.begin(), itemViews_.end(), view), itemViews_.end());
    // A view that has since moved to another parent is left there.
    if (view && view->superview() == scrollView_) {
        view->removeFromSuperview();
    }
    layoutSubviews();
    // An index beyond the remaining items falls back to page 0, which the delegate hears: removing
    // one of three pages while on page 2 leaves two, so 2 becomes 0.
    setCurrentIndex(currentIndex_);
}

void VLRecycleSliderView::setIndicator(const std::shared_ptr<VLIndicatorView>& indicator) {
    indicator_ = indicator;
    resetIndicatorPoint();
}

void VLRecycleSliderView::resetIndicatorPoint() {
    if (indicator_) {
        // The count first: the indicator refuses a current dot beyond its count.
        indicator_->setPointCount(static_cast<int64_t>(itemViews_.size()));
        indicator_->setCurrentPoint(currentIndex_);
    }
}

std::shared_ptr<platform::View> VLRecycleSliderView::getItemAtIndex(int64_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= itemViews_.size()) {
        return nullptr;
    }
    return itemViews_[static_cast<size_t>(index)];
}

void VLRecycleSliderView::resumeAutoPlay(bool resume) {
    // The delegate interface has no autoplay operation, so the component is looked up from the
    // view; with any other component nothing happens.
    if (auto slider = std::dynamic_pointer_cast<VLCycleSliderComponent>(vl_component(*this))) {
        slider->resumeAutoPlay(resume);
    }
}

void VLRecycleSliderView::accessibilityIncrement() {
    resumeAutoPlay(false);
    lastPage();
}

void VLRecycleSliderView::accessibilityDecrement() {
    resumeAutoPlay(false);
    nextPage();
}

void VLRecycleSliderView::accessibilityElementDidLoseFocus() {
    resumeAutoPlay(true);
}

void VLRecycleSliderView::scrollViewDidScroll(platform::ScrollView& scrollView) {
    if (isEndless()) {
        const double x = scrollView.contentOffset().x;
        const double w = width();
        // With w = 320, an offset of 321 means next, 319 previous and 320 centred. This runs
        // before the delegate call, so the delegate sees the new direction and neighbour.
        setDirection(x > w ? kDirectionNext : (x < w ? kDirectionPrevious : kDirectionNone));
    }
    if (auto delegate = delegate_.lock()) {
        delegate->recycleSliderViewDidScroll(*this, scrollView);
    }
}

void VLRecycleSliderView::scrollViewWillBeginDragging(platform::ScrollView& scrollView) {
    if (auto delegate = delegate_.lock()) {
        delegate->scrollViewWillBeginDragging(scrollView);
    }
}

void VLRecycleSliderView::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
    if (auto delegate = delegate_.lock()) {
        delegate->scrollViewDidEndDragging(scrollView, willDecelerate);
    }
}

void VLRecycleSliderView::scrollViewDidEndDecelerating(platform::ScrollView&) {
    finishMove();
}

void VLRecycleSliderView::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
    // The page an animated move ends on is shown as it is, without a second animation.
    const bool forbid = forbidSlideAnimation_;
    // A finite finishMove sets the offset again through setCurrentIndex, which reads this flag;
    // the caller's own setting is put back afterwards.
    forbidSlideAnimation_ = true;
    finishMove();
    forbidSlideAnimation_ = forbid;
}
