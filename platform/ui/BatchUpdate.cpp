/*
 * Checks a batch of section and item edits against the counts before and after it, and turns it
 * into a plan that maps positions between the two. Deletions, reloads and the starting points of
 * moves use the old numbering; insertions and the destinations of moves use the new one. check()
 * either returns a refusal message and leaves the plan alone, or fills the plan and returns
 * nothing. The plan's queries then only read its tables: newIndexPath() goes from old to new,
 * sources() from new to old.
 */
#include "platform/ui/BatchUpdate.h"

#include <algorithm>

namespace platform {

// An empty batch still means something to check(): it passes only when the section count and the
// item counts stay the same.
bool BatchUpdate::empty() const {
    return insertedSections.empty() && deletedSections.empty() && reloadedSections.empty() && movedSections.empty() &&
           insertedItems.empty() && deletedItems.empty() && reloadedItems.empty() && movedItems.empty();
}

size_t BatchUpdate::Plan::oldSection(size_t section) const {
    return section < sectionSource_.size() ? sectionSource_[section] : kNone;
}

size_t BatchUpdate::Plan::newSection(size_t oldSection) const {
    return oldSection < sectionTarget_.size() ? sectionTarget_[oldSection] : kNone;
}

bool BatchUpdate::Plan::isFresh(size_t section) const {
    const size_t old = oldSection(section);
    // The kNone test has to come first, since kNone is no index into sectionReloaded_. An
    // out-of-range section counts as fresh too.
    return old == kNone || sectionReloaded_[old];
}

// A section that merely moved, or was pushed along by others, still counts as untouched: only item
// edits, a reload or its own insertion rule it out.
bool BatchUpdate::Plan::isUntouched(size_t section) const {
    if (section >= sectionsAfter() || isFresh(section)) {
        return false;
    }
    const size_t old = sectionSource_[section];
    return !leaving_.count(old) && !reloaded_.count(old) && !coming_.count(section);
}

// Gives nothing for an item that is deleted or reloaded, or whose section is. The item number is
// not compared with the section's old count, so pass only items that existed.
std::optional<IndexPath> BatchUpdate::Plan::newIndexPath(const IndexPath& oldPath) const {
    const size_t old = oldPath.section(), item = oldPath.item();
    if (oldPath.length() != 2 || old >= sectionTarget_.size() || sectionTarget_[old] == kNone ||
        sectionReloaded_[old]) {
        return std::nullopt;
    }
    // Moves are looked up first because a moved item is also listed in leaving_, where it would
    // pass for deleted.
    if (auto moved = moved_.find(oldPath); moved != moved_.end()) {
        return moved->second;
    }
    if (auto reloaded = reloaded_.find(old); reloaded != reloaded_.end() && reloaded->second.count(item)) {
        return std::nullopt;
    }
    // The item's place among the survivors of its section, then past the items that come in before it.
    size_t rank = item;
    if (auto leaving = leaving_.find(old); leaving != leaving_.end()) {
        const std::vector<size_t>& gone = leaving->second;
        if (std::binary_search(gone.begin(), gone.end(), item)) {
            return std::nullopt;
        }
        // With items 1 and 3 gone, old item 4 has two departures before it and gets rank 2.
        rank -= static_cast<size_t>(std::lower_bound(gone.begin(), gone.end(), item) - gone.begin());
    }
    const size_t section = sectionTarget_[old];
    size_t target = rank;
    if (auto coming = coming_.find(section); coming != coming_.end()) {
        // Positions come in ascending order, and each arrival at or before the target pushes it
        // one on. From rank 2 with arrivals at 0 and 2, the target goes to 3 and then 4.
        for (const auto& [position, from] : coming->second) {
            if (position > target) {
                break;
            }
            ++target;
        }
    }
    return IndexPath{section, target};
}

// Rebuilds the section slot by slot: slots with an arrival take its origin, the rest take the old
// section's survivors in order. With five items, deleting 1 and inserting at 0 gives new, 0, 2, 3,
// 4. The result is empty for a fresh section, whose items have no old counterparts.
std::vector<BatchUpdate::Source> BatchUpdate::Plan::sources(size_t section) const {
    std::vector<Source> sources;
    if (section >= sectionsAfter() || isFresh(section)) {
        return sources;
    }
    const size_t old = sectionSource_[section];
    const size_t count = itemsAfter_[section];
    sources.resize(count);
    auto coming = coming_.find(section);
    auto leaving = leaving_.find(old);
    auto reloaded = reloaded_.find(old);
    size_t oldItem = 0;
    for (size_t item = 0; item < count; ++item) {
        if (coming != coming_.end()) {
            if (auto it = coming->second.find(item); it != coming->second.end()) {
                if (it->second.length() == 2) {
                    sources[item] = Source{it->second.section(), it->second.item(), false};
                }
                continue;
            }
        }
        // A loop, since several neighbouring items may have left. Items moved within the section
        // are skipped here too, as they are placed through coming_.
        while (leaving != leaving_.end() &&
               std::binary_search(leaving->second.begin(), leaving->second.end(), oldItem)) {
            ++oldItem;
        }
        const bool isReloaded = reloaded != reloaded_.end() && reloaded->second.count(oldItem);
        sources[item] = Source{old, oldItem, isReloaded};
        ++oldItem;
    }
    return sources;
}

// Everything is checked against the old counts and the data source's new ones before the plan is made,
// so that a refused batch leaves its owner's model as it was.
std::optional<std::string> BatchUpdate::check(Plan& plan, const std::vector<size_t>& itemsBefore, size_t sectionsAfter,
                                              const std::function<size_t(size_t section)>& itemsAfter,
                                              const Nouns& nouns) const {
    const std::string& item = nouns.item;
    const std::string& items = nouns.items;
    const size_t oldCount = itemsBefore.size();

    // Sections: what goes, what comes, and the new numbering.
    std::vector<char> sectionGone(oldCount, 0); // deleted or moved away
    // sectionTouched lets an old section be claimed by one deletion, reload or move only;
    // sectionGone marks those that give up their place in the order, which a reloaded section does
    // not.
    std::vector<char> sectionDeleted(oldCount, 0), sectionReloaded(oldCount, 0), sectionTouched(oldCount, 0);
    auto claimOld = [&](size_t s, const char* verb) -> std::optional<std::string> {
        if (s >= oldCount) {
            return "Invalid update: attempt to " + std::string(verb) + " section " + std::to_string(s) +
                   ", but there are only " + std::to_string(oldCount) + " sections before the update";
        }
        if (sectionTouched[s]) {
            return "Invalid update: attempt to delete, reload or move section " + std::to_string(s) + " twice";
        }
        sectionTouched[s] = 1;
        return std::nullopt;
    };
    for (size_t s : deletedSections) {
        if (auto refusal = claimOld(s, "delete")) {
            return refusal;
        }
        sectionDeleted[s] = sectionGone[s] = 1;
    }
    for (size_t s : reloadedSections) {
        if (auto refusal = claimOld(s, "reload")) {
            return refusal;
        }
        sectionReloaded[s] = 1;
    }
    for (const auto& [from, to] : movedSections) {
        if (auto refusal = claimOld(from, "move")) {
            return refusal;
        }
        sectionGone[from] = 1;
    }
    const size_t newCount = sectionsAfter;
    // Moves leave the number of sections alone, so they do not appear. Both sides are sums because
    // a size_t subtraction could wrap below zero. Three sections, one deleted and two inserted,
    // must give four: 4 + 1 = 3 + 2.
    if (newCount + deletedSections.size() != oldCount + insertedSections.size()) {
        return "Invalid update: invalid number of sections. The " + nouns.owner + " has " + std::to_string(newCount) +
               " sections after the update and " + std::to_string(oldCount) + " before; the update inserted " +
               std::to_string(insertedSections.size()) + " and deleted " + std::to_string(deletedSections.size());
    }
    // newSource[j]: the old section that becomes section j, or kNone for an inserted one.
    std::vector<size_t> newSource(newCount, kNone);
    // An inserted section has kNone in newSource, as does a place not filled yet; placed tells the
    // two apart.
    std::vector<char> placed(newCount, 0);
    auto claimNew = [&](size_t s, const char* verb) -> std::optional<std::string> {
        if (s >= newCount) {
            return "Invalid update: attempt to " + std::string(verb) + " section " + std::to_string(s) +
                   ", but there are only " + std::to_string(newCount) + " sections after the update";
        }
        if (placed[s]) {
            return "Invalid update: attempt to insert or move into section " + std::to_string(s) + " twice";
        }
        placed[s] = 1;
        return std::nullopt;
    };
    for (size_t s : insertedSections) {
        if (auto refusal = claimNew(s, "insert")) {
            return refusal;
        }
    }
    for (const auto& [from, to] : movedSections) {
        if (auto refusal = claimNew(to, "move")) {
            return refusal;
        }
        newSource[to] = from;
    }
    {
        size_t old = 0;
        // Survivors fill the free places in their old order. With four sections, deleting 1 and
        // moving 3 to 0 gives sources 3, 0, 2.
        for (size_t j = 0; j < newCount; ++j) {
            if (placed[j]) {
                continue;
            }
            while (old < oldCount && sectionGone[old]) {
                ++old;
            }
            newSource[j] = old++; // the counts agree, so a survivor is left for every free place
        }
    }
    std::vector<size_t> sectionAfter(oldCount, kNone);
    for (size_t j = 0; j < newCount; ++j) {
        if (newSource[j] != kNone) {
            sectionAfter[newSource[j]] = j;
        }
    }
    // A reloaded section is treated like an inserted one: item edits in it are refused and its
    // item count may change freely.
    auto isNewSection = [&](size_t j) { return newSource[j] == kNone || sectionReloaded[newSource[j]]; };

    // Items: what leaves each old section and what comes into each new one.
    std::map<size_t, std::set<size_t>> itemsLeaving;           // deleted, reloaded or moved out
    // itemsLeaving serves to catch an item claimed twice. Only itemsGone shifts the numbering,
    // since a reloaded item keeps its place.
    std::map<size_t, std::set<size_t>> itemsGone;              // deleted or moved out (they leave the section)
    std::map<size_t, std::set<size_t>> itemsReloaded;          // reloaded in place
    std::map<size_t, std::map<size_t, IndexPath>> itemsComing; // new section -> new item -> the old path, or none
    std::map<size_t, size_t> insertedInto, movedInto, movedOutOf, deletedFrom;
    // Item paths name the section by its old number, even when that section moves. The section
    // bound is tested before itemsBefore is indexed.
    auto claimOldItem = [&](const IndexPath& path, const char* verb) -> std::optional<std::string> {
        const size_t s = path.section(), r = path.item();
        if (path.length() != 2 || s >= oldCount || r >= itemsBefore[s]) {
            return "Invalid update: attempt to " + std::string(verb) + " " + item + " " + std::to_string(r) +
                   " of section " + std::to_string(s) + ", which has only " +
                   std::to_string(s < oldCount ? itemsBefore[s] : 0) + " " + items + " before the update";
        }
        if (sectionDeleted[s] || sectionReloaded[s]) {
            return "Invalid update: attempt to " + std::string(verb) + " " + item + " " + std::to_string(r) +
                   " of section " + std::to_string(s) + ", which the update deletes or reloads";
        }
        if (!itemsLeaving[s].insert(r).second) {
            return "Invalid update: attempt to delete, reload or move " + item + " " + std::to_string(r) +
                   " of section " + std::to_string(s) + " twice";
        }
        return std::nullopt;
    };
    // An inserted item passes an empty path as from, a moved one its old path. The item position
    // gets no upper bound here, as the new counts are not fetched yet; the loop over the new
    // sections checks it.
    auto claimNewItem = [&](const IndexPath& path, const IndexPath& from,
                            const char* verb) -> std::optional<std::string> {
        const size_t s = path.section(), r = path.item();
        if (path.length() != 2 || s >= newCount) {
            return "Invalid update: attempt to " + std::string(verb) + " " + item + " " + std::to_string(r) +
                   " into section " + std::to_string(s) + ", but there are only " + std::to_string(newCount) +
                   " sections after the update";
        }
        if (isNewSection(s)) {
            return "Invalid update: attempt to " + std::string(verb) + " " + item + " " + std::to_string(r) +
                   " into section " + std::to_string(s) + ", which the update inserts or reloads";
        }
        if (!itemsComing[s].emplace(r, from).second) {
            return "Invalid update: attempt to insert or move " + item + " " + std::to_string(r) + " into section " +
                   std::to_string(s) + " twice";
        }
        return std::nullopt;
    };
    for (const IndexPath& path : deletedItems) {
        if (auto refusal = claimOldItem(path, "delete")) {
            return refusal;
        }
        itemsGone[path.section()].insert(path.item());
        ++deletedFrom[path.section()];
    }
    for (const IndexPath& path : reloadedItems) {
        if (auto refusal = claimOldItem(path, "reload")) {
            return refusal;
        }
        itemsReloaded[path.section()].insert(path.item());
    }
    for (const auto& [from, to] : movedItems) {
        if (auto refusal = claimOldItem(from, "move")) {
            return refusal;
        }
        itemsGone[from.section()].insert(from.item());
        ++movedOutOf[from.section()];
    }
    for (const IndexPath& path : insertedItems) {
        if (auto refusal = claimNewItem(path, IndexPath(), "insert")) {
            return refusal;
        }
        ++insertedInto[path.section()];
    }
    for (const auto& [from, to] : movedItems) {
        if (auto refusal = claimNewItem(to, from, "move")) {
            return refusal;
        }
        // A move within one section raises both movedOutOf and movedInto, so its count still
        // balances.
        ++movedInto[to.section()];
    }

    // The new counts, checked for every section that is neither inserted nor reloaded.
    std::vector<size_t> countsAfter(newCount, 0);
    for (size_t j = 0; j < newCount; ++j) {
        countsAfter[j] = itemsAfter(j);
        if (isNewSection(j)) {
            continue;
        }
        const size_t i = newSource[j];
        const size_t before = itemsBefore[i];
        const size_t inserted = insertedInto[j], deleted = deletedFrom[i];
        const size_t in = movedInto[j], out = movedOutOf[i];
        // Five items with two inserted, one deleted and one moved out must leave five: 5 + 1 + 1 =
        // 5 + 2 + 0.
        if (countsAfter[j] + deleted + out != before + inserted + in) {
            return "Invalid update: invalid number of " + items + " in section " + std::to_string(j) +
                   ". The section has " + std::to_string(countsAfter[j]) + " " + items + " after the update and " +
                   std::to_string(before) + " before; the update inserted " + std::to_string(inserted) + ", deleted " +
                   std::to_string(deleted) + ", moved in " + std::to_string(in) + " and moved out " +
                   std::to_string(out);
        }
        // Matching counts do not bound the positions: one insertion at 7 into three items gives
        // the right count, 4, yet no slot 7 exists.
        for (const auto& [position, from] : itemsComing[j]) {
            if (position >= countsAfter[j]) {
                return "Invalid update: attempt to insert or move " + item + " " + std::to_string(position) +
                       " into section " + std::to_string(j) + ", which has only " + std::to_string(countsAfter[j]) +
                       " " + items + " after the update";
            }
        }
    }

    // Everything agrees.
    plan = Plan();
    plan.itemsAfter_ = std::move(countsAfter);
    // isNewSection reads newSource and sectionReloaded, so it must not be called once they are
    // moved from.
    plan.sectionSource_ = std::move(newSource);
    plan.sectionTarget_ = std::move(sectionAfter);
    plan.sectionReloaded_ = std::move(sectionReloaded);
    for (auto& [s, gone] : itemsGone) {
        // A std::set iterates in ascending order, which the binary searches in newIndexPath() and
        // sources() rely on.
        plan.leaving_[s].assign(gone.begin(), gone.end());
    }
    plan.reloaded_ = std::move(itemsReloaded);
    for (auto& [s, coming] : itemsComing) {
        // The count check looks up itemsComing[j] and so creates empty entries; copied along, they
        // would make isUntouched() false for those sections.
        if (!coming.empty()) {
            plan.coming_[s] = std::move(coming);
        }
    }
    for (const auto& [from, to] : movedItems) {
        plan.moved_[from] = to;
    }
    return std::nullopt;
}

} // namespace platform
