/*
 * Records the colour and the "animating" value as they arrive and applies them to the spinner once
 * its view exists. Creation runs before there is a view, so viewDidLoad catches up with what was
 * recorded, while later updates change both the stored value and the live view. The enclosing area
 * calls start and stop directly; these leave the stored "animating" alone, so the latest call
 * decides whether it spins.
 */
#include "engine/components/scroller/VLLoadingIndicator.h"

#include "engine/component/convert/VLConvert.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

void VLLoadingIndicator::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                     const platform::Value& attributes, const platform::Value& events,
                                     const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (const platform::Value value = styles["color"]) {
        indicatorColor_ = VLConvert::UIColor(value);
    }
    // When the attribute is absent this stays an empty value, which applyAnimating takes as no
    // instruction.
    animating_ = attributes["animating"];
}

std::shared_ptr<platform::View> VLLoadingIndicator::loadView() {
    return platform::ActivityIndicatorView::create();
}

void VLLoadingIndicator::viewDidLoad() {
    VLComponent::viewDidLoad();
    // start, stop and the colour updates work through this typed pointer and do nothing while it
    // is null.
    indicator_ = std::dynamic_pointer_cast<platform::ActivityIndicatorView>(view());
    if (indicator_ && indicatorColor_) {
        indicator_->setColor(*indicatorColor_);
    }
    applyAnimating();
}

void VLLoadingIndicator::viewWillUnload() {
    VLComponent::viewWillUnload();
    if (indicator_) {
        // The spinner is stopped while the pointer is still held; after the reset, start and stop
        // have no effect until a view loads again.
        indicator_->stopAnimating();
    }
    indicator_.reset();
}

void VLLoadingIndicator::updateStyles(const platform::Value& styles) {
    VLComponent::updateStyles(styles);
    if (const platform::Value value = styles["color"]) {
        indicatorColor_ = VLConvert::UIColor(value);
        if (indicator_ && indicatorColor_) {
            indicator_->setColor(*indicatorColor_);
        }
    }
}

void VLLoadingIndicator::resetStyles(const std::vector<std::string>& keys) {
    VLComponent::resetStyles(keys);
    if (std::find(keys.begin(), keys.end(), "color") != keys.end()) {
        // Black is stored rather than the colour cleared, so that a view loaded later gets black
        // as well.
        indicatorColor_ = platform::Color::black();
        if (indicator_) {
            indicator_->setColor(*indicatorColor_);
        }
    }
}

void VLLoadingIndicator::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    if (const platform::Value value = attributes["animating"]) {
        animating_ = value;
        applyAnimating();
    }
}

void VLLoadingIndicator::applyAnimating() {
    // This tests whether a value was given, not whether it is true: a given false passes on and
    // stops the spinner.
    if (!animating_) {
        return;
    }
    if (VLConvert::BOOL(animating_)) {
        start();
    } else {
        stop();
    }
}

void VLLoadingIndicator::start() {
    platform::assertMainThread();
    if (indicator_) {
        indicator_->startAnimating();
    }
}

void VLLoadingIndicator::stop() {
    platform::assertMainThread();
    if (indicator_) {
        indicator_->stopAnimating();
    }
}
