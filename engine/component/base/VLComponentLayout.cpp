// The component's side of layout: writing the layout styles into the element's layout node, resetting
// and reading them back, the measure function of self-sizing components, unlinking a child's node, and
// taking computed frames to the view (with right-to-left mirroring).

#include "engine/component/base/VLCellComponentInterface.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLComponentTransform.h"
#include "engine/component/base/VLFlexValue.h"
#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

namespace {

using VellCore::VLCoreBorderWidthEdge;
using VellCore::VLCoreLayoutNode;
using VellCore::VLCoreMarginEdge;
using VellCore::VLCorePaddingEdge;
using VellCore::VLCorePositionEdge;

// A quiet NaN stands for a length that is not set. It compares unequal to everything, itself
// included, so it has to be tested with std::isnan or flexIsUndefined and not with ==.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Looks a keyword up by exact, case-sensitive comparison and returns the number paired with it. A
// value that is not a string and a text absent from the table both give `otherwise`, so a misspelt
// style falls back silently: "Row" passed to fxFlexDirection yields 0, the same as "column".
template <size_t N>
int32_t keyword(const platform::Value& value, const std::pair<std::string_view, int32_t> (&table)[N],
                int32_t otherwise) {
    if (!value.isString()) {
        return otherwise;
    }
    for (const auto& [text, number] : table) {
        if (value.string() == text) {
            return number;
        }
    }
    return otherwise;
}

// Asks whether the map yields a usable value for the key, with the same bool conversion that the
// writing code applies before it reads a style.
bool present(const platform::Dictionary& styles, std::string_view key) {
    return static_cast<bool>(styles.objectForKey(key));
}

// The 33 layout keys; any of them in a map ends the writing with a layout request.
constexpr std::string_view kLayoutKeys[] = {
    "direction",
    "flex",
    "flexDirection",
    "alignItems",
    "alignSelf",
    "flexWrap",
    "justifyContent",
    "position",
    "top",
    "left",
    "right",
    "bottom",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "margin",
    "marginTop",
    "marginBottom",
    "marginRight",
    "marginLeft",
    "borderWidth",
    "borderTopWidth",
    "borderLeftWidth",
    "borderBottomWidth",
    "borderRightWidth",
    "padding",
    "paddingTop",
    "paddingLeft",
    "paddingBottom",
    "paddingRight",
};

} // namespace

// ---- Keyword tables ----------------------------------------------------------------------------

int32_t VLComponent::fxDirection(const platform::Value& value) {
    // _fillCSSNode casts these numbers straight to VLCoreDirection, so they must agree with the
    // enum's values. The same holds for the tables below and their own enums. The fallback 0 is
    // neither ltr nor rtl.
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {{"rtl", 2}, {"ltr", 1}};
    return keyword(value, kTable, 0);
}

int32_t VLComponent::fxFlexDirection(const platform::Value& value) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"column", 0}, {"column-reverse", 1}, {"row", 2}, {"row-reverse", 3}};
    return keyword(value, kTable, 0);
}

// Here "auto" shares 3 with "stretch", and unknown input gives 3 as well. In fxAlignSelf the two
// texts stay apart, so the tables cannot be merged.
int32_t VLComponent::fxAlign(const platform::Value& value) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"stretch", 3}, {"flex-start", 0}, {"flex-end", 2}, {"center", 1}, {"auto", 3}};
    return keyword(value, kTable, 3);
}

// "auto" maps to -1, a number outside the range of the other alignments, which keeps it distinct
// from an explicit "stretch". Input that matches nothing becomes 3, not -1.
int32_t VLComponent::fxAlignSelf(const platform::Value& value) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"stretch", 3}, {"flex-start", 0}, {"flex-end", 2}, {"center", 1}, {"auto", -1}};
    return keyword(value, kTable, 3);
}

int32_t VLComponent::fxWrap(const platform::Value& value) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {{"nowrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
    return keyword(value, kTable, 0);
}

int32_t VLComponent::fxJustify(const platform::Value& value) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"flex-start", 0}, {"center", 1}, {"flex-end", 2}, {"space-between", 3}, {"space-around", 4}};
    return keyword(value, kTable, 0);
}

