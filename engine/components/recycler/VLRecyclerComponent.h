#pragma once
// "recycler" and "waterfall": a scroller whose view is a collection view laid out by the waterfall
// layout. Its children are headers, cells and footers; consecutive children make the sections, each a
// header followed by cells (cells before the first header make a section without one). Cells show inside
// reusable collection-view cells, which take each cell component's own view; a cell joins the collection
// view once it has been laid out. Drag to reorder is handed to a drag controller.
//
// Threads: the children live and change on the component thread and the collection view on the main
// thread, which may only see a consistent snapshot. Every change of the children (an inserted cell or
// header, a cell's first layout, a removal or move of a laid-out cell, a header's removal, the view's
// load) hops to the main thread and posts a fresh snapshot of the sections, read through the children's
// snapshot, to the update controller, which applies the difference to the collection view in one batch
// and switches the data controller there. A laid-out cell laid out again only reloads its item. Main owns
// the view, the layout once attached, and the data, update and drag controllers.

#include "engine/components/list/VLCellRenderDelegate.h"
#include "engine/components/list/VLHeaderRenderDelegate.h"
#include "engine/components/recycler/VLMultiColumnLayoutDelegate.h"
#include "engine/components/recycler/VLRecyclerDataController.h"
#include "engine/components/recycler/VLRecyclerDragControllerDelegate.h"
#include "engine/components/recycler/VLRecyclerUpdateControllerDelegate.h"
#include "engine/components/scroller/VLScrollerComponent.h"

#include "platform/graphics/EdgeInsets.h"
#include "platform/ui/CollectionView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VLCollectionView;
class VLLength;
class VLMultiColumnLayout;
class VLRecyclerDragController;
class VLRecyclerUpdateController;

