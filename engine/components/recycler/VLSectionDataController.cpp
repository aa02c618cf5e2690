/*
 * Answers a collection view's questions about one section from the components it holds. Item
 * answers go through cellComponentAtIndex, so a bad index ends in an empty result, and header
 * answers do the same for a missing header. The footer counts only in equality and hash.
 */
#include "engine/components/recycler/VLSectionDataController.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"

#include "platform/ui/View.h"

#include <functional>

std::shared_ptr<VLCellComponent> VLSectionDataController::cellComponentAtIndex(size_t index) const {
    return index < cellComponents_.size() ? cellComponents_[index] : nullptr;
}

std::shared_ptr<platform::View> VLSectionDataController::cellForItemAtIndex(size_t index) const {
    auto cell = cellComponentAtIndex(index);
    return cell ? cell->view() : nullptr;
}

platform::Size VLSectionDataController::sizeForItemAtIndex(size_t index) const {
    auto cell = cellComponentAtIndex(index);
    return cell ? cell->calculatedFrame().size : platform::Size();
}

std::shared_ptr<platform::View> VLSectionDataController::viewForHeaderAtIndex(size_t) const {
    return headerComponent_ ? headerComponent_->view() : nullptr;
}

platform::Size VLSectionDataController::sizeForHeaderAtIndex(size_t) const {
    return headerComponent_ ? headerComponent_->calculatedFrame().size : platform::Size();
}

bool VLSectionDataController::isStickyForHeaderAtIndex(size_t) const {
    return headerComponent_ && headerComponent_->isSticky();
}

// Compares pointers, not contents: a cell changed in place still counts as the same. Another
// VLDiffable type is unequal.
bool VLSectionDataController::vell_isEqualTo(const VLDiffable& other) const {
    const auto* section = dynamic_cast<const VLSectionDataController*>(&other);
    return section != nullptr && section->headerComponent_ == headerComponent_ &&
           section->footerComponent_ == footerComponent_ && section->cellComponents_ == cellComponents_;
}

size_t VLSectionDataController::vell_hash() const {
    // Equal records hold the same objects, so a hash of the identities is shared by equal records.
    std::hash<const void*> identity;
    size_t hash = identity(headerComponent_.get()) * 31 + identity(footerComponent_.get());
    for (const auto& cell : cellComponents_) {
        // The product is taken before the xor, so order counts. With identities 2 for the header,
        // 3 for the footer and 5 for one cell, 65 becomes 65000195, then 65000198. Overflow just
        // wraps.
        hash = hash * 1000003u ^ identity(cell.get());
    }
    return hash;
}
