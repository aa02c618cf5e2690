// The scroller's set-up and its services to other components: the attribute table, the configuration
// switches, the view and its flags, content size and platform layout, the sticky children, the appear and
// disappear listeners, scrolling to a component, load more and the scroller protocol's geometry.
#include "engine/components/scroller/VLScrollerComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/components/scroller/VLScrollAnimator.h"
#include "engine/components/scroller/VLScrollSnapData.h"
#include "engine/components/scroller/VLScrollToTarget.h"
#include "engine/components/scroller/VLScrollerComponentView.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/core/layout/VLCorePlatformLayout.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/Transform3D.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNotifyAppearDescendantViewKey = "iOS_vell_ext_config.shouldNotifiAppearDescendantView";
constexpr const char* kRemoveScrollerListenerKey = "iOS_vell_ext_config.shouldRemoveScrollerListener";

// These numbers are also handed to the snap data as its axis, where 0 means vertical and 1
// horizontal. The third value has no main axis: its content main size reads -1 and it never asks
// for more content.
constexpr uint64_t kVertical = 0;
constexpr uint64_t kHorizontal = 1;
constexpr uint64_t kNone = 2;

bool hasEventNamed(const platform::Value& events, const std::string& name) {
    const size_t count = events.count();
    for (size_t i = 0; i < count; ++i) {
        if (events[i].stringValue() == name) {
            return true;
        }
    }
    return false;
}

// The view of a component when it has one; never makes one.
std::shared_ptr<platform::View> loadedView(const std::shared_ptr<VLComponent>& component) {
    // Asking isViewLoaded first matters because view() may create the view, and the callers here
    // only want to measure or move what already exists.
    return component && component->isViewLoaded() ? component->view() : nullptr;
}

} // namespace

void VLScrollerComponent::vl_exports(VLExportTable& table) {
    // Lets the page re-arm load more itself, for example after a failed request that left the
    // content length unchanged.
    table.async("resetLoadmore", &VLScrollerComponent::resetLoadmore);
}

// The snap data is created with the scroller, so the attribute and view code uses it without a
// null check.
VLScrollerComponent::VLScrollerComponent() : snapData_(std::make_shared<VLScrollSnapData>()) {}

VLScrollerComponent::~VLScrollerComponent() {
    // The view holds its delegate weakly, so it forgets the scroller by itself; the animator's link stops
    // with the animator.
    scrollAnimator_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    stickyArray_.clear();
    listenerArray_.clear();
}

std::shared_ptr<VLScrollerComponent> VLScrollerComponent::self() {
    // Needs a shared_ptr that already owns the scroller, so it must not be called from the
    // constructor or the destructor.
    return std::static_pointer_cast<VLScrollerComponent>(shared_from_this());
}

double VLScrollerComponent::scale() const {
    auto instance = vellInstance();
    // A missing instance and a factor of zero or less both give 1, so lengths converted with the
    // result never collapse to 0 or change sign because of the factor.
    const double factor = instance ? instance->pixelScaleFactor() : 1.0;
    return factor > 0 ? factor : 1.0;
}

std::shared_ptr<platform::ScrollView> VLScrollerComponent::scrollView() const {
    // Null until the view is loaded. Callers rely on this to skip view work without creating the
    // view as a side effect.
    if (!isViewLoaded()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<platform::ScrollView>(const_cast<VLScrollerComponent*>(this)->view());
}

// ---- Initialisation (component thread) ------------------------------------------------------------

void VLScrollerComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                      const platform::Value& attributes, const platform::Value& events,
                                      const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // The attributes are read before the layout default below, which depends on the scroll
    // direction they set.
    readAttributes(attributes, false);

    // A scroller without a size along its main axis fills the free space of its parent.
    if (VellCore::VLCoreLayoutNode* node = flexCssNode()) {
        const uint64_t direction = scrollDirection_;
        const bool mainSizeUndefined = (direction == kVertical && flexIsUndefined(node->style.styleHeight)) ||
                                       (direction == kHorizontal && flexIsUndefined(node->style.styleWidth));
        // The negated comparison also treats a NaN flex as not growing. A vertical scroller with
        // no height and no flex therefore gets flex 1, while one that already has flex 2 keeps it.
        if (mainSizeUndefined && !(node->style.flex > 0)) {
            node->set_flex(1);
        }
    }

    // Unlike the scroll flags below, this one is taken from the initial event list at once, so
    // load more can work before any addEvent call.
    listenLoadMore_ = hasEventNamed(events, "loadmore");
    // The scroll-event flags follow the listeners as the view sets them up (addEvent).
    scrollEvent_ = false;
    scrollStartEvent_ = false;
    scrollEndEvent_ = false;

    // Both switches are on by default, but only where a configuration handler answers; without one the
    // scroller checks every listener and never forgets one.
    auto config = VLSDKEngine::handlerForProtocol<VLConfigCenterProtocol>();
    // The handler may exist without implementing this operation, hence both tests. The true passed
    // to each call is the value used where the configuration has no entry for the key.
    if (config && config->answers(VLConfigCenterProtocol::Operation::ConfigForKey)) {
        shouldNotifiAppearDescendantView_ =
            VLConvert::BOOL(config->configForKey(kNotifyAppearDescendantViewKey, platform::Value(true), nullptr));
        shouldRemoveScrollerListener_ =
            VLConvert::BOOL(config->configForKey(kRemoveScrollerListenerKey, platform::Value(true), nullptr));
    } else {
        shouldNotifiAppearDescendantView_ = false;
        shouldRemoveScrollerListener_ = false;
    }

    auto owner = vellInstance();
    if (owner) {
        // Subclasses (lists, recyclers) are counted under their own types.
        if (type == "scroller" && owner->apmInstance()) {
            owner->apmInstance()->updateDiffStats("vlScrollerCount", 1);
        }
        // The callback receives an owning pointer to the scroller, so self() must already be
        // usable when initialisation runs.
        if (auto callback = owner->instanceCallback()) {
            callback(owner, 0, self());
        }
    }
    // Runs after readAttributes because it copies the scroll direction into the snap axis.
    handleScrollSnapAttributes(attributes);
}

