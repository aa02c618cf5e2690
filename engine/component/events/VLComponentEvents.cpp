// The events half of VLComponent: setting up and tearing down what produces each event the page listens
// to (platform recognisers, the component's touch recogniser, the nearest scroller's appear listeners,
// flags), building each event's parameters in page units and sending it through the bridge manager, and
// the recognisers' delegate answers: stop propagation, pan gating and coexistence with other recognisers.
#include "engine/component/base/VLComponent.h"

#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/events/VLEventManager.h"
#include "engine/component/events/VLGestureTags.h"
#include "engine/component/events/VLRecycleListComponentInterface.h"
#include "engine/component/events/VLTouchGestureRecognizer.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Looked up in addPanGesture, where a missing setting counts as on.
constexpr const char* kEdgePanSwitch = "iOS_vell_ext_config.enableScreenEdgePanGesture";

// The number that view coordinates are divided by to get page units. A missing instance or a
// factor of zero or less gives 1, so callers can divide without a check. With a factor of 0.5, a
// view x of 100 becomes 200 in the page.
double scaleOf(const std::shared_ptr<VLSDKInstance>& instance) {
    const double scale = instance ? instance->pixelScaleFactor() : 1.0;
    return scale > 0 ? scale : 1.0;
}

bool hasEventNamed(const platform::Value& events, const std::string& name) {
    const size_t count = events.count();
    for (size_t i = 0; i < count; ++i) {
        if (events[i].stringValue() == name) {
            return true;
        }
    }
    return false;
}

// Goes by the class registered for the component's type name and not by its C++ type. When the
// slot class is not registered, no component counts as a slot.
bool isCellSlot(const VLComponent& component) {
    static const char* const kCellSlotClass = "VLCellSlotComponent";
    auto cellSlot = VLClassObject::named(kCellSlotClass);
    if (!cellSlot) {
        return false;
    }
    auto own = VLComponentFactory::classWithComponentName(component.type());
    return own && own->isKindOf(*cellSlot);
}

} // namespace

// ---- Firing ----

void VLComponent::fireEvent(const std::string& eventName, const platform::Value& params) {
    fireEvent(eventName, params, platform::Value());
}

void VLComponent::fireEvent(const std::string& eventName, const platform::Value& params,
                            const platform::Value& domChanges) {
    // Without an instance there is no page to address, so the event is dropped.
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    // Microseconds become milliseconds with the fraction kept: 1500250 gives 1500.25.
    platform::Value sent = platform::Value::dictionary(
        {{"timestamp", static_cast<double>(platform::Clock::current()->wallMicros()) / 1000.0}});
    // The lookup below reads views, so it runs on the main thread only. An event fired from
    // another thread goes out without a looked-up "componentId".
    if (platform::Thread::isMainThread()) {
        // The item under the component's centre names the virtual component a template cell shows.
        if (auto list = getRecycleListComponent()) {
            auto recycle = std::dynamic_pointer_cast<VLRecycleListComponentInterface>(list);
            auto listView = list->view_;
            auto superview = view_ ? view_->superview() : nullptr;
            if (recycle && listView && superview) {
                // A view's centre is given in its superview's coordinates, so the conversion has
                // to start from the superview and not from the view itself.
                const platform::Point centre = superview->convertPointTo(view_->center(), listView.get());
                const auto indexPath = recycle->indexPathForItemAtPoint(centre);
                const auto templateId = recursiveFindTemplateIdWithComponent(shared_from_this());
                auto dataManager = recycle->dataManager();
                // The item, the template id and the data manager must all be found; if one is
                // missing, the event is still sent, just without the id.
                if (indexPath && templateId && dataManager) {
                    if (auto componentId = dataManager->virtualComponentIdWithIndexPath(*indexPath, *templateId)) {
                        sent.asDictionary()->setObject(*componentId, "componentId");
                    }
                }
            }
        }
    }
    // Copied in last, so a "timestamp" or "componentId" given by the caller replaces the one set
    // above.
    if (auto given = params.asDictionary()) {
        for (const auto& [key, value] : given->allEntries()) {
            sent.asDictionary()->setObject(value, key);
        }
    }
    const platform::Value handlerArguments = _paramsForEvent(eventName);
    // A component that has a template component reports under that component's ref and not its
    // own. gestureShouldStopPropagation follows the same rule, and the two have to agree for the
    // page to see one sender.
    auto target = templateComponent();
    const std::string ref = target ? target->ref() : this->ref();
    if (auto bridge = VLBridgeManagerInterface::shared()) {
        bridge->fireEvent(instance->instanceId(), ref, eventName, sent.deepImmutableCopy(), domChanges,
                          handlerArguments);
    }
}

