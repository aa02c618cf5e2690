/*
 * Lets a scroller fill its main axis with a default flex and places its content left to right,
 * whatever direction it reports.
 */
#include "engine/core/render/RenderScroller.h"

namespace VellCore {

float RenderScroller::CalculateFreeSpaceAlongMainAxis(float, float, float) {
    return kVLCoreUndefined;
}

void RenderScroller::onLayout(float left, float top, float right, float bottom, VLCoreLayoutNode* absoluteChild,
                              const VLCoreFlexLine* line) {
    // Set before the base call so that it is in place when the children are laid out.
    layoutResult.layoutDirection = VLCoreDirection::LTR;
    RenderObject::onLayout(left, top, right, bottom, absoluteChild, line);
}

void RenderScroller::set_flex(float value) {
    // The default flex comes through here too, so GetDefaultStyle offers it only once.
    is_set_flex = true;
    RenderObject::set_flex(value);
}

VLCoreDirection RenderScroller::getLayoutDirection() {
    if (style.direction != VLCoreDirection::Inherit) {
        return style.direction;
    }
    return parent != nullptr ? parent->getLayoutDirection() : VLCoreDirection::LTR;
}

std::unique_ptr<StyleMap> RenderScroller::GetDefaultStyle() {
    // The axis is the parent's attribute, so the parent has to be linked first.
    const RenderObject* layoutParent = LayoutParent();
    const bool horizontal = layoutParent != nullptr && layoutParent->GetAttr("scrollDirection") == "horizontal";
    auto defaults = std::make_unique<StyleMap>();
    const float mainSize = horizontal ? style.styleWidth : style.styleHeight;
    if (isUndefined(mainSize) && !is_set_flex) {
        defaults->emplace("flex", "1");
    }
    return defaults;
}

} // namespace VellCore
