// Collection view figures on a virtual clock (the cost of the work, not of waiting), each the median of
// its rounds, for a 375 × 812 collection view under the flow layout showing 10,000 full-width items of
// seeded heights 44–120 points, whose cells hold three coloured subviews:
// - the layout's preparation (every item's size asked of the delegate and placed);
// - one batch of 100 inserts and 100 deletes with animations off: the check against the data source, the
//   mapping of the shown cells, the preparation and the layout pass;
// - an 8-point scroll step: the bounds question, the rectangle query, cells leaving and coming, the
//   attributes applied, in the update cycle.
// The headline lines come last: flow_prepare_ms_10k, collection_batch_ms_10k, collection_scroll_frame_us.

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
#include <vector>

using namespace platform;

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point from) {
    return std::chrono::duration<double>(Steady::now() - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

constexpr size_t kItems = 10000;

class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    std::vector<double> heights;
    int created = 0;

    size_t collectionViewNumberOfItemsInSection(CollectionView&, size_t) override { return heights.size(); }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& view,
                                                                             const IndexPath& path) override {
        std::shared_ptr<CollectionViewCell> cell = view.dequeueReusableCell("cell", path);
        cell->setTag(static_cast<int>(path.item()));
        return cell;
    }
    std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                   const IndexPath& path) override {
        return Size(375, heights[path.item()]);
    }
};

void update() {
    UpdateCycle::main().updateNow();
}

} // namespace

int main() {
    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    {
        std::mt19937 seed(42);
        std::uniform_int_distribution<int> height(44, 120);
        auto items = std::make_shared<Items>();
        for (size_t i = 0; i < kItems; ++i) {
            items->heights.push_back(height(seed));
        }
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setMinimumLineSpacing(0.01);
        layout->setMinimumInteritemSpacing(0.01);
        auto view = CollectionView::create(Rect(0, 0, 375, 812), layout);
        view->registerCell("cell", [items] {
            ++items->created;
            auto cell = std::make_shared<CollectionViewCell>();
            const Color colours[] = {Color::rgba(1, 0, 0, 1), Color::rgba(0, 1, 0, 1), Color::rgba(0, 0, 1, 1)};
            for (int i = 0; i < 3; ++i) {
                auto part = View::create(Rect(10 + 120 * i, 5, 110, 30));
                part->setBackgroundColor(colours[i]);
                cell->contentView()->addSubview(part);
            }
            return cell;
        });
        view->setDataSource(items);
        view->setDelegate(items);
        int refused = 0; // a refused batch would measure nothing
        CollectionView::setInconsistencyHandler([&refused](CollectionView&, const std::string&) { ++refused; });
        update();

        std::vector<double> prepares;
        for (int i = 0; i < 21; ++i) {
            const auto began = Steady::now();
            layout->prepareLayout();
            prepares.push_back(seconds(began) * 1000);
        }

        View::setAnimationsEnabled(false);
        std::vector<double> batches;
        for (int round = 0; round < 21; ++round) {
            // 100 deletes spread over the old items, then 100 inserts spread over the new ones.
            std::vector<IndexPath> deleted, inserted;
            for (size_t k = 0; k < 100; ++k) {
                deleted.push_back(IndexPath{0, k * 97 + static_cast<size_t>(round)});
            }
            for (size_t k = deleted.size(); k-- > 0;) {
                items->heights.erase(items->heights.begin() + static_cast<long>(deleted[k].item()));
            }
            for (size_t k = 0; k < 100; ++k) {
                const size_t at = k * 99 + static_cast<size_t>(round);
                items->heights.insert(items->heights.begin() + static_cast<long>(at), height(seed));
                inserted.push_back(IndexPath{0, at});
            }
            const auto began = Steady::now();
            view->performBatchUpdates([&] {
                view->deleteItems(deleted);
                view->insertItems(inserted);
            });
            batches.push_back(seconds(began) * 1000);
        }
        View::setAnimationsEnabled(true);

        std::vector<double> frames;
        size_t shown = 0;
        for (int frame = 1; frame <= 2000; ++frame) {
            const auto began = Steady::now();
            view->setContentOffset(Point(0, 8.0 * frame));
            update();
            frames.push_back(seconds(began) * 1e6);
            shown = std::max(shown, view->visibleCells().size());
        }

        std::printf("items = %zu, prepares = %zu, batches = %zu (refused %d), frames = %zu, most cells shown = %zu, "
                    "cells made = %d\n",
                    items->heights.size(), prepares.size(), batches.size(), refused, frames.size(), shown,
                    items->created);
        CollectionView::setInconsistencyHandler(nullptr);
        std::printf("flow_prepare_ms_10k: %.3f\n", median(prepares));
        std::printf("collection_batch_ms_10k: %.3f\n", median(batches));
        std::printf("collection_scroll_frame_us: %.2f\n", median(frames));
        // Drops what the main loop still holds before the clock goes.
        while (RunLoop::main()->runMode(RunLoop::kDefaultMode, clock->mediaTime()) ==
               RunLoop::RunResult::HandledSource) {
        }
    }
    Clock::setCurrent(nullptr);
    return 0;
}
