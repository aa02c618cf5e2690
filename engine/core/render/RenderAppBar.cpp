/*
 * Supplies an app bar's default styles and widens its side paddings by the button widths.
 * GetDefaultStyle reads those widths from the environment into two fields, and ApplyStyle adds the
 * fields to each left or right padding it is given. GetDefaultStyle therefore has to run first: a
 * padding applied earlier is widened by 0 and is not corrected later.
 */
#include "engine/core/render/RenderAppBar.h"

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/render/RenderUtils.h"

namespace VellCore {

namespace {

// An empty option reads as 0; characters left over make it NaN.
float readWidthOption(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    float value = 0;
    return ReadWholeFloat(text, value) ? value : kVLCoreUndefined;
}

} // namespace

std::unique_ptr<StyleMap> RenderAppBar::GetDefaultStyle() {
    const VLCoreEnvironment& environment = VLCoreEnvironment::getInstance();
    default_nav_width = readWidthOption(environment.GetOption("defaultNavWidth"));
    default_overflow_width = readWidthOption(environment.GetOption("defaultOverflowWidth"));
    const std::string color = environment.GetOption("appbar_color");
    const std::string background = environment.GetOption("appbar_background_color");
    auto defaults = std::make_unique<StyleMap>();
    defaults->emplace("paddingLeft", "44");
    defaults->emplace("paddingRight", "44");
    // A colour already present in the node's own styles wins over the environment option.
    if (!color.empty() && styles.find("color") == styles.end()) {
        defaults->emplace("color", color);
    }
    if (!background.empty() && styles.find("backgroundColor") == styles.end()) {
        defaults->emplace("backgroundColor", background);
    }
    return defaults;
}

StyleKind RenderAppBar::ApplyStyle(const std::string& key, const std::string& value, bool updating) {
    auto setPadding = [this](VLCorePaddingEdge edge, float v) {
        // Layout is marked dirty only when setPadding returns true.
        if (style.padding.setPadding(edge, v)) {
            markDirty();
        }
    };
    if (key == "padding") {
        // The shorthand sets all four edges, but only the sides get a button width: with a nav
        // width of 56, a parsed value of 10 gives 66 on the left and 10 at the top.
        UpdateStyleInternal(value, 0.0f, [&](float v) {
            setPadding(VLCorePaddingEdge::Left, v + default_nav_width);
            setPadding(VLCorePaddingEdge::Right, v + default_overflow_width);
            setPadding(VLCorePaddingEdge::Top, v);
            setPadding(VLCorePaddingEdge::Bottom, v);
        });
        return kStyleKindPadding;
    }
    if (key == "paddingLeft") {
        UpdateStyleInternal(value, 0.0f, [&](float v) { setPadding(VLCorePaddingEdge::Left, v + default_nav_width); });
        return kStyleKindPadding;
    }
    if (key == "paddingRight") {
        UpdateStyleInternal(value, 0.0f,
                            [&](float v) { setPadding(VLCorePaddingEdge::Right, v + default_overflow_width); });
        return kStyleKindPadding;
    }
    // Top and bottom paddings need no button allowance, so they take the common path.
    return RenderObject::ApplyStyle(key, value, updating);
}

} // namespace VellCore
