// An app bar: its side paddings leave room for the navigation and overflow buttons, whose widths and
// the bar's colours come from the environment options.
#pragma once

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderAppBar : public RenderObject {
public:
    std::unique_ptr<StyleMap> GetDefaultStyle() override;
    StyleKind ApplyStyle(const std::string& key, const std::string& value, bool updating) override;

    float default_nav_width = 0;
    float default_overflow_width = 0;
};

} // namespace VellCore
