/*
 * Builds a switch from two plain views and lets one function, applyState, place and colour them
 * whenever the value or a tint changes. A touch starts tracking, moves only update the highlight,
 * and a lift inside the bounds flips the value and then sends the action. setFrame fixes the size,
 * so the parts are laid out from the constants and only their origin comes from the bounds.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"

namespace platform {

std::shared_ptr<Switch> Switch::create(const Rect& frame) {
    auto control = std::make_shared<Switch>();
    control->makeParts();
    control->setFrame(frame);
    return control;
}

Switch::Switch() = default;

Color Switch::defaultOnTintColor() {
    return Color::rgba(52.0 / 255, 199.0 / 255, 89.0 / 255, 1);
}

Color Switch::defaultTintColor() {
    return Color::rgba(0.9, 0.9, 0.92, 1);
}

void Switch::makeParts() {
    // track_ also marks that the parts exist. applyState, called at the end, calls back here, so
    // track_ has to be set by then or the two would recurse without end.
    if (track_) {
        return;
    }
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitButton);
    track_ = View::create(Rect(0, 0, kWidth, kHeight));
    track_->setUserInteractionEnabled(false);
    track_->layer()->setCornerRadius(kHeight / 2);
    addSubview(track_);
    const double side = kHeight - 2 * kThumbInset;
    thumb_ = View::create(Rect(kThumbInset, kThumbInset, side, side));
    thumb_->setUserInteractionEnabled(false);
    thumb_->layer()->setCornerRadius(side / 2);
    addSubview(thumb_);
    applyState();
}

void Switch::applyState() {
    // A switch made without create gets its parts here, on its first change.
    makeParts();
    const Rect b = bounds();
    const double side = kHeight - 2 * kThumbInset;
    // The thumb side is 31 - 2 * 2 = 27, so x is 51 - 2 - 27 = 22 when on and 2 when off.
    const double x = on_ ? kWidth - kThumbInset - side : kThumbInset;
    track_->setFrame(Rect(b.minX(), b.minY(), kWidth, kHeight));
    track_->setBackgroundColor(on_ ? onTint_.value_or(defaultOnTintColor()) : tint_.value_or(defaultTintColor()));
    thumb_->setFrame(Rect(b.minX() + x, b.minY() + kThumbInset, side, side));
    thumb_->setBackgroundColor(thumbTint_.value_or(Color::white()));
    setAccessibilityValue(on_ ? "1" : "0");
}

void Switch::setOn(bool on, bool animated) {
    assertMainThread();
    on_ = on;
    if (animated) {
        View::animate(kAnimationDuration, [this] { applyState(); });
    } else {
        applyState();
    }
}

void Switch::setOnTintColor(std::optional<Color> color) {
    assertMainThread();
    onTint_ = color;
    applyState();
}

void Switch::setThumbTintColor(std::optional<Color> color) {
    assertMainThread();
    thumbTint_ = color;
    applyState();
}

void Switch::setTintColor(std::optional<Color> color) {
    assertMainThread();
    tint_ = color;
    applyState();
}

void Switch::setFrame(const Rect& frame) {
    View::setFrame(Rect(frame.minX(), frame.minY(), kWidth, kHeight));
}

Size Switch::sizeThatFits(Size size) const {
    (void)size;
    return Size(kWidth, kHeight);
}

void Switch::stateDidChange() {
    setAlpha(isEnabled() ? 1 : 0.5);
}

std::shared_ptr<View> Switch::hitTest(Point point, const Event* event) {
    if (!isEnabled()) {
        return nullptr;
    }
    return View::hitTest(point, event);
}

// A switch keeps its touches: they do not go on to the superview.

void Switch::touchesBegan(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    tracking_ = true;
    setHighlighted(true);
}

void Switch::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)event;
    // Moves that come after a cancel, or without a begin, leave the highlight alone.
    if (tracking_ && !touches.empty()) {
        setHighlighted(bounds().contains(touches.front()->locationInView(this)));
    }
}

void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    (void)event;
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) {
        // The value changes before the action goes out, so a handler that reads isOn() gets the
        // new one.
        setOn(!on_, true);
        sendActions(ValueChanged);
    }
}

void Switch::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    tracking_ = false;
    setHighlighted(false);
}

} // namespace platform