// Applies only the keys that are present, so an update that carries one attribute leaves the other
// fields as they were. Lengths go through the instance's pixel scale. The fields reach the view
// later, through applyAttributesToView.
void VLScrollerComponent::readAttributes(const platform::Value& attributes, bool isUpdate) {
    const double factor = scale();
    if (const platform::Value value = attributes["scrollDirection"]) {
        scrollDirection_ = static_cast<uint64_t>(VLConvert::VLScrollDirection(value));
    }
    if (const platform::Value value = attributes["showScrollbar"]) {
        showScrollBar_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["alwaysScrollableVertical"]) {
        alwaysScrollableVertical_ = VLConvert::NSString(value);
    }
    if (const platform::Value value = attributes["alwaysScrollableHorizontal"]) {
        alwaysScrollableHorizontal_ = VLConvert::NSString(value);
    }
    if (const platform::Value value = attributes["bounce"]) {
        bounces_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["refreshType"]) {
        // Neither keyword turns both refresh triggers off.
        refreshType_ = VLConvert::NSString(value).value_or(std::string());
    }
    if (const platform::Value value = attributes["pagingEnabled"]) {
        pagingEnabled_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["pageSize"]) {
        // A negative page size becomes 0, which applyDeceleration reads as no custom page size,
        // leaving paging to the view itself.
        pageSize_ = std::max(VLConvert::VLPixelType(value, factor), 0.0);
    }
    if (const platform::Value value = attributes["loadmoreoffset"]) {
        // Kept unclamped: a negative distance turns load more off, since isNeedLoadMore refuses
        // it.
        loadMoreOffset_ = VLConvert::VLPixelType(value, factor);
    }
    if (const platform::Value value = attributes["loadmoreretry"]) {
        // The value works as a change token. At initialisation it is only stored; in an update,
        // going from 1 to 2 re-arms load more, while sending 2 again does nothing.
        const uint64_t retry = VLConvert::NSUInteger(value);
        if (!isUpdate) {
            loadmoreretry_ = retry;
        } else if (retry != loadmoreretry_) {
            setLoadmoreretry(retry);
        }
    }
    if (const platform::Value value = attributes["scrollable"]) {
        scrollable_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["offsetAccuracy"]) {
        offsetAccuracy_ = VLConvert::VLPixelType(value, factor);
    }
}

void VLScrollerComponent::handleScrollSnapAttributes(const platform::Value& attributes) {
    const double factor = scale();
    if (const platform::Value value = attributes["scrollSnap"]) {
        // Both callers run readAttributes first, so the axis copied here is the direction from the
        // same set of attributes.
        snapData_->setUseSnap(VLConvert::BOOL(value));
        snapData_->setAxis(scrollDirection_);
    }
    // The paddings are written as a set: a side an update leaves out becomes 0.
    auto length = [&](const char* key) {
        const platform::Value value = attributes[key];
        return value ? VLConvert::VLPixelType(value, factor) : 0.0;
    };
    snapData_->setPadding(platform::EdgeInsets(length("scrollPaddingTop"), length("scrollPaddingLeft"),
                                               length("scrollPaddingBottom"), length("scrollPaddingRight")));
    if (const platform::Value value = attributes["scrollSnapAlign"]) {
        // A value that does not convert to a string becomes empty text and so lands on the last
        // choice, which the snap line treats like start.
        const std::string align = VLConvert::NSString(value).value_or(std::string());
        snapData_->setAlignment(align == "start"    ? VLScrollSnapData::kAlignStart
                                : align == "center" ? VLScrollSnapData::kAlignCenter
                                : align == "end"    ? VLScrollSnapData::kAlignEnd
                                                    : VLScrollSnapData::kAlignOther);
    }
    if (const platform::Value value = attributes["scrollAnimateFunc"]) {
        // An unknown or unconvertible name selects no curve and replaces the one set before,
        // rather than keeping it.
        snapData_->setTimingFunction(
            translateScrollAnimateFunction(VLConvert::NSString(value).value_or(std::string())));
    }
    if (const platform::Value value = attributes["scrollAnimateDuration"]) {
        // Seconds, as given: durations are not page lengths.
        snapData_->setScrollAnimateDuration(VLConvert::CGFloat(value));
    }
}

