/*
 * Reads the show or hide keyword and takes an area's layout node out of the flow, for both kinds
 * of scroller area.
 */
#include "engine/components/scroller/VLScrollerArea.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/core/layout/VLCoreLayoutNode.h"

std::optional<bool> VLScrollerArea::displayOf(const platform::Value& value) {
    const std::optional<std::string> text = VLConvert::NSString(value);
    if (text && *text == "show") {
        return true;
    }
    if (text && *text == "hide") {
        return false;
    }
    return std::nullopt;
}

void VLScrollerArea::placeOutsideFlow(const VLComponent& area) {
    if (VellCore::VLCoreLayoutNode* node = area.flexCssNode()) {
        // The node is marked dirty only on a real change, so repeated calls cause no new layout.
        if (node->style.positionType != VellCore::VLCorePositionType::Absolute) {
            node->style.positionType = VellCore::VLCorePositionType::Absolute;
            node->markDirty();
        }
    }
}
