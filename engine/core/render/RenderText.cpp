/*
 * Marks a text dirty after each attribute or style update, even when the value is the same as
 * before.
 */
#include "engine/core/render/RenderText.h"

namespace VellCore {

void RenderText::UpdateAttr(const std::string& key, const std::string& value) {
    RenderObject::UpdateAttr(key, value);
    markDirty();
}

StyleKind RenderText::UpdateStyle(const std::string& key, const std::string& value) {
    const StyleKind kind = RenderObject::ApplyStyle(key, value, true);
    markDirty();
    return kind;
}

} // namespace VellCore
