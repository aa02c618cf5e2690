/*
 * Bridges a page element's attributes to a ring chart, which receives each setting as text.
 * Attributes flow from the element through textOf into updateData, which calls one chart setter
 * per attribute it finds. loadView has to run before the chart can be touched, since it creates
 * the chart that updateData dereferences.
 */
#include "modules/piechart/VellPieView.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/log/VLLog.h"

#include <optional>

namespace {

using platform::Value;

// An attribute's text: texts as they are, numbers as their text; none when absent or of another kind.
std::optional<std::string> textOf(const Value& attributes, const char* key) {
    const Value value = attributes[key];
    // A missing key and an explicit null end the same way: updateData calls no setter, and the
    // chart keeps the value it had.
    if (!value || value.isNull()) {
        return std::nullopt;
    }
    return VLConvert::NSString(value);
}

} // namespace

void VellPieView::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                              const Value& attributes, const Value& events,
                              const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    VL_LOG_INFO("VellPieView attributes:%@", attributes);
}

std::shared_ptr<platform::View> VellPieView::loadView() {
    pieView_ = PieView::init();
    updateData(attributes());
    return pieView_;
}

void VellPieView::updateAttributes(const Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // An update may come before the view is loaded; nothing is lost, because loadView reads
    // attributes() itself.
    if (!pieView_) {
        return;
    }
    // The whole current set, so that the chart's settings always match the element's.
    updateData(this->attributes());
    pieView_->refresh();
}

void VellPieView::updateData(const Value& attributes) {
    PieView& chart = *pieView_;
    if (auto text = textOf(attributes, "animDuration")) {
        chart.setAnimDuration(*text);
    }
    if (auto text = textOf(attributes, "animEnable")) {
        chart.setAnimEnable(*text);
    }
    if (auto text = textOf(attributes, "ratio")) {
        chart.setRatio(*text);
    }
    if (auto text = textOf(attributes, "data")) {
        chart.setData(*text);
    }
}