int32_t VLComponent::fxPositionType(const platform::Value& value) {
    // Sticky components are laid out in flow; the scroller pins them.
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"absolute", 1}, {"relative", 0}, {"fixed", 2}, {"sticky", 0}};
    return keyword(value, kTable, 0);
}

// ---- Writing layout styles ---------------------------------------------------------------------

double VLComponent::judgePropValuePropValue(const platform::Value& value, double defaultValue) const {
    // Converts a length with the page's scale and replaces a NaN result with the caller's default.
    // _fillCSSNode passes NaN for offsets and sizes, so an unusable value leaves them undefined,
    // and 0 for margins, borders and paddings.
    const double converted = VLConvert::VLFlexPixelType(value, pixelScaleFactorForLayout());
    return std::isnan(converted) ? defaultValue : converted;
}

// Uses the plain pixel conversion and hands its result on as it is. There is no fallback for NaN
// here, unlike in judgePropValuePropValue.
double VLComponent::VLPixelType(const platform::Value& value) const {
    return VLConvert::VLPixelType(value, pixelScaleFactorForLayout());
}

double VLComponent::pixelScaleFactorForLayout() const {
    // A component whose page has closed converts with the scale a page has by default.
    if (auto instance = vellInstance()) {
        return instance->pixelScaleFactor();
    }
    return VLUtility::defaultPixelScaleFactor();
}

// Passing true marks this as a change to an existing node: changes of direction, flex direction
// and the width family then also reach the children, which may hold results measured under the old
// values.
void VLComponent::_updateCSSNodeStyles(const platform::Value& styles) {
    _fillCSSNode(styles, true);
}

void VLComponent::_resetCSSNodeStyles(const std::vector<std::string>& keys) {
    _resetCSSNode(keys);
}

