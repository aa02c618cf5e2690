// Scrolling a recycler to a component (through the manager, as the page's dom module asks): the item's
// or the header's place in the layout plus the component's offset inside it, clamped at the end; and
// load more, which waits for the number of cells to change.
#include "tests/engine-components/RecyclerTestSupport.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;

class RecyclerScrollTest : public RecyclerTest {
protected:
    // At scale 2, a recycler of 812 points: a header of 100 points, then 20 cells of 100 points, each
    // with a marker 40 points down ("m<i>"); and a plain child "d" that is in no cell.
    void make(const Value& attr = Value::dictionary(), std::vector<std::string> events = {}) {
        std::vector<Value> children{header("h0", 50), node("div", "d", Value::dictionary({{"height", 10}}))};
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(i);
            children.push_back(cell("c" + n, 50, Value::dictionary(),
                                    {node("div", "s" + n, Value::dictionary({{"height", 20}})),
                                     node("div", "m" + n, Value::dictionary({{"height", 10}}))}));
        }
        page_ = makePage(2);
        render(page_, node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                           {node("recycler", "r", Value::dictionary({{"height", 406}}), attr, std::move(events),
                                 std::move(children))}));
        r_ = recycler(page_);
        view_ = r_->collectionView();
    }
    void scrollTo(const std::string& ref, double offset) {
        onComponentThread([&] {
            page_.manager->scrollToComponent(ref, Value::dictionary({{"offset", offset}, {"animated", false}}));
        });
        flush(page_);
    }
    Page page_;
    std::shared_ptr<VLRecyclerComponent> r_;
    std::shared_ptr<VLCollectionView> view_;
};

TEST_F(RecyclerScrollTest, AComponentInACellOrHeaderComesToTheTopAndOnlyTheEndIsClamped) {
    make();
    ASSERT_TRUE(view_);
    ASSERT_EQ(view_->contentSize().height, 2100);
    view_->setContentOffset(Point(7, 0));
    struct Case {
        std::string ref;
        double offset;
        double y;
    } cases[] = {
        {"m9", 10, 100 + 900 + 40 + 20}, // the cell at 1000, the marker 40 down, 10 page units
        {"c9", 0, 1000},
        {"m3", -200, 100 + 300 + 40 - 400}, // a negative target is kept
        {"h0", 0, 0},
        {"m18", 10, 2100 - 812}, // past the end: clamped
        {"c19", 0, 2100 - 812},
    };
    for (const Case& c : cases) {
        scrollTo(c.ref, c.offset);
        EXPECT_EQ(view_->contentOffset(), Point(7, c.y)) << c.ref << " offset " << c.offset;
    }
    // A child in no cell or header moves nothing and says so.
    view_->setContentOffset(Point(7, 300));
    scrollTo("d", 0);
    EXPECT_EQ(view_->contentOffset(), Point(7, 300));
    EXPECT_TRUE(log().contains("scrollToComponent: d is in no shown cell or header of the recycler r"));
}

TEST_F(RecyclerScrollTest, LoadMoreWaitsForTheNumberOfCellsToChange) {
    make(Value::dictionary({{"loadmoreoffset", 50}}), {"loadmore"});
    auto moveTo = [&](double y) {
        view_->setContentOffset(Point(0, y));
        settle();
        return sent("loadmore").size();
    };
    EXPECT_EQ(moveTo(1100), 0u);
    EXPECT_EQ(moveTo(1250), 1u) << "38 points left";
    EXPECT_EQ(r_->previousLoadMoreCellNumber(), 20);
    EXPECT_EQ(moveTo(1288), 1u);

    // A taller cell changes the content but not the count: still nothing.
    updateStyle(page_, "c19", Value::dictionary({{"height", 60}}));
    ASSERT_EQ(view_->contentSize().height, 2120);
    EXPECT_EQ(moveTo(1300), 1u);

    // One more cell does.
    addElement(page_, "r", cell("c20", 50));
    ASSERT_EQ(view_->contentSize().height, 2220);
    EXPECT_EQ(moveTo(1400), 2u);
    EXPECT_EQ(r_->previousLoadMoreCellNumber(), 21);
    EXPECT_EQ(moveTo(1405), 2u);

    // The page's reset and a new retry value each arm it again.
    r_->resetLoadmore();
    EXPECT_EQ(r_->previousLoadMoreCellNumber(), 0);
    EXPECT_EQ(moveTo(1406), 3u);
    updateAttributes(page_, "r", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(r_->previousLoadMoreCellNumber(), 0);
    EXPECT_EQ(moveTo(1407), 4u);
    updateAttributes(page_, "r", Value::dictionary({{"loadmoreretry", 1}}));
    EXPECT_EQ(moveTo(1408), 4u) << "the same retry value arms nothing";
}

} // namespace
} // namespace scrolltest
