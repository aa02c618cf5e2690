/*
 * Gives a mask its default styles: an absolute box at the top of the page, as wide and high as the
 * device, with sizes written in page units because ApplyStyle converts them back to device units.
 */
#include "engine/core/render/RenderMask.h"

#include <cstdlib>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/render/RenderPageLookup.h"
#include "engine/core/render/RenderUtils.h"

namespace VellCore {

std::unique_ptr<StyleMap> RenderMask::GetDefaultStyle() {
    const VLCoreEnvironment& environment = VLCoreEnvironment::getInstance();
    int width = static_cast<int>(environment.DeviceWidth());
    int height = static_cast<int>(environment.DeviceHeight());
    const std::string widthPixels = environment.GetOption("screen_width_pixels");
    const std::string heightPixels = environment.GetOption("screen_height_pixels");
    // Both options must be set to replace the environment's sizes; one alone is ignored, so width
    // and height come from the same source.
    if (!widthPixels.empty() && !heightPixels.empty()) {
        width = std::atoi(widthPixels.c_str());
        height = std::atoi(heightPixels.c_str());
    }
    RenderPageLookup& page = RenderPageLookup::Current();
    const float viewportWidth = page.ViewportWidth(page_id);
    const float deviceWidth = page.DeviceWidth(page_id);
    // Both sides use the width ratio: page units are defined by the width alone.
    auto defaults = std::make_unique<StyleMap>();
    defaults->emplace("position", "absolute");
    // With width 1080, viewport 750 and device width 1080 this gives 750.
    defaults->emplace("width", to_string(static_cast<float>(width) * viewportWidth / deviceWidth));
    defaults->emplace("height", to_string(static_cast<float>(height) * viewportWidth / deviceWidth));
    defaults->emplace("top", "0");
    return defaults;
}

} // namespace VellCore
