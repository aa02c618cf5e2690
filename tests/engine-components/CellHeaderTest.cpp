// Cells and headers on their own: their attributes at creation and on update, the statistics of cells
// that are not reusable, which computed frames count as changed in a list-like container and in a
// recycler, the frames they store, and the reports their container receives.
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "tests/engine-components/ListTestSupport.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace listtest {
namespace {

using platform::Rect;
using platform::TableViewRowAnimation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A container that only records what its cells and headers report, as "layout c1", "move c0 2"…
class RecordingRows : public VLComponent, public VLCellRenderDelegate, public VLHeaderRenderDelegate {
public:
    // The child gets its delegate before the base insertion runs, so whatever it reports from then
    // on has a receiver. The delegate is passed as a weak pointer, so a child does not keep its
    // container alive. Children that are neither cells nor headers are inserted without one.
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& child, size_t index) override {
        auto me = std::dynamic_pointer_cast<RecordingRows>(shared_from_this());
        if (auto cell = std::dynamic_pointer_cast<VLCellComponent>(child)) {
            cell->setDelegate(std::weak_ptr<VLCellRenderDelegate>(me));
        } else if (auto header = std::dynamic_pointer_cast<VLHeaderComponent>(child)) {
            header->setDelegate(std::weak_ptr<VLHeaderRenderDelegate>(me));
        }
        return VLComponent::_insertSubcomponent(child, index);
    }
    void cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) override { record("layout " + cell->ref()); }
    void cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) override { record("rendered " + cell->ref()); }
    void cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) override { record("remove " + cell->ref()); }
    // The index is written as it arrives, so the text shows which numbering the cell uses for its
    // new place.
    void cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) override {
        record("move " + cell->ref() + " " + std::to_string(index));
    }
    void headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) override {
        record("header layout " + header->ref());
    }
    void headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) override {
        record("header remove " + header->ref());
    }
    // Hands over the reports and leaves an empty list under the same lock, so each call returns
    // only what came since the one before. Tests also call it just to drop the reports of the
    // first rendering.
    std::vector<std::string> takeReports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(reports_, {});
    }

private:
    // Every report goes through here. The lock lets a component report on one thread while the
    // test takes the list on another.
    void record(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

// Adds to ListTest two container types backed by RecordingRows and lookups of components by ref.
// Tests that need a real table render page(...), while those that check reports render
// container(...) and read them through rows().
class CellHeaderTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The class is registered before the two component types that refer to it by name. Both
        // types share it, so a difference between their results comes from the type name and not
        // from the container's own code.
        VLClassObject::registerClass<RecordingRows>("RecordingRows", "VLComponent");
        // "rows" lays its cells out like a list; "waterfall" is the recycler's base type.
        VLComponentFactory::registerComponent("rows", "RecordingRows", Value::dictionary());
        VLComponentFactory::registerComponent("waterfall", "RecordingRows", Value::dictionary());
    }

    // Gives null when the component under that ref is not a cell.
    std::shared_ptr<VLCellComponent> cellOf(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<VLCellComponent>(component(page, ref));
    }
    std::shared_ptr<VLHeaderComponent> headerOf(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<VLHeaderComponent>(component(page, ref));
    }
    // Looks for the ref "rows", not for the type, so it finds a "waterfall" container as well.
    std::shared_ptr<RecordingRows> rows(const Page& page) {
        return std::dynamic_pointer_cast<RecordingRows>(component(page, "rows"));
    }
    // A page root holding a container "rows" of that type with the children.
    static Value container(const std::string& type, std::vector<Value> children) {
        // The ref stays "rows" whatever the type is; rows() depends on that.
        return node(
            "div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
            {node(type, "rows", Value::dictionary({{"height", 812}}), Value::dictionary(), {}, std::move(children))});
    }
};

