// The list's component-thread half: the index paths of its children, the section model `sections` and
// the reports of its cells and headers, each of which changes `sections` and queues the UI task that
// makes the same change to `completedSections` and the table.
#include "engine/components/list/VLListComponent.h"

#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/manager/VLComponentThread.h"
#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/list/VLSectionComponent.h"
#include "engine/components/list/VLTableView.h"
#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/IndexSet.h"

#include <algorithm>
#include <cassert>

namespace {

using Sections = VLListComponent::Sections;
using platform::TableViewRowAnimation;

void assertComponentThread() {
    // Like any assert, this check is gone in builds that define NDEBUG; the callers must keep to
    // the thread by themselves.
    assert(VLComponentThread::isCurrent() && "the list's sections belong to the component thread");
}

std::string sectionsText(unsigned flag, const Sections& sections) {
    return VLLog::passes(flag) ? VLSectionComponent::descriptionOfSections(sections) : std::string();
}

// The walk of the list's index paths: the first cell or header opens section 0, every later header the
// next section, every cell the next row; other children leave the place as it is.
class PathWalk {
public:
    PathWalk() = default;
    // Resumes a walk where an earlier one ended, which lets appendChildPath add one child without
    // visiting those before it.
    PathWalk(VLListIndexPath path, bool started) : path_(path), started_(started) {}
    // The children refresh, cell A, cell B, header H, cell C give (0,-1), (0,0), (0,1), (1,-1),
    // (1,0). A child that is neither cell nor header gets the path of the child before it, so its
    // entry in the table names no place of its own.
    const VLListIndexPath& step(const VLComponent* child) {
        const bool isCell = dynamic_cast<const VLCellComponent*>(child) != nullptr;
        const bool isHeader = !isCell && dynamic_cast<const VLHeaderComponent*>(child) != nullptr;
        if (isCell || isHeader) {
            if (!started_) {
                started_ = true;
                // A header that comes first keeps the starting row of -1, and the next cell then
                // steps to row 0. A cell that comes first has no such step before it and is set to
                // row 0 here.
                if (isCell) {
                    path_.row = 0;
                }
            } else if (isHeader) {
                ++path_.section;
                path_.row = -1;
            } else {
                ++path_.row;
            }
        }
        return path_;
    }
    const VLListIndexPath& path() const { return path_; }
    bool started() const { return started_; }

private:
    VLListIndexPath path_{0, -1};
    bool started_ = false;
};

} // namespace

// ---- Index paths ---------------------------------------------------------------------------------

const VLListComponent::ChildPaths& VLListComponent::childPaths() {
    // Valid while the children have not changed since.
    const uint64_t changes = subcomponentChangeCount();
    // The change count is the key of this cache: any insertion, removal or move that raises it
    // makes the next call walk the children again. The reference returned is to the one cached
    // object, so it must not be used across a change of the children.
    if (childPaths_.isFor(changes)) {
        return childPaths_;
    }
    const SubcomponentList list = subcomponentList();
    childPaths_ = ChildPaths();
    childPaths_.changes = changes;
    childPaths_.paths.reserve(list->size());
    childPaths_.positions.reserve(list->size());
    PathWalk walk;
    for (size_t i = 0; i < list->size(); ++i) {
        const VLComponent* child = (*list)[i].get();
        childPaths_.paths.push_back(walk.step(child));
        // The map lets cellDidLayout and insertPendingCells find a cell's path without searching
        // the child list.
        childPaths_.positions.emplace(child, i);
    }
    childPaths_.end = walk.path();
    childPaths_.started = walk.started();
    return childPaths_;
}

// Requires that the paths were current right before the append and that the child is now the last
// one. With an end of (1,2), an appended cell gets (1,3) and an appended header (2,-1).
void VLListComponent::appendChildPath(uint64_t childChanges, const VLComponent* child) {
    PathWalk walk(childPaths_.end, childPaths_.started);
    // The number of paths before the push is the position of the new child, so this line has to
    // stay ahead of the next.
    childPaths_.positions.emplace(child, childPaths_.paths.size());
    childPaths_.paths.push_back(walk.step(child));
    childPaths_.end = walk.path();
    childPaths_.started = walk.started();
    // Without the new count the next childPaths call would take the extended table for outdated
    // and walk all the children again.
    childPaths_.changes = childChanges;
}

