#pragma once
// What a recycler's collection view shows: the list of section records and, for every shown cell and
// header, where it is (a cell's index path, a header's section). The collection view's data source and
// the layout's delegate answer from it; it changes only inside a batch of updates, so between batches it
// describes exactly what the collection view has been told. Questions about a section that is not there
// answer 0, nothing or false. The tables hold their components weakly: a component that goes leaves them.
//
// Main thread only.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/graphics/Size.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class VLCellComponent;
class VLHeaderComponent;
class VLSectionDataController;
namespace platform {
class View;
}

class VLRecyclerDataController {
public:
    using Sections = std::vector<std::shared_ptr<VLSectionDataController>>;

    const Sections& sections() const { return sections_; }
    // Takes a copy of the list (the records are shared); where every cell and header is gets recorded on
    // the first question after it, so that a batch nobody asks about costs no table.
    void updateData(const Sections& sections);
    // Empties both tables (until the next updateData).
    void cleanup();

    // The record at the section, or none.
    std::shared_ptr<VLSectionDataController> dataControllerForSection(size_t section) const;
    size_t numberOfSections() const { return sections_.size(); }
    size_t numberOfItemsInSection(size_t section) const;
    // The shown cell at the path, or none.
    std::shared_ptr<VLCellComponent> cellComponentAtIndexPath(const platform::IndexPath& indexPath) const;
    // The cell's view (made on first use).
    std::shared_ptr<platform::View> cellForItemAtIndexPath(const platform::IndexPath& indexPath) const;
    platform::Size sizeForItemAtIndexPath(const platform::IndexPath& indexPath) const;
    std::shared_ptr<platform::View> viewForHeaderAtIndexPath(const platform::IndexPath& indexPath) const;
    platform::Size sizeForHeaderAtIndexPath(const platform::IndexPath& indexPath) const;
    bool hasHeaderInSection(size_t section) const;
    bool isStickyForHeaderAtIndexPath(const platform::IndexPath& indexPath) const;

    // None for a cell that is not shown.
    std::optional<platform::IndexPath> indexPathForCell(const std::shared_ptr<VLCellComponent>& cell);
    // 0 for a header that is not shown.
    size_t indexForHeader(const std::shared_ptr<VLHeaderComponent>& header);

private:
    void fillTables();

    Sections sections_;
    platform::WeakKeyMap<VLCellComponent, platform::IndexPath> cellToIndexPathTable_;
    platform::WeakKeyMap<VLHeaderComponent, size_t> headerToIndexTable_;
    bool tablesFilled_ = true;
};