// Walks from the component up through its parents and returns the first "@templateId" found. The
// slot test comes first, so a cell slot ends the search even if it has the attribute itself. A
// text without the attribute inside a box marked "t1" gives "t1"; a text directly inside a slot
// gives nothing.
std::optional<std::string>
VLComponent::recursiveFindTemplateIdWithComponent(const std::shared_ptr<VLComponent>& component) {
    for (auto current = component; current; current = current->supercomponent()) {
        if (isCellSlot(*current)) {
            return std::nullopt;
        }
        if (const platform::Value templateId = current->attributes()["@templateId"]) {
            return templateId.stringValue();
        }
    }
    return std::nullopt;
}

// Climbs one parent at a time, starting with this component. The list test comes before the
// "_root" test, so a list that is itself the page's root is still found.
std::shared_ptr<VLComponent> VLComponent::getRecycleListComponent() {
    if (dynamic_cast<VLRecycleListComponentInterface*>(this)) {
        return shared_from_this();
    }
    if (ref() == "_root") {
        return nullptr;
    }
    auto parent = supercomponent();
    return parent ? parent->getRecycleListComponent() : nullptr;
}

platform::Value VLComponent::touchResultWithScreenLocation(platform::Point screenLocation, platform::Point pageLocation,
                                                           const std::optional<int64_t>& identifier) const {
    const double scale = scaleOf(vellInstance());
    platform::Value result = platform::Value::dictionary({{"screenX", screenLocation.x / scale},
                                                          {"screenY", screenLocation.y / scale},
                                                          {"pageX", pageLocation.x / scale},
                                                          {"pageY", pageLocation.y / scale}});
    // The key is left out when there is no identifier, so the page never sees a made-up one.
    if (identifier) {
        result.asDictionary()->setObject(*identifier, "identifier");
    }
    return result.copy();
}

// ---- Setting up and tearing down by name ----

void VLComponent::addEvent(const std::string&) {}

// Like addEvent, an empty hook for subclasses. Both run after the built-in handling and for any
// name, so a subclass can serve events of its own that the name chains do not know.
void VLComponent::removeEvent(const std::string&) {}

// Has an effect only once the view is loaded, because _addEventOnMainThread returns early before
// that. A name listed twice sets the same flag again or finds its recogniser already there, but
// the addEvent hook runs twice.
void VLComponent::_initEvents(const platform::Value& events) {
    const size_t count = events.count();
    for (size_t i = 0; i < count; ++i) {
        _addEventOnMainThread(events[i].stringValue());
    }
}

// Passing false changes nothing; pseudo-class listening is switched off in removePseudoTouchEvent
// and _removeEventOnMainThread.
void VLComponent::_initPseudoEvents(bool listen) {
    if (listen) {
        touchGesture()->setListenPseudoTouch(true);
    }
}

void VLComponent::_addEventOnMainThread(const std::string& name) {
    if (!isViewLoaded()) {
        return; // _initEvents catches up when the view is made
    }
    // Names must match exactly, case included. A name that matches no branch falls through to the
    // addEvent hook.
    if (name == "appear") {
        addAppearEvent();
    } else if (name == "disappear") {
        addDisappearEvent();
    } else if (name == "click") {
        addClickEvent();
    } else if (name == "swipe") {
        addSwipeEvent();
    } else if (name == "longpress") {
        addLongPressEvent();
    } else if (name == "panstart") {
        addPanStartEvent();
    } else if (name == "panmove") {
        addPanMoveEvent();
    } else if (name == "panend") {
        addPanEndEvent();
    } else if (name == "horizontalpan") {
        addHorizontalPanEvent();
    } else if (name == "verticalpan") {
        addVerticalPanEvent();
    } else if (name == "touchstart") {
        addTouchStartEvent();
    } else if (name == "touchmove") {
        addTouchMoveEvent();
    } else if (name == "touchend") {
        addTouchEndEvent();
    } else if (name == "touchcancel") {
        addTouchCancelEvent();
    } else if (name == "accessibilityMagicTap") {
        addAccessibilityMagicTapEvent();
    } else if (name == "stopPropagation" || name == "stoppropagation") {
        addStopPropagationEvent(name);
    }
    // touchGesture() makes the recogniser if there is none, so a component with active styles gets
    // one here even when the event added is, say, "click".
    if (isListenPseudoTouch_) {
        touchGesture()->setListenPseudoTouch(true);
    }
    addEvent(name);
}

