/*
 * Runs a pager: attributes become members, the members configure a VLRecycleSliderView once it
 * loads, and that view reports scrolling through delegate calls that become page events. index_
 * holds the requested page, currentIndex_ the one last reported or set by an attribute update;
 * layout and the lazy build put the view back on currentIndex_. childrenView_ mirrors the placed
 * children, so that page positions can be worked out without the indicators. One timer drives
 * autoplay and pauses for drags. The slider view is held weakly, so it is locked and checked
 * before use.
 */
#include "engine/components/slider/VLCycleSliderComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/slider/VLIndicatorComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLRecycleSliderScrollView.h"
#include "engine/components/slider/VLRecycleSliderView.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLCollectionHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Transform3D.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

VLCycleSliderComponent::VLCycleSliderComponent() = default;

VLCycleSliderComponent::~VLCycleSliderComponent() {
    // The timer's callback holds only a weak pointer, so a running timer does not keep the slider
    // alive and has to be ended here. Nothing on this path may call self(), since
    // shared_from_this() no longer works during destruction.
    _stopAutoPlayTimer();
}

std::shared_ptr<VLCycleSliderComponent> VLCycleSliderComponent::self() {
    // Needs a shared_ptr to own the component already, so it cannot be used from the constructor.
    return std::static_pointer_cast<VLCycleSliderComponent>(shared_from_this());
}

// ---- Creation (component thread) -------------------------------------------------------------------

void VLCycleSliderComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                         const platform::Value& attributes, const platform::Value& events,
                                         const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    readCreationAttributes(attributes);
    // The pages are laid out side by side.
    if (VellCore::VLCoreLayoutNode* node = flexCssNode()) {
        node->style.flexDirection = VellCore::VLCoreFlexDirection::Row;
        setNeedsLayout();
    }
}

// An absent key leaves the member at its default, for example 3000 ms for the interval. Values are
// stored as converted: the lower bound of the interval is applied in _startAutoPlayTimer, and the
// index is not checked against the number of pages, which is not known yet.
void VLCycleSliderComponent::readCreationAttributes(const platform::Value& attributes) {
    if (const platform::Value value = attributes["autoPlay"]) {
        autoPlay_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["interval"]) {
        interval_ = VLConvert::NSInteger(value);
    }
    if (const platform::Value value = attributes["index"]) {
        // insertSubview compares this with the position of a page inserted by index, and turns to
        // that page when they match.
        index_ = VLConvert::NSInteger(value);
    }
    if (const platform::Value value = attributes["scrollable"]) {
        scrollable_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["offsetXAccuracy"]) {
        offsetXAccuracy_ = VLConvert::CGFloat(value);
    }
    if (const platform::Value value = attributes["infinite"]) {
        infinite_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["forbidSlideAnimation"]) {
        forbidSlideAnimation_ = VLConvert::BOOL(value);
    }
}

// ---- The view (main thread) ------------------------------------------------------------------------

std::shared_ptr<platform::View> VLCycleSliderComponent::loadView() {
    return VLRecycleSliderView::create();
}

void VLCycleSliderComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto view = std::dynamic_pointer_cast<VLRecycleSliderView>(this->view());
    // Kept before the configuration below, because delegate calls and setIndicatorView reach the
    // view through this weak pointer.
    recycleSliderView_ = view;
    if (!view) {
        return;
    }
    view->setDelegate(std::weak_ptr<VLRecycleSliderViewDelegate>(self()));
    view->scrollView()->setPagingEnabled(true);
    view->setExclusiveTouch(true);
    view->scrollView()->setScrollEnabled(scrollable_);
    view->setInfinite(infinite_);
    view->setForbidSlideAnimation(forbidSlideAnimation_);
    if (autoPlay_) {
        _startAutoPlayTimer();
    } else {
        _stopAutoPlayTimer();
    }
    uint64_t traits = VLAccessibilityTraitAdjustable;
    if (autoPlay_) {
        traits |= VLAccessibilityTraitUpdatesFrequently;
    }
    view->setAccessibilityTraits(traits);
}

void VLCycleSliderComponent::viewDidUnload() {
    VLComponent::viewDidUnload();
    // These are strong references, so the child views would otherwise outlive the unloaded slider
    // view through this list.
    childrenView_.clear();
}

void VLCycleSliderComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    if (auto view = recycleSliderView()) {
        // currentIndex_ follows the user's swipes through recycleSliderViewDidScrollToItemAtIndex,
        // so a new layout returns to the page being shown and not to the one first asked for.
        view->setCurrentIndex(currentIndex_);
    }
}