class VLRecyclerComponent : public VLScrollerComponent,
                            public platform::CollectionViewDataSource,
                            public platform::CollectionViewDelegate,
                            public VLMultiColumnLayoutDelegate,
                            public VLCellRenderDelegate,
                            public VLHeaderRenderDelegate,
                            public VLRecyclerUpdateControllerDelegate,
                            public VLRecyclerDragControllerDelegate {
public:
    // The only layout kind: the waterfall layout's columns.
    static constexpr uint64_t kLayoutMultiColumn = 0;
    static constexpr const char* kCellReuseIdentifier = "VLRecyclerCell";
    static constexpr const char* kHeaderReuseIdentifier = "VLRecyclerHeader";
    // The floating cell of a drag, as the drag controller gets it.
    static constexpr double kDragingCellWidth = 100;
    static constexpr double kDragingCellHeight = 50;

    VLRecyclerComponent();
    ~VLRecyclerComponent() override;

    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void _updateStylesOnComponentThread(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                        bool isUpdateStyles) override;
    // A cell or header child gets the recycler as its delegate and posts an update.
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // The padding plus the border of each edge, on the pixel grid; a change lays everything out again.
    void _fillPadding();

    // VLCellRenderDelegate and VLHeaderRenderDelegate (component thread; the rendered report on main).
    void cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) override;
    void cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) override;
    void cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) override;
    void cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) override;
    void headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) override;
    void headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) override;
    // The layout's column width and header width (main thread).
    double containerWidthForLayout(const std::shared_ptr<VLCellComponent>& cell);
    double headerWidthForLayout(const std::shared_ptr<VLHeaderComponent>& header);

    // ---- Main thread ----
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewWillUnload() override;
    // After the scroller's work, a recycler that sizes its own columns sizes them again.
    void layoutDidFinish() override;
    void updateAttributes(const platform::Value& attributes) override;
    void updateStyles(const platform::Value& styles) override;
    // Views of cells, headers and footers go into reusable cells, never into the collection view itself.
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // The collection view sizes its own content, sticky headers belong to the layout and the first-screen
    // time comes from rendered cells.
    void setContentSize(platform::Size size) override;
    void adjustSticky() override;
    void _handleFirstScreenTime() override;
    void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) override;
    void loadMore() override;
    bool isNeedLoadMore() override;
    void resetLoadmore() override;
    void setLoadmoreretry(uint64_t value) override;

    // The one way an update is posted: the shown sections against those the children make now. Without
    // a view the completion gets false, and the post still goes on (the update controller drops it).
    void performUpdatesWithCompletion(std::function<void(bool finished)> completion);
    // The children grouped into sections (any list of children, in order).
    static VLRecyclerDataController::Sections
    _sectionArrayFromComponents(const std::vector<std::shared_ptr<VLComponent>>& components);

    // platform::CollectionViewDataSource.
    size_t numberOfSectionsInCollectionView(platform::CollectionView& collectionView) override;
    size_t collectionViewNumberOfItemsInSection(platform::CollectionView& collectionView, size_t section) override;
    std::shared_ptr<platform::CollectionViewCell>
    collectionViewCellForItemAtIndexPath(platform::CollectionView& collectionView,
                                         const platform::IndexPath& indexPath) override;
    std::shared_ptr<platform::CollectionReusableView>
    collectionViewViewForSupplementaryElementOfKind(platform::CollectionView& collectionView, const std::string& kind,
                                                    const platform::IndexPath& indexPath) override;
    // platform::CollectionViewDelegate: debug lines only (the scroll callbacks are the scroller's).
    void collectionViewWillDisplayCell(platform::CollectionView& collectionView, platform::CollectionViewCell& cell,
                                       const platform::IndexPath& indexPath) override;
    void collectionViewDidEndDisplayingCell(platform::CollectionView& collectionView,
                                            platform::CollectionViewCell& cell,
                                            const platform::IndexPath& indexPath) override;

    // VLMultiColumnLayoutDelegate.
    platform::EdgeInsets collectionViewInsetForLayout(platform::CollectionView& collectionView,
                                                      VLMultiColumnLayout& layout) override;
    double collectionViewContentWidthForLayout(platform::CollectionView& collectionView,
                                               VLMultiColumnLayout& layout) override;
    double collectionViewLayoutHeightForItemAtIndexPath(platform::CollectionView& collectionView,
                                                        VLMultiColumnLayout& layout,
                                                        const platform::IndexPath& indexPath) override;
    double collectionViewLayoutHeightForHeaderInSection(platform::CollectionView& collectionView,
                                                        VLMultiColumnLayout& layout, size_t section) override;
    bool collectionViewLayoutHasHeaderInSection(platform::CollectionView& collectionView, VLMultiColumnLayout& layout,
                                                size_t section) override;
    double collectionViewLayoutIsNeedStickyForHeaderInSection(platform::CollectionView& collectionView,
                                                              VLMultiColumnLayout& layout, size_t section) override;

    // VLRecyclerUpdateControllerDelegate: the posted sections become what the collection view shows.
    void updateControllerWillPerformUpdateWithNewData(
        VLRecyclerUpdateController& controller,
        const std::optional<VLRecyclerDataController::Sections>& newData) override;
    void updateControllerDidPerformUpdateWithFinished(VLRecyclerUpdateController& controller, bool finished) override;

    // VLRecyclerDragControllerDelegate.
    void dragFireEvent(const std::string& eventName, const platform::Value& params) override;
    // The dragged item moves in the shown data to where the drag put it.
    void updateDataSource() override;

    // ---- Properties ----
    uint64_t layoutType() const { return layoutType_; }
    const std::shared_ptr<VLMultiColumnLayout>& collectionViewlayout() const { return collectionViewlayout_; }
    // Any thread.
    platform::EdgeInsets padding() const;
    int64_t previousLoadMoreCellNumber() const { return previousLoadMoreCellNumber_; }
    const std::shared_ptr<VLRecyclerDataController>& dataController() const { return dataController_; }
    const std::shared_ptr<VLRecyclerUpdateController>& updateController() const { return updateController_; }
    std::shared_ptr<VLCollectionView> collectionView() const { return collectionView_.lock(); }
    const std::shared_ptr<VLRecyclerDragController>& dragController() const { return dragController_; }

private:
    std::shared_ptr<VLRecyclerComponent> recycler();
    double pixelScale() const;
    // The gap rule: "normal" is 32 points per page unit, anything else the length's value.
    double columnGapFor(const VLLength& length) const;
    void readColumnAttributes(const platform::Value& attributes);
    // The drag controller with its delegate, made when there is none.
    void ensureDragController();
    void handDragControllerTheView();
    // A "recycler" without "layout" "multi-column" has no column arithmetic in the core: its columns
    // left auto share the content width as the core shares a waterfall's (one column for an auto count).
    void resolveOwnColumns();
    // On the main thread (at once when there already).
    void postUpdateFromAnyThread();
    // Every cell in the collection view's sections.
    int64_t totalCellCount();

    uint64_t layoutType_ = kLayoutMultiColumn;
    bool resolvesOwnColumns_ = false;
    std::shared_ptr<VLMultiColumnLayout> collectionViewlayout_;
    int64_t previousLoadMoreCellNumber_ = 0;
    std::shared_ptr<VLRecyclerDataController> dataController_;
    std::shared_ptr<VLRecyclerUpdateController> updateController_;
    std::weak_ptr<VLCollectionView> collectionView_;
    std::shared_ptr<VLRecyclerDragController> dragController_;

    // Written on the component thread (creation, style updates), read by the layout on main.
    mutable std::mutex paddingMutex_;
    platform::EdgeInsets padding_;
};
