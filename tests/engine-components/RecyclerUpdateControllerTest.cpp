// The update controller and the data controller on their own, over a real collection view whose data
// source answers from the data controller: a difference beyond the diff's memory limit, at either level,
// installs the new sections and reloads the view; the data controller's answers out of range.
#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/recycler/VLRecyclerDataController.h"
#include "engine/components/recycler/VLRecyclerUpdateController.h"
#include "engine/components/recycler/VLRecyclerUpdateControllerDelegate.h"
#include "engine/components/recycler/VLSectionDataController.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <gmock/gmock.h>

namespace {

using platform::IndexPath;
using ::testing::ElementsAre;
using Sections = VLRecyclerDataController::Sections;

// What the recycler does for these two controllers: installs posted sections and answers the view.
class Host : public VLRecyclerUpdateControllerDelegate, public platform::CollectionViewDataSource {
public:
    // From here on the data source methods answer from the posted sections. Without new data the
    // current sections stay, so the view's counts do not change.
    void updateControllerWillPerformUpdateWithNewData(VLRecyclerUpdateController&,
                                                      const std::optional<Sections>& newData) override {
        if (newData) {
            data.updateData(*newData);
        }
        ++installs;
    }
    void updateControllerDidPerformUpdateWithFinished(VLRecyclerUpdateController&, bool) override {}
    size_t numberOfSectionsInCollectionView(platform::CollectionView&) override { return data.numberOfSections(); }
    size_t collectionViewNumberOfItemsInSection(platform::CollectionView&, size_t section) override {
        return data.numberOfItemsInSection(section);
    }
    std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView& view,
                                                                                       const IndexPath& path) override {
        // The cell stays blank, since the tests look at counts and update calls and not at what a
        // cell shows.
        return view.dequeueReusableCell("cell", path);
    }
    VLRecyclerDataController data;
    int installs = 0;
};

// Joins a view, its host and the update controller without a page, so a test hands over sections
// it made itself and decides when they are posted.
class RecyclerUpdateControllerTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        host = std::make_shared<Host>();
        view = platform::CollectionView::create(platform::Rect(0, 0, 100, 100),
                                                std::make_shared<platform::CollectionViewFlowLayout>());
        // Has to come before the first layout, because the host answers for an item by dequeuing
        // under this same identifier.
        view->registerCell("cell");
        view->setDataSource(host);
        controller = std::make_shared<VLRecyclerUpdateController>();
        controller->setDelegate(host);
        platform::CollectionView::setInconsistencyHandler(
            [this](platform::CollectionView&, const std::string& message) { refused.push_back(message); });
    }
    // The handler captures this and is shared by all collection views, so it must not outlive the
    // test.
    void TearDown() override { platform::CollectionView::setInconsistencyHandler(nullptr); }

    // No page lays these cells out, so the flag that marks a finished layout is set by hand.
    static std::shared_ptr<VLCellComponent> laidOutCell() {
        auto cell = std::make_shared<VLCellComponent>();
        cell->setIsLayoutComplete(true);
        return cell;
    }
    // Makes a new record on each call, even for the same components, and takes a null header for a
    // section without one.
    static std::shared_ptr<VLSectionDataController> section(std::shared_ptr<VLHeaderComponent> header,
                                                            std::vector<std::shared_ptr<VLCellComponent>> cells) {
        auto record = std::make_shared<VLSectionDataController>();
        record->setHeaderComponent(std::move(header));
        record->setCellComponents(std::move(cells));
        return record;
    }
    // Shows the sections as the view's current data.
    void show(const Sections& sections) {
        // The data goes in before the reload, so the view asks for counts that match it. The
        // layout then brings the view up to date, and a later update starts from sections it
        // knows.
        host->data.updateData(sections);
        view->reloadData();
        view->layoutIfNeeded();
    }

    std::shared_ptr<Host> host;
    std::shared_ptr<platform::CollectionView> view;
    std::shared_ptr<VLRecyclerUpdateController> controller;
    std::vector<std::string> refused;
    vltest::LogCapture log;
};

