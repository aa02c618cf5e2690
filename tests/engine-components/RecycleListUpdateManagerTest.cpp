// The recycle list's update manager over a real collection view whose data source answers from a data
// manager, as the list wires them: coalescing (with the rules that lose nothing), the batch's calls on
// the view, the delegate's calls, every completion answered, and a direct change between a request and
// its batch.
#include "engine/components/recyclelist/VLRecycleListDataManager.h"
#include "engine/components/recyclelist/VLRecycleListDiffResult.h"
#include "engine/components/recyclelist/VLRecycleListUpdateDelegate.h"
#include "engine/components/recyclelist/VLRecycleListUpdateManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <gmock/gmock.h>

namespace {

using platform::IndexPath;
using platform::Value;
using ::testing::ElementsAre;

// Runs the update manager against a real collection view and checks what reaches the view, the
// delegate and the callers. A request is queued, the main queue turns in settle(), the manager
// asks the host for its current rows, has it store the new ones and passes the difference to the
// view. The host answers the view's row counts from that same store, so data and view have to
// change together. Tests usually call show() to set a start state, then viewUpdates() to discard
// what it recorded, before they make requests.
Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// Acts as both the manager's delegate and the view's data source over one data manager. Rows
// stored in the "will" call are therefore what the view counts next.
class Host : public VLRecycleListUpdateDelegate, public platform::CollectionViewDataSource {
public:
    Value currentDataForUpdateManager(VLRecycleListUpdateManager&) override { return data.data(); }
    void updateManagerWillUpdateData(VLRecycleListUpdateManager&, const Value& rows) override {
        // The new rows have to be stored here: the view checks its inserts and deletes against
        // numberOfItems, which reads this data.
        data.updateData(rows);
        calls.push_back("will " + platform::Json::write(rows).value_or(""));
    }
    void updateManagerDidUpdateData(VLRecycleListUpdateManager&, const Value&, bool success) override {
        calls.push_back(std::string("did ") + (success ? "YES" : "NO"));
    }
    size_t collectionViewNumberOfItemsInSection(platform::CollectionView&, size_t) override {
        return data.numberOfItems();
    }
    std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView& view,
                                                                                       const IndexPath& path) override {
        return view.dequeueReusableCell("cell", path);
    }
    VLRecycleListDataManager data;
    std::vector<std::string> calls;
};

class RecycleListUpdateManagerTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        host = std::make_shared<Host>();
        view = platform::CollectionView::create(platform::Rect(0, 0, 100, 400),
                                                std::make_shared<platform::CollectionViewFlowLayout>());
        view->registerCell("cell");
        view->setDataSource(host);
        manager = std::make_shared<VLRecycleListUpdateManager>();
        manager->setCollectionView(view);
        manager->setDelegate(host);
        // The handler is static and captures this fixture, so TearDown has to clear it or a later
        // test would call into a destroyed object.
        platform::CollectionView::setInconsistencyHandler(
            [this](platform::CollectionView&, const std::string& message) { refused.push_back(message); });
    }
    void TearDown() override { platform::CollectionView::setInconsistencyHandler(nullptr); }

    // Sets the rows without going through the manager. The layout pass makes the view take in the
    // new count, so later changes are measured from it.
    void show(const std::string& rows) {
        host->data.updateData(json(rows));
        view->reloadData();
        view->layoutIfNeeded();
    }
    // The updates the view received since the last call, without the batch marks.
    std::vector<std::string> viewUpdates() {
        std::vector<std::string> changes;
        // The view keeps its whole log, and seen marks where the last call stopped. Skipped marks
        // still move it forward, so a call whose result is ignored serves as a reset.
        const auto all = view->recordedUpdates();
        for (size_t i = seen; i < all.size(); ++i) {
            if (all[i] != "performBatchUpdates" && all[i] != "reloadData") {
                changes.push_back(all[i]);
            }
        }
        seen = all.size();
        return changes;
    }
    VLRecycleListUpdateManager::Completion record(const std::string& name) {
        // The name is copied into the closure, which may run long after this call; the entry reads
        // like "first YES".
        return [this, name](bool finished) { completions.push_back(name + (finished ? " YES" : " NO")); };
    }
    std::string rows() const { return platform::Json::write(host->data.data()).value_or(""); }

    std::shared_ptr<Host> host;
    std::shared_ptr<platform::CollectionView> view;
    std::shared_ptr<VLRecycleListUpdateManager> manager;
    std::vector<std::string> refused;
    std::vector<std::string> completions;
    size_t seen = 0;
    vltest::LogCapture log;
};

