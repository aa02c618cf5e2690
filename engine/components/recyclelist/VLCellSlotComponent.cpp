/*
 * Prepares a recycle-list slot and refreshes it for one row. Initialisation picks the case type;
 * after that a row goes through one fixed chain: bind the data, send the slot event, lay out. The
 * layout step borrows its width from the parent list and runs the slot as a layout root of its
 * own.
 */
#include "engine/components/recyclelist/VLCellSlotComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/instance/VLSDKInstance.h"

void VLCellSlotComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                      const platform::Value& attributes, const platform::Value& events,
                                      const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    const platform::Value caseValue = attributes["case"];
    if (caseValue) {
        // A present "case" that does not convert to text also ends as "default".
        templateCaseType_ = VLConvert::NSString(caseValue).value_or("default");
    }
    setLazyCreateView(true);
}

void VLCellSlotComponent::updateAttributes(const platform::Value&) {}

void VLCellSlotComponent::updateCellData(const platform::Value& data) {
    updateBindingData(data);
    attachSlotEvent(data);
    // Layout comes last so that it works on the values bound for this row.
    triggerLayout();
}

void VLCellSlotComponent::triggerLayout() {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (node == nullptr) {
        return;
    }
    auto list = supercomponent();
    VellCore::VLCoreLayoutNode* listNode = list ? list->flexCssNode() : nullptr;
    if (flexIsUndefined(node->style.styleWidth) && listNode != nullptr) {
        const float width = listNode->layoutWidth();
        if (width != node->style.styleWidth) {
            node->style.styleWidth = width;
            // Upwards only, to the first node already dirty: the children keep their results.
            node->markDirty();
        }
    }
    if (needsLayout()) {
        auto instance = vellInstance();
        // Without a page there is no frame size to lay out in, so a dirty slot is left for a later
        // call.
        if (!instance) {
            return;
        }
        const platform::Rect frame = instance->frame();
        VLCoreBridge::layoutRenderObject(static_cast<VellCore::RenderObject*>(node), frame.size,
                                         instance->instanceId());
    }
}