void VLCycleSliderComponent::_buildViewHierarchyLazily() {
    VLComponent::_buildViewHierarchyLazily();
    if (auto view = recycleSliderView()) {
        view->setCurrentIndex(currentIndex_);
    }
}

void VLCycleSliderComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    if (!subcomponent || subcomponent->displayType() == kDisplayNone || isViewTreeIgnored() ||
        subcomponent->isViewTreeIgnored() || componentType() != 0 || subcomponent->positionType() == kPositionFixed) {
        // The base's rules: fixed children hang off the page's root view, hidden and ignored ones nowhere.
        VLComponent::insertSubview(subcomponent, index);
        return;
    }
    // A lazy slider makes its children lazy as well and places nothing until its own view is
    // loaded. Asking for the child's view earlier would defeat the delay.
    if (lazyCreateView()) {
        subcomponent->setLazyCreateView(true);
        if (!isViewLoaded()) {
            return;
        }
    } else if (subcomponent->lazyCreateView()) {
        return; // placed later by the child's own lazy build
    }
    auto childView = subcomponent->view();
    auto sliderView = std::dynamic_pointer_cast<VLRecycleSliderView>(view());
    if (!childView || !sliderView) {
        return;
    }
    // No index (the largest one) appends; an index past the child views there also lands at their end.
    const bool append = index == kAppendIndex;
    // Clamping keeps the iterator below within the vector: with 3 children, index 7 and
    // kAppendIndex both give 3.
    const size_t at = std::min(index, childrenView_.size());
    // Indicators are recorded too, because the incoming index counts all children. Leaving them
    // out would shift the place of every later sibling.
    childrenView_.insert(childrenView_.begin() + static_cast<std::ptrdiff_t>(at), childView);
    if (auto indicatorView = std::dynamic_pointer_cast<VLIndicatorView>(childView)) {
        if (auto indicator = std::dynamic_pointer_cast<VLIndicatorComponent>(subcomponent)) {
            indicator->setDelegate(std::weak_ptr<VLIndicatorComponentDelegate>(self()));
        }
        // Above the scroll view, so the dots show over the pages.
        sliderView->addSubview(indicatorView);
        // The call to view() above can run the indicator's viewDidLoad before it has a delegate,
        // and its own hand-over then does nothing. Passing the view on directly covers that case;
        // later layouts of the indicator come through the delegate.
        setIndicatorView(indicatorView);
    } else {
        subcomponent->setIsViewFrameSyncWithCalculated(false);
        if (append) {
            sliderView->insertItemView(childView, -1);
        } else {
            // Indicators before the child take no page position.
            const auto before =
                std::count_if(childrenView_.begin(), childrenView_.begin() + static_cast<std::ptrdiff_t>(at),
                              [](const std::shared_ptr<platform::View>& view) {
                                  return std::dynamic_pointer_cast<VLIndicatorView>(view) != nullptr;
                              });
            // The new child sits at slot "at", outside the counted range. With an indicator and
            // two pages in the list, a child inserted at index 3 has one indicator before it and
            // becomes page 2.
            const auto position = static_cast<int64_t>(at) - static_cast<int64_t>(before);
            sliderView->insertItemView(childView, position);
            // The requested page can only be shown once it exists, so the turn happens as it
            // arrives: with index 2, inserting the page at position 2 selects it. Position 0 needs
            // no turn.
            if (position == index_ && index_ > 0) {
                sliderView->setCurrentIndex(position);
            }
        }
    }
    sliderView->layoutSubviews();
}

void VLCycleSliderComponent::willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent) {
    VLComponent::willRemoveSubview(subcomponent);
    if (!subcomponent || !subcomponent->isViewLoaded()) {
        return;
    }
    auto childView = subcomponent->view();
    // The list and the slider view must both drop the child. A leftover entry would make
    // insertSubview compute positions too high for the pages that follow.
    childrenView_.erase(std::remove(childrenView_.begin(), childrenView_.end(), childView), childrenView_.end());
    auto sliderView = recycleSliderView();
    if (!sliderView) {
        return;
    }
    sliderView->removeItemView(childView);
    if (index_ >= static_cast<int64_t>(childrenView_.size())) {
        sliderView->setCurrentIndex(0);
    }
}

void VLCycleSliderComponent::setIndicatorView(const std::shared_ptr<VLIndicatorView>& indicatorView) {
    // Reached from insertSubview and, as a delegate call, from the indicator after its view loads
    // or is laid out. It does nothing while no slider view is kept.
    if (auto view = recycleSliderView()) {
        view->setIndicator(indicatorView);
    }
}

