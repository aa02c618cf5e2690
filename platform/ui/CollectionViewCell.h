#pragma once
// The view of one item of a collection view: a reusable view with a content view that fills it and
// holds what the item shows.
//
// Main thread only. Make cells with create() or std::make_shared.

#include "platform/ui/CollectionReusableView.h"

#include <memory>

namespace platform {

class CollectionViewCell : public CollectionReusableView {
public:
    static std::shared_ptr<CollectionViewCell> create(const Rect& frame = Rect());

    // The view for the cell's content, made on first use; it fills the cell at every layout.
    const std::shared_ptr<View>& contentView();

    // Subclasses that lay out call this one, which keeps the content view filling the cell.
    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
};

} // namespace platform
