/*
 * Turns the text of a style keyword into its enumeration value, with one independent function per
 * style property. A function tests the keywords that differ from its default and returns the
 * default at the end, so an empty string, a misspelling and the default written out all give the
 * same result. No state is kept, so the calls need no order.
 */
#include "engine/core/layout/VLCoreEnums.h"

namespace VellCore {

VLCoreDirection GetVLCoreDirection(std::string_view value) {
    if (value == "inherit") {
        return VLCoreDirection::Inherit;
    }
    if (value == "rtl") {
        return VLCoreDirection::RTL;
    }
    return VLCoreDirection::LTR;
}

VLCoreFlexDirection GetVLCoreFlexDirection(std::string_view value) {
    if (value == "row") {
        return VLCoreFlexDirection::Row;
    }
    if (value == "column-reverse") {
        return VLCoreFlexDirection::ColumnReverse;
    }
    if (value == "row-reverse") {
        return VLCoreFlexDirection::RowReverse;
    }
    // The fallback is the column, not the row that CSS starts from, so an unset direction stacks
    // children vertically.
    return VLCoreFlexDirection::Column;
}

VLCoreJustifyContent GetVLCoreJustifyContent(std::string_view value) {
    if (value == "flex-end") {
        return VLCoreJustifyContent::FlexEnd;
    }
    if (value == "center") {
        return VLCoreJustifyContent::Center;
    }
    if (value == "space-between") {
        return VLCoreJustifyContent::SpaceBetween;
    }
    if (value == "space-around") {
        return VLCoreJustifyContent::SpaceAround;
    }
    return VLCoreJustifyContent::FlexStart;
}

VLCoreAlignItems GetVLCoreAlignItem(std::string_view value) {
    if (value == "flex-start") {
        return VLCoreAlignItems::FlexStart;
    }
    if (value == "flex-end") {
        return VLCoreAlignItems::FlexEnd;
    }
    if (value == "center") {
        return VLCoreAlignItems::Center;
    }
    return VLCoreAlignItems::Stretch;
}

VLCoreAlignSelf GetVLCoreAlignSelf(std::string_view value) {
    if (value == "stretch") {
        return VLCoreAlignSelf::Stretch;
    }
    if (value == "flex-start") {
        return VLCoreAlignSelf::FlexStart;
    }
    if (value == "flex-end") {
        return VLCoreAlignSelf::FlexEnd;
    }
    if (value == "center") {
        return VLCoreAlignSelf::Center;
    }
    // Auto makes the layout pass use the parent's alignItems. A word that is not tested above,
    // such as "baseline", ends here too.
    return VLCoreAlignSelf::Auto;
}

VLCoreFlexWrap GetVLCoreFlexWrap(std::string_view value) {
    if (value == "wrap") {
        return VLCoreFlexWrap::Wrap;
    }
    if (value == "wrap-reverse") {
        return VLCoreFlexWrap::WrapReverse;
    }
    return VLCoreFlexWrap::NoWrap;
}

VLCorePositionType GetVLCorePositionType(std::string_view value) {
    if (value == "absolute") {
        return VLCorePositionType::Absolute;
    }
    if (value == "fixed") {
        return VLCorePositionType::Fixed;
    }
    return VLCorePositionType::Relative;
}

} // namespace VellCore
