/*
 * Parsed attributes are stored as fields first and reach the control later: viewDidLoad applies
 * them when the view exists, and updateAttributes pushes the keys an update carries. Flips travel
 * the other way, from the control's action through checkChanged to the page, without touching the
 * stored state. The view is held weakly, so the methods that need it stop when it is gone.
 */
#include "engine/components/input/VLSwitchComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/input/VLSwitchView.h"
#include "engine/core/layout/VLCoreLayoutNode.h"

using platform::Value;

void VLSwitchComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                    const Value& attributes, const Value& events,
                                    const std::shared_ptr<VLSDKInstance>& instance) {
    // The base runs first because the size written below must replace the one taken from the
    // page's styles.
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    readAttributes(attributes);
    // The control has one size; the page's width and height give way to it.
    if (VellCore::VLCoreLayoutNode* node = flexCssNode()) {
        auto& style = node->style;
        // Layout is requested when the size really differs: a page width of 100 becomes 51 and
        // asks for it, while a node already at 51 by 31 does not.
        const bool changed =
            style.styleWidth != static_cast<float>(kWidth) || style.styleHeight != static_cast<float>(kHeight);
        style.styleWidth = static_cast<float>(kWidth);
        style.styleHeight = static_cast<float>(kHeight);
        if (changed) {
            setNeedsLayout();
        }
    }
}

// An absent key leaves its field alone, so a partial update keeps the earlier values.
void VLSwitchComponent::readAttributes(const Value& attributes) {
    if (const Value value = attributes["checked"]) {
        checked_ = VLConvert::BOOL(value);
    }
    if (const Value value = attributes["disabled"]) {
        disabled_ = VLConvert::BOOL(value);
    }
    if (const Value value = attributes["onTintColor"]) {
        onTintColor_ = VLConvert::UIColor(value);
    }
    if (const Value value = attributes["thumbTintColor"]) {
        thumbTintColor_ = VLConvert::UIColor(value);
    }
    if (const Value value = attributes["tintColor"]) {
        tintColor_ = VLConvert::UIColor(value);
    }
}

std::shared_ptr<platform::View> VLSwitchComponent::loadView() {
    auto view = VLSwitchView::create();
    switchView_ = view;
    return view;
}

void VLSwitchComponent::viewDidLoad() {
    auto view = switchView();
    if (!view) {
        return;
    }
    view->setIsAccessibilityElement(true);
    view->setOn(checked_, true);
    view->setEnabled(!disabled_);
    // The action holds the component weakly, so the view does not keep it alive and a late flip
    // does nothing.
    std::weak_ptr<VLComponent> weak = shared_from_this();
    view->addTarget(
        weak,
        [weak](platform::Control&) {
            if (auto component = std::static_pointer_cast<VLSwitchComponent>(weak.lock())) {
                component->checkChanged();
            }
        },
        platform::Control::ValueChanged);
    // Colours the page never gave are skipped, which leaves the control's own defaults.
    if (onTintColor_) {
        view->setOnTintColor(onTintColor_);
    }
    if (tintColor_) {
        view->setTintColor(tintColor_);
    }
    if (thumbTintColor_) {
        view->setThumbTintColor(thumbTintColor_);
    }
}

// The flag gates checkChanged; the control's action stays registered whether or not the page
// listens.
void VLSwitchComponent::addEvent(const std::string& eventName) {
    if (eventName == "change") {
        changeEvent_ = true;
    }
}

void VLSwitchComponent::removeEvent(const std::string& eventName) {
    if (eventName == "change") {
        changeEvent_ = false;
    }
}

void VLSwitchComponent::updateAttributes(const Value& attributes) {
    readAttributes(attributes);
    auto view = switchView();
    if (!view) {
        return;
    }
    // Presence of the key decides. After a user's flip checked_ may lag behind the control, so
    // pushing it on an update that carries just "disabled" would undo the flip.
    if (!attributes["checked"].isNil()) {
        view->setOn(checked_, true);
    }
    if (!attributes["disabled"].isNil()) {
        view->setEnabled(!disabled_);
    }
    if (!attributes["onTintColor"].isNil()) {
        view->setOnTintColor(onTintColor_);
    }
    if (!attributes["thumbTintColor"].isNil()) {
        view->setThumbTintColor(thumbTintColor_);
    }
    if (!attributes["tintColor"].isNil()) {
        view->setTintColor(tintColor_);
    }
}

void VLSwitchComponent::checkChanged() {
    auto view = switchView();
    if (!changeEvent_ || !view) {
        return;
    }
    // The state comes from the control, since checked_ does not follow flips.
    const bool on = view->isOn();
    fireEvent("change", Value::dictionary({{"value", Value(on)}}),
              Value::dictionary({{"attrs", Value::dictionary({{"checked", Value(on)}})}}));
}