VLListIndexPath VLListComponent::indexPathForSubIndex(size_t index) {
    assertComponentThread();
    const uint64_t changes = subcomponentChangeCount();
    const SubcomponentList list = subcomponentList();
    if (list->empty()) {
        return VLListIndexPath{0, -1};
    }
    // An index past the end gives the path of the last child: with 4 children, index 9 is read as
    // 3.
    const size_t last = std::min(index, list->size() - 1);
    if (childPaths_.isFor(changes)) {
        return childPaths_.paths[last];
    }
    // Walked without building the table: children arrive one at a time, and a table made for each
    // arrival would cost the whole list every time.
    PathWalk walk;
    for (size_t i = 0; i <= last; ++i) {
        walk.step((*list)[i].get());
    }
    return walk.path();
}

// Take H0, A, B, H1, C and move A to index 3. The walk skips A and passes H0 (0,-1), B (0,0) and
// H1 (1,-1); three children are then placed, so A steps next and gets (1,0), ahead of C.
VLListIndexPath VLListComponent::indexPathAfterMove(const VLCellComponent* cell, size_t index) {
    // The index names the place once the cell has left its old one, so the walk runs over the children in
    // their order after the move; walking today's order would count the cell in its old section.
    const SubcomponentList list = subcomponentList();
    PathWalk walk;
    size_t placed = 0;
    for (const auto& child : *list) {
        if (child.get() == cell) {
            continue;
        }
        if (placed == index) {
            return walk.step(cell);
        }
        walk.step(child.get());
        ++placed;
    }
    // Reached when the index is at or past the number of other children: the cell becomes the last
    // child.
    return walk.step(cell);
}

// ---- Model helpers -------------------------------------------------------------------------------

std::optional<VLListIndexPath> VLListComponent::indexPathForCell(const VLCellComponent* cell,
                                                                 const Sections& sections) {
    // Compares addresses over every row of every section, so the cost grows with the list. The
    // removal and move reports ask cellsInSections_ first and search only for a cell that is
    // there.
    for (size_t s = 0; s < sections.size(); ++s) {
        const auto& rows = sections[s]->rows;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].get() == cell) {
                return VLListIndexPath{static_cast<int64_t>(s), static_cast<int64_t>(r)};
            }
        }
    }
    return std::nullopt;
}

std::optional<size_t> VLListComponent::indexForHeader(const VLHeaderComponent* header, const Sections& sections) {
    for (size_t s = 0; s < sections.size(); ++s) {
        // The null check matters because a section without a header holds null: a null argument
        // would otherwise match that section.
        if (header && sections[s]->header.get() == header) {
            return s;
        }
    }
    return std::nullopt;
}

bool VLListComponent::insertCell(const std::shared_ptr<VLCellComponent>& cell, const VLListIndexPath& indexPath,
                                 Sections& sections) {
    const bool sectionExists = indexPath.section >= 0 && static_cast<size_t>(indexPath.section) < sections.size();
    // Row 0 of a missing section is refused without a log line; any other row there is logged as
    // an error.
    if (!sectionExists) {
        if (indexPath.row != 0) {
            VL_LOG_ERROR("inserting cell at indexPath:%@ outof range, sections:%@", indexPath,
                         sectionsText(VLLogFlagError, sections));
        }
        return false;
    }
    auto& rows = sections[indexPath.section]->rows;
    // A row equal to the count is allowed and appends: a section of 3 rows takes rows 0 to 3.
    // Anything beyond would leave a gap.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) > rows.size()) {
        VL_LOG_ERROR("inserting cell at indexPath:%@ outof range, sections:%@", indexPath,
                     sectionsText(VLLogFlagError, sections));
        return false;
    }
    rows.insert(rows.begin() + indexPath.row, cell);
    return true;
}

