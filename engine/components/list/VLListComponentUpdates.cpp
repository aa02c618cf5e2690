// The list's main-thread half of every change: `completedSections` first, then the table (without
// animation unless a cell asks for its fade, in one update where a change has several table calls),
// keeping the visible content in place when asked, and the deferred row moves.
#include "engine/components/list/VLListComponent.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLSectionComponent.h"
#include "engine/components/list/VLTableView.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

void VLListComponent::runTableChange(const TableChange& change) {
    platform::assertMainThread();
    auto table = tableView();
    // Read before anything changes: the table may load its model at the first read, and it must load the
    // one its update is made against.
    std::optional<ScrollAnchor> anchor;
    if (change.keep && table) {
        ScrollAnchor read;
        const std::vector<platform::IndexPath> visible = table->indexPathsForVisibleRows();
        if (!visible.empty()) {
            read.top = visible.front();
        }
        if (change.removedRect) {
            const platform::Rect removed = change.removedRect(*table);
            if (!removed.isNull()) {
                read.removedAbove =
                    std::clamp(table->contentOffset().y - removed.minY(), 0.0, std::max(removed.size.height, 0.0));
            }
        }
        anchor = read;
    }
    // The component thread's positions count the deferred moves already.
    const bool movesApplied = takeDeferredMoves();
    const bool changed = change.model(completedSections_);
    if (!table || (!changed && !movesApplied)) {
        return;
    }
    auto apply = [&] {
        if (movesApplied) {
            // The table has seen none of the moves: it loads the model as it now is.
            table->reloadData();
        } else {
            if (change.oneUpdate) {
                table->beginUpdates();
            }
            change.table(*table);
            if (change.oneUpdate) {
                table->endUpdates();
            }
        }
        if (anchor && changed && change.adjustment) {
            // Narrowed to single precision, then rounded up to whole points.
            const float adjustment = static_cast<float>(change.adjustment(*table, *anchor));
            const platform::Point offset = table->contentOffset();
            table->setContentOffset(platform::Point(offset.x, offset.y + std::ceil(adjustment)));
        }
        if (change.appear) {
            handleAppear();
        }
    };
    if (change.animated) {
        apply();
    } else {
        platform::View::performWithoutAnimation(apply);
    }
}

double VLListComponent::sectionInsertionAdjustment(VLTableView& table, const ScrollAnchor& anchor, size_t section,
                                                   size_t keptRows) {
    // Nothing shown: nothing to keep in place.
    if (!anchor.top) {
        return 0;
    }
    // Content above the new header stays where it is: sections before it and, after a split, the rows the
    // section before kept. The rows that moved under the new header are pushed down by it.
    const platform::IndexPath& top = *anchor.top;
    const bool aboveHeader =
        top.section() + 1 < section || (top.section() + 1 == section && (keptRows == 0 || top.row() < keptRows));
    if (aboveHeader) {
        return 0;
    }
    return tableViewHeightForHeaderInSection(table, section);
}

double VLListComponent::rowInsertionAdjustment(VLTableView& table, const ScrollAnchor& anchor,
                                               const platform::IndexPath& path) {
    if (!anchor.top || (path > *anchor.top && updataType_ != "reload")) {
        return 0;
    }
    return tableViewHeightForRowAtIndexPath(table, path);
}

bool VLListComponent::moveCell(Sections& model, const VLListIndexPath& from, const VLListIndexPath& to) {
    const bool fromFits = from.section >= 0 && static_cast<size_t>(from.section) < model.size() && from.row >= 0 &&
                          static_cast<size_t>(from.row) < model[from.section]->rows.size();
    const bool toFits =
        fromFits && to.section >= 0 && static_cast<size_t>(to.section) < model.size() && to.row >= 0 &&
        static_cast<size_t>(to.row) <= model[to.section]->rows.size() - (from.section == to.section ? 1 : 0);
    if (!toFits) {
        VL_LOG_ERROR("moving cell from indexPath:%@ to indexPath:%@ outof range, sections:%@", from, to,
                     VLLog::passes(VLLogFlagError) ? VLSectionComponent::descriptionOfSections(model) : std::string());
        return false;
    }
    auto& source = model[from.section]->rows;
    std::shared_ptr<VLCellComponent> cell = source[from.row];
    source.erase(source.begin() + from.row);
    auto& target = model[to.section]->rows;
    target.insert(target.begin() + to.row, std::move(cell));
    return true;
}

// ---- Deferred moves ------------------------------------------------------------------------------

bool VLListComponent::takeDeferredMoves() {
    if (updates_.empty()) {
        return false;
    }
    const std::vector<std::function<void()>> blocks = std::move(updates_);
    updates_.clear();
    for (const auto& block : blocks) {
        block();
    }
    return true;
}

void VLListComponent::checkReloadData() {
    platform::assertMainThread();
    std::weak_ptr<VLListComponent> weak = self();
    platform::DispatchQueue::main()->after(reloadInterval_, [weak] {
        if (auto list = weak.lock()) {
            list->runDeferredMoves();
        }
    });
}

void VLListComponent::runDeferredMoves() {
    if (isUpdating_ || updates_.empty()) {
        return;
    }
    isUpdating_ = true;
    takeDeferredMoves();
    if (auto table = tableView()) {
        table->reloadData();
    }
    isUpdating_ = false;
    // One more check an interval later; it stops when nothing new was queued.
    checkReloadData();
}
