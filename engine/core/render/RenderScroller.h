// A scroller: it grows along its scroll axis by default, never wraps its children, and always places
// them left to right.
#pragma once

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderScroller : public RenderObject {
public:
    float CalculateFreeSpaceAlongMainAxis(float width, float height, float currentMainSize) override;
    void onLayout(float left, float top, float right, float bottom, VLCoreLayoutNode* absoluteChild,
                  const VLCoreFlexLine* line) override;
    void set_flex(float value) override;
    VLCoreDirection getLayoutDirection() override;
    std::unique_ptr<StyleMap> GetDefaultStyle() override;

    bool is_set_flex = false;
};

} // namespace VellCore
