#include "platform/ui/CollectionViewLayoutAttributes.h"

namespace platform {

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::forCell(const IndexPath& indexPath) {
    return std::make_shared<CollectionViewLayoutAttributes>(CollectionElementCategory::Cell, std::string(), indexPath);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayoutAttributes::forSupplementaryView(std::string kind, const IndexPath& indexPath) {
    return std::make_shared<CollectionViewLayoutAttributes>(CollectionElementCategory::SupplementaryView,
                                                            std::move(kind), indexPath);
}

CollectionViewLayoutAttributes::CollectionViewLayoutAttributes(CollectionElementCategory category, std::string kind,
                                                               const IndexPath& indexPath)
    : category_(category), kind_(std::move(kind)), indexPath_(indexPath) {}

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::copy() const {
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
}

} // namespace platform
