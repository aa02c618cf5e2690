/*
 * Shows and hides the area by moving its scroller in one of two ways: by the top inset when the
 * scroller's refresh type asks for it, otherwise by the content offset. A "display" update records
 * the state and setDisplay carries it out, provided that the view has loaded and there is a
 * scroller above. The listener flags decide which of the scroller's calls reach the page as
 * events. The indicator is set on the component thread and read on the main thread, hence the
 * mutex around it.
 */
#include "engine/components/scroller/VLRefreshComponent.h"

#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/components/scroller/VLLoadingIndicator.h"
#include "engine/components/scroller/VLScrollerArea.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

void VLRefreshComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                     const platform::Value& attributes, const platform::Value& events,
                                     const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (const platform::Value value = attributes["display"]) {
        if (const std::optional<bool> shown = VLScrollerArea::displayOf(value)) {
            displayState_ = *shown;
        } else {
            // Logged here, so that the line names the area (with no message, as the page has always seen it).
            VL_LOG_ERROR("");
        }
    }
    // The listener flags follow the listeners as the view sets them up (addEvent).
    refreshEvent_ = false;
    pullingdownEvent_ = false;
    // The area lies outside the content: it takes no room in the scroller's flow.
    VLScrollerArea::placeOutsideFlow(*this);
}

bool VLRefreshComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    const bool inserted = VLComponent::_insertSubcomponent(subcomponent, index);
    // A later indicator replaces an earlier one, while other children leave it as it is.
    if (auto indicator = std::dynamic_pointer_cast<VLLoadingIndicator>(subcomponent)) {
        std::lock_guard<std::mutex> lock(indicatorMutex_);
        indicator_ = indicator;
    }
    return inserted;
}

std::shared_ptr<VLLoadingIndicator> VLRefreshComponent::indicator() const {
    std::lock_guard<std::mutex> lock(indicatorMutex_);
    return indicator_.lock();
}

void VLRefreshComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    initFinished_ = true;
    // An area that starts hidden hides its indicator's view too, and asking for that view makes it
    // if needed. showIndicator uncovers it later.
    if (!displayState_) {
        if (auto indicator = this->indicator()) {
            if (auto view = indicator->view()) {
                view->setHidden(true);
            }
        }
    }
}

void VLRefreshComponent::viewWillUnload() {
    VLComponent::viewWillUnload();
    displayState_ = false;
    refreshEvent_ = false;
    initFinished_ = false;
}

void VLRefreshComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    if (const platform::Value value = attributes["display"]) {
        if (const std::optional<bool> shown = VLScrollerArea::displayOf(value)) {
            displayState_ = *shown;
        } else {
            // Logged here, so that the line names the area (with no message, as the page has always seen it).
            VL_LOG_ERROR("");
        }
        setDisplay();
    }
}

void VLRefreshComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    if (eventName == "refresh") {
        refreshEvent_ = true;
    } else if (eventName == "pullingdown") {
        pullingdownEvent_ = true;
    }
}

void VLRefreshComponent::removeEvent(const std::string& eventName) {
    VLComponent::removeEvent(eventName);
    if (eventName == "refresh") {
        refreshEvent_ = false;
    } else if (eventName == "pullingdown") {
        pullingdownEvent_ = false;
    }
}

void VLRefreshComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    // Checked first because view() would make the view merely to place it.
    if (!isViewLoaded()) {
        return;
    }
    const platform::Rect calculated = calculatedFrame();
    auto areaView = view();
    // This counts on the base call having just set the frame, since the height is taken off the
    // view's present y. An area 80 high placed at 0 moves to -80 and ends at the content's top;
    // running this again without the base's placement would move it up another 80.
    areaView->setFrame(platform::Rect(calculated.origin.x, areaView->frame().origin.y - calculated.size.height,
                                      calculated.size.width, calculated.size.height));
}

void VLRefreshComponent::refresh() {
    if (refreshEvent_ && !displayState_) {
        fireEvent("refresh", platform::Value());
    }
}