// ---- Attributes and events (main thread) -----------------------------------------------------------

void VLCycleSliderComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    auto view = recycleSliderView();
    if (const platform::Value value = attributes["forbidSlideAnimation"]) {
        forbidSlideAnimation_ = VLConvert::BOOL(value);
        if (view) {
            view->setForbidSlideAnimation(forbidSlideAnimation_);
        }
    }
    if (const platform::Value value = attributes["autoPlay"]) {
        autoPlay_ = VLConvert::BOOL(value);
        if (autoPlay_) {
            // A timer that is already running goes on undisturbed, so repeating autoPlay true does
            // not delay the next turn.
            _startAutoPlayTimer();
        } else {
            _stopAutoPlayTimer();
        }
    }
    if (const platform::Value value = attributes["interval"]) {
        interval_ = VLConvert::NSInteger(value);
        // _startAutoPlayTimer returns early while a valid timer exists, so the old one must be
        // stopped first or the new period would not take effect. When autoPlay comes in the same
        // update, it has been handled above and autoPlay_ is already the new value.
        _stopAutoPlayTimer();
        if (autoPlay_) {
            _startAutoPlayTimer();
        }
    }
    if (const platform::Value value = attributes["index"]) {
        index_ = VLConvert::NSInteger(value);
        // Both are set, otherwise the next layoutDidFinish would turn the view back to the former
        // page.
        currentIndex_ = index_;
        if (view) {
            view->setCurrentIndex(index_);
        }
    }
    if (const platform::Value value = attributes["scrollable"]) {
        scrollable_ = VLConvert::BOOL(value);
        if (view) {
            view->scrollView()->setScrollEnabled(scrollable_);
        }
    }
    if (const platform::Value value = attributes["offsetXAccuracy"]) {
        // Needs no call to the view, because recycleSliderViewDidScroll reads it at each scroll
        // callback.
        offsetXAccuracy_ = VLConvert::CGFloat(value);
    }
    if (const platform::Value value = attributes["infinite"]) {
        // Stored only: the view takes it when it is loaded again.
        infinite_ = VLConvert::BOOL(value);
    }
}

void VLCycleSliderComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    // The flags let the scroll and page callbacks return or skip early, without building an event
    // nobody listens to.
    if (eventName == "change") {
        sliderChangeEvent_ = true;
    } else if (eventName == "scroll") {
        sliderScrollEvent_ = true;
    }
}

void VLCycleSliderComponent::removeEvent(const std::string& eventName) {
    VLComponent::removeEvent(eventName);
    if (eventName == "change") {
        sliderChangeEvent_ = false;
    } else if (eventName == "scroll") {
        sliderScrollEvent_ = false;
    }
}

void VLCycleSliderComponent::recycleSliderViewDidScrollToItemAtIndex(VLRecycleSliderView&, int64_t index) {
    if (sliderChangeEvent_) {
        fireEvent("change", platform::Value::dictionary({{"index", index}}),
                  platform::Value::dictionary({{"attrs", platform::Value::dictionary({{"index", index}})}}));
    }
    // Updated with or without a "change" listener, because layout and the lazy build restore the
    // page from it. The event above goes out while currentIndex_ still holds the former page.
    currentIndex_ = index;
}

void VLCycleSliderComponent::recycleSliderViewDidScroll(VLRecycleSliderView& view, platform::ScrollView& scrollView) {
    if (!sliderScrollEvent_) {
        return;
    }
    const double width = scrollView.frame().size.width;
    // Written as a negation so that a NaN width returns here too, before the division below.
    if (!(width > 0)) {
        return; // a page without width has no ratio to tell
    }
    const double x = scrollView.contentOffset().x;
    // An endless view rests with its current page one width in, a finite one at width times the
    // page index. With width 400, an endless x of 500 gives dx 100 and ratio -0.25; a finite
    // slider on page 2 at x 700 gives dx -100 and ratio 0.25.
    const double dx = view.isEndless() ? x - width : x - width * static_cast<double>(view.currentIndex());
    // Toward the next page the ratio falls below 0, toward the previous one it rises above.
    const double ratio = -dx / width;
    // The step is measured from the last reported ratio, not the last seen one, so slow movement
    // adds up until it counts. With accuracy 0.1 after -0.25, a ratio of -0.3 is held back and
    // -0.4 is sent. The default accuracy of 0 lets every callback through.
    if (std::fabs(ratio - lastOffsetXRatio_) >= offsetXAccuracy_) {
        lastOffsetXRatio_ = ratio;
        fireEvent("scroll",
                  platform::Value::dictionary({{"offsetXRatio", static_cast<double>(static_cast<float>(ratio))}}));
    }
}

