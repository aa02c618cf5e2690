#pragma once
// A row view of a table: a reuse identifier under which the table queues it when its row leaves the
// screen, and a content view that fills it and holds what the row shows.
//
// Main thread only. Make cells with create() or std::make_shared.

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform {

class TableViewCell : public View {
public:
    static std::shared_ptr<TableViewCell> create(std::string reuseIdentifier = {});
    explicit TableViewCell(std::string reuseIdentifier = {});

    // Cells with an empty identifier are never queued for reuse.
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The view for the cell's content, made on first use; it fills the cell at every layout.
    const std::shared_ptr<View>& contentView();
    // Called when the table takes the cell back, before it queues it; subclasses clear what a row set.
    virtual void prepareForReuse() {}

    // Subclasses that lay out call this one, which keeps the content view filling the cell.
    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
};

} // namespace platform