// Writes the styles found in the map into the node's style record and leaves absent keys as they
// were, apart from an undefined flex. For most keys the new value is compared with the stored one,
// so that writing the same value again does not dirty the node. A component without a node ignores
// the call.
void VLComponent::_fillCSSNode(const platform::Value& styles, bool isUpdate) {
    VLCoreLayoutNode* node = flexCssNode_;
    if (node == nullptr) {
        return;
    }
    static const std::shared_ptr<platform::Dictionary> kNoStyles = platform::Value::dictionary().asDictionary();
    // The local shared pointer keeps the dictionary alive for as long as `style` refers into it.
    // Anything that is not a dictionary is treated as an empty map, so the flex default below is
    // still applied.
    const std::shared_ptr<platform::Dictionary> map = styles.isDictionary() ? styles.asDictionary() : kNoStyles;
    const platform::Dictionary& style = *map;
    VellCore::VLCoreCSSStyle& record = node->style;
    // Marking stops at the first ancestor already dirty.
    auto markDirty = [node] { node->markDirty(); };

    if (const platform::Value value = style.objectForKey("direction")) {
        const auto direction = static_cast<VellCore::VLCoreDirection>(fxDirection(value));
        if (record.direction != direction) {
            record.direction = direction;
            markDirty();
            if (isUpdate) {
                // The inherited direction of the whole subtree changes with it.
                for (VLCoreLayoutNode* child : node->childList) {
                    child->markInheritableDirty();
                }
            }
        }
    }

    bool flexDefaulted = false;
    if (const platform::Value value = style.objectForKey("flex")) {
        // Flex is a ratio and not a length, so it is read as a bare number, without the page's
        // scale factor.
        node->set_flex(static_cast<float>(VLConvert::CGFloat(value)));
    }
    // An undefined flex is settled to 0 even when the map does not mention it. That write counts
    // as a layout change at the end of the method, so the first fill of such a node asks for
    // layout even with an empty map; a later one finds 0 and does not.
    if (flexIsUndefined(record.flex)) {
        node->set_flex(0);
        flexDefaulted = true;
    }

    if (const platform::Value value = style.objectForKey("flexDirection")) {
        const auto direction = static_cast<VellCore::VLCoreFlexDirection>(fxFlexDirection(value));
        if (record.flexDirection != direction) {
            record.flexDirection = direction;
            markDirty();
            if (isUpdate) {
                // The main axis of every child changed; their own subtrees are not affected.
                for (VLCoreLayoutNode* child : node->childList) {
                    // The flag is set directly because this node was marked through markDirty just
                    // above, so the children need not pass the mark upwards themselves.
                    child->dirty = true;
                }
            }
        }
    }
    if (const platform::Value value = style.objectForKey("alignItems")) {
        const auto align = static_cast<VellCore::VLCoreAlignItems>(fxAlign(value));
        if (record.alignItems != align) {
            record.alignItems = align;
            markDirty();
        }
    }
    if (const platform::Value value = style.objectForKey("alignSelf")) {
        const auto align = static_cast<VellCore::VLCoreAlignSelf>(fxAlignSelf(value));
        if (record.alignSelf != align) {
            record.alignSelf = align;
            markDirty();
        }
    }
    if (const platform::Value value = style.objectForKey("flexWrap")) {
        const auto wrap = static_cast<VellCore::VLCoreFlexWrap>(fxWrap(value));
        if (record.flexWrap != wrap) {
            record.flexWrap = wrap;
            markDirty();
        }
    }
    // The layout request still follows, since "justifyContent" is among the layout keys checked at
    // the end. The node is just not marked dirty on its account.
    if (const platform::Value value = style.objectForKey("justifyContent")) {
        // Justification moves items within their lines: it is stored but asks for no new measuring.
        const auto justify = static_cast<VellCore::VLCoreJustifyContent>(fxJustify(value));
        if (record.justifyContent != justify) {
            record.justifyContent = justify;
        }
    }
    if (const platform::Value value = style.objectForKey("position")) {
        const auto position = static_cast<VellCore::VLCorePositionType>(fxPositionType(value));
        if (record.positionType != position) {
            record.positionType = position;
            markDirty();
        }
    }

    static constexpr std::pair<std::string_view, VLCorePositionEdge> kPositionEdges[] = {
        {"top", VLCorePositionEdge::Top},
        {"left", VLCorePositionEdge::Left},
        {"right", VLCorePositionEdge::Right},
        {"bottom", VLCorePositionEdge::Bottom},
    };
    // setPosition reports whether the edge changed, and the mark depends on that answer. An offset
    // that cannot be converted is stored as NaN, which differs from 0: the edge counts as not set
    // instead of being pinned to the side.
    for (const auto& [key, edge] : kPositionEdges) {
        if (const platform::Value value = style.objectForKey(key)) {
            if (record.stylePosition.setPosition(edge,
                                                 static_cast<float>(judgePropValuePropValue(value, kUndefined)))) {
                markDirty();
            }
        }
    }

    // Pairs a style key with a pointer to the float member it sets, so one loop can compare, store
    // and mark for the six sizes.
    struct SizeKey {
        std::string_view key;
        float VellCore::VLCoreCSSStyle::*field;
        bool widthKind; // the width family also re-measures children that depend on the width
    };
    static constexpr SizeKey kSizes[] = {
        {"width", &VellCore::VLCoreCSSStyle::styleWidth, true},
        {"height", &VellCore::VLCoreCSSStyle::styleHeight, false},
        {"minWidth", &VellCore::VLCoreCSSStyle::minWidth, true},
        {"minHeight", &VellCore::VLCoreCSSStyle::minHeight, false},
        {"maxWidth", &VellCore::VLCoreCSSStyle::maxWidth, true},
        {"maxHeight", &VellCore::VLCoreCSSStyle::maxHeight, false},
    };
    for (const SizeKey& size : kSizes) {
        if (const platform::Value value = style.objectForKey(size.key)) {
            // Narrowed to float before the comparison because the record holds floats. Comparing
            // the stored float with the unrounded double would report a change for a value such as
            // 0.1 each time it is written.
            const auto converted = static_cast<float>(judgePropValuePropValue(value, kUndefined));
            // A NaN is never equal, so an undefined length written again marks the node again.
            if (record.*size.field != converted) {
                record.*size.field = converted;
                markDirty();
                // Children can take their width from this node, so their measured results are
                // stale once a width, minimum width or maximum width changes. The height family
                // leaves them alone.
                if (isUpdate && size.widthKind) {
                    node->markChildrenDirty(true);
                }
            }
        }
    }

    // The entry for all edges comes first so that a single edge in the same map is written after
    // it. With margin 10 and marginTop 4, the top edge receives 4 last. Moving "margin" to the end
    // would let the shorthand overwrite the specific edge. The border and padding tables keep the
    // same order.
    static constexpr std::pair<std::string_view, VLCoreMarginEdge> kMargins[] = {
        {"margin", VLCoreMarginEdge::All},          {"marginTop", VLCoreMarginEdge::Top},
        {"marginBottom", VLCoreMarginEdge::Bottom}, {"marginRight", VLCoreMarginEdge::Right},
        {"marginLeft", VLCoreMarginEdge::Left},
    };
    for (const auto& [key, edge] : kMargins) {
        if (const platform::Value value = style.objectForKey(key)) {
            // An unusable margin becomes 0, not undefined, so the record holds a number that can
            // be added up. Borders and paddings below do the same.
            if (record.margin.setMargin(edge, static_cast<float>(judgePropValuePropValue(value, 0)))) {
                markDirty();
            }
        }
    }
    static constexpr std::pair<std::string_view, VLCoreBorderWidthEdge> kBorders[] = {
        {"borderWidth", VLCoreBorderWidthEdge::All},        {"borderTopWidth", VLCoreBorderWidthEdge::Top},
        {"borderLeftWidth", VLCoreBorderWidthEdge::Left},   {"borderBottomWidth", VLCoreBorderWidthEdge::Bottom},
        {"borderRightWidth", VLCoreBorderWidthEdge::Right},
    };
    for (const auto& [key, edge] : kBorders) {
        if (const platform::Value value = style.objectForKey(key)) {
            if (record.borderWidth.setBorderWidth(edge, static_cast<float>(judgePropValuePropValue(value, 0)))) {
                markDirty();
            }
        }
    }
    static constexpr std::pair<std::string_view, VLCorePaddingEdge> kPaddings[] = {
        {"padding", VLCorePaddingEdge::All},        {"paddingTop", VLCorePaddingEdge::Top},
        {"paddingLeft", VLCorePaddingEdge::Left},   {"paddingBottom", VLCorePaddingEdge::Bottom},
        {"paddingRight", VLCorePaddingEdge::Right},
    };
    for (const auto& [key, edge] : kPaddings) {
        if (const platform::Value value = style.objectForKey(key)) {
            if (record.padding.setPadding(edge, static_cast<float>(judgePropValuePropValue(value, 0)))) {
                markDirty();
            }
        }
    }

    // The request depends on a layout key being present, not on its value having changed: writing
    // the same width twice asks for layout twice. Starting from flexDefaulted covers the case
    // where the map names no layout key but flex was just settled to 0.
    bool anyLayoutKey = flexDefaulted;
    for (std::string_view key : kLayoutKeys) {
        if (anyLayoutKey) {
            break;
        }
        anyLayoutKey = present(style, key);
    }
    if (anyLayoutKey) {
        setNeedsLayout();
    }
}

