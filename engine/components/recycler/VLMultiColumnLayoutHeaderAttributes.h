#pragma once
// Where the waterfall layout shows a section's header, and whether the header sticks to the top of the
// visible area while its section passes. Headers are supplementary views of the header kind at
// (section, item 0).

#include "platform/ui/CollectionViewLayoutAttributes.h"

#include <memory>
#include <string>

// The element kind of every waterfall header. Kinds are texts here, so headers are told apart by text.
inline const std::string kCollectionSupplementaryViewKindHeader = "VLCollectionSupplementaryViewKindHeader";

class VLMultiColumnLayoutHeaderAttributes : public platform::CollectionViewLayoutAttributes {
public:
    explicit VLMultiColumnLayoutHeaderAttributes(size_t section);

    bool isSticky() const { return isSticky_; }
    void setIsSticky(bool isSticky) { isSticky_ = isSticky; }

    // A copy keeps the sticky flag.
    std::shared_ptr<platform::CollectionViewLayoutAttributes> copy() const override;
    std::string description() const override;

private:
    bool isSticky_ = false;
};
