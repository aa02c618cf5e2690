#pragma once
// The edit actions of the platform's edit menu, by their selector texts, in the order the menu lists them.
// Responders take them through View::canPerformAction and View::performAction.

#include <array>

namespace platform {

struct EditAction {
    static constexpr const char* kCut = "cut:";
    static constexpr const char* kCopy = "copy:";
    static constexpr const char* kPaste = "paste:";
    static constexpr const char* kSelect = "select:";
    static constexpr const char* kSelectAll = "selectAll:";
    static constexpr const char* kDelete = "delete:";
    static constexpr std::array<const char*, 6> kAll = {kCut, kCopy, kPaste, kSelect, kSelectAll, kDelete};
};

} // namespace platform
