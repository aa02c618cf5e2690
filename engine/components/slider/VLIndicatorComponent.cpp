/*
 * Keeps the colours and size of a slider's page dots and supplies the view that draws them. Styles
 * are read into members at creation, before a view exists, and viewDidLoad applies them; later
 * updates change the members first and then a loaded view. The view is offered to a weakly held
 * delegate after loading and after each layout.
 */
#include "engine/components/slider/VLIndicatorComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/slider/VLIndicatorComponentDelegate.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/runtime/instance/VLSDKInstance.h"

platform::Color VLIndicatorComponent::defaultItemColor() {
    return platform::Color::rgba(1, 1, 1, 0.5);
}

platform::Color VLIndicatorComponent::defaultItemSelectedColor() {
    // Components run from 0 to 1, so 213 and 69 out of 255 become about 0.835 and 0.271.
    return platform::Color::rgba(1, static_cast<float>(213.0 / 255.0), static_cast<float>(69.0 / 255.0), 1);
}

void VLIndicatorComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                       const platform::Value& attributes, const platform::Value& events,
                                       const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    readStyles(styles);
}

// Tells whether at least one of the three keys was present; an absent key leaves its member
// unchanged.
bool VLIndicatorComponent::readStyles(const platform::Value& styles) {
    bool present = false;
    if (const platform::Value value = styles["itemColor"]) {
        itemColor_ = VLConvert::UIColor(value);
        present = true;
    }
    if (const platform::Value value = styles["itemSelectedColor"]) {
        itemSelectedColor_ = VLConvert::UIColor(value);
        present = true;
    }
    if (const platform::Value value = styles["itemSize"]) {
        // A given size is in page units; the default is already in points.
        auto instance = vellInstance();
        // Without an instance to ask, the factor is 1.0.
        itemSize_ = VLConvert::VLPixelType(value, instance ? instance->pixelScaleFactor() : 1.0);
        present = true;
    }
    return present;
}

std::shared_ptr<platform::View> VLIndicatorComponent::loadView() {
    return VLIndicatorView::create();
}

void VLIndicatorComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    indicatorView_ = std::dynamic_pointer_cast<VLIndicatorView>(view());
    if (!indicatorView_) {
        return;
    }
    indicatorView_->setAlignStyle(VLIndicatorView::kAlignCenter);
    // The dots lie above the pages, so they must let touches through or swipes starting on them
    // would not reach the scroll view.
    indicatorView_->setUserInteractionEnabled(false);
    indicatorView_->setPointColor(itemColor_);
    indicatorView_->setLightColor(itemSelectedColor_);
    indicatorView_->setPointSize(itemSize_);
    handViewToDelegate();
}

void VLIndicatorComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    // The slider sets the count and the current dot again each time the indicator is laid out.
    handViewToDelegate();
}

void VLIndicatorComponent::handViewToDelegate() {
    auto delegate = delegate_.lock();
    // No delegate is set yet if the view loads during the slider's insertSubview, which then
    // passes the view on itself.
    if (delegate && indicatorView_) {
        delegate->setIndicatorView(indicatorView_);
    }
}

void VLIndicatorComponent::updateStyles(const platform::Value& styles) {
    VLComponent::updateStyles(styles);
    const bool hasColor = static_cast<bool>(styles["itemColor"]);
    const bool hasSelectedColor = static_cast<bool>(styles["itemSelectedColor"]);
    const bool hasSize = static_cast<bool>(styles["itemSize"]);
    // readStyles has to stay the first operand: it stores the values even when no view is loaded,
    // and viewDidLoad picks them up later. Its single answer does not say which key came, hence
    // the three flags above.
    if (!readStyles(styles) || !indicatorView_) {
        return;
    }
    if (hasColor) {
        indicatorView_->setPointColor(itemColor_);
    }
    if (hasSelectedColor) {
        indicatorView_->setLightColor(itemSelectedColor_);
    }
    if (hasSize) {
        indicatorView_->setPointSize(itemSize_);
    }
    // One redraw serves all the changed styles together.
    indicatorView_->scheduleRedraw();
}