// Puts the listed styles back to their defaults by sending default values through
// _updateCSSNodeStyles, so comparing, marking and reaching the children work as for an ordinary
// update. Keys that match no entry are ignored. A layout is requested for each key that matches,
// even if the component has no node to write to.
void VLComponent::_resetCSSNode(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return;
    }
    auto listed = [&keys](std::string_view key) {
        for (const std::string& listedKey : keys) {
            if (listedKey == key) {
                return true;
            }
        }
        return false;
    };
    // The keyword converters read texts only, so each number below gives the keyword style's value for
    // a non-text (align self: stretch, not auto).
    const platform::Value undefined(kUndefined);
    const std::pair<std::string_view, platform::Value> kSingle[] = {
        {"direction", platform::Value(0)},
        {"flex", platform::Value(0.0)},
        {"flexDirection", platform::Value(0)},
        {"alignItems", platform::Value(3)},
        {"alignSelf", platform::Value(-1)},
        {"flexWrap", platform::Value(0)},
        {"justifyContent", platform::Value(0)},
        {"position", platform::Value(0)},
        {"top", undefined},
        {"left", undefined},
        {"right", undefined},
        {"bottom", undefined},
        {"width", undefined},
        {"height", undefined},
        {"minWidth", undefined},
        {"minHeight", undefined},
        {"maxWidth", undefined},
        {"maxHeight", undefined},
    };
    for (const auto& [key, value] : kSingle) {
        if (listed(key)) {
            // Each key travels in a map of its own, so one reset cannot disturb another style that
            // was not listed.
            _updateCSSNodeStyles(platform::Value::dictionary({{std::string(key), value}}));
            setNeedsLayout();
        }
    }
    // A shorthand key together with the four edge keys it covers.
    struct EdgeFamily {
        std::string_view all;
        std::string_view edges[4];
    };
    static constexpr EdgeFamily kFamilies[] = {
        {"margin", {"marginTop", "marginLeft", "marginRight", "marginBottom"}},
        {"borderWidth", {"borderTopWidth", "borderLeftWidth", "borderRightWidth", "borderBottomWidth"}},
        {"padding", {"paddingTop", "paddingLeft", "paddingRight", "paddingBottom"}},
    };
    for (const EdgeFamily& family : kFamilies) {
        // Resetting the shorthand clears the four edges, including one that was set by its own
        // key. For example, resetting "padding" writes 0 to paddingTop, paddingLeft, paddingRight
        // and paddingBottom in a single update.
        if (listed(family.all)) {
            platform::Value map = platform::Value::dictionary();
            for (std::string_view edge : family.edges) {
                map.asDictionary()->setObject(0, edge);
            }
            _updateCSSNodeStyles(map);
            setNeedsLayout();
        }
        // Edges listed by their own names are reset one at a time, leaving the others of the
        // family as they are. If the shorthand was listed as well, this writes 0 again.
        for (std::string_view edge : family.edges) {
            if (listed(edge)) {
                _updateCSSNodeStyles(platform::Value::dictionary({{std::string(edge), platform::Value(0)}}));
                setNeedsLayout();
            }
        }
    }
}