bool VLListComponent::removeCellForIndexPath(const VLListIndexPath& indexPath, Sections& sections) {
    // Unlike an insertion, a removal needs a row that exists: a section of 3 rows accepts 0 to 2.
    if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= sections.size() || indexPath.row < 0 ||
        static_cast<size_t>(indexPath.row) >= sections[indexPath.section]->rows.size()) {
        VL_LOG_ERROR("removing cell at indexPath:%@ outof range, sections:%@", indexPath,
                     sectionsText(VLLogFlagError, sections));
        return false;
    }
    auto& rows = sections[indexPath.section]->rows;
    rows.erase(rows.begin() + indexPath.row);
    return true;
}

VLListComponent::Sections VLListComponent::sections() const {
    assertComponentThread();
    return sections_;
}

void VLListComponent::queueUITask(std::function<void()> task) {
    // Without a component manager the task is dropped, and completedSections does not get that
    // change.
    if (auto manager = componentManager()) {
        manager->_addUITask(std::move(task));
    }
}

// ---- Children --------------------------------------------------------------------------------------

bool VLListComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    assertComponentThread();
    auto cell = std::dynamic_pointer_cast<VLCellComponent>(subcomponent);
    auto header = cell ? nullptr : std::dynamic_pointer_cast<VLHeaderComponent>(subcomponent);
    auto me = self();
    if (cell) {
        // The link is set before the base inserts the child, so a report made from then on already
        // reaches the list.
        cell->setDelegate(std::weak_ptr<VLCellRenderDelegate>(me));
    } else if (header) {
        header->setDelegate(std::weak_ptr<VLHeaderRenderDelegate>(me));
    } else if (subcomponent && !std::dynamic_pointer_cast<VLRefreshComponent>(subcomponent) &&
               !std::dynamic_pointer_cast<VLLoadingComponent>(subcomponent) &&
               subcomponent->positionType() != kPositionFixed) {
        VL_LOG_ERROR("list only support cell/header/refresh/loading/fixed-component as child.");
        subcomponent->setIsViewTreeIgnored(true);
    }
    // No snapshot of the children is held across the insertion, so that the base changes the list in place.
    const size_t countBefore = subcomponentCount();
    const uint64_t changesBefore = subcomponentChangeCount();
    const bool pathsWereCurrent = childPaths_.isFor(changesBefore);
    const bool inserted = VLScrollerComponent::_insertSubcomponent(subcomponent, index);
    // A refused child is not among the children: it has no place in the model.
    if (!inserted) {
        return inserted;
    }
    if (index == countBefore) {
        // Pages mostly append: the paths grow by one instead of being walked again (when the append was
        // the only change).
        const uint64_t changesAfter = subcomponentChangeCount();
        // A count of 7 before and 8 after means that this append was the only change, so the saved
        // end of the walk is still right. Otherwise the table is built anew.
        if (pathsWereCurrent && changesAfter == changesBefore + 1) {
            appendChildPath(changesAfter, subcomponent.get());
        } else {
            childPaths();
        }
    }
    if (!cell && !header) {
        return inserted;
    }
    const VLListIndexPath path = indexPathForSubIndex(index);
    // A cell joins its section when it is first laid out.
    if (cell && path.section < static_cast<int64_t>(sections_.size())) {
        insertPendingCells();
        return inserted;
    }
    // A section equal to the count opens a new one at the end: with 2 sections, 0 to 2 are
    // accepted. A larger number would skip a section.
    if (path.section < 0 || static_cast<size_t>(path.section) > sections_.size()) {
        VL_LOG_ERROR("inserting section at index:%ld outof range, sections:%@", static_cast<long>(path.section),
                     sectionsText(VLLogFlagError, sections_));
        return inserted;
    }
    const size_t s = static_cast<size_t>(path.section);
    // With cells A and B as the only children, a header inserted at index 0 gets the path (0,-1),
    // while section 0 already holds their rows and has no header. Opening another section here
    // would split the header from its rows.
    if (header && s == 0 && !sections_.empty() && !sections_[0]->header) {
        adoptFirstSection(header);
        insertPendingCells();
        return inserted;
    }
    // A cell gets this far too, when its section does not exist yet, as with the first cell of a
    // list without a header. Its record starts with neither header nor rows; the cell itself
    // becomes a row in cellDidLayout.
    auto record = std::make_shared<VLSectionComponent>();
    bool keep = false;
    std::shared_ptr<VLSectionComponent> previous;
    if (header) {
        record->header = header;
        keep = header->keepScrollPosition();
        // A header inserted between two rows of the section before it takes the rows after its
        // predecessor into its own section.
        if (s > 0 && index > 0 && !sections_[s - 1]->rows.empty()) {
            auto& rows = sections_[s - 1]->rows;
            const SubcomponentList children = subcomponentList();
            const VLComponent* before = (*children)[index - 1].get();
            auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.get() == before; });
            // When the predecessor is the last row there is nothing behind it to take over. The
            // section before then stays as it is and needs no reload.
            if (found != rows.end() && found + 1 != rows.end()) {
                // With rows A, B, C and a header inserted after A, the new section gets B and C
                // and the old one keeps A. The rows are copied over before the erase, which would
                // otherwise drop them.
                record->rows.assign(found + 1, rows.end());
                rows.erase(found + 1, rows.end());
                previous = sections_[s - 1];
            }
        }
    }
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(s), record);

    // The task runs later on the main thread, while this thread may already be changing the
    // records again. The copies hold the state that belongs to this step of the queue.
    std::shared_ptr<VLSectionComponent> recordCopy = record->copy();
    std::shared_ptr<VLSectionComponent> previousCopy = previous ? previous->copy() : nullptr;
    queueUITask([me, recordCopy, previousCopy, s, keep] {
        VL_LOG_DEBUG("Insert section:%ld", static_cast<long>(s));
        TableChange change;
        change.keep = keep;
        change.oneUpdate = true;
        // The callbacks of the change capture locals of the task by reference, here and in the
        // other tasks, so they may be called only until the task returns.
        change.model = [&](Sections& model) {
            // The whole change is checked before the model is touched, so a refusal leaves it as
            // it was. A split also needs a section before the new one, which s = 0 does not have.
            if (s > model.size() || (previousCopy && s == 0)) {
                VL_LOG_ERROR("inserting section at index:%ld outof range, sections:%@", static_cast<long>(s),
                             sectionsText(VLLogFlagError, model));
                return false;
            }
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(s), recordCopy);
            if (previousCopy) {
                VL_LOG_DEBUG("Reload section:%lu", static_cast<unsigned long>(s - 1));
                // The insertion happened behind this section, so s - 1 still names it. Its copy
                // lacks the rows that moved; without it they would be in both sections on the main
                // thread.
                model[s - 1] = previousCopy;
            }
            return true;
        };
        change.table = [&](VLTableView& table) {
            table.insertSections(platform::IndexSet{s}, TableViewRowAnimation::None);
            if (previousCopy) {
                // The number s - 1 means the same section before and after the insertion at s, so
                // both calls fit into one table update.
                table.reloadSections(platform::IndexSet{s - 1}, TableViewRowAnimation::None);
            }
        };
        change.adjustment = [&](VLTableView& table, const ScrollAnchor& anchor) {
            return me->sectionInsertionAdjustment(table, anchor, s, previousCopy ? previousCopy->rows.size() : 0);
        };
        me->runTableChange(change);
    });
    // The new section may be the one that waiting cells belong to. They are tried only now, so
    // that their row tasks queue up behind the section's task.
    insertPendingCells();
    return inserted;
}

