// A text node: every attribute or style update re-measures it, since its size follows its content.
#pragma once

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderText : public RenderObject {
public:
    void UpdateAttr(const std::string& key, const std::string& value) override;
    StyleKind UpdateStyle(const std::string& key, const std::string& value) override;
};

} // namespace VellCore