// Sends the styles to the core by page id and component ref instead of writing the node here.
// Without a live page there is no id to address, so the call does nothing.
void VLComponent::updateLayoutStyles(const platform::Value& styles) {
    auto instance = vellInstance();
    if (instance) {
        VLCoreBridge::callUpdateStyle(instance->instanceId(), ref(), styles);
    }
}

// ---- Reading back ------------------------------------------------------------------------------

float VLComponent::getCssStyleValueForKey(const std::string& key) const {
    // Reads a stored number by its hyphenated CSS name, not by the camel-case key used for
    // writing: "min-width" finds the value, "minWidth" gives NaN. NaN is also the answer without a
    // node and for a length that is not set, so a caller cannot tell these cases apart. Lengths
    // come back in layout units, with the page's scale still applied.
    const VLCoreLayoutNode* node = flexCssNode_;
    if (node == nullptr) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const VellCore::VLCoreCSSStyle& style = node->style;
    struct Entry {
        std::string_view key;
        float value;
    };
    const Entry entries[] = {
        {"width", style.styleWidth},
        {"height", style.styleHeight},
        {"min-width", style.minWidth},
        {"min-height", style.minHeight},
        {"max-width", style.maxWidth},
        {"max-height", style.maxHeight},
        {"margin-left", style.margin.left},
        {"margin-right", style.margin.right},
        {"margin-top", style.margin.top},
        {"margin-bottom", style.margin.bottom},
        {"padding-left", style.padding.left},
        {"padding-right", style.padding.right},
        {"padding-top", style.padding.top},
        {"padding-bottom", style.padding.bottom},
        {"border-left-width", style.borderWidth.left},
        {"border-right-width", style.borderWidth.right},
        {"border-top-width", style.borderWidth.top},
        {"border-bottom-width", style.borderWidth.bottom},
        {"left", style.stylePosition.left},
        {"right", style.stylePosition.right},
        {"top", style.stylePosition.top},
        {"bottom", style.stylePosition.bottom},
        {"flex-grow", style.flex},
    };
    for (const Entry& entry : entries) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// Without a node this reports 0, which is "column" in fxFlexDirection's table. The getters that
// follow likewise answer with a fixed number when there is no node to read.
int32_t VLComponent::getCssStyleFlexDirection() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.flexDirection) : 0;
}

int32_t VLComponent::getCssStyleFlexWrap() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.flexWrap) : 0;
}

int32_t VLComponent::getCssStyleJustifyContent() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.justifyContent) : 0;
}

