/*
 * Makes a cell's content view on first request and resizes it with the cell, so a cell whose
 * content view is never asked for has no extra subview.
 */
#include "platform/ui/TableViewCell.h"

namespace platform {

std::shared_ptr<TableViewCell> TableViewCell::create(std::string reuseIdentifier) {
    return std::make_shared<TableViewCell>(std::move(reuseIdentifier));
}

TableViewCell::TableViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}

const std::shared_ptr<View>& TableViewCell::contentView() {
    if (!contentView_) {
        contentView_ = View::create(Rect(Point(), bounds().size));
        addSubview(contentView_);
    }
    return contentView_;
}

void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    // Reads the member, because calling contentView() here would create the view.
    if (contentView_) {
        contentView_->setFrame(Rect(Point(), bounds().size));
    }
}

} // namespace platform
