// The list family ("list", "waterfall", "recycle-list"): grows along its axis by default, never wraps,
// computes the waterfall column layout in page units and hands it to the platform as attributes, and
// keeps a recycle list's cells out of the layout tree.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class RenderList : public RenderObject {
public:
    float CalculateFreeSpaceAlongMainAxis(float width, float height, float currentMainSize) override;
    void set_flex(float value) override;
    std::unique_ptr<StyleMap> GetDefaultStyle() override;
    std::unique_ptr<StyleMap> GetDefaultAttr() override;
    int AddRenderObject(int index, std::unique_ptr<RenderObject>& child) override;
    void UpdateAttr(const std::string& key, const std::string& value) override;
    void AddAttr(const std::string& key, const std::string& value) override;

    // Column attributes read from `raw_attrs` as plain numbers (see the table of fall-backs in each).
    int TakeColumnCount() const;   // empty or "auto": -1; valid and > 0: it; otherwise -1
    float TakeColumnWidth() const; // empty or "auto": -1; valid and > 0: it; otherwise 0
    float TakeColumnGap() const;   // empty or "normal": 32; valid and > 0: it; otherwise -1
    float TakeLeftGap() const;     // empty or "auto": 0; valid and > 0: it; otherwise 0
    float TakeRightGap() const;
    bool TakeOrientation() const; // false for "horizontal", else true (vertical)
    // The list width in page units, from the first of: its measured width, its parent's, its style
    // width, the page's viewport width.
    float TakeStyleWidth() const;

    void PreCalculateCellWidth();
    void AddRenderObjectWidth(RenderObject& child, bool updating);
    // The text of the column offsets, empty unless a gap is above 0.
    std::string CalculateSpanOffset() const;
    // A copy of a cell made by the platform; the list becomes its layout parent and owner.
    void AddCellSlotCopyTrack(std::unique_ptr<RenderObject> copy);

    bool cell_width_precalculated = false;
    int32_t column_count = 1;
    float column_width = -1;
    float available_width = 0;
    float column_gap = 32;
    bool is_set_flex = false;
    std::vector<std::unique_ptr<RenderObject>> cell_slots;
    std::vector<std::unique_ptr<RenderObject>> cell_slots_copys;
    float left_gap = 0;
    float right_gap = 0;
    StyleMap raw_attrs;

private:
    float pageRatio() const;
};

} // namespace VellCore