// Both cases put 6,000 old entries against 5,999 new ones made separately, about 36 million pairs.
// Each must end in a single reload, with the new data installed and no batch refused.
TEST_F(RecyclerUpdateControllerTest, ADifferenceBeyondTheMemoryLimitReloadsTheViewWithTheNewData) {
    // 6,000 sections against 5,999 others, and one section of 6,000 cells against one of 5,999 others.
    constexpr int kRows = 6000;
    Sections oldSections, newSections;
    for (int i = 0; i < kRows; ++i) {
        oldSections.push_back(section(std::make_shared<VLHeaderComponent>(), {}));
        // Leaving out the first round gives the new side 5,999 sections, so the count checked at
        // the end tells new data from old.
        if (i > 0) {
            newSections.push_back(section(std::make_shared<VLHeaderComponent>(), {}));
        }
    }
    std::vector<std::shared_ptr<VLCellComponent>> oldCells, newCells;
    for (int i = 0; i < kRows; ++i) {
        oldCells.push_back(laidOutCell());
        if (i > 0) {
            newCells.push_back(laidOutCell());
        }
    }
    // Both sides of the "cells" case share this header, so their sections differ in the cells
    // alone.
    auto header = std::make_shared<VLHeaderComponent>();
    struct Case {
        std::string name;
        Sections before, after;
    } cases[] = {
        {"sections", oldSections, newSections},
        {"cells", {section(header, oldCells)}, {section(header, newCells)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.before);
        // Taken after show(), so that the reload made there stays out of the comparison below.
        const size_t recordedBefore = view->recordedUpdates().size();
        // Queues an item reload ahead of the update, to see that the full reload clears it from
        // the queue.
        controller->reloadItemsAtIndexPath(IndexPath{0, 0});
        // The second argument is the old side of the difference and has to be what the view shows
        // now. The results are read only after settle() has let the update run.
        controller->performUpdatesWithNewData(c.after, host->data.sections(), view);
        settle();
        const auto all = view->recordedUpdates();
        EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(recordedBefore), all.end()),
                    ElementsAre("reloadData"));
        // Compares pointers, so the very records that were posted must be installed, not equal
        // copies.
        EXPECT_EQ(host->data.sections(), c.after);
        EXPECT_EQ(view->numberOfSections(), c.after.size());
        // The first new section has no cells in the "sections" case and 5,999 in the "cells" case.
        EXPECT_EQ(view->numberOfItemsInSection(0), c.after[0]->numberOfItems());
        EXPECT_TRUE(controller->reloadIndexPaths().empty()) << "the reload covers them";
        EXPECT_FALSE(controller->isUpdating());
        EXPECT_TRUE(log.contains("needs more than 64 MB"));
        // Cleared so that the next case has to log the message itself.
        log.clear();
    }
    EXPECT_THAT(refused, ElementsAre());

    // A later post is a batch again.
    const Sections shown = host->data.sections();
    // The last case left one section, so the one appended here gets index 1, hence "insertSections
    // 1". The copy named shown still holds the old side once the longer list is installed.
    Sections more = shown;
    more.push_back(section(std::make_shared<VLHeaderComponent>(), {laidOutCell()}));
    controller->performUpdatesWithNewData(more, shown, view);
    settle();
    EXPECT_THAT(view->recordedUpdates().back(), "insertSections 1");
    EXPECT_THAT(refused, ElementsAre());
}

TEST_F(RecyclerUpdateControllerTest, TheDataControllerAnswersNothingOutOfRangeAndForgetsComponentsThatWent) {
    auto header = std::make_shared<VLHeaderComponent>();
    auto kept = laidOutCell();
    auto gone = laidOutCell();
    VLRecyclerDataController data;
    // Section 0 has a cell but no header, section 1 has both, so the lookups below must give
    // different answers for the two.
    data.updateData({section(nullptr, {kept}), section(header, {gone})});
    EXPECT_EQ(data.numberOfSections(), 2u);
    EXPECT_EQ(data.indexPathForCell(gone), (IndexPath{1, 0}));
    EXPECT_EQ(data.indexForHeader(header), 1u);
    EXPECT_TRUE(data.hasHeaderInSection(1));
    EXPECT_FALSE(data.hasHeaderInSection(0));
    // Out of range: a missing section, a missing item.
    for (const IndexPath& path : {IndexPath{2, 0}, IndexPath{0, 1}, IndexPath{7, 7}}) {
        SCOPED_TRACE(path.description());
        // {2, 0} is one past the last section, {0, 1} one past the only item of section 0, and {7,
        // 7} lies beyond both.
        EXPECT_FALSE(data.cellComponentAtIndexPath(path));
        EXPECT_FALSE(data.cellForItemAtIndexPath(path));
        EXPECT_EQ(data.sizeForItemAtIndexPath(path), platform::Size());
    }
    EXPECT_EQ(data.numberOfItemsInSection(2), 0u);
    // Section 0 exists but has no header, which also gives no view.
    EXPECT_FALSE(data.viewForHeaderAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(data.sizeForHeaderAtIndexPath(IndexPath{5, 0}), platform::Size());
    EXPECT_FALSE(data.hasHeaderInSection(5));
    EXPECT_FALSE(data.isStickyForHeaderAtIndexPath(IndexPath{5, 0}));
    EXPECT_FALSE(data.indexPathForCell(laidOutCell()));
    // An unknown header gives 0, the same answer as a header in section 0, so 0 alone does not
    // show that the header was found. An unknown cell gives an empty path instead.
    EXPECT_EQ(data.indexForHeader(std::make_shared<VLHeaderComponent>()), 0u);

    // Records compare by what they hold, and so hash alike.
    auto a = section(header, {kept, gone});
    auto b = section(header, {kept, gone});
    EXPECT_TRUE(a->vell_isEqualTo(*b));
    EXPECT_EQ(a->vell_hash(), b->vell_hash());
    // The same cells in another order make a different record, as does a missing header, and an
    // object of another class is unequal too.
    EXPECT_FALSE(a->vell_isEqualTo(*section(header, {gone, kept})));
    EXPECT_FALSE(a->vell_isEqualTo(*section(nullptr, {kept, gone})));
    EXPECT_FALSE(a->vell_isEqualTo(*kept));

    // The tables hold their components weakly.
    std::weak_ptr<VLCellComponent> watch = gone;
    // Section 1 goes, and with it the data controller's own hold on the cell through its record.
    // The header's index falls from 1 to 0, the answer for an unknown one.
    data.updateData({section(nullptr, {kept})});
    // The tables answer for the new list, not the one asked about before.
    EXPECT_FALSE(data.indexPathForCell(gone));
    EXPECT_EQ(data.indexForHeader(header), 0u);
    EXPECT_EQ(data.indexPathForCell(kept), (IndexPath{0, 0}));
    // Both records and the local pointer still own the cell. All three must let go before the weak
    // pointer can show that the lookup tables do not keep it alive.
    a.reset();
    b.reset();
    gone.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