// The fallback 3 is the number of "stretch", the same one fxAlign gives for unknown input.
int32_t VLComponent::getCssStyleAlignItems() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.alignItems) : 3;
}

// Without a node the answer is -1, the number of "auto". This differs from fxAlignSelf, where
// unknown input becomes 3.
int32_t VLComponent::getCssStyleAlignSelf() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.alignSelf) : -1;
}

int32_t VLComponent::getCssStylePositionType() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.positionType) : 0;
}

// A missing node reads as 1, the number of "ltr", while fxDirection turns unknown input into 0.
int32_t VLComponent::getCssDirection() const {
    return flexCssNode_ != nullptr ? static_cast<int32_t>(flexCssNode_->style.direction) : 1;
}

std::string VLComponent::convertLayoutValueToStyleValue(const std::string& key) const {
    // Takes the computed layout result, not the written style, and formats it as text. Without a
    // node, or for a key other than the four offsets and the two sizes, the text is "0", with no
    // decimals.
    const VLCoreLayoutNode* node = flexCssNode_;
    if (node == nullptr) {
        return "0";
    }
    const VellCore::VLCoreLayoutResult& result = node->layoutResult;
    double value = 0;
    if (key == "left") {
        value = result.layoutPosition.left;
    } else if (key == "right") {
        value = result.layoutPosition.right;
    } else if (key == "top") {
        value = result.layoutPosition.top;
    } else if (key == "bottom") {
        value = result.layoutPosition.bottom;
    } else if (key == "width") {
        value = result.layoutSize.width;
    } else if (key == "height") {
        value = result.layoutSize.height;
    } else {
        return "0";
    }
    // Back in page units.
    char text[64];
    // Dividing undoes the scale applied when styles were written: at a scale of 0.5 a computed
    // width of 375 becomes "750.000000". snprintf bounds the text to the buffer.
    std::snprintf(text, sizeof text, "%f", value / pixelScaleFactorForLayout());
    return text;
}

// Finds a width to lay a container out against, trying in turn its own style width, the parent's
// computed width, the parent's style width, the page's frame and finally the screen. A later
// source is consulted only while the width is still undefined; the screen also replaces a width of
// 0.
double VLComponent::safeContainerStyleWidth() const {
    const VLCoreLayoutNode* node = flexCssNode_;
    if (node == nullptr) {
        return 0;
    }
    double width = node->style.styleWidth;
    if (flexIsUndefined(width) && node->parent != nullptr) {
        // The computed width is preferred because it reflects the last layout. The parent's style
        // is the fallback for a parent that has no computed width yet.
        width = node->parent->layoutResult.layoutSize.width;
        if (flexIsUndefined(width)) {
            width = node->parent->style.styleWidth;
        }
    }
    if (flexIsUndefined(width)) {
        auto instance = vellInstance();
        width = instance ? instance->frame().size.width : kUndefined;
    }
    // A container is never 0 wide: without anything known it spans the screen.
    if (!(width < 0) && !(width > 0)) {
        return platform::Screen::main().bounds().width;
    }
    return width;
}

// ---- Measuring and nodes -----------------------------------------------------------------------

VellCore::VLCoreSize VLComponent::flexCssNodeMeasure(VellCore::VLCoreLayoutNode* node, float width,
                                                     VellCore::MeasureMode, float height, VellCore::MeasureMode) {
    // The component is asked again at each pass, so one that is gone (or stopped measuring) measures
    // 0 by 0.
    VellCore::VLCoreSize size;
    // The cast is unchecked, so the node's context must hold a VLComponent pointer or null.
    auto* component = node != nullptr ? static_cast<VLComponent*>(node->context) : nullptr;
    if (component == nullptr) {
        return size;
    }
    // Held in a local so that the function tested for being empty is the same one called below,
    // and stays alive during the call. The block is given the width and height but not the measure
    // modes.
    const MeasureBlock block = component->measureBlock();
    if (!block) {
        return size;
    }
    const platform::Size measured = block(width, height);
    size.width = static_cast<float>(measured.width);
    size.height = static_cast<float>(measured.height);
    return size;
}

