/*
 * Stores a set of indexes as ranges that are sorted, not empty, and separated by at least one
 * missing index. Adding merges ranges and removing cuts them so that this stays true, and the
 * lookups rely on it to stop at the first range that fits. Shifting and enumerating first expand
 * the ranges through indexes(), so their cost grows with the number of indexes, not of ranges.
 */
#include "platform/foundation/IndexSet.h"

#include <algorithm>

namespace platform {

IndexSet::IndexSet(std::initializer_list<size_t> indexes) {
    for (size_t index : indexes) {
        addIndex(index);
    }
}

IndexSet IndexSet::withRange(Range range) {
    IndexSet set;
    set.addIndexes(range);
    return set;
}

void IndexSet::addIndexes(Range range) {
    if (range.length == 0 || range.location >= Range::kNotFound) {
        return;
    }
    // The range is cut off at kNotFound, so that value never becomes a member and the end cannot
    // overflow.
    range.length = std::min(range.length, Range::kNotFound - range.location);
    // Past every range and not touching the last: appended, so that a set built in ascending order costs
    // one step per range.
    if (ranges_.empty() || range.location > ranges_.back().end()) {
        ranges_.push_back(range);
        return;
    }
    std::vector<Range> merged;
    merged.reserve(ranges_.size() + 1);
    bool placed = false;
    // With 2 to 4 and 8 to 9 stored, adding 5 to 7 touches both: the range grows to 2 to 7, then
    // to 2 to 9, and one range is left.
    for (const Range& existing : ranges_) {
        if (existing.end() < range.location) {
            merged.push_back(existing);
        } else if (range.end() < existing.location) {
            if (!placed) {
                merged.push_back(range);
                placed = true;
            }
            merged.push_back(existing);
        } else {
            // Overlapping or touching: the new range swallows it.
            size_t start = std::min(range.location, existing.location);
            size_t end = std::max(range.end(), existing.end());
            range = Range{start, end - start};
        }
    }
    // No stored range lay beyond the new one, so it has not been written yet.
    if (!placed) {
        merged.push_back(range);
    }
    std::sort(merged.begin(), merged.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    ranges_ = std::move(merged);
}

void IndexSet::addIndexes(const IndexSet& other) {
    for (const Range& range : other.ranges_) {
        addIndexes(range);
    }
}

void IndexSet::removeIndexes(Range range) {
    if (range.length == 0) {
        return;
    }
    std::vector<Range> kept;
    for (const Range& existing : ranges_) {
        if (existing.end() <= range.location || range.end() <= existing.location) {
            kept.push_back(existing);
            continue;
        }
        // What sticks out on either side survives, so one range can become two: removing 4 to 5
        // from 2 to 8 leaves 2 to 3 and 6 to 8.
        if (existing.location < range.location) {
            kept.push_back(Range{existing.location, range.location - existing.location});
        }
        if (range.end() < existing.end()) {
            kept.push_back(Range{range.end(), existing.end() - range.end()});
        }
    }
    ranges_ = std::move(kept);
}

void IndexSet::shiftIndexesStartingAtIndex(size_t index, long delta) {
    // The indexes are copied out before the set is cleared, as it is rebuilt from them one by one.
    std::vector<size_t> all = indexes();
    ranges_.clear();
    const long start = static_cast<long>(index);
    for (size_t value : all) {
        const long at = static_cast<long>(value);
        if (at < start) {
            // A negative shift moves the indexes above over the slots just below `index`.
            if (delta >= 0 || at < start + delta) {
                addIndex(value);
            }
            continue;
        }
        // An index that would move below zero is dropped.
        if (at + delta >= 0) {
            addIndex(static_cast<size_t>(at + delta));
        }
    }
}

bool IndexSet::containsIndex(size_t index) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& r) { return r.contains(index); });
}

bool IndexSet::containsIndexes(Range range) const {
    // An empty range counts as not contained.
    if (range.length == 0) {
        return false;
    }
    // Stored ranges never touch, so an unbroken run of members must lie inside a single one.
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const Range& r) { return r.location <= range.location && range.end() <= r.end(); });
}

size_t IndexSet::count() const {
    size_t total = 0;
    for (const Range& range : ranges_) {
        total += range.length;
    }
    return total;
}

size_t IndexSet::indexGreaterThanIndex(size_t index) const {
    for (const Range& range : ranges_) {
        // With 2 to 4 and 8 to 9 stored, the index after 3 is 4, inside the first range; after 4
        // that range ends, and the answer is 8.
        if (range.end() > index + 1) {
            return std::max(range.location, index + 1);
        }
    }
    return Range::kNotFound;
}

size_t IndexSet::indexLessThanIndex(size_t index) const {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        // Going backwards, the first range that starts below the index holds the answer: below 8
        // in the same set it is 4. Index 0 matches no range, so index - 1 cannot wrap around.
        if (it->location < index) {
            return std::min(it->end() - 1, index - 1);
        }
    }
    return Range::kNotFound;
}

std::vector<size_t> IndexSet::indexes() const {
    std::vector<size_t> all;
    for (const Range& range : ranges_) {
        for (size_t i = range.location; i < range.end(); ++i) {
            all.push_back(i);
        }
    }
    return all;
}

void IndexSet::enumerateIndexes(const std::function<void(size_t, bool&)>& visitor, bool reverse) const {
    // The visitor walks over a copy, so changing the set during the visit does not affect which
    // indexes are seen.
    std::vector<size_t> all = indexes();
    if (reverse) {
        std::reverse(all.begin(), all.end());
    }
    bool stop = false;
    for (size_t index : all) {
        visitor(index, stop);
        if (stop) {
            return;
        }
    }
}

} // namespace platform
