// The layout style's enumerations and the keyword parsers that turn page style values into them.
// Parsers compare the text exactly (case-sensitive) and fall back to a fixed value otherwise.
//
// Each enumeration is stored in one signed byte: the values are the system's (-1 to 4), and the style
// and result records that hold them are read for every node in every layout pass, so their size
// decides how many cache lines a pass reads per node.
#pragma once

#include <cstdint>
#include <string_view>

namespace VellCore {

enum class VLCoreDirection : int8_t {
    Inherit = 0, // take the direction of the parent
    LTR = 1,
    RTL = 2,
};

enum class VLCoreFlexDirection : int8_t {
    Column = 0,
    ColumnReverse = 1,
    Row = 2,
    RowReverse = 3,
};

enum class VLCoreJustifyContent : int8_t {
    FlexStart = 0,
    Center = 1,
    FlexEnd = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
};

enum class VLCoreAlignItems : int8_t {
    FlexStart = 0,
    Center = 1,
    FlexEnd = 2,
    Stretch = 3,
};

enum class VLCoreAlignSelf : int8_t {
    Auto = -1, // defer to the parent's alignItems
    FlexStart = 0,
    Center = 1,
    FlexEnd = 2,
    Stretch = 3,
};

enum class VLCoreFlexWrap : int8_t {
    NoWrap = 0,
    Wrap = 1,
    WrapReverse = 2,
};

enum class VLCorePositionType : int8_t {
    Relative = 0, // in flow; "sticky" is laid out as relative
    Absolute = 1, // out of flow, placed against the parent
    Fixed = 2,    // out of flow, placed against the render page
};

enum class MeasureMode : int8_t {
    Unspecified = 0,
    Exactly = 1, // the size on this axis is fixed for the pass
};

// Row and row-reverse share the horizontal main axis: the direction with its lowest bit cleared is row.
inline bool isRowDirection(VLCoreFlexDirection direction) {
    return (static_cast<int32_t>(direction) & ~1) == static_cast<int32_t>(VLCoreFlexDirection::Row);
}

VLCoreDirection GetVLCoreDirection(std::string_view value);
VLCoreFlexDirection GetVLCoreFlexDirection(std::string_view value);
VLCoreJustifyContent GetVLCoreJustifyContent(std::string_view value);
VLCoreAlignItems GetVLCoreAlignItem(std::string_view value);
VLCoreAlignSelf GetVLCoreAlignSelf(std::string_view value);
VLCoreFlexWrap GetVLCoreFlexWrap(std::string_view value);
VLCorePositionType GetVLCorePositionType(std::string_view value);

} // namespace VellCore