TEST_F(CellHeaderTest, CellAttributesAtCreationTakeTheirDefaultsAndKeywords) {
    // The initial values are what a cell without attributes must show. A case names only the
    // fields that differ, so each case also checks that its attribute leaves the other fields
    // alone.
    struct Expected {
        bool async = true;
        bool recycle = true;
        TableViewRowAnimation insert = TableViewRowAnimation::None;
        TableViewRowAnimation remove = TableViewRowAnimation::None;
        bool keep = false;
        std::optional<std::string> zIndex;
        bool ignoreSnap = false;
    };
    struct Case {
        const char* name;
        Value attr;
        Expected expected;
    };
    // Starts from the defaults, applies the change and returns the result, which keeps each case
    // to the fields it is about.
    auto with = [](auto change) {
        Expected e;
        change(e);
        return e;
    };
    // Only the keyword "default" turns an animation on, and it gives Fade; the word "fade" itself
    // leaves None, as do "none" and a number. Values are also converted: the text "true" counts as
    // a true flag, and the number 3 becomes the zIndex "3".
    const Case cases[] = {
        {"no attributes", Value::dictionary(), Expected()},
        {"insertAnimation default", Value::dictionary({{"insertAnimation", "default"}}),
         with([](Expected& e) { e.insert = TableViewRowAnimation::Fade; })},
        {"insertAnimation fade", Value::dictionary({{"insertAnimation", "fade"}}), Expected()},
        {"insertAnimation none", Value::dictionary({{"insertAnimation", "none"}}), Expected()},
        {"insertAnimation a number", Value::dictionary({{"insertAnimation", 0}}), Expected()},
        {"deleteAnimation default", Value::dictionary({{"deleteAnimation", "default"}}),
         with([](Expected& e) { e.remove = TableViewRowAnimation::Fade; })},
        {"flags", Value::dictionary({{"async", false}, {"keepScrollPosition", true}, {"scrollSnapIgnore", "true"}}),
         with([](Expected& e) {
             e.async = false;
             e.keep = true;
             e.ignoreSnap = true;
         })},
        {"zIndex as text", Value::dictionary({{"zIndex", 3}}), with([](Expected& e) { e.zIndex = "3"; })},
    };
    std::vector<Value> children;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // All cases share one page. The position of a case gives its cell's ref and its row, so
        // the second case is cell c1.
        children.push_back(cell("c" + std::to_string(i), 50, cases[i].attr));
    }
    Page p = makePage();
    render(p, page(children));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto c = cellOf(p, "c" + std::to_string(i));
        ASSERT_TRUE(c);
        const Expected& e = cases[i].expected;
        EXPECT_EQ(c->isAsync(), e.async);
        EXPECT_EQ(c->isRecycle(), e.recycle);
        EXPECT_EQ(c->insertAnimation(), e.insert);
        EXPECT_EQ(c->deleteAnimation(), e.remove);
        EXPECT_EQ(c->keepScrollPosition(), e.keep);
        EXPECT_EQ(c->zIndex(), e.zIndex);
        EXPECT_EQ(c->ignoreScrollSnap(), e.ignoreSnap);
        // The view waits for the container's first request.
        EXPECT_TRUE(c->lazyCreateView());
    }
    // The row of the fading cell was inserted with its animation.
    const std::vector<std::string> calls = table(p)->recordedUpdates();
    // c1 is the only cell with "insertAnimation" set to "default", and it is the second row, hence
    // 0-1.
    EXPECT_THAT(calls, ::testing::Contains("insertRows 0-1 fade"));
    // Counting over all the calls shows that the fade stays with that row. The cell with a
    // "deleteAnimation" is inserted too, and it must not fade in.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.find("fade") != std::string::npos; }),
              1);
}

