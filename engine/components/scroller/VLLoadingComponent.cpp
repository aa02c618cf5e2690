/*
 * Turns the page's "display" state into a visible area and a scroll position at the end of the
 * content. Attributes and listeners only set flags; setDisplay reads them and does the work, once
 * when the view has loaded and again after each later "display" update. The indicator child
 * arrives by insertion on the component thread, so it is handed to the main thread under a mutex
 * and held weakly.
 */
#include "engine/components/scroller/VLLoadingComponent.h"

#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/components/scroller/VLLoadingIndicator.h"
#include "engine/components/scroller/VLScrollerArea.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

void VLLoadingComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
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
    // The area lies after the content: it takes no room in the scroller's flow.
    VLScrollerArea::placeOutsideFlow(*this);
}

bool VLLoadingComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    const bool inserted = VLComponent::_insertSubcomponent(subcomponent, index);
    // A child of another type leaves the earlier indicator in place. The base's result is returned
    // whatever the child is.
    if (auto indicator = std::dynamic_pointer_cast<VLLoadingIndicator>(subcomponent)) {
        std::lock_guard<std::mutex> lock(indicatorMutex_);
        indicator_ = indicator;
    }
    return inserted;
}

std::shared_ptr<VLLoadingIndicator> VLLoadingComponent::indicator() const {
    std::lock_guard<std::mutex> lock(indicatorMutex_);
    // The caller gets an owning pointer, or null when no indicator was inserted or it has since
    // been released, so each use checks it.
    return indicator_.lock();
}

void VLLoadingComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    // This has to come before setDisplay, which returns at once while the flag is false.
    initFinished_ = true;
    setDisplay();
}

void VLLoadingComponent::viewWillUnload() {
    VLComponent::viewWillUnload();
    // The state goes with the view: a view loaded again starts hidden and without a "loading"
    // listener until updateAttributes and addEvent set them anew.
    displayState_ = false;
    loadingEvent_ = false;
    initFinished_ = false;
}

void VLLoadingComponent::updateAttributes(const platform::Value& attributes) {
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

void VLLoadingComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    if (eventName == "loading") {
        loadingEvent_ = true;
    }
}

void VLLoadingComponent::removeEvent(const std::string& eventName) {
    VLComponent::removeEvent(eventName);
    if (eventName == "loading") {
        loadingEvent_ = false;
    }
}

void VLLoadingComponent::loading() {
    // A page that answers the event with "show" blocks further ones until it hides the area again.
    if (loadingEvent_ && !displayState_) {
        fireEvent("loading", platform::Value());
    }
}

void VLLoadingComponent::resizeFrame() {
    platform::assertMainThread();
    if (!isViewLoaded()) {
        return;
    }
    const platform::Rect calculated = calculatedFrame();
    auto scroller = ancestorScroller();
    // Only y differs from the calculated frame. With content 1200 high and an area 60 high, the
    // frame runs from 1200 to 1260.
    const double y = scroller ? scroller->contentSize().height : calculated.origin.y;
    view()->setFrame(platform::Rect(calculated.origin.x, y, calculated.size.width, calculated.size.height));
}

void VLLoadingComponent::setDisplay() {
    platform::assertMainThread();
    auto scroller = ancestorScroller();
    // Returning before the load loses nothing, because viewDidLoad calls this again with the
    // recorded state.
    if (!scroller || !initFinished_) {
        return;
    }
    const platform::Point offset = scroller->contentOffset();
    const double height = calculatedFrame().size.height;
    auto indicator = this->indicator();
    double target;
    if (displayState_) {
        view()->setHidden(false);
        if (indicator) {
            // At the area's own load the indicator's view is not made yet; it is made here so that the
            // start is not lost.
            indicator->view();
            indicator->start();
        }
        // The end of the content with the whole area in view.
        auto box = std::dynamic_pointer_cast<VLComponent>(scroller);
        // The visible height comes from the scroller's own layout, and counts as 0 if the scroller
        // is not a component.
        const double boxHeight = box ? box->calculatedFrame().size.height : 0;
        // Content of 1200, a box of 600 and an area of 60 give 660, so the box's lower edge lies
        // at 1260, the area's end.
        target = scroller->contentSize().height - boxHeight + height;
    } else {
        if (indicator) {
            indicator->stop();
        }
        view()->setHidden(true);
        // Hiding moves back by one area height from the present offset: 660 becomes 600, where
        // content of 1200 again ends at the lower edge of a box of 600.
        target = offset.y - height;
    }
    // Content shorter than the box needs no scroll: 300 - 600 + 60 gives -240 and stops here. The
    // view and the indicator have already changed by then.
    if (!(target > 0)) {
        return;
    }
    // The queued block outlives this call, so it holds both objects weakly and does not keep a
    // closed page's area or scroller alive.
    std::weak_ptr<VLLoadingComponent> weakSelf = std::static_pointer_cast<VLLoadingComponent>(shared_from_this());
    std::weak_ptr<VLScrollerProtocol> weakScroller = scroller;
    const double x = offset.x;
    platform::DispatchQueue::main()->async([weakSelf, weakScroller, x, target] {
        // The scroll is dropped if the area has gone before the main queue gets here; the scroller
        // is checked on its own inside the animation.
        if (!weakSelf.lock()) {
            return;
        }
        platform::View::animate(kScrollAnimationDuration, [weakScroller, x, target] {
            if (auto box = weakScroller.lock()) {
                box->setContentOffset(platform::Point(x, target));
            }
        });
    });
}