// Looks the name up by exact, case-sensitive comparison, so "QuadOut" finds nothing and gives
// kNone. A new curve needs one more row in the table.
uint64_t VLScrollerComponent::translateScrollAnimateFunction(const std::string& name) {
    struct Curve {
        const char* name;
        uint64_t number;
    };
    static constexpr Curve kCurves[] = {
        {"linear", VLScrollAnimator::kLinear},         {"quadOut", VLScrollAnimator::kQuadOut},
        {"quadInOut", VLScrollAnimator::kQuadInOut},   {"quadIn", VLScrollAnimator::kQuadIn},
        {"cubicIn", VLScrollAnimator::kCubicIn},       {"cubicOut", VLScrollAnimator::kCubicOut},
        {"cubicInOut", VLScrollAnimator::kCubicInOut}, {"quartIn", VLScrollAnimator::kQuartIn},
        {"quartOut", VLScrollAnimator::kQuartOut},     {"quartInOut", VLScrollAnimator::kQuartInOut},
        {"sineIn", VLScrollAnimator::kSineIn},         {"sineOut", VLScrollAnimator::kSineOut},
        {"sineInOut", VLScrollAnimator::kSineInOut},   {"quintIn", VLScrollAnimator::kQuintIn},
        {"quintOut", VLScrollAnimator::kQuintOut},     {"quintInOut", VLScrollAnimator::kQuintInOut},
        {"expoIn", VLScrollAnimator::kExpoIn},         {"expoOut", VLScrollAnimator::kExpoOut},
        {"expoInOut", VLScrollAnimator::kExpoInOut},   {"circleIn", VLScrollAnimator::kCircleIn},
        {"circleOut", VLScrollAnimator::kCircleOut},   {"circleInOut", VLScrollAnimator::kCircleInOut},
    };
    for (const Curve& curve : kCurves) {
        if (name == curve.name) {
            return curve.number;
        }
    }
    return VLScrollAnimator::kNone;
}

// ---- Children and layout (component thread) ------------------------------------------------------

bool VLScrollerComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    const bool inserted = VLComponent::_insertSubcomponent(subcomponent, index);
    if (auto refresh = std::dynamic_pointer_cast<VLRefreshComponent>(subcomponent)) {
        // The area is stored under the mutex because its getter locks the same mutex, and
        // inserting happens on the component thread while the getter is also used from view code.
        std::lock_guard<std::mutex> lock(mutex_);
        refreshComponent_ = refresh;
    } else if (auto loading = std::dynamic_pointer_cast<VLLoadingComponent>(subcomponent)) {
        std::lock_guard<std::mutex> lock(mutex_);
        loadingComponent_ = loading;
    }
    // A vertical scroller nested here that grows to fill its box with a fixed width would be squeezed to
    // this scroller's height by the page's pass; this scroller lays its content out with the main axis
    // unbounded instead.
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    auto nested = std::dynamic_pointer_cast<VLScrollerProtocol>(subcomponent);
    VellCore::VLCoreLayoutNode* nestedNode = subcomponent ? subcomponent->flexCssNode() : nullptr;
    // All the conditions must hold: the child scrolls vertically, takes part in the flow, grows,
    // and has a set width. A fixed-position child is left out because it takes no room in this
    // scroller.
    if (node && nested && nestedNode && subcomponent->positionType() != kPositionFixed &&
        nested->scrollDirection() == kVertical && nestedNode->style.flex > 0 &&
        !flexIsUndefined(nestedNode->style.styleWidth)) {
        // The member flag is what _layoutPlatform checks; the node's own mark tells the layout
        // pass that this node wants the separate treatment.
        needsPlatformLayout_ = true;
        node->needsPlatformLayout = true;
    }
    return inserted;
}

double VLScrollerComponent::_getInnerContentMainSize() {
    const uint64_t direction = scrollDirection_;
    // The lock pairs with the main thread's copies of contentSize_ in viewDidLoad and
    // layoutDidFinish, so neither side sees a half-written size.
    std::lock_guard<std::mutex> lock(mutex_);
    if (direction == kHorizontal) {
        return contentSize_.width;
    }
    if (direction == kVertical) {
        return contentSize_.height;
    }
    // A scroller without a main axis has no main size; -1 cannot be mistaken for an empty content
    // of 0.
    return -1;
}