void VLListComponent::adoptFirstSection(const std::shared_ptr<VLHeaderComponent>& header) {
    // A header put before the cells of the first section (which has none) heads that section: the cells
    // after it are its rows. A new empty section before them would leave the rows without their header and
    // send later cells of the header into the empty section, ahead of the rows.
    sections_[0]->header = header;
    const std::shared_ptr<VLSectionComponent> recordCopy = sections_[0]->copy();
    const bool keep = header->keepScrollPosition();
    auto me = self();
    queueUITask([me, recordCopy, keep] {
        VL_LOG_DEBUG("Reload section:%lu", 0ul);
        TableChange change;
        change.keep = keep;
        change.oneUpdate = true;
        change.model = [&](Sections& model) {
            // The task makes the same demand on its own model as the caller made on sections_: a
            // first section that has no header.
            if (model.empty() || model[0]->header) {
                VL_LOG_ERROR("inserting section at index:%ld outof range, sections:%@", 0l,
                             sectionsText(VLLogFlagError, model));
                return false;
            }
            model[0] = recordCopy;
            return true;
        };
        change.table = [&](VLTableView& table) {
            table.reloadSections(platform::IndexSet{0}, TableViewRowAnimation::None);
        };
        // Everything shown lies below the new header.
        change.adjustment = [&](VLTableView& table, const ScrollAnchor& anchor) {
            return me->sectionInsertionAdjustment(table, anchor, 0, 0);
        };
        me->runTableChange(change);
    });
}

