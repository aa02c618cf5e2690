/*
 * Works out column count, width and gap from the list's attributes and width, then passes the
 * results on as attributes and as width styles of the children. AddAttr and UpdateAttr keep the
 * given texts in raw_attrs, and the column readers use only those, so computed values never come
 * back as input. PreCalculateCellWidth fills the cached fields that AddRenderObjectWidth and
 * CalculateSpanOffset read, so it has to run before them; GetDefaultAttr or the first added child
 * triggers it.
 */
#include "engine/core/render/RenderList.h"

#include <cmath>

#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderPageLookup.h"
#include "engine/core/render/RenderUtils.h"

namespace VellCore {

namespace {

// A number attribute: `keyword` is the value an empty text or the keyword gives, `invalid` the value of
// anything not a number above 0.
float takeNumber(const StyleMap& attrs, const char* key, const char* keyword, float keywordValue, float invalid) {
    const auto found = attrs.find(key);
    const std::string text = found == attrs.end() ? std::string() : found->second;
    if (text.empty() || text == keyword) {
        return keywordValue;
    }
    float value = 0;
    if (ReadWholeFloat(text, value) && value > 0) {
        return value;
    }
    return invalid;
}

} // namespace

float RenderList::CalculateFreeSpaceAlongMainAxis(float, float, float) {
    return kVLCoreUndefined;
}

void RenderList::set_flex(float value) {
    // Remembers an explicit flex, so that GetDefaultStyle does not add its own.
    is_set_flex = true;
    RenderObject::set_flex(value);
}

float RenderList::pageRatio() const {
    RenderPageLookup& page = RenderPageLookup::Current();
    // Factor from layout units to page units: with a viewport of 750 and a device width of 1080, a
    // measured 540 becomes 375.
    return page.ViewportWidth(page_id) / page.DeviceWidth(page_id);
}

std::unique_ptr<StyleMap> RenderList::GetDefaultStyle() {
    const RenderObject* layoutParent = LayoutParent();
    bool mainIsHeight = true;
    // Without a typed layout parent the list counts as vertical, and scrollDirection is not looked
    // at.
    if (layoutParent != nullptr && !layoutParent->type.empty()) {
        mainIsHeight = !(layoutParent->type == "hlist" || GetAttr("scrollDirection") == "horizontal");
    }
    auto defaults = std::make_unique<StyleMap>();
    const bool unset = mainIsHeight ? isUndefined(style.styleHeight) : isUndefined(TakeStyleWidth());
    if (unset && !is_set_flex) {
        defaults->emplace("flex", "1");
        // Set here too, so a second call does not offer the default again.
        is_set_flex = true;
    }
    return defaults;
}

std::unique_ptr<StyleMap> RenderList::GetDefaultAttr() {
    if (!cell_width_precalculated) {
        PreCalculateCellWidth();
    }
    // The calculation has already written its results as attributes, so there are no defaults to
    // hand back.
    return nullptr;
}

void RenderList::AddAttr(const std::string& key, const std::string& value) {
    MapInsertOrAssign(raw_attrs, key, value);
    RenderObject::AddAttr(key, value);
}

void RenderList::UpdateAttr(const std::string& key, const std::string& value) {
    MapInsertOrAssign(raw_attrs, key, value);
    RenderObject::UpdateAttr(key, value);
    if (!GetAttr("columnCount").empty() || !GetAttr("columnGap").empty() || !GetAttr("columnWidth").empty()) {
        PreCalculateCellWidth();
        // The cast relies on every child in the tree being a render object. Cells held in
        // cell_slots are not in childList and are not visited.
        for (VLCoreLayoutNode* child : childList) {
            AddRenderObjectWidth(*static_cast<RenderObject*>(child), true);
        }
    }
}

int RenderList::AddRenderObject(int index, std::unique_ptr<RenderObject>& child) {
    // Kept because `child` is empty once ownership has moved, while the width step below still
    // needs the object.
    RenderObject* added = child.get();
    int used = index;
    if (added != nullptr && type == "recycle-list" &&
        (added->type == "cell-slot" || added->type == "cell" || added->type == "header")) {
        // Cells of a recycle list are templates: the list keeps and owns them outside the layout tree.
        if (IsSelfOrAncestor(added)) {
            // Refused, since the list would end up inside itself. `child` still holds the object,
            // which is how a caller can tell.
            return index;
        }
        added->parent = this;
        cell_slots.push_back(std::move(child));
        // Signals that the cell has no position among the layout children.
        used = -1;
    } else {
        used = RenderObject::AddRenderObject(index, child);
        if (child) {
            return used; // refused: nothing below applies to an object the list does not hold
        }
    }
    if (!cell_width_precalculated) {
        PreCalculateCellWidth();
    }
    if (added != nullptr && column_width != 0 && !isUndefined(column_width)) {
        AddRenderObjectWidth(*added, false);
    }
    return used;
}

void RenderList::AddCellSlotCopyTrack(std::unique_ptr<RenderObject> copy) {
    if (!copy) {
        return;
    }
    copy->parent = this;
    cell_slots_copys.push_back(std::move(copy));
}

int RenderList::TakeColumnCount() const {
    // The cast drops a fraction, so "2.7" gives 2 columns.
    return static_cast<int>(takeNumber(raw_attrs, "columnCount", "auto", -1, -1));
}

float RenderList::TakeColumnWidth() const {
    return takeNumber(raw_attrs, "columnWidth", "auto", -1, 0);
}

float RenderList::TakeColumnGap() const {
    return takeNumber(raw_attrs, "columnGap", "normal", 32, -1);
}

float RenderList::TakeLeftGap() const {
    return takeNumber(raw_attrs, "leftGap", "auto", 0, 0);
}

float RenderList::TakeRightGap() const {
    return takeNumber(raw_attrs, "rightGap", "auto", 0, 0);
}

bool RenderList::TakeOrientation() const {
    const auto found = raw_attrs.find("scrollDirection");
    return !(found != raw_attrs.end() && found->second == "horizontal");
}

float RenderList::TakeStyleWidth() const {
    const float ratio = pageRatio();
    // An undefined width is NaN and fails `> 0` just as 0 does, so both fall through to the next
    // source.
    if (layoutResult.layoutSize.width > 0) {
        return layoutResult.layoutSize.width * ratio;
    }
    if (parent != nullptr && parent->layoutResult.layoutSize.width > 0) {
        return parent->layoutResult.layoutSize.width * ratio;
    }
    if (style.styleWidth > 0) {
        return style.styleWidth * ratio;
    }
    // Already in page units, so the ratio is not applied.
    return RenderPageLookup::Current().ViewportWidth(page_id);
}

void RenderList::PreCalculateCellWidth() {
    // Single precision throughout, in page units.
    int count = TakeColumnCount();
    float width = TakeColumnWidth();
    const float gap = TakeColumnGap();
    left_gap = TakeLeftGap();
    right_gap = TakeRightGap();
    const float ratio = pageRatio();
    // Paddings are stored in layout units and need the same conversion as the width.
    available_width = TakeStyleWidth() - style.padding.left * ratio - style.padding.right * ratio;

    const float a = available_width;
    const float l = left_gap;
    const float r = right_gap;
    // A value of -1 means the attribute was left to the list. With both left open, one column
    // takes the whole width, and fmax keeps it from going below 0.
    if (count == -1 && width == -1) {
        count = 1;
        width = std::fmax(a, 0.0f);
    } else if (count == -1) {
        // Subtracting 0.5 before rounding rounds down. For a width of 750, columns of 200 and a
        // gap of 32, 782 / 232 is about 3.37, giving 3 columns, which are then widened to about
        // 228.67 to fill the row.
        count = static_cast<int>(std::round((a + gap) / (width + gap) - 0.5f));
        if (count < 2) {
            count = 1;
        }
        width = (a + gap - l - r) / static_cast<float>(count) - gap;
    } else if (width == -1) {
        // Two columns in 750 with a gap of 32 and no side gaps get (750 - 32) / 2 = 359 each.
        width = std::fmax((a - l - r - gap * static_cast<float>(count - 1)) / static_cast<float>(count), 0.0f);
    } else {
        const int fits = static_cast<int>(std::round((a + gap - l - r) / (width + gap) - 0.5f));
        // The requested count is an upper limit: 5 columns of 200 in 750 with a gap of 32 become
        // the 3 that fit.
        count = fits < count ? fits : count;
        if (count < 2) {
            count = 1;
        }
        width = (a + gap - l - r) / static_cast<float>(count) - gap;
    }
    column_count = count;
    column_width = width;
    column_gap = gap;
    const std::string offsets = CalculateSpanOffset();
    cell_width_precalculated = true;

    if (!(TakeColumnCount() > 0 || TakeColumnWidth() > 0 || count >= 1)) {
        return;
    }
    StyleMap updates;
    updates["columnCount"] = to_string(count);
    updates["columnGap"] = to_string(gap);
    updates["columnWidth"] = to_string(width);
    if (!offsets.empty()) {
        updates["spanOffsets"] = offsets;
    }
    for (const auto& [key, value] : updates) {
        // Calls the base class on purpose: this class's UpdateAttr would overwrite raw_attrs with
        // computed values and start this calculation again, without end.
        RenderObject::UpdateAttr(key, value);
    }
    RenderPageLookup& page = RenderPageLookup::Current();
    if (page.HasPage(page_id)) {
        page.SendUpdateAttrAction(page_id, *this, updates);
    }
}

std::string RenderList::CalculateSpanOffset() const {
    if (!(left_gap > 0 || right_gap > 0 || column_gap > 0) || column_count < 1) {
        return std::string();
    }
    std::string text = "[";
    // Each offset is the distance from a column's equal share of the width to its real start. With
    // 750, 3 columns of 228.67, a gap of 32 and no side gaps, the starts 0, 260.67 and 521.33 less
    // 0, 250 and 500 give about 0, 10.67 and 21.33.
    const float columnShare = available_width / static_cast<float>(column_count);
    float start = left_gap;
    for (int i = 0; i < column_count; ++i) {
        if (i > 0) {
            start = start + column_gap + column_width;
            text += ",";
        }
        text += to_string(start - columnShare * static_cast<float>(i));
    }
    return text + "]";
}

void RenderList::AddRenderObjectWidth(RenderObject& child, bool updating) {
    const bool waterfall = type == "waterfall" || RenderCreator::Instance().IsAffineType(type, "waterfall");
    if (!waterfall && type != "recycle-list") {
        return;
    }
    // Tested before the cell types, so a sticky cell spans the full width and not one column.
    if (child.type == "header" || child.type == "footer" || child.is_sticky) {
        child.ApplyStyle("width", to_string(available_width), updating);
    } else if (child.type == "cell" || child.type == "cell-slot") {
        child.ApplyStyle("width", to_string(column_width), updating);
    }
}

} // namespace VellCore
