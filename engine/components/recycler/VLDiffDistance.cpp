#include "engine/components/recycler/VLDiffDistance.h"

#include <algorithm>
#include <limits>

namespace {

using Script = VLDiffDistance::Script;
using Matrix = VLDiffDistance::Matrix;

Script incomplete() {
    Script script;
    script.complete = false;
    return script;
}

// With one list empty the script is every row of the other, from the end.
Script allOfOneSide(size_t oldCount, size_t newCount) {
    Script script;
    for (size_t j = newCount; j-- > 0;) {
        script.inserts.push_back(j);
    }
    for (size_t i = oldCount; i-- > 0;) {
        script.deletes.push_back(i);
    }
    return script;
}

template <typename Equal> Script matrixScript(size_t oldCount, size_t newCount, const Equal& equal) {
    Matrix matrix(oldCount, newCount);
    for (size_t i = 1; i <= oldCount; ++i) {
        matrix.at(i, 0) = static_cast<int32_t>(i);
    }
    for (size_t j = 1; j <= newCount; ++j) {
        matrix.at(0, j) = static_cast<int32_t>(j);
    }
    for (size_t i = 1; i <= oldCount; ++i) {
        for (size_t j = 1; j <= newCount; ++j) {
            if (equal(i - 1, j - 1)) {
                matrix.at(i, j) = matrix.at(i - 1, j - 1);
            } else {
                matrix.at(i, j) = 1 + std::min({matrix.at(i, j - 1), matrix.at(i - 1, j), matrix.at(i - 1, j - 1)});
            }
        }
    }
    Script script;
    size_t i = oldCount;
    size_t j = newCount;
    while (i > 0 || j > 0) {
        switch (VLDiffDistance::operationInMatrix(matrix, j, i)) {
        case VLDiffOperation::Insert:
            script.inserts.push_back(j - 1);
            --j;
            break;
        case VLDiffOperation::Delete:
            script.deletes.push_back(i - 1);
            --i;
            break;
        case VLDiffOperation::Update:
            script.updates.emplace_back(i - 1, j - 1);
            --i;
            --j;
            break;
        case VLDiffOperation::Nothing:
            --i;
            --j;
            break;
        }
    }
    return script;
}

// The furthest-reach table: level e holds, for the diagonals k = j - i from max(-e, -n) to min(e, m), the
// furthest old position i whose cell (i, i + k) has a distance of at most e. Each level carries two
// unreachable entries on either side, so that the neighbours of its outermost diagonals read as "more".
//
// With an upper bound U of the distance, a level keeps only the diagonals with e + |k - (m - n)| <= U:
// a cell outside cannot lie on a path of cost U or less, the cells a kept cell is reached from are kept
// too (so kept values are exact), and every cell the backtrack compares lies within the bound d <= U.
// Against lists about d edits apart, that halves the table.
class FurthestReach {
public:
    FurthestReach(std::span<const uint32_t> oldRows, std::span<const uint32_t> newRows)
        : old_(oldRows.data()), new_(newRows.data()), n_(static_cast<int64_t>(oldRows.size())),
          m_(static_cast<int64_t>(newRows.size())) {}

    // What upperBound() takes at most.
    size_t upperBoundBytes() const { return static_cast<size_t>(n_ + m_) * 8 * sizeof(int32_t); }