// ---- Header reports ------------------------------------------------------------------------------

void VLListComponent::headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) {
    // A new header size changes no section or row, so sections_ stays untouched and only the table
    // has to read the height again.
    assertComponentThread();
    auto me = self();
    queueUITask([me, header] {
        // The model callback fills this in and the table callback reads it, which relies on the
        // model being handled first.
        size_t index = 0;
        TableChange change;
        change.oneUpdate = true;
        change.appear = false;
        change.model = [&](Sections& model) {
            // The header is looked up when the task runs, so the number is right for the main
            // thread's model at that moment, whatever was queued in between.
            const std::optional<size_t> found = indexForHeader(header.get(), model);
            if (!found) {
                VL_LOG_ERROR("header:%@ is in no section, sections:%@", *header, sectionsText(VLLogFlagError, model));
                return false;
            }
            index = *found;
            return true;
        };
        change.table = [&](VLTableView& table) {
            table.reloadSections(platform::IndexSet{index}, TableViewRowAnimation::None);
        };
        me->runTableChange(change);
    });
}

void VLListComponent::headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) {
    assertComponentThread();
    const std::optional<size_t> found = indexForHeader(header.get(), sections_);
    if (!found) {
        VL_LOG_ERROR("header:%@ is in no section, sections:%@", *header, sectionsText(VLLogFlagError, sections_));
        return;
    }
    // This is the header's section number before the removal. The task deletes at the same number,
    // since its model then stands where sections_ stands now.
    const size_t g = *found;
    const std::shared_ptr<VLSectionComponent> removed = sections_[g];
    bool deleting = true;
    size_t reloadIndex = 0;
    std::shared_ptr<VLSectionComponent> reloadCopy;
    // Removing H1 from [H0: A] and [H1: B, C] leaves [H0: A, B, C]: section 1 is deleted and
    // section 0 reloaded. The rows keep their order because those of the removed section go on the
    // end.
    if (g > 0 && !removed->rows.empty()) {
        // The rows join the section before.
        auto& rows = sections_[g - 1]->rows;
        std::vector<std::shared_ptr<VLCellComponent>> merged = rows;
        merged.insert(merged.end(), removed->rows.begin(), removed->rows.end());
        rows = std::move(merged);
        sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(g));
        // The section before sits ahead of the erased one, so its number is the same before and
        // after.
        reloadIndex = g - 1;
        reloadCopy = sections_[g - 1]->copy();
    } else if (!removed->rows.empty()) {
        // The first section keeps its rows without a header.
        removed->header = nullptr;
        // A header H0 over A and B leaves a first section that still has both rows, so the table
        // must reload the section and not delete it.
        deleting = false;
        reloadCopy = removed->copy();
    } else {
        // Without rows there is nothing to hand over, so the section goes and no other section
        // needs a reload.
        sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(g));
    }
    const bool keep = header->keepScrollPosition();
    auto me = self();
    queueUITask([me, g, deleting, reloadIndex, reloadCopy, keep] {
        TableChange change;
        // The scroll position is kept only when a section is deleted; a first section that keeps
        // its rows is just reloaded.
        change.keep = keep && deleting;
        change.oneUpdate = true;
        // What goes away is the header: a section with rows gives them to the section before.
        change.removedRect = [g](VLTableView& table) { return table.rectForHeaderInSection(g); };
        change.model = [&](Sections& model) {
            const bool deletable = !deleting || g < model.size();
            // The reload number has to fit the model as it will be after the deletion: of 3
            // sections 2 remain, so 0 and 1 are accepted. Both checks come before the first
            // change, so a refused task leaves the model whole.
            const size_t countAfter = deleting && deletable ? model.size() - 1 : model.size();
            if (!deletable || (reloadCopy && reloadIndex >= countAfter)) {
                VL_LOG_ERROR("removing section at index:%lu outof range, sections:%@", static_cast<unsigned long>(g),
                             sectionsText(VLLogFlagError, model));
                return false;
            }
            if (deleting) {
                VL_LOG_DEBUG("delete section:%lu", static_cast<unsigned long>(g));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(g));
            } else if (reloadIndex == 0) {
                model[0]->header = nullptr;
            }
            if (reloadCopy) {
                VL_LOG_DEBUG("Reload section:%lu", static_cast<unsigned long>(reloadIndex));
                model[reloadIndex] = reloadCopy;
            }
            return true;
        };
        change.table = [&](VLTableView& table) {
            if (deleting) {
                table.deleteSections(platform::IndexSet{g}, TableViewRowAnimation::None);
            }
            if (reloadCopy) {
                table.reloadSections(platform::IndexSet{reloadIndex}, TableViewRowAnimation::None);
            }
        };
        // Content that went away above the offset pulls the rest up by its height, so the offset
        // goes down by as much: 40 removed above gives -40. What was removed below the offset
        // counts for nothing.
        change.adjustment = [](VLTableView&, const ScrollAnchor& anchor) { return -anchor.removedAbove; };
        me->runTableChange(change);
    });
    // The row counts of the remaining sections may have changed, and a cell that was waiting may
    // now fit.
    insertPendingCells();
}

