/*
 * Builds, copies and describes the attributes placing one section's header, keyed by the header
 * kind and item 0 of its section.
 */
#include "engine/components/recycler/VLMultiColumnLayoutHeaderAttributes.h"

VLMultiColumnLayoutHeaderAttributes::VLMultiColumnLayoutHeaderAttributes(size_t section)
    : CollectionViewLayoutAttributes(platform::CollectionElementCategory::SupplementaryView,
                                     kCollectionSupplementaryViewKindHeader, platform::IndexPath{section, 0}) {}

std::shared_ptr<platform::CollectionViewLayoutAttributes> VLMultiColumnLayoutHeaderAttributes::copy() const {
    // Copying through the class's own type keeps isSticky_, which a base copy would slice off.
    return std::make_shared<VLMultiColumnLayoutHeaderAttributes>(*this);
}

std::string VLMultiColumnLayoutHeaderAttributes::description() const {
    return descriptionWithClassName("VLMultiColumnLayoutHeaderAttributes") + (isSticky_ ? "; isSticky = YES" : "");
}
