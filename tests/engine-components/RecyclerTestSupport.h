#pragma once
// The fixture of the recycler tests, on the scroller tests' one: pages with a "recycler" or "waterfall"
// built from element dictionaries through the real core and component manager, a recording handler of
// inconsistent batches, a "footer" page name for the footer class (which has none of its own), and
// readers of what the collection view was told and shows.

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/recycler/VLCollectionView.h"
#include "engine/components/recycler/VLRecyclerComponent.h"
#include "tests/engine-components/ScrollerTestSupport.h"

#include <string>
#include <vector>

namespace scrolltest {

class RecyclerTest : public ScrollerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cell of `height` page units, refs "<ref>"; its styles and attributes take `style` and `attr` too.
    static platform::Value cell(const std::string& ref, double height,
                                const platform::Value& attr = platform::Value::dictionary(),
                                std::vector<platform::Value> children = {},
                                const platform::Value& style = platform::Value::dictionary());
    // `count` cells "<prefix>0"… of `height`.
    static std::vector<platform::Value> cells(const std::string& prefix, int count, double height);
    static platform::Value header(const std::string& ref, double height, bool sticky = false);
    static platform::Value footer(const std::string& ref);

    // A page at `scale` whose root holds one recycler "r" of the type, styles and attributes given.
    Page makeRecycler(const std::string& type, const platform::Value& style, const platform::Value& attr,
                      std::vector<platform::Value> children, double scale = 1);
    std::shared_ptr<VLRecyclerComponent> recycler(const Page& page, const std::string& ref = "r");
    std::shared_ptr<VLCollectionView> collectionViewOf(const Page& page, const std::string& ref = "r");

    // What the collection view shows, section by section, from its data source: "H:<header ref>" (or
    // "H:-"), then the refs of the cells, as "H:h1 c1 c2".
    static std::vector<std::string> shown(const std::shared_ptr<VLRecyclerComponent>& recycler);
    // The collection view's own counts, as "3 2" (items per section).
    static std::string counts(const std::shared_ptr<VLCollectionView>& view);
    // The update calls recorded since the last call (or since the start).
    std::vector<std::string> takeUpdates(const std::shared_ptr<VLCollectionView>& view);
    // The messages of refused batches.
    std::vector<std::string>& inconsistencies() { return inconsistencies_; }

    // Lays the page out again (a display-link tick) without running what it hands to the main thread.
    void layoutOnly(const Page& page);
    void updateStyle(const Page& page, const std::string& ref, const platform::Value& style);
    void moveElement(const Page& page, const std::string& ref, const std::string& parentRef, int index);

private:
    std::vector<std::string> inconsistencies_;
    size_t updatesFrom_ = 0;
    const platform::CollectionView* updatesView_ = nullptr;
};

} // namespace scrolltest