// ---- Cell reports --------------------------------------------------------------------------------

void VLListComponent::cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) {
    assertComponentThread();
    const ChildPaths& children = childPaths();
    auto position = children.positions.find(cell.get());
    // A layout report can name a cell that is not among the children; it has no path and is
    // ignored.
    if (position == children.positions.end()) {
        return;
    }
    const VLListIndexPath path = children.paths[position->second];
    if (path.section < 0 || static_cast<size_t>(path.section) >= sections_.size()) {
        return;
    }
    if (cellsInSections_.count(cell.get())) {
        // Laid out again: its row is reloaded where the model holds it, never inserted a second time.
        std::optional<VLListIndexPath> at;
        const auto& rows = sections_[path.section]->rows;
        // The row is searched for and not taken from the path, because the path also counts
        // children that are not laid out yet. When X is inserted before A, A's path becomes row 1
        // although the model still has it at row 0.
        auto found = std::find(rows.begin(), rows.end(), cell);
        if (found != rows.end()) {
            at = VLListIndexPath{path.section, static_cast<int64_t>(found - rows.begin())};
        } else {
            // After other changes the cell may sit in a different section than its path says, so
            // the whole model is searched before giving up.
            at = indexPathForCell(cell.get(), sections_);
        }
        if (!at) {
            return;
        }
        const VLListIndexPath reloadPath = *at;
        auto me = self();
        queueUITask([me, cell, reloadPath] {
            TableChange change;
            // A repeated layout moves nothing, so this only checks that the row exists; the table
            // then reads the new height from the cell.
            change.model = [&](Sections& model) {
                if (static_cast<size_t>(reloadPath.section) >= model.size() ||
                    static_cast<size_t>(reloadPath.row) >= model[reloadPath.section]->rows.size()) {
                    VL_LOG_ERROR("reloading cell:%@ at indexPath:%@ outof range, sections:%@", cell->ref(), reloadPath,
                                 sectionsText(VLLogFlagError, model));
                    return false;
                }
                VL_LOG_INFO("Reload cell:%@ at indexPath:%@", cell->ref(), reloadPath);
                return true;
            };
            change.table = [&](VLTableView& table) {
                table.reloadRowsAtIndexPaths({reloadPath.tableIndexPath()}, TableViewRowAnimation::None);
            };
            me->runTableChange(change);
        });
        return;
    }
    // Suppose A, B and C are children and only A has its row. C has the path (0,2) but the section
    // has 1 row, so C waits; B at (0,1) would fit at once.
    if (path.row > static_cast<int64_t>(sections_[path.section]->rows.size())) {
        // The rows before it have not arrived yet; it is inserted once they have.
        if (std::find(pendingCells_.begin(), pendingCells_.end(), cell) == pendingCells_.end()) {
            // A cell laid out several times while it waits stays in the list once.
            pendingCells_.push_back(cell);
        }
        return;
    }
    insertLaidOutCell(cell, path);
    insertPendingCells();
}

