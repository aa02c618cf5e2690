/*
 * Turns the touch phases a platform recogniser receives into component events and the "active"
 * pseudo class. Each phase handler calls the base first and then fires its event if the matching
 * listen flag is set; ended and cancelled touches share touchesLeft. activeTouches_ links the
 * phases: touchesBegan raises it, touchesLeft lowers it and moves the recogniser to Ended once it
 * drops below one. The component is held weakly, so code that needs it locks it first and does
 * nothing once it is gone.
 */
#include "engine/component/events/VLTouchGestureRecognizer.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/events/VLGestureTags.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

VLTouchGestureRecognizer::VLTouchGestureRecognizer(std::weak_ptr<void>, Action)
    : VLTouchGestureRecognizer(std::weak_ptr<VLComponent>()) {}

VLTouchGestureRecognizer::VLTouchGestureRecognizer(std::weak_ptr<VLComponent> component)
    : component_(std::move(component)) {
    setCancelsTouchesInView(false);
}

std::shared_ptr<VLTouchGestureRecognizer>
VLTouchGestureRecognizer::initWithComponent(const std::shared_ptr<VLComponent>& component) {
    auto recognizer = std::make_shared<VLTouchGestureRecognizer>(std::weak_ptr<VLComponent>(component));
    // The recogniser is its own target. A constructor has no shared pointer to itself to hand
    // over, so the target is added after make_shared.
    recognizer->addTarget(recognizer, &VLTouchGestureRecognizer::touchResponse);
    return recognizer;
}

void VLTouchGestureRecognizer::touchResponse(platform::GestureRecognizer&) {}

void VLTouchGestureRecognizer::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
    platform::GestureRecognizer::touchesBegan(touches, event);
    if (listenTouchStart_) {
        fireTouchEvent("touchstart", touches);
    }
    if (listenPseudoTouch_) {
        if (auto owner = component()) {
            owner->updatePseudoClassStyles(owner->getPseudoClassStyles("active"));
        }
    }
    activeTouches_ += static_cast<int64_t>(touches.size());
    // The event's own total caps the count. If 2 was left over from touches whose end did not
    // arrive, one new touch makes 3, but an event holding one touch brings it back to 1.
    const auto all = static_cast<int64_t>(event.allTouches().size());
    if (all < activeTouches_) {
        activeTouches_ = all;
    }
}

void VLTouchGestureRecognizer::touchesMoved(const platform::TouchSet& touches, const platform::Event& event) {
    platform::GestureRecognizer::touchesMoved(touches, event);
    if (listenTouchMove_) {
        fireTouchEvent("touchmove", touches);
    }
}

void VLTouchGestureRecognizer::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
    platform::GestureRecognizer::touchesEnded(touches, event);
    touchesLeft(touches, "touchend", listenTouchEnd_);
}

void VLTouchGestureRecognizer::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) {
    platform::GestureRecognizer::touchesCancelled(touches, event);
    touchesLeft(touches, "touchcancel", listenTouchCancel_);
}

void VLTouchGestureRecognizer::touchesLeft(const platform::TouchSet& touches, const char* eventName, bool listening) {
    if (listening) {
        fireTouchEvent(eventName, touches);
    }
    if (listenPseudoTouch_) {
        // Any lifted finger ends the pressed state, even while others stay down.
        if (auto owner = component()) {
            recoveryPseudoStyles(owner->styles());
        }
    }
    // One call can take away several touches: with 2 down and both lifted together the count goes
    // to 0 and the recogniser ends. Resetting to 0 keeps a negative count out of the next
    // touchesBegan.
    activeTouches_ -= static_cast<int64_t>(touches.size());
    if (activeTouches_ < 1) {
        setState(State::Ended);
        activeTouches_ = 0;
    }
}

void VLTouchGestureRecognizer::fireTouchEvent(const std::string& name, const platform::TouchSet& touches) {
    auto owner = component();
    if (!owner) {
        return;
    }
    auto instance = owner->vellInstance();
    auto rootView = instance ? instance->rootView() : nullptr;
    platform::Value changed = platform::Value::array();
    for (const auto& touch : touches) {
        const platform::Point screen = touch->locationInView(nullptr);
        // Without an instance or root view this passes the same null view as the line above, so
        // both points are equal.
        const platform::Point page = touch->locationInView(rootView.get());
        std::optional<int64_t> identifier = vl_identifier(*touch);
        if (!identifier) {
            // The number is stored on the touch itself, so the later phases of that touch report
            // the identifier it got first.
            identifier = static_cast<int64_t>(touchIdentifier_++);
            setVl_identifier(*touch, identifier);
        }
        platform::Value description = owner->touchResultWithScreenLocation(screen, page, identifier).mutableCopy();
        // A touch with a maximum of 0 reports force 0 instead of dividing by zero. Otherwise the
        // result is the share of the maximum: force 2 of 4 gives 120 / 240 = 0.5.
        const float maximum = static_cast<float>(touch->maximumPossibleForce());
        // Computed as the platform's touches report it: both sides scaled by 60 in single precision.
        const float force = maximum == 0 ? 0.0f : (static_cast<float>(touch->force()) * 60.0f) / (maximum * 60.0f);
        description.asDictionary()->setObject(static_cast<double>(force), "force");
        changed.asArray()->addObject(description.copy());
    }
    owner->fireEvent(name, platform::Value::dictionary({{"changedTouches", changed.copy()}}));
}

void VLTouchGestureRecognizer::recoveryPseudoStyles(const platform::Value& styles) {
    if (auto owner = component()) {
        owner->recoveryPseudoStyles(styles);
    }
}
