/*
 * Keeps the list of section records and answers by position by handing each question to the record
 * of that section, with an empty answer when there is none. The reverse questions, from a cell or
 * header to its place, go through two tables that are filled from the list on the first such
 * question after updateData. A flag ties the two together: updateData lowers it, and filling or
 * cleaning up raises it.
 */
#include "engine/components/recycler/VLRecyclerDataController.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/recycler/VLSectionDataController.h"

#include "platform/ui/View.h"

// The flag is lowered after cleanup, which raises it; in the other order the tables would stay
// empty and every shown cell would be reported as not shown.
void VLRecyclerDataController::updateData(const Sections& sections) {
    cleanup();
    sections_ = sections;
    tablesFilled_ = false;
}

// Leaves the section list in place, so questions by position still get answers. Raising the flag
// keeps the next lookup from refilling the tables out of that list.
void VLRecyclerDataController::cleanup() {
    cellToIndexPathTable_.clear();
    headerToIndexTable_.clear();
    tablesFilled_ = true;
}

void VLRecyclerDataController::fillTables() {
    if (tablesFilled_) {
        return;
    }
    tablesFilled_ = true;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& section = sections_[s];
        if (!section) {
            // A null record is skipped but still uses up its number, so later sections keep the
            // index they have in the list.
            continue;
        }
        const auto& cells = section->cellComponents();
        for (size_t i = 0; i < cells.size(); ++i) {
            // The fourth cell of the second section gets i = 3 and s = 1, thus item 3 in section
            // 1.
            cellToIndexPathTable_.set(cells[i], platform::IndexPath::forItem(i, s));
        }
        if (section->headerComponent()) {
            headerToIndexTable_.set(section->headerComponent(), s);
        }
    }
}

// The bounds check for the questions by position: they come through here and test the result,
// since a null can mean an index past the end or a null record in the list.
std::shared_ptr<VLSectionDataController> VLRecyclerDataController::dataControllerForSection(size_t section) const {
    return section < sections_.size() ? sections_[section] : nullptr;
}

size_t VLRecyclerDataController::numberOfItemsInSection(size_t section) const {
    auto record = dataControllerForSection(section);
    return record ? record->numberOfItems() : 0;
}

std::shared_ptr<VLCellComponent>
VLRecyclerDataController::cellComponentAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record ? record->cellComponentAtIndex(indexPath.item()) : nullptr;
}

std::shared_ptr<platform::View>
VLRecyclerDataController::cellForItemAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record ? record->cellForItemAtIndex(indexPath.item()) : nullptr;
}

platform::Size VLRecyclerDataController::sizeForItemAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record ? record->sizeForItemAtIndex(indexPath.item()) : platform::Size();
}

std::shared_ptr<platform::View>
VLRecyclerDataController::viewForHeaderAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record ? record->viewForHeaderAtIndex(indexPath.item()) : nullptr;
}

platform::Size VLRecyclerDataController::sizeForHeaderAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record ? record->sizeForHeaderAtIndex(indexPath.item()) : platform::Size();
}

bool VLRecyclerDataController::hasHeaderInSection(size_t section) const {
    auto record = dataControllerForSection(section);
    return record && record->headerComponent() != nullptr;
}

bool VLRecyclerDataController::isStickyForHeaderAtIndexPath(const platform::IndexPath& indexPath) const {
    auto record = dataControllerForSection(indexPath.section());
    return record && record->isStickyForHeaderAtIndex(indexPath.item());
}

std::optional<platform::IndexPath>
VLRecyclerDataController::indexPathForCell(const std::shared_ptr<VLCellComponent>& cell) {
    fillTables();
    const platform::IndexPath* path = cellToIndexPathTable_.get(cell);
    // The path is copied out, so the caller holds no pointer into a table that the next updateData
    // clears.
    return path ? std::optional<platform::IndexPath>(*path) : std::nullopt;
}

size_t VLRecyclerDataController::indexForHeader(const std::shared_ptr<VLHeaderComponent>& header) {
    fillTables();
    const size_t* section = headerToIndexTable_.get(header);
    // A result of 0 is ambiguous: the header may lead section 0 or be absent from the table.
    return section ? *section : 0;
}
