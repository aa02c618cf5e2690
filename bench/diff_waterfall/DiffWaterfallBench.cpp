// The recycler's diff and waterfall layout, each figure the median of its rounds (rounds of a figure and
// its peer alternate), on a virtual clock:
// - the diff of 10,000 text rows against a seeded 10 % churn of them (400 deleted, 400 inserted, 200
//   replaced in place), against a keyed diff with no edit distance over the same texts (one hash table of
//   the old rows; new rows found in it kept, the others inserted, unmatched old rows deleted); and the same
//   churn over page-like dictionary rows {"id", "title"};
// - the waterfall layout of 10,000 cells of seeded heights 40–200 points in 3 columns and 20 sections with
//   sticky headers, in a 375 × 812 collection view: one 8-point scroll step (which prepares the layout
//   again, since headers are sticky, queries the bounds and brings the shown views up to date), and its
//   preparation against the flow layout preparing the same 10,000 sizes three to a line.
// The headline lines come last: diff_ms_10k_rows, waterfall_vs_flow_prepare_ratio,
// waterfall_scroll_frame_ms, diff_vs_keyed_ratio, diff_ms_10k.

#include "engine/components/recycler/VLDiffUtil.h"
#include "engine/components/recycler/VLMultiColumnLayout.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace platform;

namespace {

using Steady = std::chrono::steady_clock;

// Reads the real steady clock, so the figures are wall time even though the views run on the
// virtual clock.
double milliseconds(Steady::time_point from) {
    return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
}

// Takes its own copy, so sorting leaves the caller's rounds in order; the per-round ratios at the
// end depend on that. Of 31 values it picks index 15, the true middle; of 1,000 it picks index
// 500, the upper of the two middle ones. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A deterministic generator (the standard distributions differ between libraries).
class Seeded {
public:
    explicit Seeded(uint32_t seed) : engine_(seed) {}
    // The standard fixes the output of mt19937, so one seed gives the same rows and heights with
    // any library. The bound must not be 0, and the result runs from 0 to bound - 1.
    size_t below(size_t bound) { return engine_() % bound; }

private:
    std::mt19937 engine_;
};

constexpr size_t kRows = 10000;

// Old and new row numbers: 400 old rows deleted, 400 new rows inserted and 200 replaced in place; new
// numbers start at kRows.
struct Churn {
    std::vector<size_t> oldRows;
    std::vector<size_t> newRows;
};

// Deletes first, then inserts, then replaces, so the new list ends at 10,000 rows again. Each
// fresh number is used once, so no number occurs twice in either list.
Churn churn() {
    Seeded seeded(71);
    Churn out;
    for (size_t i = 0; i < kRows; ++i) {
        out.oldRows.push_back(i);
    }
    out.newRows = out.oldRows;
    size_t fresh = kRows;
    for (int k = 0; k < 400; ++k) {
        // The size is read again for each draw because the list shrinks: the first draw is below
        // 10,000, the last below 9,601.
        out.newRows.erase(out.newRows.begin() + static_cast<long>(seeded.below(out.newRows.size())));
    }
    for (int k = 0; k < 400; ++k) {
        // The extra 1 lets a row land after the last one. These rows take the numbers 10,000 to
        // 10,399.
        out.newRows.insert(out.newRows.begin() + static_cast<long>(seeded.below(out.newRows.size() + 1)), fresh++);
    }
    for (int k = 0; k < 200; ++k) {
        // Replacements take the numbers 10,400 to 10,599 and leave the length alone. Two draws may
        // hit the same place, or a row inserted just above, so fewer than 200 old rows may be
        // replaced.
        out.newRows[seeded.below(out.newRows.size())] = fresh++;
    }
    return out;
}

// The peer: rows matched by key alone.
struct Keyed {
    std::vector<size_t> inserts;
    std::vector<size_t> deletes;
};

// Two passes over a hash table, linear on average. For old rows a, b, c and new rows a, d, c it
// reports insert 1 (an index into the new rows) and delete 1 (an index into the old rows).
// Position plays no part: a row found anywhere in the old list counts as kept, so a move goes
// unreported.
Keyed keyedDiff(const std::vector<Value>& newRows, const std::vector<Value>& oldRows) {
    Keyed out;
    // The keys are views, not copies, so the old rows' strings must stay in place until the
    // function returns.
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(oldRows.size());
    for (size_t i = 0; i < oldRows.size(); ++i) {
        // emplace does not overwrite: with equal old texts the first index stays in the table, and
        // the later ones would be reported as deleted.
        index.emplace(oldRows[i].string(), i);
    }
    // One flag per old row; whatever is still false after the pass over the new rows is a delete.
    std::vector<bool> kept(oldRows.size(), false);
    for (size_t j = 0; j < newRows.size(); ++j) {
        auto found = index.find(newRows[j].string());
        if (found == index.end()) {
            out.inserts.push_back(j);
        } else {
            kept[found->second] = true;
        }
    }
    for (size_t i = 0; i < oldRows.size(); ++i) {
        if (!kept[i]) {
            out.deletes.push_back(i);
        }
    }
    return out;
}

// The waterfall's model: 20 sections of 500 cells with sticky headers of 44 points, 3 columns 5 points apart.
constexpr size_t kSections = 20;
// 10,000 / 20 = 500. The division must leave no remainder, or the sections would show fewer cells
// than there are heights.
constexpr size_t kPerSection = kRows / kSections;
constexpr double kGap = 5;
// (375 - 10) / 3, about 121.67 points: three columns and the two gaps between them fill the width
// exactly.
constexpr double kColumnWidth = (375 - 2 * kGap) / 3;

// One model serves both collection views. The flow layout asks it for sizes and the waterfall for
// heights, and both answers come from the same list, so the two layouts place the same cells.
class Model : public CollectionViewDataSource, public CollectionViewDelegate, public VLMultiColumnLayoutDelegate {
public:
    // Must hold kRows entries before a layout asks for a cell, as the lookup does not check its
    // index.
    std::vector<double> heights;