TEST_F(CellHeaderTest, AnUpdateAppliesOnlyThePresentKeysAndNeverZIndex) {
    Page p = makePage();
    // The cell starts with values away from the defaults, so an update that reset an absent key
    // would show.
    render(p, page({cell("c", 50,
                         Value::dictionary({{"async", false},
                                            {"recycle", false},
                                            {"keepScrollPosition", true},
                                            {"zIndex", "2"},
                                            {"insertAnimation", "default"}})),
                    header("h", 30, Value::dictionary({{"keepScrollPosition", true}}))}));
    auto c = cellOf(p, "c");
    auto h = headerOf(p, "h");
    // The header was given no "async", so this is its default.
    EXPECT_TRUE(h->isAsync());
    EXPECT_TRUE(h->keepScrollPosition());

    // Of these two keys only "scrollSnapIgnore" takes effect; zIndex stays "2" below.
    updateAttributes(p, "c", Value::dictionary({{"zIndex", "5"}, {"scrollSnapIgnore", true}}));
    // An unrelated key must not make the missing "keepScrollPosition" read as false.
    updateAttributes(p, "h", Value::dictionary({{"other", 1}}));
    EXPECT_FALSE(c->isAsync());
    EXPECT_FALSE(c->isRecycle());
    EXPECT_TRUE(c->keepScrollPosition());
    EXPECT_EQ(c->zIndex(), std::optional<std::string>("2"));
    EXPECT_EQ(c->insertAnimation(), TableViewRowAnimation::Fade);
    EXPECT_TRUE(c->ignoreScrollSnap());
    EXPECT_TRUE(h->keepScrollPosition());

    // Turning the values round shows that they were kept above because their keys were absent, not
    // because an update cannot change them. The word "none" takes back an animation that was set.
    updateAttributes(p, "c",
                     Value::dictionary({{"async", true},
                                        {"recycle", true},
                                        {"keepScrollPosition", false},
                                        {"insertAnimation", "none"},
                                        {"deleteAnimation", "default"}}));
    updateAttributes(p, "h", Value::dictionary({{"keepScrollPosition", false}}));
    EXPECT_TRUE(c->isAsync());
    EXPECT_TRUE(c->isRecycle());
    EXPECT_FALSE(c->keepScrollPosition());
    EXPECT_EQ(c->insertAnimation(), TableViewRowAnimation::None);
    EXPECT_EQ(c->deleteAnimation(), TableViewRowAnimation::Fade);
    EXPECT_FALSE(h->keepScrollPosition());
}

TEST_F(CellHeaderTest, ACellNotReusableAtCreationRaisesBothStatisticsOnce) {
    auto apm = std::make_shared<vltest::RecordingApmGenerator>();
    VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(apm);
    Page p = makePage();
    render(p, page({cell("c0", 50, Value::dictionary({{"recycle", false}})), cell("c1", 50)}));
    // Updating "recycle" changes only the flag.
    updateAttributes(p, "c1", Value::dictionary({{"recycle", false}}));
    auto c1 = cellOf(p, "c1");
    ASSERT_TRUE(c1);
    EXPECT_FALSE(c1->isRecycle());
    ASSERT_EQ(apm->made().size(), 1u);
    std::vector<std::string> counts;
    for (const auto& line : apm->made()[0]->calls()) {
        // The recorder holds other calls too, so only the two counters are picked out. One line of
        // each is expected: c0 raises both at creation, and the later update of c1 adds nothing.
        if (line.find("vlCellUnReUseCount") != std::string::npos ||
            line.find("vlCellDataUnRecycleCount") != std::string::npos) {
            counts.push_back(line);
        }
    }
    EXPECT_THAT(counts, ElementsAre("statistic vlCellUnReUseCount 1", "statistic vlCellDataUnRecycleCount 1"));
}

