// The recycle list's layout over a real collection view of ten 100-point rows: z-indexes, a sticky row
// found from below and pinned at the top edge, pushed up by a short run, and forgotten once no longer
// sticky.
#include "engine/components/recyclelist/VLRecycleListLayout.h"
#include "engine/components/recyclelist/VLRecycleListLayoutDelegate.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/CollectionView.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using platform::IndexPath;

class Host : public VLRecycleListLayoutDelegate, public platform::CollectionViewDataSource {
public:
    bool collectionViewLayoutIsNeedStickyForIndexPath(platform::CollectionView&, VLRecycleListLayout&,
                                                      const IndexPath& indexPath) override {
        return sticky.count(indexPath.item()) > 0;
    }
    size_t collectionViewNumberOfItemsInSection(platform::CollectionView&, size_t) override { return 10; }
    std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView& view,
                                                                                       const IndexPath& path) override {
        return view.dequeueReusableCell("cell", path);
    }
    std::set<size_t> sticky;
};

class RecycleListLayoutTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        host = std::make_shared<Host>();
        layout = std::make_shared<VLRecycleListLayout>();
        layout->setItemSize(platform::Size(100, 100));
        layout->setMinimumLineSpacing(0);
        layout->setMinimumInteritemSpacing(0);
        layout->setDelegate(host);
        view = platform::CollectionView::create(platform::Rect(0, 0, 100, 300), layout);
        view->registerCell("cell");
        view->setDataSource(host);
        view->layoutIfNeeded();
    }
    // The attributes of the visible rectangle at a vertical offset, by item.
    std::map<size_t, std::shared_ptr<platform::CollectionViewLayoutAttributes>> at(double offset) {
        view->setContentOffset(platform::Point(0, offset));
        std::map<size_t, std::shared_ptr<platform::CollectionViewLayoutAttributes>> byItem;
        for (const auto& element : layout->layoutAttributesForElementsInRect(platform::Rect(0, offset, 100, 300))) {
            EXPECT_EQ(byItem.count(element->indexPath().item()), 0u) << "one set of attributes per item";
            byItem[element->indexPath().item()] = element;
        }
        return byItem;
    }

    std::shared_ptr<Host> host;
    std::shared_ptr<VLRecycleListLayout> layout;
    std::shared_ptr<platform::CollectionView> view;
};

TEST_F(RecycleListLayoutTest, WithoutStickyRowsEveryRowIsAtZIndexOne) {
    for (const auto& [item, element] : at(200)) {
        EXPECT_EQ(element->zIndex(), 1) << item;
        EXPECT_DOUBLE_EQ(element->frame().origin.y, item * 100.0);
    }
    EXPECT_FALSE(layout->stickyCellsAttributes());
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(platform::Rect(0, 250, 100, 300)));
}

TEST_F(RecycleListLayoutTest, AStickyRowAboveTheRectangleIsPinnedAtTheTop) {
    host->sticky = {3};
    view->setContentInset(platform::EdgeInsets(20, 0, 0, 0));
    at(300);
    ASSERT_TRUE(layout->stickyCellsAttributes());
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(platform::Rect(0, 301, 100, 300)));
    auto shown = at(600);
    ASSERT_EQ(shown.count(3), 1u) << "found from the run's last row downwards";
    EXPECT_EQ(shown[3]->zIndex(), 99);
    EXPECT_FALSE(shown[3]->isHidden());
    EXPECT_DOUBLE_EQ(shown[3]->frame().origin.y, 620) << "bounds top plus inset";
    EXPECT_EQ(shown[7]->zIndex(), 1);

    // A second sticky row ends the first one's run: at 450 the run is row 4 alone and pushes row 3 up.
    host->sticky = {3, 5};
    at(350);
    view->setContentInset(platform::EdgeInsets(0, 0, 0, 0));
    shown = at(450);
    ASSERT_EQ(shown.count(3), 1u);
    EXPECT_DOUBLE_EQ(shown[3]->frame().origin.y, 400) << "row 4's bottom minus row 3's height";
    EXPECT_DOUBLE_EQ(shown[5]->frame().origin.y, 500) << "row 5 below the top edge stays where it is";

    // No longer sticky: the entry goes the next time the row is laid out.
    host->sticky = {};
    at(300);
    at(450);
    EXPECT_TRUE(layout->stickyCellsAttributes()->empty());
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(platform::Rect(0, 451, 100, 300)));
}

} // namespace