    size_t numberOfSectionsInCollectionView(CollectionView&) override { return kSections; }
    size_t collectionViewNumberOfItemsInSection(CollectionView&, size_t) override { return kPerSection; }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& view,
                                                                             const IndexPath& path) override {
        return view.dequeueReusableCell("cell", path);
    }
    std::shared_ptr<CollectionReusableView>
    collectionViewViewForSupplementaryElementOfKind(CollectionView& view, const std::string& kind,
                                                    const IndexPath& path) override {
        return view.dequeueReusableSupplementaryView(kind, "header", path);
    }
    std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                   const IndexPath& path) override {
        return Size(kColumnWidth, height(path));
    }

    EdgeInsets collectionViewInsetForLayout(CollectionView&, VLMultiColumnLayout&) override { return {}; }
    double collectionViewContentWidthForLayout(CollectionView&, VLMultiColumnLayout&) override { return 375; }
    double collectionViewLayoutHeightForItemAtIndexPath(CollectionView&, VLMultiColumnLayout&,
                                                        const IndexPath& path) override {
        return height(path);
    }
    double collectionViewLayoutHeightForHeaderInSection(CollectionView&, VLMultiColumnLayout&, size_t) override {
        return 44;
    }
    bool collectionViewLayoutHasHeaderInSection(CollectionView&, VLMultiColumnLayout&, size_t) override { return true; }
    // The answer is a number rather than a bool; 1 for every section keeps all the headers sticky.
    double collectionViewLayoutIsNeedStickyForHeaderInSection(CollectionView&, VLMultiColumnLayout&, size_t) override {
        return 1;
    }

private:
    // Flattens the path into the single list: section 2, item 7 reads entry 2 * 500 + 7 = 1,007.
    double height(const IndexPath& path) const { return heights[path.section() * kPerSection + path.item()]; }
};

// Runs the update cycle at once instead of leaving it to the run loop, so its cost falls inside
// the span being timed.
void update() {
    UpdateCycle::main().updateNow();
}

} // namespace

