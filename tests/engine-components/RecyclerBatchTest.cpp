// The batches a recycler's changes make, as the collection view records them: one per turn of the main
// queue, diffed in two levels against what the collection view shows, never inconsistent.
#include "tests/engine-components/RecyclerTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/components/recycler/VLRecyclerUpdateController.h"
#include "engine/components/recycler/VLRecyclerUpdateControllerDelegate.h"
#include "engine/components/recycler/VLSectionDataController.h"
#include "platform/foundation/DispatchQueue.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Forwards to the recycler and runs a step once, inside the first batch's update step.
class InterceptingDelegate : public VLRecyclerUpdateControllerDelegate {
public:
    // Runs in the update step of each batch. The recycler stays the one that handles the data;
    // this class only adds a hook after it.
    void updateControllerWillPerformUpdateWithNewData(
        VLRecyclerUpdateController& controller,
        const std::optional<VLRecyclerDataController::Sections>& newData) override {
        // The recycler goes first, so the step below runs when the batch's new data has already
        // been handed over. In the other order the step would act on the state before the batch.
        target->updateControllerWillPerformUpdateWithNewData(controller, newData);
        // The exchange empties the member before the step is called, so a step that leads to
        // another batch cannot run itself again. With no step set, the call is a plain forward.
        if (auto step = std::exchange(duringFirstBatch, nullptr)) {
            step();
        }
    }
    void updateControllerDidPerformUpdateWithFinished(VLRecyclerUpdateController& controller, bool finished) override {
        target->updateControllerDidPerformUpdateWithFinished(controller, finished);
    }
    std::shared_ptr<VLRecyclerComponent> target;
    std::function<void()> duringFirstBatch;
};

// The helpers send single commands, so a case can string several together and let one flush carry
// them. Flushing after each command would split the changes over several turns.
class RecyclerBatchTest : public RecyclerTest {
protected:
    // Element commands without a flush; lay out with layoutOnly or flush.
    void add(const Page& page, const Value& element, int index = -1) {
        // "r" is the ref of the recycler that takes the child. The default index of -1 appends,
        // while 0 puts the child in front, as the header case below needs.
        onComponentThread([&] { VLCoreBridge::callAddElement(page.id(), "r", element, index); });
    }
    void remove(const Page& page, const std::string& ref) {
        onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), ref); });
    }
    void restyle(const Page& page, const std::string& ref, const Value& style) {
        onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, style); });
    }
};