void VLListComponent::insertLaidOutCell(const std::shared_ptr<VLCellComponent>& cell,
                                        const VLListIndexPath& indexPath) {
    // When the path does not fit, the cell is neither recorded as inserted nor queued for the main
    // thread, so both models stay alike.
    if (!insertCell(cell, indexPath, sections_)) {
        return;
    }
    // The set must match the rows of sections_ exactly: it is what turns the next layout report of
    // this cell into a reload instead of a second row.
    cellsInSections_.insert(cell.get());
    pendingCells_.erase(std::remove(pendingCells_.begin(), pendingCells_.end(), cell), pendingCells_.end());
    // No snapshot of the model: tasks run in queue order, so the main thread's model before this task is
    // the component thread's before this change, and inserting the cell at the same path gives the same.
    auto me = self();
    queueUITask([me, cell, indexPath] {
        const TableViewRowAnimation animation = cell->insertAnimation();
        const platform::IndexPath tablePath = indexPath.tableIndexPath();
        TableChange change;
        change.keep = cell->keepScrollPosition();
        change.animated = animation != TableViewRowAnimation::None;
        change.model = [&](Sections& model) {
            VL_LOG_DEBUG("Insert cell:%@ at indexPath:%@", cell->ref(), indexPath);
            return insertCell(cell, indexPath, model);
        };
        change.table = [&](VLTableView& table) {
            // The model already contains the new row at this point, so a full reload shows it as
            // well, though without the cell's own animation.
            if (me->updataType() == "reload") {
                table.reloadData();
            } else {
                table.insertRowsAtIndexPaths({tablePath}, animation);
            }
        };
        change.adjustment = [&](VLTableView& table, const ScrollAnchor& anchor) {
            return me->rowInsertionAdjustment(table, anchor, tablePath);
        };
        me->runTableChange(change);
    });
}

void VLListComponent::insertPendingCells() {
    bool progress = !pendingCells_.empty();
    // One insertion can make room for a cell that was passed over earlier in the same pass. With A
    // in place and C (row 2) and B (row 1) waiting, the first pass skips C and inserts B, the
    // second inserts C, and the third finds nothing and ends the loop.
    while (progress) {
        progress = false;
        // A copy: inserting takes cells out of the list.
        const std::vector<std::shared_ptr<VLCellComponent>> pending = pendingCells_;
        for (const auto& cell : pending) {
            const ChildPaths& children = childPaths();
            auto position = children.positions.find(cell.get());
            // A cell that left the children or already has a row is dropped. That makes no room
            // for others, so it does not call for another pass.
            if (position == children.positions.end() || cellsInSections_.count(cell.get())) {
                pendingCells_.erase(std::remove(pendingCells_.begin(), pendingCells_.end(), cell), pendingCells_.end());
                continue;
            }
            const VLListIndexPath path = children.paths[position->second];
            // These are the bounds that insertCell checks, so the insertion succeeds and takes the
            // cell off the waiting list. Each pass that counts as progress therefore shortens the
            // list, and the loop comes to an end.
            if (path.section >= 0 && static_cast<size_t>(path.section) < sections_.size() && path.row >= 0 &&
                path.row <= static_cast<int64_t>(sections_[path.section]->rows.size())) {
                insertLaidOutCell(cell, path);
                progress = true;
            }
        }
    }
}