void VLScrollerComponent::_assignInnerContentMainSize(double size) {
    // Only the main axis is written and the other dimension stays. The value reaches the view
    // later, when viewDidLoad or layoutDidFinish copies it over.
    const uint64_t direction = scrollDirection_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (direction == kHorizontal) {
        contentSize_.width = size;
    } else if (direction == kVertical) {
        contentSize_.height = size;
    }
}

void VLScrollerComponent::_layoutPlatform() {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (!node) {
        return;
    }
    // Without a nested scroller that needs it, the node's mark is cleared, so the node is laid out
    // by the ordinary pass alone.
    if (!needsPlatformLayout_) {
        node->needsPlatformLayout = false;
        return;
    }
    auto instance = vellInstance();
    // The instance's frame supplies the size for the separate layout; without an instance that
    // size is zero.
    const platform::Rect frame = instance ? instance->frame() : platform::Rect();
    // Any direction other than vertical counts as horizontal here, including the one with no main
    // axis.
    const VellCore::VLCoreScrollAxis axis =
        scrollDirection_ == kVertical ? VellCore::VLCoreScrollAxis::Vertical : VellCore::VLCoreScrollAxis::Horizontal;
    VellCore::layoutScrollerSubtree(
        *node, axis,
        VellCore::VLCoreRenderSize{static_cast<float>(frame.size.width), static_cast<float>(frame.size.height)});
}

// ---- The view (main thread) ----------------------------------------------------------------------

std::shared_ptr<platform::View> VLScrollerComponent::loadView() {
    // scrollView() casts the loaded view to a platform::ScrollView. An override that returns
    // another kind of view would make it answer null and silently turn off the view work in this
    // class.
    return VLScrollerComponentView::create();
}

void VLScrollerComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto view = scrollView();
    if (!view) {
        return;
    }
    platform::Size size;
    {
        // The size is copied under the lock and used after its release. setContentSize can be
        // overridden, and an override that took this non-recursive mutex would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        size = contentSize_;
    }
    // Through the component's own setter, which a container that sizes its content itself overrides.
    setContentSize(size);
    // The delegate is handed over as a weak pointer, so the view does not keep its own component
    // alive.
    view->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(self()));
    view->setExclusiveTouch(true);
    view->setClipsToBounds(true);
    applyAttributesToView(*view, true);
}

// Pushes the stored settings to the view, both on first load and after each update. The order
// matters at the end: applyDeceleration may switch off the paging that was just set here.
void VLScrollerComponent::applyAttributesToView(platform::ScrollView& view, bool initial) {
    view.setShowsVerticalScrollIndicator(showScrollBar_);
    view.setShowsHorizontalScrollIndicator(showScrollBar_);
    view.setScrollEnabled(scrollable_);
    view.setPagingEnabled(pagingEnabled_);
    if (view.bounces() != bounces_) {
        view.setBounces(bounces_);
    }
    // The two always-bounce settings are optional, so a page that never gave them keeps the view's
    // own default. The stored text is converted to a flag only here.
    if (alwaysScrollableHorizontal_) {
        view.setAlwaysBounceHorizontal(VLConvert::BOOL(platform::Value(*alwaysScrollableHorizontal_)));
    }
    if (alwaysScrollableVertical_) {
        view.setAlwaysBounceVertical(VLConvert::BOOL(platform::Value(*alwaysScrollableVertical_)));
    }
    if (initial) {
        // The inset adjustment setting exists from iOS 11 on, so older systems must not receive
        // the call.
        if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
            view.setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustmentBehavior::Never);
        }
        // Only the outermost scroller answers a tap on the status bar.
        view.setScrollsToTop(ancestorScroller() == nullptr);
    }
    applyDeceleration(view);
}

void VLScrollerComponent::applyDeceleration(platform::ScrollView& view) {
    // Paging with a page size of 300 turns the view's paging off and leaves the choice of page to
    // the scroller. Paging with a page size of 0 and no snapping falls to the other branch, where
    // the view pages by itself.
    if ((pagingEnabled_ && pageSize_ > 0) || snapData_->useSnap()) {
        // The scroller picks the page or the snap target itself at each release.
        view.setPagingEnabled(false);
        view.setDecelerationRate(platform::ScrollView::kDecelerationRateFast);
        snapData_->bindingScrollView(std::static_pointer_cast<platform::ScrollView>(view.shared_from_this()));
    } else {
        // Needed after an update as well: turning snapping off must undo the fast rate set while
        // it was on.
        view.setDecelerationRate(platform::ScrollView::kDecelerationRateNormal);
    }
}

void VLScrollerComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // The fields come first, since the snap attributes copy the direction from them. Before the
    // view is loaded the values simply wait in the fields for viewDidLoad.
    readAttributes(attributes, true);
    handleScrollSnapAttributes(attributes);
    if (auto view = scrollView()) {
        applyAttributesToView(*view, false);
    }
}

