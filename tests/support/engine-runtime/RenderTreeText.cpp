/*
 * Walks a render subtree depth first and returns it as one line of text, so tests can compare
 * trees as strings. Each node writes its own data first, then its children between angle brackets,
 * each child being a recursive call followed by a comma. The prefixes "rich " and "cell " keep the
 * two special kinds of child apart from plain ones.
 */
#include "tests/support/engine-runtime/RenderTreeText.h"

#include "engine/core/render/RenderList.h"
#include "engine/core/render/RenderObject.h"

#include <cstdio>

namespace vltest {

std::string renderTreeText(const VellCore::RenderObject* object) {
    // A null child is written out too, so an empty cell slot reads "cell none," instead of
    // vanishing from the text.
    if (object == nullptr) {
        return "none";
    }
    std::string out = object->type + "#" + object->ref + " {";
    for (const auto& [key, value] : object->styles) {
        out += key + ":" + value + ";";
    }
    out += "} [";
    for (const auto& [key, value] : object->attributes) {
        out += key + "=" + value + ";";
    }
    out += "] (";
    for (const auto& event : object->events) {
        out += event + ";";
    }
    const VellCore::VLCoreCSSStyle& style = object->style;
    char layout[512];
    // Edges go top, bottom, left, right, not in CSS order: top 1, bottom 2, left 3, right 4 prints
    // "margin 1 2 3 4".
    std::snprintf(layout, sizeof layout,
                  ") margin %g %g %g %g padding %g %g %g %g border %g %g %g %g size %g %g %d %d flex %g %d %d %d",
                  style.margin.top, style.margin.bottom, style.margin.left, style.margin.right, style.padding.top,
                  style.padding.bottom, style.padding.left, style.padding.right, style.borderWidth.top,
                  style.borderWidth.bottom, style.borderWidth.left, style.borderWidth.right, style.styleWidth,
                  style.styleHeight, style.widthLevel, style.heightLevel, style.flex,
                  static_cast<int>(style.flexDirection), static_cast<int>(style.positionType),
                  static_cast<int>(style.direction));
    out += layout;
    out += " <";
    for (size_t i = 0; i < object->childList.size(); ++i) {
        out += renderTreeText(object->GetChild(i)) + ",";
    }
    for (const auto& rich : object->richtext_children) {
        out += "rich " + renderTreeText(rich.get()) + ",";
    }
    if (const auto* list = dynamic_cast<const VellCore::RenderList*>(object)) {
        for (const auto& cell : list->cell_slots) {
            out += "cell " + renderTreeText(cell.get()) + ",";
        }
    }
    return out + ">";
}

} // namespace vltest