TEST_F(RecycleListUpdateManagerTest, RequestsBecomeOneBatchEach) {
    struct Case {
        const char* shown;
        // Requests before the main queue runs: "L<json>" a whole list, "A<json>" an append.
        std::vector<std::string> requests;
        std::vector<std::string> updates;
        const char* stored;
    };
    // Several requests end as one difference between the shown rows and the final ones. For ["a"],
    // the lists ["p"] and ["q","r"] leave only the second: row 0 is reloaded and row 1 inserted,
    // and "p" never reaches the view. Two appends add up, an append after a list extends that
    // list, and a list after an append replaces it, so "y" is dropped. A changed value at the same
    // position is a reload, not a delete plus an insert.
    const std::vector<Case> cases = {
        {R"(["a","b"])", {R"(A["c","d"])"}, {"insertItems 0-2,0-3"}, R"(["a","b","c","d"])"},
        {R"(["a","b","c"])", {R"(L["a","c"])"}, {"deleteItems 0-1"}, R"(["a","c"])"},
        {R"(["a","b","c"])", {R"(L["a","x","c"])"}, {"reloadItems 0-1"}, R"(["a","x","c"])"},
        {R"(["a"])", {R"(L["p"])", R"(L["q","r"])"}, {"insertItems 0-1", "reloadItems 0-0"}, R"(["q","r"])"},
        {R"(["a"])", {R"(A["b"])", R"(A["c"])"}, {"insertItems 0-1,0-2"}, R"(["a","b","c"])"},
        {R"(["a"])", {R"(L["x"])", R"(A["y"])"}, {"insertItems 0-1", "reloadItems 0-0"}, R"(["x","y"])"},
        {R"(["a"])", {R"(A["y"])", R"(L["z"])"}, {"reloadItems 0-0"}, R"(["z"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown + std::string(" then ") + c.requests.back());
        show(c.shown);
        viewUpdates();
        host->calls.clear();
        completions.clear();
        for (size_t i = 0; i < c.requests.size(); ++i) {
            // The first character picks the kind of request and the rest is the JSON.
            const Value rowsValue = json(c.requests[i].substr(1));
            if (c.requests[i][0] == 'L') {
                // No batch has run inside this loop, so every request is given the same shown rows
                // as its current data. Appends must therefore build on the pending rows, or the
                // second would overwrite the first.
                manager->updateWithNewData(rowsValue, host->data.data(), record("r" + std::to_string(i)), true);
            } else {
                manager->updateWithAppendingData(rowsValue, host->data.data(), record("r" + std::to_string(i)), true);
            }
        }
        EXPECT_TRUE(viewUpdates().empty()) << "nothing before the main queue runs";
        settle();
        EXPECT_EQ(viewUpdates(), c.updates);
        EXPECT_EQ(rows(), c.stored);
        EXPECT_EQ(host->calls.size(), 2u) << "one will, one did";
        // Merging requests must not merge their callbacks: even a request whose rows were
        // superseded is answered, with YES.
        EXPECT_EQ(completions.size(), c.requests.size()) << "every completion, once";
        for (const auto& line : completions) {
            EXPECT_THAT(line, ::testing::EndsWith("YES"));
        }
    }
    // The text after the check is evaluated only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(refused.empty()) << refused.front();
}

TEST_F(RecycleListUpdateManagerTest, AnEqualListMakesNoBatchAndStillAnswers) {
    show(R"(["a","b"])");
    viewUpdates();
    // With no difference there is nothing to hand to the view. The completion then gets false,
    // which here means that no batch ran.
    manager->updateWithNewData(json(R"(["a","b"])"), host->data.data(), record("same"), true);
    settle();
    EXPECT_TRUE(viewUpdates().empty());
    EXPECT_TRUE(host->calls.empty()) << "the delegate is not told";
    EXPECT_THAT(completions, ElementsAre("same NO"));
}

TEST_F(RecycleListUpdateManagerTest, ARequestDuringABatchRunsNext) {
    show(R"(["a"])");
    viewUpdates();
    manager->updateWithAppendingData(json(R"(["b"])"), host->data.data(), record("first"), true);
    // Runs the queued check: the batch is with the view until its completion in a later turn.
    platform::DispatchQueue::main()->async([this] {
        EXPECT_TRUE(manager->isUpdating());
        // The first batch has already stored ["a","b"], so "c" is inserted at row 2 in a batch of
        // its own. Had it been merged, the view would have recorded one insert of both rows.
        manager->updateWithAppendingData(json(R"(["c"])"), host->data.data(), record("second"), true);
    });
    settle();
    EXPECT_EQ(viewUpdates(), (std::vector<std::string>{"insertItems 0-1", "insertItems 0-2"}));
    EXPECT_EQ(rows(), R"(["a","b","c"])");
    EXPECT_THAT(completions, ElementsAre("first YES", "second YES"));
    EXPECT_FALSE(manager->isUpdating());
}

TEST_F(RecycleListUpdateManagerTest, ADirectChangeBetweenRequestAndBatchCounts) {
    show(R"(["a","b"])");
    viewUpdates();
    // The request is made against ["a","b"], but its batch must start from the rows present when
    // it runs. After the direct change those are ["z","a","b"], so "c" goes to row 3; the older
    // rows would have put it at row 2 and lost "z".
    manager->updateWithAppendingData(json(R"(["c"])"), host->data.data(), record("append"), true);
    // An operation applied directly before the batch runs: a row inserted at the front.
    host->data.updateData(json(R"(["z","a","b"])"));
    // The data is changed first, so the view finds three rows when it checks this insert.
    view->insertItems({IndexPath{0, 0}});
    viewUpdates();
    settle();
    EXPECT_EQ(viewUpdates(), (std::vector<std::string>{"insertItems 0-3"}));
    EXPECT_EQ(rows(), R"(["z","a","b","c"])");
    EXPECT_TRUE(refused.empty()) << refused.front();
}

TEST_F(RecycleListUpdateManagerTest, WithoutACollectionViewRequestsFailAtOnce) {
    auto bare = std::make_shared<VLRecycleListUpdateManager>();
    // Nothing here turns the main queue, so both completions must have been called before the
    // requests returned.
    bare->updateWithNewData(json("[1]"), json("[]"), record("list"), true);
    bare->updateWithAppendingData(json("[1]"), json("[]"), record("append"), true);
    EXPECT_THAT(completions, ElementsAre("list NO", "append NO"));
    EXPECT_TRUE(log.contains("Update list with no collection view"));
}

TEST_F(RecycleListUpdateManagerTest, ReloadsOfDeletedRowsAreDropped) {
    show(R"(["a","b","c"])");
    viewUpdates();
    // The arguments are inserts, deletes and reloads, while the view is told of deletes first,
    // then inserts, then reloads. Row 1 is both deleted and reloaded, so only the reload of row 2
    // is left.
    manager->applyUpdateWithDiffResult(
        VLRecycleListDiffResult({IndexPath{0, 0}}, {IndexPath{0, 1}}, {IndexPath{0, 1}, IndexPath{0, 2}}));
    EXPECT_EQ(viewUpdates(), (std::vector<std::string>{"deleteItems 0-1", "insertItems 0-0", "reloadItems 0-2"}));
}

TEST_F(RecycleListUpdateManagerTest, ReloadsKeptAreThoseNoDeleteNamesInTheirOrder) {
    // Against the rule read one reload at a time (a search of every delete), over deletes in any order,
    // repeats, and reloads in any order.
    auto paths = [](std::vector<size_t> items) {
        std::vector<IndexPath> out;
        for (size_t item : items) {
            out.push_back(IndexPath::forItem(item, 0));
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<size_t> deletes;
        std::vector<size_t> reloads;
    };
    std::vector<size_t> many;
    std::vector<size_t> every;
    for (size_t i = 0; i < 40; ++i) {
        // 7 and 40 share no factor, so this visits each of 0 to 39 once in scattered order: 0, 7,
        // 14, 21, 28, 35, 2 and so on. The other list counts down from 39.
        many.push_back((i * 7) % 40);
        every.push_back(39 - i);
    }
    // Deletes 5, 1, 3 with reloads 1 to 5 keep 2 and 4. Repeats are passed on as given: deleting 1
    // and reloading 0, 1, 0, 1 keeps 0 twice. In "many" every row is deleted, so no reload is
    // left.
    const Case cases[] = {
        {"no deletes", {}, {3, 1, 2}},
        {"deletes out of order", {5, 1, 3}, {1, 2, 3, 4, 5}},
        {"a repeated delete", {2, 2, 4}, {4, 2, 0}},
        {"repeated reloads", {1}, {0, 1, 0, 1}},
        {"every reload deleted", {0, 1, 2}, {2, 1, 0}},
        {"many", many, every},
    };
    // Writes paths the way the view records them, such as "deleteItems 0-5,0-1,0-3", which makes
    // the order part of the comparison.
    auto text = [](const char* call, const std::vector<IndexPath>& list) {
        std::string out = call;
        for (size_t i = 0; i < list.size(); ++i) {
            out += (i == 0 ? " 0-" : ",0-") + std::to_string(list[i].item());
        }
        return out;
    };
    // Forty rows cover the highest index in the table, 39.
    std::string forty = "[";
    for (int i = 0; i < 40; ++i) {
        forty += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
    }
    forty += "]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(forty);
        viewUpdates();
        const std::vector<IndexPath> deletes = paths(c.deletes);
        std::vector<IndexPath> kept;
        for (const IndexPath& path : paths(c.reloads)) {
            // A plain search per reload is slow but easy to trust as the reference for the
            // manager's own filtering.
            if (std::find(deletes.begin(), deletes.end(), path) == deletes.end()) {
                kept.push_back(path);
            }
        }
        manager->applyUpdateWithDiffResult(VLRecycleListDiffResult({}, deletes, paths(c.reloads)));
        std::vector<std::string> expected;
        // An empty list must make no call on the view at all, so nothing is expected for it.
        if (!deletes.empty()) {
            expected.push_back(text("deleteItems", deletes));
        }
        if (!kept.empty()) {
            expected.push_back(text("reloadItems", kept));
        }
        EXPECT_EQ(viewUpdates(), expected);
    }
}

} // namespace
