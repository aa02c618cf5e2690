// What the list changes in the scroller's scrolling (main thread): "sticky" and "unsticky" on section
// headers as the first visible row changes section, load more that also waits for the row count to change,
// scrolling to a component by the row or section it is in, and snap targets row by row.
#include "engine/components/list/VLListComponent.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/list/VLSectionComponent.h"
#include "engine/components/list/VLTableView.h"
#include "engine/components/scroller/VLScrollSnapData.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

namespace {

// Compared with scrollDirection() when snapping; every other value is handled as vertical.
constexpr uint64_t kHorizontal = 1;
// How far past the snap line the probe for the row under it lies, towards the row's inside.
constexpr double kSnapProbeInset = 10;

// Walks the component's event list for an exact match of the name, so an event is fired only at a
// header whose page asked for it.
bool listensFor(const VLComponent& component, const std::string& name) {
    const platform::Value events = component.events();
    const size_t count = events.count();
    for (size_t i = 0; i < count; ++i) {
        if (events[i].stringValue() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Sticky and unsticky -------------------------------------------------------------------------

void VLListComponent::scrollViewDidScroll(platform::ScrollView& scrollView) {
    VLScrollerComponent::scrollViewDidScroll(scrollView);
    // The scroller's own handling has already run by now, so a list without a loaded table loses
    // only the sticky events.
    auto table = isViewLoaded() ? tableView() : nullptr;
    if (!table) {
        return;
    }
    const std::vector<platform::IndexPath> visible = table->indexPathsForVisibleRows();
    if (visible.empty()) {
        return;
    }
    // The top section is read from the first visible row, not from header positions, so a section
    // without rows never becomes the top one.
    const int64_t top = static_cast<int64_t>(visible.front().section());
    // Scrolling inside one section ends here, which keeps the events to one round per section
    // change instead of one per scroll callback.
    if (top == currentTopVisibleSection_) {
        return;
    }
    // Section 0 is where the list starts: its header is never told it stops being the top.
    auto fire = [this](int64_t section, const char* name) {
        // The remembered section can outlive its data: if sections were removed since the last
        // scroll, the old index may lie past the end of completedSections_.
        if (section < 0 || static_cast<size_t>(section) >= completedSections_.size()) {
            return;
        }
        const auto& header = completedSections_[static_cast<size_t>(section)]->header;
        if (header && listensFor(*header, name)) {
            header->fireEvent(name, platform::Value());
        }
    };
    // The old header is told before the new one. Going from section 2 to 3 fires "unsticky" on
    // header 2, then "sticky" on header 3; going from 0 to 1 fires only "sticky" on header 1.
    if (currentTopVisibleSection_ != 0) {
        fire(currentTopVisibleSection_, "unsticky");
    }
    // Stored whether or not either header listens, since the next scroll compares against it.
    currentTopVisibleSection_ = top;
    fire(top, "sticky");
}

// ---- Load more -----------------------------------------------------------------------------------

int64_t VLListComponent::totalNumberOfRows() {
    // Counts what the table holds at this moment, and gives 0 while there is no table.
    auto table = isViewLoaded() ? tableView() : nullptr;
    if (!table) {
        return 0;
    }
    int64_t rows = 0;
    const size_t sections = table->numberOfSections();
    for (size_t s = 0; s < sections; ++s) {
        rows += static_cast<int64_t>(table->numberOfRowsInSection(s));
    }
    return rows;
}

bool VLListComponent::isNeedLoadMore() {
    // A second condition on top of the scroller's: the row count must differ from the one noted at
    // the last load. After a load at 20 rows, further scrolling near the end asks for nothing
    // until the count is, say, 30. After a reset the noted count is 0, so an empty list does not
    // ask either.
    return VLScrollerComponent::isNeedLoadMore() && previousLoadMoreRowNumber_ != totalNumberOfRows();
}

void VLListComponent::loadMore() {
    VLScrollerComponent::loadMore();
    // Noted after the scroller's load more has run; isNeedLoadMore() stays false for as long as
    // the table keeps this count.
    previousLoadMoreRowNumber_ = totalNumberOfRows();
}

void VLListComponent::resetLoadmore() {
    VLScrollerComponent::resetLoadmore();
    // Forgetting the count lets a list that has rows load again even though no row was added.
    previousLoadMoreRowNumber_ = 0;
}

void VLListComponent::setLoadmoreretry(uint64_t value) {
    // Must be compared before the base setter stores the new value, or the change could not be
    // seen. A changed value reopens loading at the same row count; setting the same value again
    // does nothing here.
    if (value != loadmoreretry()) {
        previousLoadMoreRowNumber_ = 0;
    }
    VLScrollerComponent::setLoadmoreretry(value);
}

// ---- Scrolling to a component --------------------------------------------------------------------

void VLListComponent::scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) {
    platform::assertMainThread();
    auto table = isViewLoaded() ? tableView() : nullptr;
    if (!table || !component) {
        return;
    }
    // A read brings the table's geometry up to its data first.
    table->numberOfSections();
    const platform::Size content = table->contentSize();
    const double height = table->frame().size.height;
    if (content.height < height) {
        return;
    }
    // Up from the target to its cell or header, adding the places of the boxes on the way.
    double sum = 0;
    // Stays empty if the walk reaches the list or runs out of parents without meeting a cell or
    // header, or if that cell or header is not in completedSections_. The list then logs and does
    // not move.
    std::optional<platform::Rect> rowRect;
    const VLComponent* me = this;
    for (auto current = component; current && current.get() != me; current = current->supercomponent()) {
        if (auto cell = std::dynamic_pointer_cast<VLCellComponent>(current)) {
            if (auto path = indexPathForCell(cell.get(), completedSections_)) {
                rowRect = table->rectForRowAtIndexPath(path->tableIndexPath());
            }
            // The walk stops before the cell's own frame is added, because the table's rectangle
            // already gives the cell's place. Adding both would count it twice.
            break;
        }
        if (auto header = std::dynamic_pointer_cast<VLHeaderComponent>(current)) {
            if (auto section = indexForHeader(header.get(), completedSections_)) {
                // The section's rectangle stands in for the header, so its top edge is what the
                // scroll aims at.
                rowRect = table->rectForSection(*section);
            }
            break;
        }
        sum += current->calculatedFrame().origin.y;
    }
    if (!rowRect) {
        VL_LOG_ERROR("scroll to component:%@ that is in no row or section of list:%@", component->ref(), ref());
        return;
    }
    const double rowY = rowRect->origin.y;
    const double rowH = rowRect->size.height;
    auto instance = vellInstance();
    const double scale = instance && instance->pixelScaleFactor() > 0 ? instance->pixelScaleFactor() : 1.0;
    // Only the page's offset is scaled; the frames are used as they are. A target 30 down in a box
    // that is 12 down in a cell at 400, with offset 10 and scale 2, gives 42 + 400 + 20 = 462.
    double y = sum + rowY + offset * scale;
    const std::shared_ptr<VLScrollSnapData>& snap = snapData();
    if (snap->useSnap()) {
        // The row lines up with the snap line; the page's offset has no say.
        y = sum + rowY - snap->calcScrollSnapPositionOffset();
        if (snap->alignment() == VLScrollSnapData::kAlignCenter) {
            y += rowH / 2;
        } else if (snap->alignment() == VLScrollSnapData::kAlignEnd) {
            y += rowH;
        }
        y = std::max(y, 0.0);
    }
    if (content.height >= height) {
        // The last screenful is the limit: with content 1000 high in a table 600 high, a target at
        // 700 scrolls to 400.
        y = std::min(y, content.height - height);
    }
    table->setContentOffset(platform::Point(table->contentOffset().x, y), animated);
}

// ---- Snapping ------------------------------------------------------------------------------------

platform::IndexPath VLListComponent::getNeighbouringIndexPath(const platform::IndexPath& indexPath,
                                                              bool findNext) const {
    platform::assertMainThread();
    const Sections& sections = completedSections_;
    const size_t section = indexPath.section();
    const size_t row = indexPath.row();
    // Sections without rows have no row to settle on: they are passed over.
    if (findNext) {
        if (section < sections.size() && row + 1 < sections[section]->rows.size()) {
            return platform::IndexPath{section, row + 1};
        }
        for (size_t next = section + 1; next < sections.size(); ++next) {
            if (!sections[next]->rows.empty()) {
                return platform::IndexPath{next, 0};
            }
        }
        return indexPath;
    }
    if (row > 0 && section < sections.size() && !sections[section]->rows.empty()) {
        // The row may lie past the section's end if the data shrank: row 9 in a section that now
        // has 4 rows leads to row 3.
        return platform::IndexPath{section, std::min(row - 1, sections[section]->rows.size() - 1)};
    }
    // The index is unsigned, so it is tested before it is lowered: from section 2 the loop visits
    // 1, then 0, and stops without wrapping round.
    for (size_t previous = std::min(section, sections.size()); previous-- > 0;) {
        if (!sections[previous]->rows.empty()) {
            return platform::IndexPath{previous, sections[previous]->rows.size() - 1};
        }
    }
    return indexPath;
}

// Picks the row to settle on from where the drag started, not from where it ended, so one drag
// moves by one row, plus any rows that ignore snapping. The early returns give back the start
// position and leave the target path and snapping flag as they were.
platform::Point VLListComponent::calculateSnapPosition(platform::ScrollView& scrollView, platform::Point velocity,
                                                       platform::Point startPosition, platform::Point) {
    platform::assertMainThread();
    const std::shared_ptr<VLScrollSnapData>& snap = snapData();
    // The scroll view must already be owned by a shared_ptr for this call.
    snap->bindingScrollView(std::static_pointer_cast<platform::ScrollView>(scrollView.shared_from_this()));
    snap->setStartPosition(startPosition);
    auto table = isViewLoaded() ? tableView() : nullptr;
    if (!table) {
        return startPosition;
    }
    const platform::Point offset = scrollView.contentOffset();
    const double line = snap->calcScrollSnapPositionOffset();
    const bool horizontal = scrollDirection() == kHorizontal;
    const platform::Point distance = horizontal ? platform::Point(offset.x - startPosition.x, offset.y)
                                                : platform::Point(offset.x, offset.y - startPosition.y);
    const VLScrollSnapData::Decision decision = snap->shouldTriggerSnap(distance, velocity);
    if (offset.x < 0 || offset.y < 0) {
        return startPosition;
    }
    const uint64_t alignment = snap->alignment();
    const double inset = alignment == VLScrollSnapData::kAlignStart ? kSnapProbeInset
                         : alignment == VLScrollSnapData::kAlignEnd ? -kSnapProbeInset
                                                                    : 0;
    const platform::Point probe = horizontal ? platform::Point(startPosition.x + line + inset, startPosition.y)
                                             : platform::Point(startPosition.x, startPosition.y + line + inset);
    const std::optional<platform::IndexPath> found = table->indexPathForRowAtPoint(probe);
    if (!found) {
        return startPosition;
    }
    platform::IndexPath target = *found;
    if (decision != VLScrollSnapData::kSnapStay) {
        const bool next = decision == VLScrollSnapData::kSnapNext;
        platform::IndexPath stepped = getNeighbouringIndexPath(target, next);
        // Steps on in the same direction over rows that ignore snapping: from row 3, with row 4
        // ignoring it, to row 5. When no row is left the path stops changing, so an ignoring row
        // at the very end is still settled on.
        while (true) {
            const bool moved = stepped != target;
            target = stepped;
            const size_t s = target.section();
            const bool ignored = s < completedSections_.size() && target.row() < completedSections_[s]->rows.size() &&
                                 completedSections_[s]->rows[target.row()]->ignoreScrollSnap();
            if (!moved || !ignored) {
                break;
            }
            stepped = getNeighbouringIndexPath(target, next);
        }
    }
    const platform::Rect rect = table->rectForRowAtIndexPath(target);
    // The part of the row's size that lies before the snap line once settled. For a row at 400,
    // 100 high, centred on a line at 300, the result is 400 - 300 + 50 = 150.
    const double share = alignment == VLScrollSnapData::kAlignCenter ? 0.5
                         : alignment == VLScrollSnapData::kAlignEnd  ? 1.0
                                                                     : 0.0;
    platform::Point result = horizontal
                                 ? platform::Point(rect.origin.x - line + rect.size.width * share, startPosition.y)
                                 : platform::Point(startPosition.x, rect.origin.y - line + rect.size.height * share);
    // Rows near the start can ask for a negative offset, as when the first row should be centred;
    // they settle at 0 instead.
    result.x = std::max(result.x, 0.0);
    result.y = std::max(result.y, 0.0);
    VL_LOG_INFO("[scroll snap] veloc:%.2f (%.2f,%.2f)=>(%.2f,%.2f)", velocity.y, startPosition.x, startPosition.y,
                result.x, result.y);
    // Recorded only once a row has been chosen, so the stored path matches the position returned.
    snap->setTargetIndexPath(target);
    snap->setSnapping(true);
    return result;
}