// Detaches the child's node from this one, clears the render object of the child and its
// descendants, drops it from the bridge's map and then frees it. The freeing has to come last: the
// steps before it still use the node's address, and components must not be left holding pointers
// into a freed subtree.
void VLComponent::removeSubcomponentCssNode(const std::shared_ptr<VLComponent>& subcomponent) {
    if (!subcomponent || subcomponent->flexCssNode_ == nullptr) {
        return;
    }
    // Kept in a local because the child component lets go of its render object below, while the
    // map removal still needs to name the node.
    VLCoreLayoutNode* childNode = subcomponent->flexCssNode_;
    // The core owns the nodes: its own removal unlinks the child from both child lists (and from the
    // out-of-flow lists above), marks this node dirty and hands the owner back. After a removal by the
    // page the core has done so already and hands back nothing.
    std::unique_ptr<VellCore::RenderObject> owner;
    if (auto* parentObject = dynamic_cast<VellCore::RenderObject*>(flexCssNode_)) {
        owner = parentObject->RemoveRenderObject(dynamic_cast<VellCore::RenderObject*>(childNode));
    }
    // The list is collected first, then cleared one by one, because the render objects below the
    // child are freed along with it and each component that refers to one must let go beforehand.
    std::vector<std::shared_ptr<VLComponent>> descendants;
    subcomponent->_collectSubcomponents(descendants);
    subcomponent->_setRenderObject(nullptr);
    for (const auto& descendant : descendants) {
        descendant->_setRenderObject(nullptr);
    }
    if (auto instance = vellInstance()) {
        VLCoreBridge::removeRenderObjectFromMap(instance->instanceId(),
                                                dynamic_cast<VellCore::RenderObject*>(childNode));
    }
    // Freeing the owner frees the subtree's render objects; nothing else frees a node the core owns.
    owner.reset();
}

// ---- Layout results ----------------------------------------------------------------------------

void VLComponent::_frameDidCalculated(bool changed) {
    // Counts oversized cells, then hands the new frame to the view on the UI side. If no frame has
    // to be applied, a change of layout direction is still looked for and passed on.
    if (changed) {
        if (dynamic_cast<const VLCellComponentInterface*>(this) != nullptr) {
            const platform::Rect frame = calculatedFrame();
            const platform::Screen::Size screen = platform::Screen::main().bounds();
            // A cell counts when it exceeds half the screen in both directions, strictly. On a 400
            // by 800 screen a 300 by 500 cell counts and a 300 by 400 one does not. The count
            // grows with each changed frame, so the same cell can be counted more than once.
            if (frame.size.height > screen.height / 2 && frame.size.width > screen.width / 2) {
                if (auto instance = vellInstance()) {
                    if (const auto& performance = instance->performance()) {
                        performance->setCellExceedNum(performance->cellExceedNum() + 1);
                    }
                    if (const auto& apm = instance->apmInstance()) {
                        apm->updateFSDiffStats("vlCellExceedNum", 1.0);
                    }
                }
            }
        }
        if (isViewLoaded() && isViewFrameSyncWithCalculated()) {
            if (auto manager = componentManager()) {
                // The queued task holds a weak reference, so it does not prolong the component's
                // life and does nothing if the component is gone by the time it runs.
                std::weak_ptr<VLComponent> weak = weak_from_this();
                manager->_addUITask([weak] {
                    if (auto component = weak.lock()) {
                        component->_applyCalculatedFrame();
                    }
                });
            }
            // _applyCalculatedFrame compares the direction itself. Going on to the check below
            // would record the new direction here and queue a second task for the same change.
            return;
        }
    }
    // Reached when the frame did not change, or when there is no loaded view that follows it. The
    // last direction is recorded at once, so further passes with the same direction queue nothing
    // more.
    if (VLUtility::enableRTLLayoutDirection() && isDirectionRTL() != isLastLayoutDirectionRTL_) {
        isLastLayoutDirectionRTL_ = isDirectionRTL();
        if (auto manager = componentManager()) {
            std::weak_ptr<VLComponent> weak = weak_from_this();
            manager->_addUITask([weak] {
                auto component = weak.lock();
                if (!component) {
                    return;
                }
                component->_layoutDirectionDidChanged(component->isDirectionRTL());
                // A view not made yet takes its transform and mirroring when it is made.
                if (auto transform = component->transform(); transform && component->view_) {
                    transform->applyTransformForView(component->view_);
                }
                component->_adjustForRTL();
            });
        }
    }
}

