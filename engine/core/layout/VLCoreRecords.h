// The small records a layout node is built from: edge records, sizes, the layout style, the layout
// result and flex lines. Lengths are 32-bit floats in device units; NaN means "not set" (auto).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/layout/VLCoreEnums.h"

namespace VellCore {

inline constexpr float kVLCoreUndefined = std::numeric_limits<float>::quiet_NaN();

// Every "is this length set" test in the core is a NaN test.
inline bool isUndefined(float value) {
    return std::isnan(value);
}

enum class VLCoreMarginEdge : int32_t { All = 0, Top = 1, Bottom = 2, Left = 3, Right = 4 };
enum class VLCorePaddingEdge : int32_t { All = 0, Top = 1, Bottom = 2, Left = 3, Right = 4 };
enum class VLCoreBorderWidthEdge : int32_t { All = 0, Top = 1, Bottom = 2, Left = 3, Right = 4 };
enum class VLCorePositionEdge : int32_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

namespace detail {

// Edges are stored top, bottom, left, right; `index` counts in that order.
template <typename Record> auto edgeAt(Record& record, int32_t index) -> decltype(&record.top) {
    switch (index) {
    case 0:
        return &record.top;
    case 1:
        return &record.bottom;
    case 2:
        return &record.left;
    case 3:
        return &record.right;
    default:
        return nullptr;
    }
}

// Records with an "all" edge number it 0 and start the single edges at 1. The comparison is plain
// float inequality, so writing NaN always reports a change.
template <typename Record> bool setEdge(Record& record, int32_t edge, bool hasAll, float value) {
    if (hasAll && edge == 0) {
        const bool differs =
            record.top != value || record.bottom != value || record.left != value || record.right != value;
        if (differs) {
            record.top = record.bottom = record.left = record.right = value;
        }
        return differs;
    }
    auto* slot = edgeAt(record, hasAll ? edge - 1 : edge);
    if (slot == nullptr || !(*slot != value)) {
        return false;
    }
    *slot = value;
    return true;
}

// "All" and any value outside the edges read as 0.
template <typename Record> float getEdge(const Record& record, int32_t edge, bool hasAll) {
    const float* slot = edgeAt(record, hasAll ? edge - 1 : edge);
    return slot == nullptr ? 0.0f : *slot;
}

} // namespace detail

struct VLCoreMargin {
    float top = 0, bottom = 0, left = 0, right = 0;

    bool setMargin(VLCoreMarginEdge edge, float value) {
        return detail::setEdge(*this, static_cast<int32_t>(edge), true, value);
    }
    float getMargin(VLCoreMarginEdge edge) const { return detail::getEdge(*this, static_cast<int32_t>(edge), true); }
};

struct VLCorePadding {
    float top = 0, bottom = 0, left = 0, right = 0;

    bool setPadding(VLCorePaddingEdge edge, float value) {
        return detail::setEdge(*this, static_cast<int32_t>(edge), true, value);
    }
    float getPadding(VLCorePaddingEdge edge) const { return detail::getEdge(*this, static_cast<int32_t>(edge), true); }
};

struct VLCoreBorderWidth {
    float top = 0, bottom = 0, left = 0, right = 0;

    bool setBorderWidth(VLCoreBorderWidthEdge edge, float value) {
        return detail::setEdge(*this, static_cast<int32_t>(edge), true, value);
    }
    float getBorderWidth(VLCoreBorderWidthEdge edge) const {
        return detail::getEdge(*this, static_cast<int32_t>(edge), true);
    }
};

struct VLCorePosition {
    float top = kVLCoreUndefined, bottom = kVLCoreUndefined, left = kVLCoreUndefined, right = kVLCoreUndefined;

    bool setPosition(VLCorePositionEdge edge, float value) {
        return detail::setEdge(*this, static_cast<int32_t>(edge), false, value);
    }
    float getPosition(VLCorePositionEdge edge) const {
        return detail::getEdge(*this, static_cast<int32_t>(edge), false);
    }
};

struct VLCoreSize {
    float hypotheticalWidth = kVLCoreUndefined;
    float hypotheticalHeight = kVLCoreUndefined;
    float width = 0;
    float height = 0;
};

// The layout style of one node, which page styles are mapped onto. The enumerations share the first
// word (direction moved up beside the others) and the source levels, which the pass never reads, come
// last, so the part a pass reads is one run of 100 bytes.
struct VLCoreCSSStyle {
    VLCoreFlexDirection flexDirection = VLCoreFlexDirection::Column;
    VLCoreFlexWrap flexWrap = VLCoreFlexWrap::NoWrap;
    VLCoreJustifyContent justifyContent = VLCoreJustifyContent::FlexStart;
    VLCoreAlignItems alignItems = VLCoreAlignItems::Stretch;
    VLCoreAlignSelf alignSelf = VLCoreAlignSelf::Auto;
    VLCorePositionType positionType = VLCorePositionType::Relative;
    VLCoreDirection direction = VLCoreDirection::Inherit;
    float flex = 0; // grow factor; 0 or less does not grow
    float minWidth = kVLCoreUndefined;
    float minHeight = kVLCoreUndefined;
    float maxWidth = kVLCoreUndefined;
    float maxHeight = kVLCoreUndefined;
    float styleWidth = kVLCoreUndefined;
    float styleHeight = kVLCoreUndefined;
    VLCoreMargin margin;
    VLCorePadding padding;
    VLCoreBorderWidth borderWidth;
    VLCorePosition stylePosition;
    int32_t widthLevel = 3;  // 1 a style, 2 the page's default root size, 3 nothing
    int32_t heightLevel = 3; // the same for styleHeight

    float sumMarginOfDirection(bool horizontal) const {
        return horizontal ? margin.left + margin.right : margin.top + margin.bottom;
    }
};

struct VLCoreLayoutResult {
    VLCoreDirection layoutDirection = VLCoreDirection::Inherit; // Inherit means not yet resolved
    VLCoreSize layoutSize;
    VLCorePosition layoutPosition; // frame relative to the parent's border box; right = left + width
};

struct VLCoreFlexLine {
    float mainSize = 0;
    float crossSize = 0;
    uint64_t itemCount = 0;
    float totalFlexGrow = 0;
    float totalFlexibleSize = 0;
    std::vector<uint64_t> indicesAlignStretch; // indexes among the container's in-flow children
};

// The size of a page's render area, given to fixed nodes as their containing block.
struct VLCoreRenderSize {
    float width = 0;
    float height = 0;
};

} // namespace VellCore