TEST_F(RecyclerBatchTest, EachTurnsChangesMakeOneConsistentBatch) {
    VLLog::setLogLevel(VLLogLevelDebug);
    struct Case {
        std::string name;
        std::vector<Value> children;
        std::function<void(const Page&)> change;
        // The expected records in order. "insertItems 0-2" means section 0, item 2.
        std::vector<std::string> updates;
        // One string per section: "H:" with the header's ref, or "-" where the section has none,
        // then the refs of its cells.
        std::vector<std::string> shownAfter;
        std::string resultText; // a part of the logged diff result, when the case checks it
    };
    const Case cases[] = {
        {"one laid-out cell appended",
         {cell("c0", 50), cell("c1", 50)},
         [this](const Page& p) {
             add(p, cell("c2", 50));
             flush(p);
         },
         {"performBatchUpdates", "insertItems 0-2"},
         {"H:- c0 c1 c2"},
         "insert sections: (); delete sections: (); reload sections: (); insert index paths: (0-2)"},
        {"a header with two cells as a new section",
         {header("h0", 40), cell("c0", 50)},
         [this](const Page& p) {
             // A header placed after cells opens a section of its own. The diff also lists the
             // paths 1-0 and 1-1 for the two cells, but the view is told just of the section,
             // which brings its items with it.
             add(p, header("h1", 40));
             add(p, cell("c1", 50));
             add(p, cell("c2", 50));
             flush(p);
         },
         {"performBatchUpdates", "insertSections 1"},
         {"H:h0 c0", "H:h1 c1 c2"},
         "insert sections: (1); delete sections: (); reload sections: (); insert index paths: (1-0, 1-1)"},
        {"a different header",
         {header("h0", 40), cell("c0", 50)},
         [this](const Page& p) {
             remove(p, "h0");
             // Index 0 puts hA before c0, so c0 stays in section 0 and the change counts as a
             // reload of that section. Appended, hA would come after c0 and open a second section.
             add(p, header("hA", 40), 0);
             flush(p);
         },
         {"performBatchUpdates", "reloadSections 0"},
         {"H:hA c0"},
         "reload sections: (0); insert index paths: ()"},
        {"a cell laid out again alone",
         {cell("c0", 50), cell("c1", 50)},
         [this](const Page& p) {
             // The restyled cell is still the same item at the same place, so the diff finds no
             // insert or delete and the batch carries no operation.
             restyle(p, "c0", Value::dictionary({{"height", 80}}));
             flush(p);
         },
         {"performBatchUpdates"},
         {"H:- c0 c1"},
         ""},
        {"a cell laid out again beside an insert",
         {cell("c0", 50), cell("c1", 50)},
         [this](const Page& p) {
             // Beside an insert the pending reload is named in the batch: c1 is item 1, hence
             // "reloadItems 0-1" after the insert of c2 at 0-2.
             restyle(p, "c1", Value::dictionary({{"height", 80}}));
             add(p, cell("c2", 50));
             flush(p);
         },
         {"performBatchUpdates", "insertItems 0-2", "reloadItems 0-1"},
         {"H:- c0 c1 c2"},
         ""},
        {"a cell laid out again and removed",
         {cell("c0", 50), cell("c1", 50), cell("c2", 50)},
         [this](const Page& p) {
             restyle(p, "c1", Value::dictionary({{"height", 80}}));
             // Laying out here, while c1 is still a child, makes its reload pending before the
             // removal. The delete must then win: a batch that both reloads and deletes 0-1 would
             // be inconsistent.
             layoutOnly(p);
             remove(p, "c1");
             flush(p);
         },
         {"performBatchUpdates", "deleteItems 0-1"},
         {"H:- c0 c2"},
         ""},
        {"every child removed",
         {header("h0", 40), cell("c0", 50)},
         [this](const Page& p) {
             // With header and cells both gone no section is left, so the section is deleted as a
             // whole, with no delete for its item, and nothing is shown.
             remove(p, "h0");
             remove(p, "c0");
             flush(p);
         },
         {"performBatchUpdates", "deleteSections 0"},
         {},
         "delete sections: (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makeRecycler("recycler", Value::dictionary({{"height", 600}}), Value::dictionary(), c.children);
        auto r = recycler(page);
        auto view = r->collectionView();
        ASSERT_TRUE(view);
        // Building the page records updates too. They are drained here so that the comparison
        // below sees just those of the change.
        takeUpdates(view);
        // Without this, a diff result logged while the page was built, or by an earlier case,
        // could satisfy the checks on the log.
        log().clear();
        c.change(page);
        EXPECT_THAT(takeUpdates(view), ElementsAreArray(c.updates));
        EXPECT_THAT(shown(r), ElementsAreArray(c.shownAfter));
        EXPECT_THAT(inconsistencies(), ElementsAre());
        if (!c.resultText.empty()) {
            EXPECT_TRUE(log().contains("Diff result:<VLRecyclerDiffResult: ")) << "the submitted result is logged";
            EXPECT_TRUE(log().contains(c.resultText));
            EXPECT_TRUE(log().contains("section diff result:<VLDiffResult: "));
            EXPECT_TRUE(log().contains("UICollectionView update:<VLRecyclerDiffResult: "));
        }
        // The view shows what its data source says.
        std::string expected;
        // Joins the item counts with spaces. Headers are not items, so the case with the new
        // section gives "1 2", and the case with no children left gives an empty string.
        for (const auto& section : r->dataController()->sections()) {
            expected += (expected.empty() ? "" : " ") + std::to_string(section->numberOfItems());
        }
        EXPECT_EQ(counts(view), expected);
    }
    // The level is not tied to this fixture, so it is set back for the tests that run afterwards.
    VLLog::setLogLevel(VLLogLevelWarning);
}

TEST_F(RecyclerBatchTest, PostsOfOneTurnMeetInOneBatchAndPostsDuringABatchWaitForItsEnd) {
    Page page = makeRecycler("recycler", Value::dictionary({{"height", 600}}), Value::dictionary(),
                             {cell("c0", 50), cell("c1", 50), cell("c2", 50)});
    auto r = recycler(page);
    auto view = r->collectionView();
    takeUpdates(view);
    const auto children = r->subcomponents();

    // Two posts in one turn: only the second, whose new data drops c1 alone, is diffed.
    auto controller = r->updateController();
    // Both posts are made by hand with the same shown sections as their old data. This one keeps
    // c0 alone; had it been diffed by itself, c1 and c2 would both be deleted.
    controller->performUpdatesWithNewData(VLRecyclerComponent::_sectionArrayFromComponents({children[0]}),
                                          r->dataController()->sections(), view);
    // Compared with c0 c1 c2, this leaves out item 1, which gives the single "deleteItems 0-1"
    // expected below.
    controller->performUpdatesWithNewData(VLRecyclerComponent::_sectionArrayFromComponents({children[0], children[2]}),
                                          r->dataController()->sections(), view);
    EXPECT_THAT(takeUpdates(view), ElementsAre()) << "nothing before a later turn";
    settle();
    EXPECT_THAT(takeUpdates(view), ElementsAre("performBatchUpdates", "deleteItems 0-1"));
    EXPECT_THAT(shown(r), ElementsAre("H:- c0 c2"));
    // The children still hold c1: the next post brings it back.
    r->performUpdatesWithCompletion(nullptr);
    settle();
    EXPECT_THAT(takeUpdates(view), ElementsAre("performBatchUpdates", "insertItems 0-1"));

    // A cell that arrives while a batch runs is diffed against the data that batch installed.
    auto interceptor = std::make_shared<InterceptingDelegate>();
    interceptor->target = r;
    interceptor->duringFirstBatch = [&] {
        // Runs inside the batch that inserts c3, so the post for c4 has to wait. Once that batch
        // ends the shown data is c0 to c3, and c4 alone is new, at 0-4. Diffed against the older
        // data, the second batch would insert c3 a second time.
        add(page, cell("c4", 50));
        layoutOnly(page);
    };
    controller->setDelegate(interceptor);
    add(page, cell("c3", 50));
    flush(page);
    EXPECT_THAT(takeUpdates(view),
                ElementsAre("performBatchUpdates", "insertItems 0-3", "performBatchUpdates", "insertItems 0-4"));
    EXPECT_THAT(shown(r), ElementsAre("H:- c0 c1 c2 c3 c4"));
    EXPECT_THAT(inconsistencies(), ElementsAre());
    EXPECT_FALSE(controller->isUpdating());
    EXPECT_TRUE(controller->reloadIndexPaths().empty());
}

TEST_F(RecyclerBatchTest, AReloadAloneRunsAnEmptyBatchThatPlacesTheNewSize) {
    Page page = makeRecycler("recycler", Value::dictionary({{"height", 600}}), Value::dictionary(),
                             {cell("c0", 50), cell("c1", 50)});
    auto r = recycler(page);
    auto view = r->collectionView();
    takeUpdates(view);
    restyle(page, "c0", Value::dictionary({{"height", 80}}));
    flush(page);
    EXPECT_THAT(takeUpdates(view), ElementsAre("performBatchUpdates"));
    // The second cell starts where the first one ends, so c0 growing from 50 to 80 must move it
    // from y 50 to y 80.
    auto second = view->layoutAttributesForItemAtIndexPath(platform::IndexPath{0, 1});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frame().origin.y, 80) << "the layout was prepared again";
    // The attributes prove just that the layout was computed anew. The cell on screen has to have
    // been moved as well.
    auto shownCell = view->cellForItemAtIndexPath(platform::IndexPath{0, 1});
    ASSERT_TRUE(shownCell);
    EXPECT_EQ(shownCell->frame().origin.y, 80);
    // The pending reload went with that batch.
    add(page, cell("c2", 50));
    flush(page);
    // Had the reload of c0 still been pending, it would show up here as "reloadItems 0-0", since a
    // reload beside an insert is named in the batch.
    EXPECT_THAT(takeUpdates(view), ElementsAre("performBatchUpdates", "insertItems 0-2"));

    // A reload asked while a batch runs is kept for the next one.
    auto interceptor = std::make_shared<InterceptingDelegate>();
    interceptor->target = r;
    // Asked in a later turn than the batch's update step and before its completion.
    interceptor->duringFirstBatch = [&] {
        // Queued from within the update step, this block runs in a later turn, yet the batch still
        // counts as updating because its completion has not come.
        platform::DispatchQueue::main()->async([&] {
            EXPECT_TRUE(r->updateController()->isUpdating());
            r->updateController()->reloadItemsAtIndexPath(platform::IndexPath{0, 0});
        });
    };
    r->updateController()->setDelegate(interceptor);
    add(page, cell("c3", 50));
    flush(page);
    // The second batch is the kept reload. It has no insert or delete beside it, so it runs
    // without a named operation, as in the first part of this test.
    EXPECT_THAT(takeUpdates(view), ElementsAre("performBatchUpdates", "insertItems 0-3", "performBatchUpdates"));
    EXPECT_TRUE(r->updateController()->reloadIndexPaths().empty());
    EXPECT_THAT(inconsistencies(), ElementsAre());
}

