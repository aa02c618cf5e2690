// How a recycler's children become the sections its collection view shows: headers open sections, cells
// join once laid out, footers are grouped; a cell's first layout inserts its item and later layouts only
// reload it.
#include "tests/engine-components/RecyclerTestSupport.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST_F(RecyclerTest, ChildrenMakeSectionsOfAHeaderAndTheCellsAfterIt) {
    struct Case {
        std::string name;
        std::vector<Value> children;
        std::vector<std::string> sections;
        std::string counts;
    } cases[] = {
        {"cells before the first header",
         {cell("c1", 50), cell("c2", 50), header("h", 40), cell("c3", 50), cell("c4", 50)},
         {"H:- c1 c2", "H:h c3 c4"},
         "2 2"},
        {"a trailing header alone",
         {cell("c1", 50), header("h1", 40), cell("c2", 50), header("h2", 40)},
         {"H:- c1", "H:h1 c2", "H:h2"},
         "1 1 0"},
        {"headers in a row", {header("h1", 40), header("h2", 40), cell("c1", 50)}, {"H:h1", "H:h2 c1"}, "0 1"},
        {"a footer closes nothing",
         {header("h1", 40), cell("c1", 50), footer("f1"), cell("c2", 50), header("h2", 40)},
         {"H:h1 c1 c2 F:f1", "H:h2"},
         "2 0"},
        {"other children are skipped",
         {node("div", "d", Value::dictionary({{"height", 20}})), cell("c1", 50)},
         {"H:- c1"},
         "1"},
        {"no children", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makeRecycler("recycler", Value::dictionary({{"height", 600}}), Value::dictionary(), c.children);
        auto r = recycler(page);
        ASSERT_TRUE(r && r->collectionView());
        EXPECT_THAT(shown(r), ElementsAreArray(c.sections));
        EXPECT_EQ(counts(r->collectionView()), c.counts);
        EXPECT_THAT(inconsistencies(), ElementsAre());
    }
}

} // namespace
} // namespace scrolltest
