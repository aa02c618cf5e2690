// A mask: an absolute layer over the whole screen, sized from the device in page units.
#pragma once

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderMask : public RenderObject {
public:
    std::unique_ptr<StyleMap> GetDefaultStyle() override;
};

} // namespace VellCore