// Unlike adding, removing does not ask for a loaded view first: flags and recognisers are cleared
// either way, and only the pseudo-class step below depends on the view.
void VLComponent::_removeEventOnMainThread(const std::string& name) {
    if (name == "appear") {
        removeAppearEvent();
    } else if (name == "disappear") {
        removeDisappearEvent();
    } else if (name == "click") {
        removeClickEvent();
    } else if (name == "swipe") {
        removeSwipeEvent();
    } else if (name == "longpress") {
        removeLongPressEvent();
    } else if (name == "panstart") {
        removePanStartEvent();
    } else if (name == "panmove") {
        removePanMoveEvent();
    } else if (name == "panend") {
        removePanEndEvent();
    } else if (name == "horizontalpan") {
        removeHorizontalPanEvent();
    } else if (name == "verticalpan") {
        removeVerticalPanEvent();
    } else if (name == "touchstart") {
        removeTouchStartEvent();
    } else if (name == "touchmove") {
        removeTouchMoveEvent();
    } else if (name == "touchend") {
        removeTouchEndEvent();
    } else if (name == "touchcancel") {
        removeTouchCancelEvent();
    } else if (name == "accessibilityMagicTap") {
        removeAccessibilityMagicTapEvent();
    } else if (name == "stopPropagation" || name == "stoppropagation") {
        removeStopPropagationEvent();
    }
    // Pseudo-class listening follows the styles, not the event being removed: a component with active
    // styles keeps its pressed state however its listeners change.
    if (isViewLoaded()) {
        if (isListenPseudoTouch_) {
            touchGesture()->setListenPseudoTouch(true);
        } else if (rare().touchGesture_ && rare().touchGesture_->listenPseudoTouch()) {
            // Switched off before the check, as checkRemoveTouchGesture keeps the recogniser while
            // this flag is on. If a touch listener remains, the recogniser stays for it.
            rare().touchGesture_->setListenPseudoTouch(false);
            checkRemoveTouchGesture();
        }
    }
    removeEvent(name);
}

// Covers the events that rest on recognisers; appear, disappear, magic tap and stop propagation
// are not touched here. The pseudo-class step comes last and clears the last of the five flags
// that hold the touch recogniser, which is then released at the latest.
void VLComponent::_removeAllEvents() {
    removeClickEvent();
    removeLongPressEvent();
    removePanStartEvent();
    removePanMoveEvent();
    removePanEndEvent();
    removeHorizontalPanEvent();
    removeVerticalPanEvent();
    removeTouchStartEvent();
    removeTouchMoveEvent();
    removeTouchEndEvent();
    removeTouchCancelEvent();
    removeSwipeEvent();
    removePseudoTouchEvent();
}

// ---- Appear, disappear, magic tap, stop propagation ----

void VLComponent::addAppearEvent() {
    // The flag is set even when no scroller is found; only the registration depends on one.
    appearEvent_ = true;
    if (auto scroller = ancestorScroller()) {
        scroller->addScrollToListener(shared_from_this());
    }
}

void VLComponent::removeAppearEvent() {
    appearEvent_ = false;
    if (auto scroller = ancestorScroller()) {
        scroller->removeScrollToListener(shared_from_this());
    }
}

void VLComponent::addDisappearEvent() {
    disappearEvent_ = true;
    if (auto scroller = ancestorScroller()) {
        scroller->addScrollToListener(shared_from_this());
    }
}

void VLComponent::removeDisappearEvent() {
    disappearEvent_ = false;
    if (auto scroller = ancestorScroller()) {
        scroller->removeScrollToListener(shared_from_this());
    }
}

void VLComponent::addAccessibilityMagicTapEvent() {
    accessibilityMagicTapEvent_ = true;
}

void VLComponent::removeAccessibilityMagicTapEvent() {
    accessibilityMagicTapEvent_ = false;
}

