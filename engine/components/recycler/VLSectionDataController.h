#pragma once
// One section of a recycler as its collection view shows it: the header, the cells in display order and
// the footer (grouped, never shown). Two records are equal when they hold the same header, the same
// footer and the same cells in the same order, so records built at different times from unchanged
// children compare equal, and their hash is made of those same identities for the section diff.
//
// Main thread only (the records are built from snapshots of the recycler's children).

#include "engine/components/recycler/VLDiffable.h"

#include "platform/graphics/Size.h"

#include <cstddef>
#include <memory>
#include <vector>

class VLCellComponent;
class VLComponent;
class VLHeaderComponent;
namespace platform {
class View;
}

class VLSectionDataController : public VLDiffable {
public:
    const std::vector<std::shared_ptr<VLCellComponent>>& cellComponents() const { return cellComponents_; }
    void setCellComponents(std::vector<std::shared_ptr<VLCellComponent>> cells) { cellComponents_ = std::move(cells); }
    const std::shared_ptr<VLHeaderComponent>& headerComponent() const { return headerComponent_; }
    void setHeaderComponent(std::shared_ptr<VLHeaderComponent> header) { headerComponent_ = std::move(header); }
    const std::shared_ptr<VLComponent>& footerComponent() const { return footerComponent_; }
    void setFooterComponent(std::shared_ptr<VLComponent> footer) { footerComponent_ = std::move(footer); }

    size_t numberOfItems() const { return cellComponents_.size(); }
    // The cell at the index, or none out of range.
    std::shared_ptr<VLCellComponent> cellComponentAtIndex(size_t index) const;
    // The cell's view, made on first use; none out of range.
    std::shared_ptr<platform::View> cellForItemAtIndex(size_t index) const;
    // The size of the cell's computed frame; zero out of range.
    platform::Size sizeForItemAtIndex(size_t index) const;
    // The header answers take no index: a section has one header.
    std::shared_ptr<platform::View> viewForHeaderAtIndex(size_t index) const;
    platform::Size sizeForHeaderAtIndex(size_t index) const;
    bool isStickyForHeaderAtIndex(size_t index) const;

    bool vell_isEqualTo(const VLDiffable& other) const override;
    size_t vell_hash() const override;

private:
    std::vector<std::shared_ptr<VLCellComponent>> cellComponents_;
    std::shared_ptr<VLHeaderComponent> headerComponent_;
    std::shared_ptr<VLComponent> footerComponent_;
};
