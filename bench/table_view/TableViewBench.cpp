// Table view figures on a virtual clock (the cost of the work, not of waiting), each the median of its
// repetitions, for a 375 × 812 plain table of 100 sections of 100 rows of 50 points under 30-point headers,
// whose cells hold three coloured subviews:
// - reloadData and the update cycle that shows the rows again;
// - 200 frames that each scroll one screen further (the offset, the rows and headers that leave and come,
//   the update cycle);
// - 100 single-row inserts at the top, each with its update cycle;
// and how many cells the table made against the most rows a screen showed.
// The headline lines come last: table_reload_ms_10k, table_insert_us, table_rows_per_screen,
// table_cells_created, table_scroll_frame_us.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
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

constexpr size_t kSections = 100;
constexpr size_t kRows = 100;

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<size_t> counts = std::vector<size_t>(kSections, kRows);
    int created = 0;

    size_t numberOfSectionsInTableView(TableView&) override { return counts.size(); }
    size_t tableViewNumberOfRowsInSection(TableView&, size_t section) override { return counts[section]; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            ++created;
            cell = TableViewCell::create("row");
            cell->setFrame(Rect(0, 0, 375, 50));
            const Color colours[] = {Color::rgba(1, 0, 0, 1), Color::rgba(0, 1, 0, 1), Color::rgba(0, 0, 1, 1)};
            for (int i = 0; i < 3; ++i) {
                auto part = View::create(Rect(10 + 120 * i, 5, 110, 40));
                part->setBackgroundColor(colours[i]);
                cell->contentView()->addSubview(part);
            }
        }
        cell->setTag(static_cast<int>(path.row()));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override { return 50; }
    double tableViewHeightForHeaderInSection(TableView&, size_t) override { return 30; }
    std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, size_t) override {
        auto header = View::create();
        header->setBackgroundColor(Color::rgba(0.9, 0.9, 0.9, 1));
        return header;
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
        auto rows = std::make_shared<Rows>();
        auto table = TableView::create(Rect(0, 0, 375, 812));
        table->setDataSource(rows);
        table->setDelegate(rows);
        update();

        std::vector<double> reloads;
        for (int i = 0; i < 21; ++i) {
            const auto began = Steady::now();
            table->reloadData();
            update();
            reloads.push_back(seconds(began) * 1000);
        }

        std::vector<double> frames;
        size_t rowsPerScreen = 0;
        for (int frame = 1; frame <= 200; ++frame) {
            const auto began = Steady::now();
            table->setContentOffset(Point(0, 812.0 * frame));
            update();
            frames.push_back(seconds(began) * 1e6);
            rowsPerScreen = std::max(rowsPerScreen, table->indexPathsForVisibleRows().size());
        }
        const int created = rows->created;

        table->setContentOffset(Point(0, 0));
        update();
        std::vector<double> inserts;
        for (int i = 0; i < 100; ++i) {
            const auto began = Steady::now();
            ++rows->counts[0];
            table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::None);
            update();
            inserts.push_back(seconds(began) * 1e6);
        }

        std::printf("rows = %zu in %zu sections, reloads = %zu, frames = %zu, inserts = %zu\n", kSections * kRows,
                    kSections, reloads.size(), frames.size(), inserts.size());
        std::printf("table_reload_ms_10k: %.3f\n", median(reloads));
        std::printf("table_insert_us: %.2f\n", median(inserts));
        std::printf("table_rows_per_screen: %zu\n", rowsPerScreen);
        std::printf("table_cells_created: %d\n", created);
        std::printf("table_scroll_frame_us: %.2f\n", median(frames));
        // Drops what the main loop still holds before the clock goes.
        while (RunLoop::main()->runMode(RunLoop::kDefaultMode, clock->mediaTime()) ==
               RunLoop::RunResult::HandledSource) {
        }
    }
    Clock::setCurrent(nullptr);
    return 0;
}