void VLRefreshComponent::pullingdown(const platform::Value& payload) {
    if (pullingdownEvent_) {
        fireEvent("pullingdown", payload);
    }
}

bool VLRefreshComponent::isInsetMode(VLScrollerProtocol& scroller) {
    // The scroller is asked first whether it supports the operation; one that does not is never
    // asked for its type and is moved by offset.
    return scroller.answers(VLScrollerProtocol::Operation::RefreshType) &&
           scroller.refreshType() == VLScrollerComponent::kRefreshForAppear;
}

void VLRefreshComponent::showIndicator() {
    if (auto indicator = this->indicator()) {
        auto view = indicator->view();
        // The view may still be hidden from viewDidLoad or from setIndicatorHidden.
        if (view && view->isHidden()) {
            view->setHidden(false);
        }
        // This comes after view() above, because the indicator ignores a start until its own view
        // has loaded.
        indicator->start();
    }
}

void VLRefreshComponent::stopIndicator() {
    if (auto indicator = this->indicator()) {
        // Only the spinning ends here; the indicator's view is not hidden.
        indicator->stop();
    }
}

void VLRefreshComponent::setDisplay() {
    platform::assertMainThread();
    auto scroller = ancestorScroller();
    if (!scroller || !initFinished_) {
        return;
    }
    const double height = calculatedFrame().size.height;
    if (isInsetMode(*scroller)) {
        // The area stays in view by the inset alone; where the content is scrolled is the user's.
        platform::EdgeInsets inset = scroller->contentInset();
        if (displayState_) {
            showIndicator();
            inset.top = height;
        } else {
            stopIndicator();
            inset.top = 0;
        }
        // The inset was read whole and only its top changed, so the other three sides go back as
        // they were. An area 80 high gives a top of 80 when shown and 0 when hidden.
        scroller->setContentInset(inset);
        return;
    }
    const double x = scroller->contentOffset().x;
    const double now = platform::Clock::current()->now();
    if (displayState_) {
        showIndicator();
        // The area lies above the content, so a negative offset brings it into view: a height of
        // 80 scrolls to -80. The horizontal position is kept.
        scroller->setContentOffset(platform::Point(x, -height), true);
        // Only this branch records the time, which the hide below compares with its own.
        refreshStateTriggerTime_ = now;
        return;
    }
    stopIndicator();
    // Shown at 10.0 and hidden at 10.2, the gap of 0.2 is under 0.3 and the scroll view animates
    // the return itself. Hidden at 11.0, the return runs in the view animation below.
    if (now - refreshStateTriggerTime_ < kQuickHideInterval) {
        scroller->setContentOffset(platform::Point(x, 0), true);
        return;
    }
    // The block holds the scroller weakly, so it does not extend the scroller's life.
    std::weak_ptr<VLScrollerProtocol> weak = scroller;
    platform::View::animate(kHideAnimationDuration, [weak, x] {
        if (auto target = weak.lock()) {
            target->setContentOffset(platform::Point(x, 0));
        }
    });
}

// Leaves the page's display state untouched, so refresh goes on judging by the last "display"
// value whatever is done to the indicator here.
void VLRefreshComponent::setIndicatorHidden(bool hidden) {
    platform::assertMainThread();
    auto indicator = this->indicator();
    if (indicator) {
        if (auto view = indicator->view()) {
            view->setHidden(hidden);
        }
    }
    auto scroller = ancestorScroller();
    // The indicator's visibility has already changed by this point. Without the inset mode the
    // spinning and the scroller are left alone.
    if (!scroller || !initFinished_ || !isInsetMode(*scroller)) {
        return;
    }
    platform::EdgeInsets inset = scroller->contentInset();
    if (hidden) {
        if (indicator) {
            indicator->stop();
        }
        inset.top = 0;
    } else {
        // The inset holds open exactly the area's height above the content, the same value that
        // setDisplay uses.
        inset.top = calculatedFrame().size.height;
        if (indicator) {
            indicator->start();
        }
    }
    scroller->setContentInset(inset);
}