// Brings the view in line with the calculated frame. The order matters: clear the transform, set
// the frame, redo shadow and border radius, notify of a direction change, apply the transform
// again and mirror last, since the mirroring builds on whatever transform the layer then has.
void VLComponent::_applyCalculatedFrame() {
    const std::shared_ptr<platform::View> view = view_;
    // Checked again here because the view may have gone, or stopped following the calculated
    // frame, between queuing the task and running it.
    if (!view || !isViewFrameSyncWithCalculated()) {
        return;
    }
    const std::shared_ptr<platform::Layer>& layer = view->layer();
    const std::shared_ptr<VLComponentTransform> transform = this->transform();
    // The frame is set on an untransformed view.
    if (transform && !layer->transform().isIdentity()) {
        layer->setTransform(platform::Transform3D::identity());
    }
    const std::shared_ptr<VLBoxShadow> shadow = _chooseBoxShadow();
    const platform::Rect frame = calculatedFrame();
    // With an unchanged frame the shadow is reconfigured only if it differs from the last one. A
    // new frame reconfigures it in any case.
    if (view->frame() == frame) {
        if (!equalBoxShadow(shadow, lastBoxShadow_)) {
            configBoxShadow(shadow);
        }
    } else {
        view->setFrame(frame);
        // The remembered absolute position belonged to the old frame, so it is set to undefined.
        setAbsolutePosition(platform::Point(kUndefined, kUndefined));
        configBoxShadow(shadow);
    }
    _resetNativeBorderRadius();
    if (VLUtility::enableRTLLayoutDirection() && isDirectionRTL() != isLastLayoutDirectionRTL_) {
        isLastLayoutDirectionRTL_ = isDirectionRTL();
        _layoutDirectionDidChanged(isLastLayoutDirectionRTL_);
    }
    if (transform) {
        transform->applyTransformForView(view);
    }
    _adjustForRTL();
    if (backgroundImage_) {
        setGradientLayer();
    }
    setNeedsDisplay();
}

void VLComponent::_layoutDirectionDidChanged(bool isRTL) {
    layoutDirectionDidChanged(isRTL);
}

void VLComponent::layoutDirectionDidChanged(bool) {}

// ---- Right to left -----------------------------------------------------------------------------

bool VLComponent::isDirectionRTL() const {
    // The component's own flag counts only while right-to-left layout is switched on; with the
    // switch off the answer is false whatever the flag says.
    return VLUtility::enableRTLLayoutDirection() && isLayoutDirectionRTL_;
}

bool VLComponent::shouldTransformSubviewsWhenRTL() const {
    // The scrolling containers are the components whose views scroll.
    return dynamic_cast<const VLScrollerProtocol*>(this) != nullptr;
}

// Sets or clears the horizontal flip of this view. Inside a scrolling container laid out right to
// left the container's view is itself flipped, and a second flip restores the content: -1 times -1
// is 1. Fixed components are left out, and without a view there is nothing to do.
void VLComponent::_adjustForRTL() {
    if (!VLUtility::enableRTLLayoutDirection() || positionType() == kPositionFixed || !view_) {
        return;
    }
    const std::shared_ptr<platform::Layer>& layer = view_->layer();
    const bool hasTransform = transform() != nullptr;
    auto parent = supercomponent();
    if (parent && parent->isDirectionRTL() && parent->shouldTransformSubviewsWhenRTL()) {
        const platform::Transform3D mirror = platform::Transform3D::scale(-1, 1, 1);
        // With a transform of its own, the component's mirror is combined with what the layer
        // already holds. The callers therefore apply the transform just before; repeating this
        // step alone would flip the view back. Without one the mirror simply replaces the layer's
        // transform, so repeating it is harmless.
        layer->setTransform(hasTransform ? platform::Transform3D::concat(layer->transform(), mirror) : mirror);
        return;
    }
    // Removes a mirror left from an earlier pass, for instance after the parent went back to left
    // to right. A component with its own transform is skipped, because resetting the layer would
    // wipe that transform out.
    if (!hasTransform) {
        layer->setTransform(platform::Transform3D::identity());
    }
}