void VLCycleSliderComponent::scrollViewWillBeginDragging(platform::ScrollView&) {
    // Otherwise a tick could turn the page under the user's finger. autoPlay_ stays true, which is
    // how the end of the drag knows to start again.
    _stopAutoPlayTimer();
}

void VLCycleSliderComponent::scrollViewDidEndDragging(platform::ScrollView&, bool) {
    if (autoPlay_) {
        // Starts a new timer, so a full period passes after the finger lifts. Deceleration is not
        // waited for.
        _startAutoPlayTimer();
    }
}

bool VLCycleSliderComponent::requestGestureShouldStopPropagation(platform::GestureRecognizer& recognizer,
                                                                 platform::Touch& touch) {
    return gestureShouldStopPropagation(recognizer, touch);
}

// ---- Autoplay (main thread) ------------------------------------------------------------------------

void VLCycleSliderComponent::resumeAutoPlay(bool resume) {
    if (!autoPlay_) {
        return;
    }
    if (resume) {
        _startAutoPlayTimer();
    } else {
        _stopAutoPlayTimer();
    }
}

void VLCycleSliderComponent::_startAutoPlayTimer() {
    // At most one timer runs at a time. Several paths start autoplay without knowing its state,
    // and a second timer would turn pages twice as often.
    if (autoTimer_ && autoTimer_->isValid()) {
        return;
    }
    // An interval of 20 is raised to 100 and gives 0.1 s; the default 3000 gives 3 s.
    const int64_t milliseconds = std::max(interval_, kMinimumInterval);
    // The period in seconds, divided in single precision.
    const double seconds = static_cast<float>(milliseconds) / 1000.0f;
    // The callback must not own the slider: the slider owns the timer, and a strong capture would
    // close a cycle that keeps both alive.
    std::weak_ptr<VLCycleSliderComponent> weak = self();
    autoTimer_ = vl_scheduledTimerWithTimeInterval(
        seconds,
        [weak] {
            if (auto slider = weak.lock()) {
                slider->_autoPlayOnTimer();
            }
        },
        true);
    // Also while a finger is down elsewhere on the page.
    platform::RunLoop::current()->addTimer(autoTimer_, platform::RunLoop::kCommonModes);
}

void VLCycleSliderComponent::_stopAutoPlayTimer() {
    if (autoTimer_ && autoTimer_->isValid()) {
        // The run loop was given this timer as well, so it is invalidated explicitly before the
        // reference is dropped. Calling this with no timer does nothing.
        autoTimer_->invalidate();
    }
    autoTimer_.reset();
}

void VLCycleSliderComponent::_autoPlayOnTimer() {
    auto view = recycleSliderView();
    if (!view) {
        return;
    }
    const auto count = static_cast<int64_t>(view->itemViews().size());
    // With 3 pages and current index 2 the sum is 3, so the timer ends. autoPlay_ remains true, so
    // a later drag starts the timer again, and autoplay goes on if the user has moved back to an
    // earlier page.
    if (!view->isEndless() && count == view->currentIndex() + 1) {
        _stopAutoPlayTimer(); // a finite slider stops at its last page
        return;
    }
    view->nextPage();
}

// ---- Right to left ---------------------------------------------------------------------------------

void VLCycleSliderComponent::_adjustForRTL() {
    // The global switch is checked only on this path; adjustForRTL called directly looks at the
    // component's direction alone.
    if (!VLUtility::enableRTLLayoutDirection()) {
        return;
    }
    VLComponent::_adjustForRTL();
    adjustForRTL();
}

void VLCycleSliderComponent::adjustForRTL() {
    // Also while the view is being made, before viewDidLoad keeps it.
    auto view = isViewLoaded() ? std::dynamic_pointer_cast<VLRecycleSliderView>(this->view()) : nullptr;
    if (!view) {
        return;
    }
    // Flipping the scroll view horizontally reverses the page order and swipe direction without
    // touching offsets or indexes. The indicator is a sibling of the scroll view and so is not
    // flipped by this. The identity branch undoes an earlier flip when the direction changes back.
    view->scrollView()->layer()->setTransform(isDirectionRTL() ? platform::Transform3D::scale(-1, 1, 1)
                                                               : platform::Transform3D::identity());
}