void VLComponent::addStopPropagationEvent(const std::string& name) {
    rareForWriting().listenStopPropagation_ = true;
    // Two spellings are accepted, and the one the page used is kept because
    // gestureShouldStopPropagation sends it back as the event's name.
    rareForWriting().stopPropagationName_ = name;
    // Asking for the recogniser also makes it, so this component has one, with its delegate set,
    // even without any touch listener.
    touchGesture()->setListenTouchMove(true);
}

void VLComponent::removeStopPropagationEvent() {
    setRare(&RareState::listenStopPropagation_, false);
    // Move listening goes back to what the listeners ask for: a "touchmove" listener keeps its events.
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenTouchMove(hasEventNamed(events(), "touchmove"));
    }
}

void VLComponent::removePseudoTouchEvent() {
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenPseudoTouch(false);
    }
    checkRemoveTouchGesture();
}

// ---- Click ----

void VLComponent::addClickEvent() {
    // One tap recogniser is enough however often the event is added. Without a view nothing is
    // made, and no flag remembers the request.
    if (rare().tapGesture_ || !view_) {
        return;
    }
    rareForWriting().tapGesture_ = std::make_shared<platform::TapGestureRecognizer>();
    rare().tapGesture_->addTarget(shared_from_this(), &VLComponent::onClick);
    rare().tapGesture_->setDelegate(std::static_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this()));
    rare().tapGesture_->setCancelsTouchesInView(cancelsTouchesInView_);
    view_->addGestureRecognizer(rare().tapGesture_);
}

namespace {

// Undoes the set-up of a recogniser, which must not be null. It is taken off only if it still sits
// on the given view; one that has moved to another view stays there, and a null view matches none.
// The target is removed in each case, so this component gets no further callbacks from it.
template <typename R>
void detachRecognizer(const std::shared_ptr<R>& recognizer, const platform::View* view, const void* target) {
    recognizer->setDelegate({});
    if (auto holder = recognizer->view(); holder && holder.get() == view) {
        holder->removeGestureRecognizer(recognizer);
    }
    recognizer->removeTarget(target);
}

} // namespace

void VLComponent::removeClickEvent() {
    if (!rare().tapGesture_) {
        return;
    }
    detachRecognizer(rare().tapGesture_, view_.get(), this);
    // Dropped only after the detaching, which still needs the pointer. An empty pointer is also
    // what lets addClickEvent make a new recogniser later.
    rareForWriting().tapGesture_.reset();
}

void VLComponent::onClick(platform::GestureRecognizer& recognizer) {
    if (!view_) {
        return;
    }
    auto instance = vellInstance();
    const double scale = scaleOf(instance);
    platform::Value position = platform::Value::dictionary();
    const platform::Rect frame = view_->frame();
    // A view whose frame is all zero still fires the click, but with an empty "position".
    if (!(frame == platform::Rect())) {
        auto superview = view_->superview();
        // The frame is in the superview's coordinates and is converted to the window's, which the
        // null target stands for. With a factor of 0.5, a 100 by 40 view at window point (10, 20)
        // is reported as x 20, y 40, width 200, height 80.
        const platform::Rect inWindow = superview ? superview->convertRectTo(frame, nullptr) : frame;
        auto rootView = instance ? instance->rootView() : nullptr;
        // "pageX" and "pageY" are where the finger was, measured in the page's root view, while
        // "x" and "y" above are the corner of the component in the window.
        const platform::Point page = recognizer.locationInView(rootView.get());
        auto dictionary = position.asDictionary();
        dictionary->setObject(inWindow.origin.x / scale, "x");
        dictionary->setObject(inWindow.origin.y / scale, "y");
        dictionary->setObject(inWindow.size.width / scale, "width");
        dictionary->setObject(inWindow.size.height / scale, "height");
        dictionary->setObject(page.x / scale, "pageX");
        dictionary->setObject(page.y / scale, "pageY");
    }
    fireEvent("click", platform::Value::dictionary({{"position", position.copy()}}));
}

// ---- Swipe and long press ----

namespace {

// The description of a recogniser's touches: the centroid in the window and in the page's root view.
platform::Value recognizerTouch(const VLComponent& component, platform::GestureRecognizer& recognizer) {
    auto instance = component.vellInstance();
    auto rootView = instance ? instance->rootView() : nullptr;
    return component.touchResultWithScreenLocation(
        recognizer.locationInView(nullptr), recognizer.locationInView(rootView.get()), vl_identifier(recognizer));
}

} // namespace