    // The cost of one alignment that is cheap to find: rows whose value occurs once in each list pair up;
    // of those pairs, the longest chain that runs forward in both lists is kept, and between two kept pairs
    // the rows are replaced one for one and the rest inserted or deleted.
    int64_t upperBound() const {
        uint32_t values = 0;
        for (int64_t i = 0; i < n_; ++i) {
            values = std::max(values, old_[i] + 1);
        }
        for (int64_t j = 0; j < m_; ++j) {
            values = std::max(values, new_[j] + 1);
        }
        // The one position of a value in a list; kAbsent, or kRepeated.
        constexpr int32_t kAbsent = -1;
        constexpr int32_t kRepeated = -2;
        std::vector<int32_t> oldAt(values, kAbsent);
        std::vector<int32_t> newAt(values, kAbsent);
        for (int64_t i = 0; i < n_; ++i) {
            int32_t& at = oldAt[old_[i]];
            at = at == kAbsent ? static_cast<int32_t>(i) : kRepeated;
        }
        for (int64_t j = 0; j < m_; ++j) {
            int32_t& at = newAt[new_[j]];
            at = at == kAbsent ? static_cast<int32_t>(j) : kRepeated;
        }
        // The longest chain, by patience: tails[t] is the pair ending the best chain of t + 1 pairs so far.
        std::vector<std::pair<int32_t, int32_t>> pairs; // (old, new), by old position
        for (int64_t i = 0; i < n_; ++i) {
            const uint32_t value = old_[i];
            if (oldAt[value] >= 0 && newAt[value] >= 0) {
                pairs.emplace_back(static_cast<int32_t>(i), newAt[value]);
            }
        }
        std::vector<int32_t> tails;
        std::vector<int32_t> previous(pairs.size(), -1);
        for (size_t p = 0; p < pairs.size(); ++p) {
            auto at = std::lower_bound(tails.begin(), tails.end(), pairs[p].second,
                                       [&](int32_t tail, int32_t j) { return pairs[tail].second < j; });
            if (at != tails.begin()) {
                previous[p] = *(at - 1);
            }
            if (at == tails.end()) {
                tails.push_back(static_cast<int32_t>(p));
            } else {
                *at = static_cast<int32_t>(p);
            }
        }
        int64_t cost = 0;
        int64_t nextOld = n_;
        int64_t nextNew = m_;
        for (int32_t p = tails.empty() ? -1 : tails.back(); p >= 0; p = previous[p]) {
            cost += std::max(nextOld - pairs[p].first - 1, nextNew - pairs[p].second - 1);
            nextOld = pairs[p].first;
            nextNew = pairs[p].second;
        }
        return cost + std::max(nextOld, nextNew);
    }

    // Fills levels until one reaches (n, m), keeping the diagonals that a path of cost `bound` or less can
    // use; false when the next level would pass the limit.
    bool fill(size_t limitBytes, int64_t bound) {
        const int64_t delta = m_ - n_;
        size_t bytes = 0;
        for (int64_t e = 0;; ++e) {
            const int64_t low = std::max(lowest(e), delta - (bound - e));
            const int64_t high = std::min(highest(e), delta + (bound - e));
            const size_t width = static_cast<size_t>(high - low + 1) + 2 * kPad;
            bytes += width * sizeof(int32_t) + sizeof(std::vector<int32_t>) + sizeof(int64_t);
            if (bytes > limitBytes) {
                return false;
            }
            std::vector<int32_t> level(width, kNone);
            // Diagonal k is at k + shift; the level's entries run from low - kPad to high + kPad.
            const int64_t shift = kPad - low;
            int32_t* here = level.data();
            if (e == 0) {
                here[shift] = static_cast<int32_t>(slide(0, 0));
            } else {
                const int32_t* before = levels_.back().data();
                const int64_t beforeShift = kPad - lows_.back();
                for (int64_t k = low; k <= high; ++k) {
                    // An update along the diagonal, an insert from the diagonal below, a delete from the one
                    // above; a step past the end of the diagonal stays at its last cell.
                    const int64_t at = k + beforeShift;
                    const int32_t row = std::max({before[at] + 1, before[at - 1], before[at + 1] + 1});
                    here[k + shift] = static_cast<int32_t>(slide(std::min(int64_t{row}, std::min(n_, m_ - k)), k));
                }
            }
            const bool reached = delta >= low && delta <= high && here[delta + shift] >= n_;
            levels_.push_back(std::move(level));
            lows_.push_back(low);
            if (reached) {
                distance_ = e;
                return true;
            }
        }
    }

    Script backtrack() const {
        Script script;
        int64_t i = n_;
        int64_t j = m_;
        int64_t e = distance_;
        while (i > 0 || j > 0) {
            if (j == 0) {
                script.deletes.push_back(static_cast<uint64_t>(i - 1));
                --i;
                --e;
                continue;
            }
            if (i == 0) {
                script.inserts.push_back(static_cast<uint64_t>(j - 1));
                --j;
                --e;
                continue;
            }
            // D[i][j] = e. A neighbour one less is one whose diagonal reaches its row at cost e - 1.
            const int64_t k = j - i;
            if (reach(e - 1, k - 1) >= i) {
                script.inserts.push_back(static_cast<uint64_t>(j - 1));
                --j;
                --e;
            } else if (reach(e - 1, k + 1) >= i - 1) {
                script.deletes.push_back(static_cast<uint64_t>(i - 1));
                --i;
                --e;
            } else if (reach(e - 1, k) >= i - 1) {
                script.updates.emplace_back(static_cast<uint64_t>(i - 1), static_cast<uint64_t>(j - 1));
                --i;
                --j;
                --e;
            } else {
                --i;
                --j;
            }
        }
        return script;
    }

private:
    static constexpr int32_t kNone = std::numeric_limits<int32_t>::min() / 2;
    static constexpr int64_t kPad = 2;

