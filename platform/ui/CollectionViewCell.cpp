/*
 * Makes a cell and keeps one lazily made subview stretched over it, set again after the base class
 * has laid out.
 */
#include "platform/ui/CollectionViewCell.h"

namespace platform {

std::shared_ptr<CollectionViewCell> CollectionViewCell::create(const Rect& frame) {
    auto cell = std::make_shared<CollectionViewCell>();
    cell->setFrame(frame);
    return cell;
}

const std::shared_ptr<View>& CollectionViewCell::contentView() {
    if (!contentView_) {
        contentView_ = View::create(Rect(Point(), bounds().size));
        addSubview(contentView_);
    }
    return contentView_;
}

void CollectionViewCell::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    // Layout makes no content view, so a cell that was not asked for one stays without it.
    if (contentView_) {
        contentView_->setFrame(Rect(Point(), bounds().size));
    }
}

} // namespace platform