TEST_F(RecyclerBatchTest, AnUnloadedViewTakesNoBatchAndTheNextViewCatchesUp) {
    Page page = makeRecycler("recycler", Value::dictionary({{"height", 600}}), Value::dictionary(),
                             {cell("c0", 50), cell("c1", 50)});
    auto r = recycler(page);
    // Holding the old view keeps it alive after the recycler lets go of it, so its records can
    // still be read and the new view can be told apart from it.
    std::shared_ptr<VLCollectionView> old = r->collectionView();
    takeUpdates(old);
    // A post, then the view goes before the check runs.
    r->performUpdatesWithCompletion(nullptr);
    add(page, cell("c2", 50));
    layoutOnly(page);
    // The view is unloaded before the main queue gets its turn, so the updates posted above find
    // no view to change when settle runs them.
    r->_unloadViewWithReusing(false);
    settle();
    EXPECT_THAT(takeUpdates(old), ElementsAre()) << "no data source, no batch";
    EXPECT_FALSE(r->updateController()->isUpdating());
    EXPECT_FALSE(r->updateController()->theNewData()) << "the pair was consumed";

    // Without a view a post only tells its completion.
    std::vector<bool> told;
    r->performUpdatesWithCompletion([&](bool finished) { told.push_back(finished); });
    settle();
    // Exactly one call, with false: the caller still gets an answer although no batch ran.
    EXPECT_THAT(told, ElementsAre(false));

    // A new view posts when it loads and shows every laid-out cell.
    auto fresh = std::dynamic_pointer_cast<VLCollectionView>(r->view());
    ASSERT_TRUE(fresh);
    ASSERT_NE(fresh, old);
    // The new view is attached by the test itself; settle then runs the post that its loading
    // made.
    page.instance->rootView()->addSubview(fresh);
    settle();
    // c2 was laid out but never reached the old view. The new one starts from all the laid-out
    // cells, so it shows c2 with no separate insert having been replayed.
    EXPECT_THAT(shown(r), ElementsAre("H:- c0 c1 c2"));
    EXPECT_EQ(counts(fresh), "3");
    EXPECT_THAT(inconsistencies(), ElementsAre());
}

} // namespace
} // namespace scrolltest