void VLComponent::addSwipeEvent() {
    // The list is filled with all four recognisers at once, so a list with entries means the
    // set-up is done.
    if (!rare().swipeGestures_.empty() || !view_) {
        return;
    }
    const unsigned directions[] = {platform::SwipeGestureRecognizer::Up, platform::SwipeGestureRecognizer::Down,
                                   platform::SwipeGestureRecognizer::Right, platform::SwipeGestureRecognizer::Left};
    // One recogniser for each direction, since onSwipe learns the direction from the recogniser
    // that called it.
    for (unsigned direction : directions) {
        auto swipe = std::make_shared<platform::SwipeGestureRecognizer>();
        swipe->setDirection(direction);
        swipe->addTarget(shared_from_this(), &VLComponent::onSwipe);
        swipe->setDelegate(std::static_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this()));
        rareForWriting().swipeGestures_.push_back(swipe);
        view_->addGestureRecognizer(swipe);
    }
}

void VLComponent::removeSwipeEvent() {
    for (const auto& swipe : rare().swipeGestures_) {
        detachRecognizer(swipe, view_.get(), this);
    }
    // An empty list stays empty: no block is made for it.
    if (!rare().swipeGestures_.empty()) {
        rareForWriting().swipeGestures_.clear();
    }
}

void VLComponent::onSwipe(platform::GestureRecognizer& recognizer) {
    if (!view_) {
        return;
    }
    // Stays "unknown" when the caller is no swipe recogniser or its direction is none of the four
    // single values.
    std::string direction = "unknown";
    if (auto* swipe = dynamic_cast<platform::SwipeGestureRecognizer*>(&recognizer)) {
        switch (swipe->direction()) {
        case platform::SwipeGestureRecognizer::Right:
            direction = "right";
            break;
        case platform::SwipeGestureRecognizer::Left:
            direction = "left";
            break;
        case platform::SwipeGestureRecognizer::Up:
            direction = "up";
            break;
        case platform::SwipeGestureRecognizer::Down:
            direction = "down";
            break;
        default:
            break;
        }
    }
    fireEvent("swipe", platform::Value::dictionary(
                           {{"direction", direction},
                            {"changedTouches", platform::Value::array({recognizerTouch(*this, recognizer)})}}));
}

void VLComponent::addLongPressEvent() {
    if (rare().longPressGesture_ || !view_) {
        return;
    }
    rareForWriting().longPressGesture_ = std::make_shared<platform::LongPressGestureRecognizer>();
    rare().longPressGesture_->addTarget(shared_from_this(), &VLComponent::onLongPress);
    rare().longPressGesture_->setDelegate(
        std::static_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this()));
    view_->addGestureRecognizer(rare().longPressGesture_);
}

void VLComponent::removeLongPressEvent() {
    if (!rare().longPressGesture_) {
        return;
    }
    detachRecognizer(rare().longPressGesture_, view_.get(), this);
    rareForWriting().longPressGesture_.reset();
}

void VLComponent::onLongPress(platform::GestureRecognizer& recognizer) {
    if (!view_) {
        return;
    }
    // The event goes out at Began only, so a finger held down is reported once. Ended sends
    // nothing, but clears the identifier, because the same recogniser serves the next press.
    if (recognizer.state() == platform::GestureRecognizer::State::Began) {
        fireEvent("longpress", platform::Value::dictionary(
                                   {{"changedTouches", platform::Value::array({recognizerTouch(*this, recognizer)})}}));
    } else if (recognizer.state() == platform::GestureRecognizer::State::Ended) {
        setVl_identifier(recognizer, std::nullopt);
    }
}

// ---- Pan ----

void VLComponent::addPanGesture() {
    // The five pan events share one recogniser. The first of them makes it, and later ones return
    // here with just their flag added.
    if (rare().panGesture_ || !view_) {
        return;
    }
    rareForWriting().enableScreenEdgePanGesture_ = true;
    rareForWriting().panGesture_ = std::make_shared<platform::PanGestureRecognizer>();
    rare().panGesture_->addTarget(shared_from_this(), &VLComponent::onPan);
    rare().panGesture_->setDelegate(std::static_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this()));
    view_->addGestureRecognizer(rare().panGesture_);
    // Read each time a recogniser is made, so a changed setting takes effect only after the old
    // one was removed and a new one added. This value replaces the true set above.
    rareForWriting().enableScreenEdgePanGesture_ =
        VLConfigValueForKey(kEdgePanSwitch, platform::Value(true)).boolValue();
}