void VLScrollerComponent::setLoadmoreretry(uint64_t value) {
    // Forgetting the remembered content length lets load more fire again even though the content
    // has not grown.
    previousLoadMoreContentHeight_ = 0;
    loadmoreretry_ = value;
}

void VLScrollerComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    if (auto view = scrollView()) {
        platform::Size size;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size = contentSize_;
        }
        // The content size goes to the view before the sticky and appear passes, which both
        // measure against the view and should see the new layout.
        setContentSize(size);
        adjustSticky();
        handleAppear();
    }
    if (auto loading = loadingComponent()) {
        // Stands outside the view check, so the loading area is resized after each layout even
        // when the scroller has no view yet.
        loading->resizeFrame();
    }
}

void VLScrollerComponent::_buildViewHierarchyLazily() {
    VLComponent::_buildViewHierarchyLazily();
    // Listeners whose views did not exist were skipped by earlier passes, so visibility is checked
    // again once the hierarchy is built.
    handleAppear();
}

void VLScrollerComponent::viewWillUnload() {
    VLComponent::viewWillUnload();
    if (auto view = scrollView()) {
        // Clearing the delegate stops callbacks from a view that outlives its use here.
        view->setDelegate({});
    }
    // An animator bound to the view that goes would move nothing, and a later eased scroll would reuse it.
    scrollAnimator_.reset();
}

void VLScrollerComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    // The flags spare the scroll path a search through the event list. Names other than these four
    // are left to the base class.
    if (eventName == "loadmore") {
        listenLoadMore_ = true;
    } else if (eventName == "scroll") {
        scrollEvent_ = true;
    } else if (eventName == "scrollstart") {
        scrollStartEvent_ = true;
    } else if (eventName == "scrollend") {
        scrollEndEvent_ = true;
    }
}

void VLScrollerComponent::removeEvent(const std::string& eventName) {
    VLComponent::removeEvent(eventName);
    // Mirrors addEvent; a flag added there must be cleared here too, or the event would still
    // count as listened to after its removal.
    if (eventName == "loadmore") {
        listenLoadMore_ = false;
    } else if (eventName == "scroll") {
        scrollEvent_ = false;
    } else if (eventName == "scrollstart") {
        scrollStartEvent_ = false;
    } else if (eventName == "scrollend") {
        scrollEndEvent_ = false;
    }
}

// ---- Right to left -------------------------------------------------------------------------------

void VLScrollerComponent::_adjustForRTL() {
    if (!VLUtility::enableRTLLayoutDirection()) {
        return;
    }
    VLComponent::_adjustForRTL();
    adjustForRTL();
}

void VLScrollerComponent::adjustForRTL() {
    // Repeats the direction switch test because this method is also offered through the scroller
    // protocol and can be entered without _adjustForRTL.
    if (!VLUtility::enableRTLLayoutDirection() || !isViewLoaded()) {
        return;
    }
    const std::shared_ptr<platform::Layer>& layer = view()->layer();
    const bool hasTransform = transform() != nullptr;
    if (isDirectionRTL()) {
        // The mirror flips x only, so a point 10 to the right of the layer's anchor lands 10 to
        // its left. A component with a transform of its own keeps it, combined with the mirror.
        const platform::Transform3D mirror = platform::Transform3D::scale(-1, 1, 1);
        layer->setTransform(hasTransform ? platform::Transform3D::concat(layer->transform(), mirror) : mirror);
    } else if (!hasTransform) {
        // Removes a mirror left from an earlier right-to-left state. With a transform of its own
        // the layer is not touched, as the identity would wipe that transform.
        layer->setTransform(platform::Transform3D::identity());
    }
}

// ---- Sticky children -----------------------------------------------------------------------------

void VLScrollerComponent::addStickyComponent(const std::shared_ptr<VLComponent>& component) {
    if (!component) {
        return;
    }
    {
        // The lock is confined to this block because adjustSticky takes the same mutex again
        // through stickyComponents; holding it across the call would deadlock. The search keeps a
        // component from being entered twice.
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(stickyArray_.begin(), stickyArray_.end(), component) == stickyArray_.end()) {
            stickyArray_.push_back(component);
        }
    }
    adjustSticky();
}

void VLScrollerComponent::removeStickyComponent(const std::shared_ptr<VLComponent>& component) {
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = std::find(stickyArray_.begin(), stickyArray_.end(), component);
        if (found != stickyArray_.end()) {
            stickyArray_.erase(found);
            removed = true;
        }
    }
    if (removed) {
        // The pass touches views and so is sent to the main thread. The weak capture keeps a
        // queued block from extending the scroller's life, and the block does nothing if the
        // scroller is gone by then.
        std::weak_ptr<VLScrollerComponent> weak = self();
        VLPerformBlockOnMainThread([weak] {
            if (auto scroller = weak.lock()) {
                scroller->adjustSticky();
            }
        });
    }
}

std::vector<std::shared_ptr<VLComponent>> VLScrollerComponent::stickyComponents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stickyArray_;
}

