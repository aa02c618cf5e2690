#pragma once
// The diff of an old and a new list: the smallest edit script of inserts, deletes and in-place updates
// between them, exactly as the distance matrix and its backtrack define it (see VLDiffDistance), over
// plain values from page scripts (compared as VLDiffValue says) or over VLDiffable objects (the old row
// is asked about the new one). The new list comes first.
//
// Rows are grouped by a hash consistent with their equality and then compared as numbers, and the script
// is found without the whole matrix, in time about n + d² for a distance d. No diff takes more than
// kMemoryLimitBytes: where the exact script would need more, the result is flagged tooLarge (a change
// without positions) and a warning names both counts. A list against an empty one is always answered.
//
// Any thread; no side effects but that warning. Objects are asked on the calling thread.

#include "engine/components/recycler/VLDiffResult.h"
#include "engine/components/recycler/VLDiffable.h"

#include "platform/foundation/Value.h"

#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class VLDiffUtil {
public:
    static constexpr size_t kMemoryLimitBytes = size_t{64} * 1024 * 1024;

    static std::shared_ptr<VLDiffResult> diffWithMinimumDistance(const std::vector<platform::Value>& newArray,
                                                                 const std::vector<platform::Value>& oldArray);
    // A missing object is unequal to everything.
    static std::shared_ptr<VLDiffResult> diffWithMinimumDistance(std::span<const VLDiffable* const> newArray,
                                                                 std::span<const VLDiffable* const> oldArray);
    template <typename T>
    requires std::derived_from<T, VLDiffable>
    static std::shared_ptr<VLDiffResult> diffWithMinimumDistance(const std::vector<std::shared_ptr<T>>& newArray,
                                                                 const std::vector<std::shared_ptr<T>>& oldArray) {
        return diffWithMinimumDistance(pointers(newArray), pointers(oldArray));
    }

private:
    template <typename T> static std::vector<const VLDiffable*> pointers(const std::vector<std::shared_ptr<T>>& rows) {
        std::vector<const VLDiffable*> out;
        out.reserve(rows.size());
        for (const auto& row : rows) {
            out.push_back(row.get());
        }
        return out;
    }
};