// Cells 300 wide around a header, in a container that lays them out like a list or in a recycler.
TEST_F(CellHeaderTest, OnlyTheSizeAndInAListXCountAsAChangedFrame) {
    struct Case {
        const char* name;
        const char* type;
        const char* ref;
        // The component whose style is updated. The frame in c1 below is always that of cell c1,
        // even when another component was changed.
        Value style;
        std::vector<std::string> reports;
        Rect c1;
    };
    // Stored frames have y 0: c1 lies below 50 of c0 and 30 of the header, yet its y is not 80.
    // When c0 grows to 80, c1 moves from 80 to 110 without a report. In the recycler x is dropped
    // as well, so a margin of 10 leaves c1 at 0 and reports nothing.
    const Case cases[] = {
        // c0 grows: the header and c1 move down only.
        {"list-like, moved vertically",
         "rows",
         "c0",
         Value::dictionary({{"height", 80}}),
         {"layout c0"},
         Rect(0, 0, 300, 50)},
        {"list-like, moved sideways",
         "rows",
         "c1",
         Value::dictionary({{"marginLeft", 10}}),
         {"layout c1"},
         Rect(10, 0, 300, 50)},
        {"recycler, moved sideways",
         "waterfall",
         "c1",
         Value::dictionary({{"marginLeft", 10}}),
         {},
         Rect(0, 0, 300, 50)},
        {"recycler, taller",
         "waterfall",
         "c1",
         Value::dictionary({{"height", 70}}),
         {"layout c1"},
         Rect(0, 0, 300, 70)},
        {"header, taller", "rows", "h", Value::dictionary({{"height", 45}}), {"header layout h"}, Rect(0, 0, 300, 50)},
    };
    // With a fixed width, "marginLeft" moves the cell without narrowing it. A changed width would
    // count as a changed size and hide the rule about x.
    const Value narrow = Value::dictionary({{"width", 300}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        render(p, container(c.type, {cell("c0", 50, Value::dictionary(), {}, narrow), header("h", 30),
                                     cell("c1", 50, Value::dictionary(), {}, narrow)}));
        auto container = rows(p);
        ASSERT_TRUE(container);
        // Checks the first layout and also empties the list, so that the next call holds only what
        // the style update caused.
        EXPECT_THAT(container->takeReports(), ElementsAre("layout c0", "header layout h", "layout c1"));
        updateStyle(p, c.ref, c.style);
        EXPECT_EQ(container->takeReports(), c.reports);
        EXPECT_EQ(cellOf(p, "c1")->calculatedFrame(), c.c1);
        // Wherever the layout put it, a header stores only its size.
        EXPECT_EQ(headerOf(p, "h")->calculatedFrame().origin, platform::Point(0, 0));
    }
}

TEST_F(CellHeaderTest, ANegativeOrUndefinedHeightIsStoredAsZero) {
    Page p = makePage();
    render(p, container("rows", {cell("c", 50), header("h", 30)}));
    auto c = cellOf(p, "c");
    auto h = headerOf(p, "h");
    onComponentThread([&] {
        // In this list-like container the cell keeps x 5 and its width, while y 40 becomes 0 along
        // with the negative height.
        c->_assignCalculatedFrame(Rect(5, 40, 100, -3));
        EXPECT_EQ(c->calculatedFrame(), Rect(5, 0, 100, 0));
        // NaN needs its own check, since a comparison such as "less than zero" is false for it.
        c->_assignCalculatedFrame(Rect(5, 40, 100, std::nan("")));
        EXPECT_EQ(c->calculatedFrame(), Rect(5, 0, 100, 0));
        // Unlike the cell, the header also loses its x: 7 becomes 0.
        h->_assignCalculatedFrame(Rect(7, 9, 100, -1));
        EXPECT_EQ(h->calculatedFrame(), Rect(0, 0, 100, 0));
    });
}

TEST_F(CellHeaderTest, AMoveInsideTheContainerIsOneMoveReportAndNeverARemoval) {
    Page p = makePage();
    render(p, node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                   {node("rows", "rows", Value::dictionary({{"height", 700}}), Value::dictionary(), {},
                         {cell("c0", 50), cell("c1", 50), cell("c2", 50), header("h", 30)}),
                    node("div", "other", Value::dictionary({{"height", 100}}))}));
    auto container = rows(p);
    container->takeReports();
    // The page names the place before the move; the container is told the place after it.
    moveElement(p, "c0", "rows", 3);
    // Place 3 is counted with c0 still in the list, just before the header. Taking c0 out shifts
    // the places after it down by one, so it ends at 2. The exact match also rules out a removal
    // report for c0.
    EXPECT_THAT(container->takeReports(), ElementsAre("move c0 2"));
    std::vector<std::string> order;
    for (const auto& child : container->subcomponents()) {
        order.push_back(child->ref());
    }
    EXPECT_THAT(order, ElementsAre("c1", "c2", "c0", "h"));
    // Into another parent the base's move runs: the container hears nothing.
    moveElement(p, "c2", "other", 0);
    // Neither a move nor a removal is reported for c2, although it has left the container.
    EXPECT_THAT(container->takeReports(), IsEmpty());
    // Real removals do report, which shows that the silence above comes from the move and not from
    // a lost delegate.
    removeElement(p, "c1");
    removeElement(p, "h");
    EXPECT_THAT(container->takeReports(), ElementsAre("remove c1", "header remove h"));
}

} // namespace
} // namespace listtest