// Places each sticky child for the current vertical offset: at its natural position until the
// scroller reaches it, then pinned to the top edge, and finally stopped by the bottom of its
// parent box. The natural position is measured once and remembered, because the child's frame
// changes as soon as it is pinned.
void VLScrollerComponent::adjustSticky() {
    auto view = scrollView();
    if (!view) {
        return;
    }
    const double offsetY = view->contentOffset().y;
    const VLComponent* me = this;
    // A copy: the component thread may take members out meanwhile.
    for (const auto& sticky : stickyComponents()) {
        auto stickyView = loadedView(sticky);
        auto parent = sticky->supercomponent();
        if (!stickyView || !parent) {
            continue;
        }
        platform::Point absolute = sticky->absolutePosition();
        // NaN in both coordinates means not measured yet. The origin is converted into content
        // coordinates while the child still sits in its parent's view; measuring after pinning
        // would record the pinned place instead.
        if (std::isnan(absolute.x) && std::isnan(absolute.y)) {
            if (auto parentView = loadedView(parent)) {
                absolute = view->convertPointFrom(stickyView->frame().origin, parentView.get());
                sticky->setAbsolutePosition(absolute);
            }
        }
        // Still unknown when the parent has no loaded view; a later pass tries again.
        if (std::isnan(absolute.y)) {
            continue;
        }
        // Pinned children live in the scroller's own view from their first placement on, above the content.
        if (parent.get() != me && stickyView->superview() != view) {
            stickyView->removeFromSuperview();
            view->addSubview(stickyView);
        } else {
            view->bringSubviewToFront(stickyView);
        }
        const platform::Rect calculated = sticky->calculatedFrame();
        // With a natural top of 200 and an offset of 150 the child goes back to 200, which also
        // undoes an earlier pinning. The size comes from layout, so a changed layout takes effect
        // here.
        if (offsetY < absolute.y) {
            stickyView->setFrame(platform::Rect(absolute.x, absolute.y, calculated.size.width, calculated.size.height));
            continue;
        }
        // Stays 0 for direct children, whose parent is the scroller itself and so starts at the
        // top of the content.
        double parentTop = 0;
        if (parent.get() != me) {
            auto parentView = loadedView(parent);
            auto grandView = loadedView(parent->supercomponent());
            if (parentView) {
                parentTop = view->convertPointFrom(parentView->frame().origin, grandView.get()).y;
            }
        }
        // The child is pushed up by the bottom of its parent box, unless that box scrolls itself.
        const double limit = parentTop + parent->calculatedFrame().size.height - calculated.size.height;
        double y = offsetY;
        if (offsetY > limit && !std::dynamic_pointer_cast<VLScrollerProtocol>(parent)) {
            y = limit;
        }
        // Only the vertical position changes while pinned; x and the size stay as they were last
        // set.
        platform::Rect frame = stickyView->frame();
        frame.origin.y = y;
        stickyView->setFrame(frame);
    }
}

// ---- Appear and disappear ------------------------------------------------------------------------

void VLScrollerComponent::addScrollToListener(const std::shared_ptr<VLComponent>& component) {
    if (!component) {
        return;
    }
    // A component is recorded once. A second record would keep its own visible flag and fire each
    // event twice.
    for (const auto& record : listenerArray_) {
        if (record->isTarget(component)) {
            return;
        }
    }
    listenerArray_.push_back(std::make_shared<VLScrollToTarget>(component));
}

void VLScrollerComponent::removeScrollToListener(const std::shared_ptr<VLComponent>& component) {
    // With the switch off the record stays in the list, and the passes skip it once its component
    // has been released.
    if (!shouldRemoveScrollerListener_) {
        return;
    }
    auto found = std::find_if(listenerArray_.begin(), listenerArray_.end(),
                              [&](const auto& record) { return record->isTarget(component); });
    if (found != listenerArray_.end()) {
        listenerArray_.erase(found);
    }
}

// Tests each listener against the visible part of the content. Runs after layout and after the
// lazy building of views, so that an item can appear without any scrolling.
void VLScrollerComponent::handleAppear() {
    auto view = scrollView();
    if (!view) {
        return;
    }
    const platform::Point offset = view->contentOffset();
    const platform::EdgeInsets inset = view->contentInset();
    const platform::Size size = view->frame().size;
    // The insets shrink the visible area on all sides: offset 100, height 600, top inset 20 and
    // bottom inset 30 give a range from 120 to 670.
    const platform::Rect visible(offset.x + inset.left, offset.y + inset.top, size.width - inset.left - inset.right,
                                 size.height - inset.top - inset.bottom);
    // A copy: an event handler may add or remove listeners.
    const std::vector<std::shared_ptr<VLScrollToTarget>> records = listenerArray_;
    for (const auto& record : records) {
        auto target = record->target();
        if (!target) {
            continue;
        }
        // With the switch on, a target without a loaded view inside this scroller is passed over
        // and its flag stays unchanged, so it gets no disappear event just for being detached.
        if (shouldNotifiAppearDescendantView_) {
            auto targetView = loadedView(target);
            if (!targetView || !targetView->isDescendantOf(*view)) {
                continue;
            }
        }
        scrollToTarget(*record, visible);
    }
}

