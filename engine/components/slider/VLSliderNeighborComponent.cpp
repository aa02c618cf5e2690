#include "engine/components/slider/VLSliderNeighborComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/slider/VLIndicatorComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLSliderNeighborView.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLCollectionHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A scale or opacity from a page: a number limited to 0…1, anything unreadable 0.
double unitValue(const platform::Value& value) {
    const double number = VLConvert::CGFloat(value);
    if (!(number > 0)) {
        return 0;
    }
    return std::min(number, 1.0);
}

// Whether a value is 0 for the look's purposes: no larger than the smallest normal double.
bool isZero(double value) {
    return std::fabs(value) <= std::numeric_limits<double>::min();
}

} // namespace

VLSliderNeighborComponent::VLSliderNeighborComponent() = default;

VLSliderNeighborComponent::~VLSliderNeighborComponent() {
    // The view holds its data source and delegate weakly, so it forgets the component by itself.
    _stopAutoPlayTimer();
}

std::shared_ptr<VLSliderNeighborComponent> VLSliderNeighborComponent::self() {
    return std::static_pointer_cast<VLSliderNeighborComponent>(shared_from_this());
}

// ---- Creation (component thread) -------------------------------------------------------------------

void VLSliderNeighborComponent::initWithRef(const std::string& ref, const std::string& type,
                                            const platform::Value& styles, const platform::Value& attributes,
                                            const platform::Value& events,
                                            const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    const double scale = instance ? instance->pixelScaleFactor() : 1.0;
    neighborSpace_ = VLConvert::VLPixelType(platform::Value(25), scale);
    setAttributes(attributes, false);
    // The pages are laid out in a row.
    if (VellCore::VLCoreLayoutNode* node = flexCssNode()) {
        if (node->style.flexDirection != VellCore::VLCoreFlexDirection::Row) {
            node->style.flexDirection = VellCore::VLCoreFlexDirection::Row;
            setNeedsLayout();
        }
    }
}

void VLSliderNeighborComponent::setAttributes(const platform::Value& attributes, bool update) {
    if (const platform::Value value = attributes["index"]) {
        index_ = value.integerValue();
        currentIndex_ = index_;
    }
    if (const platform::Value value = attributes["autoPlay"]) {
        autoPlay_ = value.boolValue();
        if (update) {
            if (autoPlay_) {
                _startAutoPlayTimer();
            } else {
                _stopAutoPlayTimer();
            }
        }
    }
    if (const platform::Value value = attributes["interval"]) {
        interval_ = value.integerValue();
        if (update) {
            _stopAutoPlayTimer();
            if (autoPlay_) {
                _startAutoPlayTimer();
            }
        }
    }
    setNeighborScale(attributes);
    setCurrentItemScale(attributes);
    setNeighborAlpha(attributes);
    setNeighborSpace(attributes);
    if (const platform::Value value = attributes["scrollable"]) {
        scrollable_ = VLConvert::BOOL(value);
        if (update && sliderView_) {
            sliderView_->setScrollEnabled(scrollable_);
        }
    }
}

void VLSliderNeighborComponent::setNeighborScale(const platform::Value& attributes) {
    if (const platform::Value value = attributes["neighborScale"]) {
        neighborScale_ = unitValue(value);
    }
}

void VLSliderNeighborComponent::setCurrentItemScale(const platform::Value& attributes) {
    if (const platform::Value value = attributes["currentItemScale"]) {
        currentItemScale_ = unitValue(value);
    }
}

void VLSliderNeighborComponent::setNeighborAlpha(const platform::Value& attributes) {
    if (const platform::Value value = attributes["neighborAlpha"]) {
        neighborAlpha_ = unitValue(value);
    }
}

void VLSliderNeighborComponent::setNeighborSpace(const platform::Value& attributes) {
    if (const platform::Value value = attributes["neighborSpace"]) {
        auto instance = vellInstance();
        neighborSpace_ = VLConvert::VLPixelType(value, instance ? instance->pixelScaleFactor() : 1.0);
    }
}

// ---- The view (main thread) ------------------------------------------------------------------------

std::shared_ptr<platform::View> VLSliderNeighborComponent::loadView() {
    sliderView_ = VLSliderNeighborView::create();
    return sliderView_;
}

void VLSliderNeighborComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    sliderView_ = std::dynamic_pointer_cast<VLSliderNeighborView>(view());
    if (!sliderView_) {
        return;
    }
    auto me = self();
    sliderView_->setDelegate(me);
    // Setting the data source reloads the view.
    sliderView_->setDataSource(me);
    sliderView_->contentView()->setClipsToBounds(true);
    sliderView_->setScrollEnabled(scrollable_);
    if (autoPlay_) {
        _startAutoPlayTimer();
    } else {
        _stopAutoPlayTimer();
    }
    uint64_t traits = VLAccessibilityTraitAdjustable;
    if (autoPlay_) {
        traits |= VLAccessibilityTraitUpdatesFrequently;
    }
    sliderView_->setAccessibilityTraits(traits);
}

void VLSliderNeighborComponent::viewDidUnload() {
    VLComponent::viewDidUnload();
    items_.clear();
}

void VLSliderNeighborComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    // Back to the page of the "index" attribute, also when the user has moved on since.
    if (sliderView_) {
        sliderView_->setCurrentItemIndex(index_);
    }
}

void VLSliderNeighborComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    if (!subcomponent || subcomponent->displayType() == kDisplayNone || isViewTreeIgnored() ||
        subcomponent->isViewTreeIgnored() || componentType() != 0 || subcomponent->positionType() == kPositionFixed) {
        // The base's rules: fixed children hang off the page's root view, hidden and ignored ones nowhere.
        VLComponent::insertSubview(subcomponent, index);
        return;
    }
    if (lazyCreateView()) {
        subcomponent->setLazyCreateView(true);
        if (!isViewLoaded()) {
            return;
        }
    } else if (subcomponent->lazyCreateView()) {
        return; // placed later by the child's own lazy build
    }
    auto childView = subcomponent->view();
    auto slider = std::dynamic_pointer_cast<VLSliderNeighborView>(view());
    if (!childView || !slider) {
        return;
    }
    if (auto indicatorView = std::dynamic_pointer_cast<VLIndicatorView>(childView)) {
        if (auto indicator = std::dynamic_pointer_cast<VLIndicatorComponent>(subcomponent)) {
            indicator->setDelegate(std::weak_ptr<VLIndicatorComponentDelegate>(self()));
        }
        // Above the content view, so the dots show over the pages.
        slider->addSubview(indicatorView);
        return;
    }
    // The child index counts every child; indicators before it take no page position, and a position
    // past the pages there are appends.
    const SubcomponentList children = subcomponentList();
    size_t indicatorsBefore = 0;
    for (size_t i = 0; i < index && i < children->size(); ++i) {
        if (std::dynamic_pointer_cast<VLIndicatorComponent>((*children)[i])) {
            ++indicatorsBefore;
        }
    }
    const size_t position = std::min(index - std::min(index, indicatorsBefore), items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), childView);
    // The view places the page itself.
    subcomponent->setIsViewFrameSyncWithCalculated(false);
    slider->insertView(childView, static_cast<int64_t>(position));
    slider->reloadData();
}

// ---- Attributes and events (main thread) -----------------------------------------------------------

void VLSliderNeighborComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    setAttributes(attributes, true);
    // Whatever changed, the page of the "index" attribute shows again.
    if (sliderView_) {
        sliderView_->setCurrentItemIndex(index_);
    }
    updateSliderPage(true);
}

void VLSliderNeighborComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    if (eventName == "change") {
        sliderChangeEvent_ = true;
    }
}

void VLSliderNeighborComponent::removeEvent(const std::string& eventName) {
    VLComponent::removeEvent(eventName);
    if (eventName == "change") {
        sliderChangeEvent_ = false;
    }
}

// ---- The neighbour look ----------------------------------------------------------------------------

void VLSliderNeighborComponent::updateSliderPage(bool animated) {
    if (!sliderView_) {
        return;
    }
    auto current = sliderView_->itemViewAtIndex(sliderView_->currentItemIndex());
    auto previous = sliderView_->itemViewAtIndex(sliderView_->lastItemIndex());
    auto next = sliderView_->itemViewAtIndex(sliderView_->nextItemIndex());
    const double width = itemRect_.isNull() ? 0 : itemRect_.size.width;
    platform::View::animate(animated ? kLookDuration : 0, [&] {
        if (current) {
            current->setAlpha(1);
            current->setTransform(isZero(currentItemScale_)
                                      ? platform::AffineTransform::identity()
                                      : platform::AffineTransform::scale(currentItemScale_, currentItemScale_));
        }
        if (isZero(neighborScale_)) {
            neighborScale_ = kDefaultNeighborScale;
        }
        // Pulled in so that neighborSpace separates each neighbour from the current page; the shift is in
        // points, not scaled with the page.
        const double shift = width * 0.5 * ((1 - neighborScale_) + (1 - currentItemScale_)) - neighborSpace_;
        const platform::AffineTransform scaled = platform::AffineTransform::scale(neighborScale_, neighborScale_);
        if (next) {
            next->setTransform(
                platform::AffineTransform::concat(scaled, platform::AffineTransform::translation(-shift, 0)));
        }
        if (previous) {
            previous->setTransform(
                platform::AffineTransform::concat(scaled, platform::AffineTransform::translation(shift, 0)));
        }
        if (previous) {
            previous->setAlpha(neighborAlpha_);
        }
        if (next) {
            next->setAlpha(neighborAlpha_);
        }
    });
}

