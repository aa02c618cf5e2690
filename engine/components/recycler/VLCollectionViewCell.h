#pragma once
// The reusable cell of a recycler's collection view. It shows the view of one cell component (its
// vl_component link) inside its content view. When the collection view hands it out again, the view of
// the component it showed is unloaded for reuse, if that component allows recycling and the view is
// still inside this cell; the component makes it again when it is shown next.
//
// Main thread only.

#include "platform/ui/CollectionViewCell.h"

class VLCollectionViewCell : public platform::CollectionViewCell {
public:
    static std::shared_ptr<VLCollectionViewCell> create(const platform::Rect& frame = platform::Rect());

    void prepareForReuse() override;
};