    int64_t lowest(int64_t e) const { return std::max(-e, -n_); }
    int64_t highest(int64_t e) const { return std::min(e, m_); }

    // Past the equal pairs that follow the cell (row, row + k).
    int64_t slide(int64_t row, int64_t k) const {
        const int64_t end = std::min(n_, m_ - k);
        while (row < end && old_[row] == new_[row + k]) {
            ++row;
        }
        return row;
    }

    int64_t reach(int64_t e, int64_t k) const {
        if (e < 0) {
            return kNone;
        }
        const int64_t index = k - lows_[static_cast<size_t>(e)] + kPad;
        const std::vector<int32_t>& level = levels_[static_cast<size_t>(e)];
        return index < 0 || index >= static_cast<int64_t>(level.size()) ? kNone : level[static_cast<size_t>(index)];
    }

    const uint32_t* old_;
    const uint32_t* new_;
    int64_t n_;
    int64_t m_;
    std::vector<std::vector<int32_t>> levels_;
    std::vector<int64_t> lows_; // the first diagonal of each level
    int64_t distance_ = 0;
};

} // namespace

VLDiffDistance::Matrix::Matrix(size_t oldCount, size_t newCount)
    : columns_(newCount + 1), cells_((oldCount + 1) * (newCount + 1), 0) {}

size_t VLDiffDistance::matrixBytes(size_t oldCount, size_t newCount) {
    const size_t rows = oldCount + 1;
    const size_t columns = newCount + 1;
    const size_t limit = std::numeric_limits<size_t>::max() / sizeof(int32_t);
    if (rows != 0 && columns > limit / rows) {
        return std::numeric_limits<size_t>::max();
    }
    return rows * columns * sizeof(int32_t);
}

VLDiffOperation VLDiffDistance::operationInMatrix(const Matrix& matrix, size_t newIndex, size_t oldIndex) {
    const size_t i = oldIndex;
    const size_t j = newIndex;
    if (j == 0) {
        return VLDiffOperation::Delete;
    }
    if (i == 0) {
        return VLDiffOperation::Insert;
    }
    const int32_t here = matrix.at(i, j);
    if (here == matrix.at(i, j - 1) + 1) {
        return VLDiffOperation::Insert;
    }
    if (here == matrix.at(i - 1, j) + 1) {
        return VLDiffOperation::Delete;
    }
    if (here == matrix.at(i - 1, j - 1) + 1) {
        return VLDiffOperation::Update;
    }
    return VLDiffOperation::Nothing;
}

VLDiffDistance::Script VLDiffDistance::solve(std::span<const uint32_t> oldRows, std::span<const uint32_t> newRows,
                                             size_t budgetBytes, Method method) {
    if (oldRows.empty() || newRows.empty()) {
        return allOfOneSide(oldRows.size(), newRows.size());
    }
    const size_t matrix = matrixBytes(oldRows.size(), newRows.size());
    auto byMatrix = [&] {
        return matrixScript(oldRows.size(), newRows.size(),
                            [&](size_t i, size_t j) { return oldRows[i] == newRows[j]; });
    };
    if (method == Method::Matrix) {
        return matrix <= budgetBytes ? byMatrix() : incomplete();
    }
    // The table runs first; where it would need more than the matrix, the matrix is the better form. The
    // table is gone before the matrix is made, so that the two never hold the budget twice.
    {
        FurthestReach table(oldRows, newRows);
        size_t limit = method == Method::FurthestReach ? budgetBytes : std::min(budgetBytes, matrix);
        int64_t bound = static_cast<int64_t>(oldRows.size() + newRows.size());
        if (table.upperBoundBytes() < limit) {
            bound = table.upperBound();
            limit -= table.upperBoundBytes();
        }
        if (table.fill(limit, bound)) {
            return table.backtrack();
        }
    }
    if (method == Method::Automatic && matrix <= budgetBytes) {
        return byMatrix();
    }
    return incomplete();
}

VLDiffDistance::Script VLDiffDistance::solveMatrix(size_t oldCount, size_t newCount,
                                                   const std::function<bool(size_t, size_t)>& equal,
                                                   size_t budgetBytes) {
    if (oldCount == 0 || newCount == 0) {
        return allOfOneSide(oldCount, newCount);
    }
    if (matrixBytes(oldCount, newCount) > budgetBytes) {
        return incomplete();
    }
    return matrixScript(oldCount, newCount, equal);
}