int main() {
    auto clock = std::make_shared<VirtualClock>();
    // Installed before any view exists, and taken away again only after the block below has
    // destroyed the views and layouts.
    Clock::setCurrent(clock);
    {
        // The diff.
        const Churn rows = churn();
        std::vector<Value> oldTexts, newTexts, oldRecords, newRecords;
        auto record = [](size_t row) {
            // Both fields derive from the row number, so two records are equal exactly when their
            // texts in the other lists are equal.
            return Value::dictionary({{"id", static_cast<long>(row)}, {"title", "Item number " + std::to_string(row)}});
        };
        for (size_t row : rows.oldRows) {
            oldTexts.emplace_back("item-" + std::to_string(row));
            oldRecords.push_back(record(row));
        }
        for (size_t row : rows.newRows) {
            newTexts.emplace_back("item-" + std::to_string(row));
            newRecords.push_back(record(row));
        }
        std::vector<double> diffs, keyeds, recordDiffs;
        size_t inserts = 0, deletes = 0, updates = 0, keyedInserts = 0, keyedDeletes = 0;
        // The three diffs run in turn within each round, so a slow spell of the machine touches
        // all of them. Results are counted after the clock is read, and the diff results are freed
        // at the end of the round, outside the timed spans.
        for (int round = 0; round < 31; ++round) {
            auto began = Steady::now();
            // The new rows come first and the old ones second, as in keyedDiff; swapping them
            // would turn inserts into deletes.
            auto result = VLDiffUtil::diffWithMinimumDistance(newTexts, oldTexts);
            diffs.push_back(milliseconds(began));
            inserts = result->inserts().count();
            deletes = result->deletes().count();
            updates = result->updates().size();

            began = Steady::now();
            const Keyed keyed = keyedDiff(newTexts, oldTexts);
            keyeds.push_back(milliseconds(began));
            keyedInserts = keyed.inserts.size();
            keyedDeletes = keyed.deletes.size();

            began = Steady::now();
            auto records = VLDiffUtil::diffWithMinimumDistance(newRecords, oldRecords);
            recordDiffs.push_back(milliseconds(began));
            // Records and texts have the same equalities, so both scripts should have the same
            // counts. A difference is printed, but the run goes on.
            if (records->inserts().count() != inserts || records->deletes().count() != deletes) {
                std::printf("the dictionary rows gave another script\n");
            }
        }
        std::printf("diff of %zu to %zu rows: %zu inserts, %zu deletes, %zu updates (distance %zu); keyed: %zu "
                    "inserts, %zu deletes\n",
                    oldTexts.size(), newTexts.size(), inserts, deletes, updates, inserts + deletes + updates,
                    keyedInserts, keyedDeletes);
        std::printf("keyed_diff_ms_10k: %.3f\n", median(keyeds));

        // The waterfall.
        Seeded seeded(120);
        auto model = std::make_shared<Model>();
        for (size_t i = 0; i < kRows; ++i) {
            // below(161) gives 0 to 160, hence whole heights from 40 to 200 points.
            model->heights.push_back(40 + static_cast<double>(seeded.below(161)));
        }
        auto layout = std::make_shared<VLMultiColumnLayout>();
        layout->setColumnCount(VLLength::lengthWithInt(3, VLLength::kFixed));
        layout->setColumnWidth(VLLength::lengthWithFloat(static_cast<float>(kColumnWidth), VLLength::kFixed));
        layout->setColumnGap(static_cast<float>(kGap));
        layout->setDelegate(model);
        auto view = CollectionView::create(Rect(0, 0, 375, 812), layout);
        view->registerCell("cell");
        view->registerSupplementaryView(kCollectionSupplementaryViewKindHeader, "header");
        view->setDataSource(model);
        view->setDelegate(model);
        // The first load happens here, before the timed rounds.
        update();

        auto flow = std::make_shared<CollectionViewFlowLayout>();
        // Three cells and two gaps of 4.99 take 374.98 points. With gaps of exactly 5 the sum
        // would be 375, and a rounding error could push the third cell onto the next line.
        flow->setMinimumInteritemSpacing(kGap - 0.01);
        flow->setMinimumLineSpacing(0);
        auto flowView = CollectionView::create(Rect(0, 0, 375, 812), flow);
        flowView->registerCell("cell");
        flowView->setDataSource(model);
        flowView->setDelegate(model);
        update();

        std::vector<double> waterfallPrepares, flowPrepares, ratios;
        for (int round = 0; round < 31; ++round) {
            auto began = Steady::now();
            layout->prepareLayout();
            waterfallPrepares.push_back(milliseconds(began));
            began = Steady::now();
            flow->prepareLayout();
            flowPrepares.push_back(milliseconds(began));
            // The ratio is taken within a round, so the headline is the median of ratios and not
            // the ratio of the two medians.
            ratios.push_back(waterfallPrepares.back() / flowPrepares.back());
        }
        const Size waterfallSize = layout->collectionViewContentSize();
        const Size flowSize = flow->collectionViewContentSize();

        std::vector<double> frames;
        size_t shown = 0;
        // Offsets run from 8 to 8,000 points. Even if every cell were 40 points high, 10,000 of
        // them in three columns would need over 133,000 points, so the scroll stays well inside
        // the content.
        for (int frame = 1; frame <= 1000; ++frame) {
            const auto began = Steady::now();
            view->setContentOffset(Point(0, 8.0 * frame));
            update();
            frames.push_back(milliseconds(began));
            // Counting the visible cells comes after the clock is read, so it adds nothing to the
            // frame.
            shown = std::max(shown, view->visibleCells().size());
        }
        auto pinned = view->layoutAttributesForSupplementaryElementOfKind(kCollectionSupplementaryViewKindHeader,
                                                                          IndexPath{0, 0});
        std::printf(
            "waterfall: content %.0f x %.0f, flow %.0f x %.0f; most cells shown %zu; waterfall prepare %.3f ms, "
            "flow prepare %.3f ms\n",
            waterfallSize.width, waterfallSize.height, flowSize.width, flowSize.height, shown,
            median(waterfallPrepares), median(flowPrepares));

        std::printf("diff_ms_10k_rows: %.3f\n", median(recordDiffs));
        std::printf("waterfall_vs_flow_prepare_ratio: %.2f\n", median(ratios));
        std::printf("waterfall_scroll_frame_ms: %.3f\n", median(frames));
        std::vector<double> diffRatios;
        for (size_t i = 0; i < diffs.size(); ++i) {
            // Entry i of both lists comes from the same round, which is why the lists must keep
            // their order.
            diffRatios.push_back(diffs[i] / keyeds[i]);
        }
        std::printf("diff_vs_keyed_ratio: %.2f\n", median(diffRatios));
        std::printf("diff_ms_10k: %.3f\n", median(diffs));
        (void)pinned;
        // Drains the work still queued on the main run loop. The limit is the clock's current
        // time, so a pass does not wait for later work, and the loop ends at the first pass that
        // handles no source.
        while (RunLoop::main()->runMode(RunLoop::kDefaultMode, clock->mediaTime()) ==
               RunLoop::RunResult::HandledSource) {
        }
    }
    Clock::setCurrent(nullptr);
    return 0;
}