platform::Point VLScrollerComponent::absolutePositionForComponent(const std::shared_ptr<VLComponent>& component) {
    auto view = scrollView();
    auto componentView = loadedView(component);
    // The zero point stands for unknown as well as for the real origin, so callers that must tell
    // them apart have to check the views first.
    if (!view || !componentView) {
        return platform::Point();
    }
    auto superview = componentView->superview();
    if (superview == view) {
        // Already in content coordinates.
        return componentView->frame().origin;
    }
    return view->convertPointFrom(componentView->frame().origin, superview.get());
}

void VLScrollerComponent::scrollToTarget(VLScrollToTarget& record, const platform::Rect& scrollRect) {
    auto target = record.target();
    auto targetView = loadedView(target);
    if (!targetView) {
        return;
    }
    // A view not attached to any superview is placed at the content's origin rather than
    // converted. The size comes from layout, not from the view's frame.
    const platform::Point origin = targetView->superview() ? absolutePositionForComponent(target) : platform::Point();
    const platform::Size size = target->calculatedFrame().size;
    const platform::Rect rect(origin.x, origin.y, size.width, size.height);
    // Touching the leading edge is outside, touching the trailing edge inside.
    const bool visible = rect.maxX() > scrollRect.minX() && rect.maxY() > scrollRect.minY() &&
                         rect.minY() <= scrollRect.maxY() && rect.minX() <= scrollRect.maxX();
    // Built only for a flip: most moves flip nothing.
    auto payload = [this] {
        // The payload is an empty value until a scroll direction has been recorded.
        return direction_ ? platform::Value::dictionary({{"direction", *direction_}}) : platform::Value();
    };
    if (visible && !record.hasAppear()) {
        // The flag is set before the event fires, so a handler that triggers another pass does not
        // get the same event again. It also flips when the component does not listen, which keeps
        // the state right for a listener added later.
        record.setHasAppear(true);
        if (target->appearEvent()) {
            target->fireEvent("appear", payload());
        }
    } else if (!visible && record.hasAppear()) {
        record.setHasAppear(false);
        if (target->disappearEvent()) {
            target->fireEvent("disappear", payload());
        }
    }
}

// ---- Scrolling to a component --------------------------------------------------------------------

void VLScrollerComponent::scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset,
                                            bool animated) {
    // Scrolls so that the component's leading edge, shifted by the page's offset, meets the
    // viewport's leading edge. It does nothing while either view is not loaded.
    auto view = scrollView();
    auto targetView = loadedView(component);
    if (!view || !targetView) {
        return;
    }
    const uint64_t direction = scrollDirection_;
    const platform::Size content = view->contentSize();
    const platform::Size size = view->frame().size;
    // Content shorter than the viewport has nowhere to scroll. Content of exactly the same length
    // passes this test and is then held at 0 by the end clamp.
    if ((direction == kVertical && content.height < size.height) ||
        (direction == kHorizontal && content.width < size.width)) {
        return;
    }
    auto parent = component->supercomponent();
    auto parentView = loadedView(parent);
    const double factor = scale();
    // Starting from the current offset keeps the position on the other axis.
    platform::Point target = view->contentOffset();
    if (direction == kHorizontal) {
        const platform::Rect frame = targetView->frame();
        platform::Point from = frame.origin;
        // In a mirrored layout the leading edge of a nested component is its right one, so maxX is
        // converted instead of the origin.
        if (isDirectionRTL() && parent.get() != static_cast<const VLComponent*>(this)) {
            from = platform::Point(frame.maxX(), frame.origin.y);
        }
        // The offset arrives in page units and is scaled, whereas the converted position is
        // already in view units. With content 1000 wide, a view of 400 and a target at 700, the
        // result is held at 600.
        double x = view->convertPointFrom(from, parentView.get()).x + offset * factor;
        // Only the end is clamped: a negative offset may scroll before the start.
        if (content.width >= size.width && x > content.width - size.width) {
            x = content.width - size.width;
        }
        target.x = x;
    } else {
        double y = view->convertPointFrom(targetView->frame().origin, parentView.get()).y + offset * factor;
        if (content.height >= size.height && y > content.height - size.height) {
            y = content.height - size.height;
        }
        target.y = y;
    }
    view->setContentOffset(target, animated);
}

// ---- Load more -----------------------------------------------------------------------------------