void VLComponent::addPanStartEvent() {
    // Flags tell onPan which events to send, and the recogniser is shared: adding "panstart" and
    // then "panmove" leaves two flags and one recogniser.
    rareForWriting().listenPanStart_ = true;
    addPanGesture();
}

void VLComponent::addPanMoveEvent() {
    rareForWriting().listenPanMove_ = true;
    addPanGesture();
}

void VLComponent::addPanEndEvent() {
    rareForWriting().listenPanEnd_ = true;
    addPanGesture();
}

void VLComponent::addHorizontalPanEvent() {
    rareForWriting().listenHorizontalPan_ = true;
    addPanGesture();
}

void VLComponent::addVerticalPanEvent() {
    rareForWriting().listenVerticalPan_ = true;
    addPanGesture();
}

void VLComponent::removePanStartEvent() {
    // The flag has to be cleared before the check, which would otherwise count this listener as
    // still there.
    setRare(&RareState::listenPanStart_, false);
    checkRemovePanGesture();
}

void VLComponent::removePanMoveEvent() {
    setRare(&RareState::listenPanMove_, false);
    checkRemovePanGesture();
}

void VLComponent::removePanEndEvent() {
    setRare(&RareState::listenPanEnd_, false);
    checkRemovePanGesture();
}

void VLComponent::removeHorizontalPanEvent() {
    setRare(&RareState::listenHorizontalPan_, false);
    checkRemovePanGesture();
}

void VLComponent::removeVerticalPanEvent() {
    setRare(&RareState::listenVerticalPan_, false);
    checkRemovePanGesture();
}

void VLComponent::checkRemovePanGesture() {
    // Any one of the five flags keeps the recogniser. With "horizontalpan" and "panend" listened
    // to, removing "panend" leaves it in place; removing "horizontalpan" as well takes it off.
    if (!rare().panGesture_ || rare().listenPanStart_ || rare().listenPanMove_ || rare().listenPanEnd_ ||
        rare().listenHorizontalPan_ || rare().listenVerticalPan_) {
        return;
    }
    detachRecognizer(rare().panGesture_, view_.get(), this);
    rareForWriting().panGesture_.reset();
    // The list records what this recogniser was told to wait for. A new one starts without such
    // ties, and entries left here would make shouldRecognizeSimultaneously skip setting them up.
    rareForWriting().panWaitsFor_.clear();
}

void VLComponent::onPan(platform::GestureRecognizer& recognizer) {
    if (!view_) {
        return;
    }
    // Built before the switch, because the Ended branch clears the identifier and the final event
    // must still carry it.
    const platform::Value touches = platform::Value::array({recognizerTouch(*this, recognizer)});
    // The state goes into the two axis events, while panEvent names the plain event and stays
    // empty when nobody listens for it. A cancelled pan therefore reaches axis listeners as
    // "cancel" and sends no plain event.
    std::string state;
    std::string panEvent;
    const auto phase = recognizer.state();
    switch (phase) {
    case platform::GestureRecognizer::State::Began:
        state = "start";
        if (rare().listenPanStart_) {
            panEvent = "panstart";
        }
        break;
    case platform::GestureRecognizer::State::Ended:
        state = "end";
        if (rare().listenPanEnd_) {
            panEvent = "panend";
        }
        setVl_identifier(recognizer, std::nullopt);
        break;
    case platform::GestureRecognizer::State::Changed:
        state = "move";
        if (rare().listenPanMove_) {
            panEvent = "panmove";
        }
        break;
    case platform::GestureRecognizer::State::Cancelled:
        state = "cancel";
        break;
    default:
        break;
    }
    // Stays zero if the recogniser has been removed; both axis tests below then pass as a tie.
    platform::Point translation;
    if (rare().panGesture_) {
        translation = rare().panGesture_->translationInView(view_.get());
    }
    const double tx = std::fabs(translation.x);
    const double ty = std::fabs(translation.y);
    const bool began = phase == platform::GestureRecognizer::State::Began;
    // The direction matters only at the start. A pan that begins with translation (3, -8) sends no
    // "horizontalpan" start, since 8 is more than 3, but does send the "verticalpan" one; a tie
    // sends both. Later phases go to each axis listener whatever the direction, so a listener can
    // get "move" without a "start".
    if (rare().listenHorizontalPan_ && (!began || ty <= tx)) {
        fireEvent("horizontalpan", platform::Value::dictionary({{"state", state}, {"changedTouches", touches}}));
    }
    if (rare().listenVerticalPan_ && (!began || ty >= tx)) {
        fireEvent("verticalpan", platform::Value::dictionary({{"state", state}, {"changedTouches", touches}}));
    }
    if (!panEvent.empty()) {
        fireEvent(panEvent, platform::Value::dictionary({{"changedTouches", touches}}));
    }
}