void VLListComponent::cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) {
    assertComponentThread();
    // Goes first, as the cell may be removed while it still waits; a later retry would otherwise
    // find it in the list.
    pendingCells_.erase(std::remove(pendingCells_.begin(), pendingCells_.end(), cell), pendingCells_.end());
    const std::optional<VLListIndexPath> found =
        cellsInSections_.count(cell.get()) ? indexPathForCell(cell.get(), sections_) : std::nullopt;
    if (!found) {
        // Even a cell without a row counted in the paths. If A has its row, B was never laid out
        // and C waits for row 2, then removing B turns C's path into row 1, which fits.
        insertPendingCells();
        return;
    }
    const VLListIndexPath path = *found;
    removeCellForIndexPath(path, sections_);
    // The set holds plain addresses. An entry left behind could match a later cell created at the
    // same address, whose first layout would then be taken for a repeated one.
    cellsInSections_.erase(cell.get());
    auto me = self();
    // Holding the cell in the task keeps it alive until its animation and scroll settings have
    // been read on the main thread.
    queueUITask([me, cell, path] {
        const TableViewRowAnimation animation = cell->deleteAnimation();
        const platform::IndexPath tablePath = path.tableIndexPath();
        TableChange change;
        change.keep = cell->keepScrollPosition();
        change.animated = animation != TableViewRowAnimation::None;
        change.removedRect = [&](VLTableView& table) { return table.rectForRowAtIndexPath(tablePath); };
        change.model = [&](Sections& model) {
            if (!removeCellForIndexPath(path, model)) {
                return false;
            }
            VL_LOG_DEBUG("Delete cell:%@ at indexPath:%@", cell->ref(), path);
            return true;
        };
        change.table = [&](VLTableView& table) { table.deleteRowsAtIndexPaths({tablePath}, animation); };
        // As with a removed header, the offset falls by the part of the row that lay above it.
        change.adjustment = [](VLTableView&, const ScrollAnchor& anchor) { return -anchor.removedAbove; };
        me->runTableChange(change);
    });
    // The section lost a row and the paths behind it moved up, so the waiting cells are measured
    // again.
    insertPendingCells();
}

void VLListComponent::cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) {
    assertComponentThread();
    const std::optional<VLListIndexPath> found =
        cellsInSections_.count(cell.get()) ? indexPathForCell(cell.get(), sections_) : std::nullopt;
    // A cell that has not been laid out has no row to move. It gets its place from the child order
    // when its layout arrives.
    if (!found) {
        return;
    }
    const VLListIndexPath from = *found;
    // This path already leaves the cell out of its old place, so it must be applied as remove
    // first, insert second, and not as a position in today's rows.
    const VLListIndexPath to = indexPathAfterMove(cell.get(), index);
    if (to.section < 0 || static_cast<size_t>(to.section) >= sections_.size()) {
        return;
    }
    // Within one section the cell's own row is gone before it is put back. Of 3 rows 2 remain, and
    // targets 0 to 2 fit; another section with 3 rows takes 0 to 3.
    const int64_t rowsAfterRemoval =
        static_cast<int64_t>(sections_[to.section]->rows.size()) - (from.section == to.section ? 1 : 0);
    if (to.row < 0 || to.row > rowsAfterRemoval) {
        return;
    }
    moveCell(sections_, from, to);
    auto me = self();
    queueUITask([me, from, to] {
        // The attribute is read when the task runs, on the main thread, so an update of it also
        // decides for moves queued before.
        if (me->reloadInterval() > 0) {
            // The closure is stored in the list's own updates_, so a strong pointer would make the
            // list keep itself alive.
            std::weak_ptr<VLListComponent> weak = me;
            me->updates_.push_back([weak, from, to] {
                if (auto list = weak.lock()) {
                    // Only the model moves here, and the table call is left to the later reload.
                    // The moves must be applied in the order they were queued, since each path
                    // counts on those before it.
                    moveCell(list->completedSections_, from, to);
                }
            });
            me->checkReloadData();
            return;
        }
        TableChange change;
        change.oneUpdate = true;
        change.model = [&](Sections& model) { return moveCell(model, from, to); };
        change.table = [&](VLTableView& table) {
            // The first path is the row's place before the update and the second its place after
            // it, which is how from and to were computed.
            table.moveRowAtIndexPath(from.tableIndexPath(), to.tableIndexPath());
        };
        me->runTableChange(change);
    });
}