// ---- Data source and delegate (main thread) --------------------------------------------------------

int64_t VLSliderNeighborComponent::numberOfItemsInSliderNeighbor(VLSliderNeighborView&) {
    return static_cast<int64_t>(items_.size());
}

int64_t VLSliderNeighborComponent::numberOfPlaceholdersInsliderNeighbor(VLSliderNeighborView&) {
    return 2; // never shown: the strip always wraps
}

std::shared_ptr<platform::View>
VLSliderNeighborComponent::sliderNeighborViewForItemAtIndex(VLSliderNeighborView&, int64_t index,
                                                            const std::shared_ptr<platform::View>&) {
    // Each index has its own page view: an offered unloaded view belongs to another index and is not
    // handed out in its place.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
        return nullptr;
    }
    auto view = items_[static_cast<size_t>(index)];
    if (itemRect_.isNull()) {
        itemRect_ = view->frame();
    }
    if (static_cast<size_t>(index) + 1 == items_.size()) {
        updateSliderPage(false);
    }
    return view;
}

void VLSliderNeighborComponent::sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView&, int64_t index) {
    currentIndex_ = index;
    if (sliderChangeEvent_) {
        fireEvent("change", platform::Value::dictionary({{"index", index}}),
                  platform::Value::dictionary({{"attrs", platform::Value::dictionary({{"index", index}})}}));
    }
}

void VLSliderNeighborComponent::sliderNeighborDidEndScrollingAnimation(VLSliderNeighborView&) {
    updateSliderPage(true);
}

void VLSliderNeighborComponent::sliderNeighborWillBeginDragging(VLSliderNeighborView&) {
    _stopAutoPlayTimer();
}

void VLSliderNeighborComponent::sliderNeighborDidEndDragging(VLSliderNeighborView&, bool) {
    // The next step comes a full period after the finger lifts.
    if (autoPlay_) {
        _startAutoPlayTimer();
    }
}

void VLSliderNeighborComponent::setIndicatorView(const std::shared_ptr<VLIndicatorView>& indicatorView) {
    if (sliderView_) {
        sliderView_->setIndicator(indicatorView);
    }
}

// ---- Autoplay (main thread) ------------------------------------------------------------------------

void VLSliderNeighborComponent::_startAutoPlayTimer() {
    if (autoTimer_ && autoTimer_->isValid()) {
        return;
    }
    const int64_t milliseconds = std::max(interval_, kMinimumInterval);
    // The period in seconds, divided in single precision.
    const double seconds = static_cast<float>(milliseconds) / 1000.0f;
    std::weak_ptr<VLSliderNeighborComponent> weak = self();
    autoTimer_ = vl_scheduledTimerWithTimeInterval(
        seconds,
        [weak] {
            if (auto slider = weak.lock()) {
                slider->_autoPlayOnTimer();
            }
        },
        true);
    // Also while a finger is down elsewhere on the page.
    platform::RunLoop::main()->addTimer(autoTimer_, platform::RunLoop::kCommonModes);
}

void VLSliderNeighborComponent::_stopAutoPlayTimer() {
    if (autoTimer_ && autoTimer_->isValid()) {
        autoTimer_->invalidate();
    }
    autoTimer_.reset();
}

void VLSliderNeighborComponent::_autoPlayOnTimer() {
    currentIndex_ += 1;
    // Read as unsigned, a negative index is past the end too.
    if (static_cast<uint64_t>(currentIndex_) >= items_.size()) {
        currentIndex_ = 0;
    }
    if (sliderView_) {
        sliderView_->setCurrentItemIndex(currentIndex_);
    }
}