// ---- Touches ----

std::shared_ptr<VLTouchGestureRecognizer> VLComponent::touchGesture() {
    // Unlike the tap, swipe, long press and pan recognisers, this one is made even without a view,
    // so its flags can be set early. The component must already be held by a shared pointer.
    if (!rare().touchGesture_) {
        rareForWriting().touchGesture_ = VLTouchGestureRecognizer::initWithComponent(shared_from_this());
        rare().touchGesture_->setDelegate(
            std::static_pointer_cast<platform::GestureRecognizerDelegate>(shared_from_this()));
    }
    // Put on the view once there is one; a recogniser made before the view joins it when it loads.
    if (view_ && rare().touchGesture_->view() != view_) {
        view_->addGestureRecognizer(rare().touchGesture_);
    }
    return rare().touchGesture_;
}

void VLComponent::addTouchStartEvent() {
    // The four touch events and the pseudo-class state share one recogniser and differ only in the
    // flag they set on it.
    touchGesture()->setListenTouchStart(true);
}

void VLComponent::addTouchMoveEvent() {
    touchGesture()->setListenTouchMove(true);
}

void VLComponent::addTouchEndEvent() {
    touchGesture()->setListenTouchEnd(true);
}

void VLComponent::addTouchCancelEvent() {
    touchGesture()->setListenTouchCancel(true);
}

void VLComponent::removeTouchStartEvent() {
    // Reads the stored pointer and does not call touchGesture(), which would make a recogniser
    // just to switch it off.
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenTouchStart(false);
    }
    checkRemoveTouchGesture();
}

void VLComponent::removeTouchMoveEvent() {
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenTouchMove(false);
    }
    checkRemoveTouchGesture();
}

void VLComponent::removeTouchEndEvent() {
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenTouchEnd(false);
    }
    checkRemoveTouchGesture();
}

void VLComponent::removeTouchCancelEvent() {
    if (rare().touchGesture_) {
        rare().touchGesture_->setListenTouchCancel(false);
    }
    checkRemoveTouchGesture();
}

void VLComponent::checkRemoveTouchGesture() {
    // Five flags can hold the recogniser: four touch events and the pseudo-class state. If
    // "touchstart" is removed while "touchend" is still on, it stays with its remaining flag.
    if (!rare().touchGesture_ || rare().touchGesture_->listenTouchStart() || rare().touchGesture_->listenTouchMove() ||
        rare().touchGesture_->listenTouchEnd() || rare().touchGesture_->listenTouchCancel() ||
        rare().touchGesture_->listenPseudoTouch()) {
        return;
    }
    rare().touchGesture_->setDelegate({});
    // Taken off only if it sits on this component's current view; the pointer is dropped below in
    // either case, and touchGesture() makes a new one when asked again.
    if (auto holder = rare().touchGesture_->view(); holder && holder == view_) {
        holder->removeGestureRecognizer(rare().touchGesture_);
    }
    rareForWriting().touchGesture_.reset();
}

// ---- Delegate answers ----

bool VLComponent::gestureShouldStopPropagation(platform::GestureRecognizer&, platform::Touch& touch) {
    // Read the result against the name: true lets the recogniser have the touch, and
    // shouldReceiveTouch returns it unchanged. The mark is kept on the touch, so an earlier stop
    // also binds components that are asked later.
    if (vl_stopPropagation(touch) == 1) {
        return false; // a listener stopped this touch: no recogniser receives it any more
    }
    // Components that do not listen for this event leave before the page is asked.
    if (!rare().listenStopPropagation_) {
        return true;
    }
    auto instance = vellInstance();
    if (!instance) {
        return true;
    }
    auto rootView = instance->rootView();
    const platform::Value description = touchResultWithScreenLocation(
        touch.locationInView(nullptr), touch.locationInView(rootView.get()), vl_identifier(touch));
    // Any phase other than Began and Moved is reported as "end", a cancelled touch included.
    std::string action = "end";
    if (touch.phase() == platform::Touch::Phase::Began) {
        action = "start";
    } else if (touch.phase() == platform::Touch::Phase::Moved) {
        action = "move";
    }
    auto target = templateComponent();
    const std::string ref = target ? target->ref() : this->ref();
    // The answer is needed at once to decide about this touch, so the call returns it directly,
    // where fireEvent only sends.
    const bool stop = VLEventManager::sharedManager()->stopPropagation(
        instance->instanceId(), ref, rare().stopPropagationName_,
        platform::Value::dictionary({{"changedTouches", platform::Value::array({description})}, {"action", action}}));
    setVl_stopPropagation(touch, stop ? 1 : 0);
    // With customEvent_ set, a stop refuses the touch right away. Without it, the recogniser being
    // asked about still gets the touch, and the mark written above turns down the next question
    // about the same touch.
    return !(customEvent_ && stop);
}