bool VLScrollerComponent::isNeedLoadMore() {
    auto view = scrollView();
    const uint64_t direction = scrollDirection_;
    if (!view || direction == kNone) {
        return false;
    }
    const bool horizontal = direction == kHorizontal;
    const double offset = horizontal ? view->contentOffset().x : view->contentOffset().y;
    const double content = horizontal ? view->contentSize().width : view->contentSize().height;
    const double size = horizontal ? view->frame().size.width : view->frame().size.height;
    // An equal length means this content has already been asked for. After a reset the remembered
    // length is 0, so empty content does not ask either. A negative offset, as in a pull at the
    // start, never counts.
    if (loadMoreOffset_ < 0 || offset < 0 || previousLoadMoreContentHeight_ == content) {
        return false;
    }
    // Content 2000, offset 1300 and view 600 leave 100, so a distance of 100 asks and 99 does not.
    // Content shorter than the view leaves a negative rest and asks at once.
    return content - offset - size <= loadMoreOffset_;
}

void VLScrollerComponent::loadMore() {
    fireEvent("loadmore", platform::Value());
    // Disarmed until the content size changes or the page re-arms it.
    if (auto view = scrollView()) {
        const uint64_t direction = scrollDirection_;
        if (direction == kHorizontal) {
            // Despite its name the field holds the length along the main axis, which is the width
            // here; isNeedLoadMore compares the same dimension.
            previousLoadMoreContentHeight_ = view->contentSize().width;
        } else if (direction == kVertical) {
            previousLoadMoreContentHeight_ = view->contentSize().height;
        }
    }
}

void VLScrollerComponent::resetLoadmore() {
    // No real content has this length, so the next check near the end may fire again at the same
    // size.
    previousLoadMoreContentHeight_ = 0;
}

void VLScrollerComponent::handleLoadMore() {
    // The listening flag is tested first, so a page without a listener costs no measuring and does
    // not use up the armed state.
    if (listenLoadMore_ && isNeedLoadMore()) {
        loadMore();
    }
}

// ---- The scroller protocol's geometry and delegates ----------------------------------------------

platform::Point VLScrollerComponent::contentOffset() {
    auto view = scrollView();
    // Without a loaded view the geometry getters answer zero values, which look the same as a
    // scroller at its start.
    return view ? view->contentOffset() : platform::Point();
}

void VLScrollerComponent::setContentOffset(platform::Point offset) {
    // An offset given before the view is loaded is dropped, not kept for later.
    if (auto view = scrollView()) {
        view->setContentOffset(offset);
    }
}

void VLScrollerComponent::setContentOffset(platform::Point offset, bool animated) {
    if (auto view = scrollView()) {
        view->setContentOffset(offset, animated);
    }
}

platform::Size VLScrollerComponent::contentSize() {
    auto view = scrollView();
    return view ? view->contentSize() : platform::Size();
}

void VLScrollerComponent::setContentSize(platform::Size size) {
    // Writes to the view alone. The contentSize_ member belongs to the layout and stays unchanged,
    // so the next layoutDidFinish passes the layout's size again.
    if (auto view = scrollView()) {
        view->setContentSize(size);
    }
}

platform::EdgeInsets VLScrollerComponent::contentInset() {
    auto view = scrollView();
    return view ? view->contentInset() : platform::EdgeInsets::zero();
}

void VLScrollerComponent::setContentInset(const platform::EdgeInsets& inset) {
    if (auto view = scrollView()) {
        view->setContentInset(inset);
    }
}

void VLScrollerComponent::addScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) {
    // Null is ignored here and in the removal, so callers may pass the result of a failed weak
    // lock directly.
    if (delegate) {
        delegates_.add(delegate);
    }
}

void VLScrollerComponent::removeScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) {
    if (delegate) {
        delegates_.remove(delegate);
    }
}

std::vector<std::shared_ptr<platform::ScrollViewDelegate>> VLScrollerComponent::extraDelegates() {
    return delegates_.allObjects();
}

uint64_t VLScrollerComponent::scrollDirection() {
    return scrollDirection_;
}

bool VLScrollerComponent::answers(Operation operation) const {
    // Lists the optional protocol operations this class implements. There is no default case, so
    // the compiler can warn when an enumerator is added; an unlisted value answers no.
    switch (operation) {
    case Operation::RefreshType:
    case Operation::RequestGestureShouldStopPropagation:
    case Operation::AdjustForRTL:
        return true;
    }
    return false;
}

std::string VLScrollerComponent::refreshType() {
    return refreshType_;
}

bool VLScrollerComponent::requestGestureShouldStopPropagation(platform::GestureRecognizer& recognizer,
                                                              platform::Touch& touch) {
    // Forwards the protocol's question to the component's own gesture rule, so both entry points
    // give one answer.
    return gestureShouldStopPropagation(recognizer, touch);
}

std::shared_ptr<VLRefreshComponent> VLScrollerComponent::refreshComponent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The weak reference is turned into an owning one under the lock, so the caller's area stays
    // alive while in use; the answer is null when there is none or it has been released.
    return refreshComponent_.lock();
}

std::shared_ptr<VLLoadingComponent> VLScrollerComponent::loadingComponent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadingComponent_.lock();
}
