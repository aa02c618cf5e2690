#include "engine/components/recycler/VLDiffUtil.h"

#include "engine/components/recycler/VLDiffDistance.h"
#include "engine/components/recycler/VLDiffValue.h"
#include "engine/runtime/log/VLLog.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace {

// One group of equal rows in the open-addressing table: the hash, the group's number, and the row that
// stands for it (old rows first, then new rows).
struct Slot {
    uint64_t hash = 0;
    uint32_t group = 0; // 0: empty; else the group's number + 1
    uint32_t row = 0;
};

size_t tableCapacity(size_t rows) {
    return std::bit_ceil(std::max<size_t>(16, 2 * rows));
}

// What the grouping holds (a number per row and the table) and what the script may hold at most.
size_t groupingBytes(size_t rows) {
    return rows * sizeof(uint32_t) + tableCapacity(rows) * sizeof(Slot);
}
size_t scriptBytes(size_t rows) {
    return rows * 2 * sizeof(uint64_t);
}

// Numbers every row (old then new) by the group of the rows equal to it; a row without a hash equals
// nothing and is a group of its own.
template <typename HashOf, typename Equal> std::vector<uint32_t> group(size_t rows, HashOf hashOf, Equal equal) {
    std::vector<uint32_t> groups(rows);
    std::vector<Slot> table(tableCapacity(rows));
    const size_t mask = table.size() - 1;
    uint32_t next = 0;
    for (size_t row = 0; row < rows; ++row) {
        const std::optional<uint64_t> hash = hashOf(row);
        if (!hash) {
            groups[row] = next++;
            continue;
        }
        size_t at = static_cast<size_t>(*hash) & mask;
        for (;; at = (at + 1) & mask) {
            Slot& slot = table[at];
            if (slot.group == 0) {
                slot = Slot{*hash, next + 1, static_cast<uint32_t>(row)};
                groups[row] = next++;
                break;
            }
            if (slot.hash == *hash && equal(slot.row, row)) {
                groups[row] = slot.group - 1;
                break;
            }
        }
    }
    return groups;
}

platform::IndexSet indexSet(const std::vector<uint64_t>& descending) {
    platform::IndexSet set;
    size_t k = descending.size();
    while (k > 0) {
        const size_t start = static_cast<size_t>(descending[--k]);
        size_t length = 1;
        while (k > 0 && descending[k - 1] == start + length) {
            --k;
            ++length;
        }
        set.addIndexes(platform::Range{start, length});
    }
    return set;
}

std::shared_ptr<VLDiffResult> resultOf(const VLDiffDistance::Script& script, size_t newCount, size_t oldCount) {
    if (!script.complete) {
        VL_LOG_WARN("VLDiffUtil: a diff of %lu new and %lu old rows needs more than %lu MB; it is answered as a "
                    "change without positions",
                    newCount, oldCount, VLDiffUtil::kMemoryLimitBytes / (1024 * 1024));
        return VLDiffResult::tooLargeResult();
    }
    return std::make_shared<VLDiffResult>(indexSet(script.inserts), indexSet(script.deletes), script.updates);
}

// The diff of rows reached by position: `hashOf(row)` and `equal(receiver, other)` take positions of the
// old rows followed by the new ones.
template <typename HashOf, typename Equal>
std::shared_ptr<VLDiffResult> diffRows(size_t newCount, size_t oldCount, HashOf hashOf, Equal equal) {
    const size_t rows = oldCount + newCount;
    const size_t limit = VLDiffUtil::kMemoryLimitBytes;
    if (oldCount == 0 || newCount == 0) {
        // Every row of the one list, whatever its size.
        return std::make_shared<VLDiffResult>(platform::IndexSet::withRange(platform::Range{0, newCount}),
                                              platform::IndexSet::withRange(platform::Range{0, oldCount}),
                                              std::vector<VLDiffUpdateIndex>());
    }
    const size_t overhead = groupingBytes(rows) + scriptBytes(rows);
    if (overhead > limit) {
        // Too many rows to group: only the matrix over the rows themselves can still fit.
        const size_t budget = limit > scriptBytes(rows) ? limit - scriptBytes(rows) : 0;
        return resultOf(VLDiffDistance::solveMatrix(
                            oldCount, newCount, [&](size_t i, size_t j) { return equal(i, oldCount + j); }, budget),
                        newCount, oldCount);
    }
    const std::vector<uint32_t> groups = group(rows, hashOf, equal);
    const std::span<const uint32_t> all(groups);
    return resultOf(VLDiffDistance::solve(all.first(oldCount), all.subspan(oldCount), limit - overhead), newCount,
                    oldCount);
}

} // namespace

std::shared_ptr<VLDiffResult> VLDiffUtil::diffWithMinimumDistance(const std::vector<platform::Value>& newArray,
                                                                  const std::vector<platform::Value>& oldArray) {
    const size_t oldCount = oldArray.size();
    auto at = [&](size_t row) -> const platform::Value& {
        return row < oldCount ? oldArray[row] : newArray[row - oldCount];
    };
    return diffRows(
        newArray.size(), oldCount, [&](size_t row) { return VLDiffValue::hash(at(row)); },
        [&](size_t receiver, size_t other) { return VLDiffValue::isEqualTo(at(receiver), at(other)); });
}

std::shared_ptr<VLDiffResult> VLDiffUtil::diffWithMinimumDistance(std::span<const VLDiffable* const> newArray,
                                                                  std::span<const VLDiffable* const> oldArray) {
    const size_t oldCount = oldArray.size();
    auto at = [&](size_t row) { return row < oldCount ? oldArray[row] : newArray[row - oldCount]; };
    return diffRows(
        newArray.size(), oldCount,
        [&](size_t row) -> std::optional<uint64_t> {
            const VLDiffable* object = at(row);
            if (object == nullptr) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(object->vell_hash());
        },
        [&](size_t receiver, size_t other) {
            const VLDiffable* a = at(receiver);
            const VLDiffable* b = at(other);
            return a != nullptr && b != nullptr && a->vell_isEqualTo(*b);
        });
}