bool VLComponent::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    return gestureShouldStopPropagation(recognizer, touch);
}

bool VLComponent::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) {
    // Applies only when the horizontal axis is listened to without the vertical one, so that a
    // vertical drag is left to others. A translation of (4, 9) is refused and (5, 5) may begin. A
    // refused pan sends nothing at all, so "panstart" and "panmove" listeners on the same
    // component miss vertical drags too.
    if (rare().panGesture_ && &recognizer == rare().panGesture_.get() && rare().listenHorizontalPan_ &&
        !rare().listenVerticalPan_) {
        const platform::Point translation = rare().panGesture_->translationInView(view_.get());
        if (std::fabs(translation.y) > std::fabs(translation.x)) {
            return false;
        }
    }
    return true;
}

bool VLComponent::shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                                platform::GestureRecognizer& other) {
    using Role = platform::GestureRecognizer::Role;
    // The component's touch recogniser only has to follow the fingers, so it runs beside any other
    // recogniser.
    if (dynamic_cast<VLTouchGestureRecognizer*>(&recognizer)) {
        return true;
    }
    if (rare().enableScreenEdgePanGesture_ && rare().panGesture_ && &recognizer == rare().panGesture_.get() &&
        dynamic_cast<platform::PanGestureRecognizer*>(&other) && other.role() != Role::ScrollViewPan) {
        // The page's pan gives way to another pan (the navigation's edge swipe): it waits for that one to
        // fail. Each other recogniser is required once.
        const bool known = std::any_of(rare().panWaitsFor_.begin(), rare().panWaitsFor_.end(),
                                       [&](const auto& weak) { return weak.lock().get() == &other; });
        if (!known) {
            // Dead entries are cleared out before a new one is added, which keeps the list from
            // growing as other recognisers come and go.
            rareForWriting().panWaitsFor_.erase(std::remove_if(rareForWriting().panWaitsFor_.begin(),
                                                               rareForWriting().panWaitsFor_.end(),
                                                               [](const auto& weak) { return weak.expired(); }),
                                                rareForWriting().panWaitsFor_.end());
            auto shared = other.shared_from_this();
            rareForWriting().panWaitsFor_.push_back(shared);
            rare().panGesture_->requireToFail(shared);
        }
        // Given for a known recogniser as well; the failure requirement is what decides the order
        // between the two pans. A scroll view's pan does not get here and ends at the false below.
        return true;
    }
    // Lets a swipe be noticed on content that is scrolling at the same time.
    if (dynamic_cast<platform::SwipeGestureRecognizer*>(&recognizer) && other.role() == Role::ScrollViewPan) {
        return true;
    }
    // Lets a click be reported although a text view handles the same tap for itself.
    if (dynamic_cast<platform::TapGestureRecognizer*>(&recognizer) && other.role() == Role::TextViewTap) {
        return true;
    }
    return false;
}

bool VLComponent::shouldRequireFailureOf(platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) {
    // Only a tap waits, and only for a pan that may still succeed: one that has already failed
    // would hold the tap back for nothing.
    if (!dynamic_cast<platform::TapGestureRecognizer*>(&recognizer) ||
        !dynamic_cast<platform::PanGestureRecognizer*>(&other) ||
        other.state() == platform::GestureRecognizer::State::Failed) {
        return false;
    }
    auto ownView = recognizer.view();
    auto otherView = other.view();
    // Both recognisers must sit on views that belong to components. A pan on some other view, or
    // one on no view, does not delay the click.
    return ownView && otherView && vl_component(*ownView) && vl_component(*otherView);
}
