#pragma once
// "recycle-list": a scroller that shows a data array of rows in a collection view of one section. Each
// row on screen is shown by a copy of the template ("cell-slot") of its case type, bound to the row's
// data and laid out on its own; whole-list changes go through the update manager as diffed batches,
// single-row operations change the rows and the view at once.
//
// Copies do not pile up: a host cell keeps its copy when it goes off screen and binds it to the next row
// it shows (host cells are per case type, so the template matches).

#include "engine/component/events/VLComponentDataUpdating.h"
#include "engine/component/events/VLRecycleListComponentInterface.h"
#include "engine/components/recyclelist/VLRecycleListLayoutDelegate.h"
#include "engine/components/recyclelist/VLRecycleListUpdateDelegate.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/ui/CollectionView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class VLCellSlotComponent;
class VLRecycleListDataManager;
class VLRecycleListLayout;
class VLRecycleListTemplateManager;
class VLRecycleListUpdateManager;

class VLRecycleListComponent : public VLScrollerComponent,
                               public VLRecycleListComponentInterface,
                               public VLComponentDataUpdating,
                               public platform::CollectionViewDataSource,
                               public platform::CollectionViewDelegate,
                               public VLRecycleListLayoutDelegate,
                               public VLRecycleListUpdateDelegate {
public:
    // The data operations (asynchronous, main thread).
    static void vl_exports(VLExportTable& table);

    VLRecycleListComponent();
    ~VLRecycleListComponent() override;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewWillUnload() override;
    void updateAttributes(const platform::Value& attributes) override;
    // Cell slots are also filed with the template manager (main thread).
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // The collection view and its layout take the place of the scroller's content size and sticky rows.
    void setContentSize(platform::Size size) override;
    void adjustSticky() override;
    void loadMore() override;
    bool isNeedLoadMore() override;
    void resetLoadmore() override;

    // VLRecycleListComponentInterface.
    std::shared_ptr<VLRecycleListDataManagerInterface> dataManager() override;
    std::optional<platform::IndexPath> indexPathForItemAtPoint(platform::Point point) override;
    // VLComponentDataUpdating (component thread).
    void updateComponentData(const std::string& componentId, const platform::Value& componentData,
                             const platform::Value& callbackId) override;

    const std::shared_ptr<VLRecycleListDataManager>& recycleDataManager() const { return dataManager_; }
    const std::shared_ptr<VLRecycleListTemplateManager>& templateManager() const { return templateManager_; }
    const std::shared_ptr<VLRecycleListUpdateManager>& updateManager() const { return updateManager_; }
    std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_.lock(); }
    std::shared_ptr<VLRecycleListLayout> recycleListLayout();
    // The case type of the row: the switch key's value, else "default"'s, else the top template's.
    std::string templateType(const platform::IndexPath& indexPath);

    // Data operations (main thread).
    void appendData(const platform::Value& row);
    void appendRange(const platform::Value& rows);
    void insertData(const platform::Value& index, const platform::Value& row);
    void updateData(const platform::Value& index, const platform::Value& row);
    void removeData(const platform::Value& index, const platform::Value& count);
    void moveData(const platform::Value& fromIndex, const platform::Value& toIndex);
    void insertRange(const platform::Value& index, const platform::Value& rows);
    void setListData(const platform::Value& rows);

    // Rows and elements of the page: a number, or the row of "ref@row" ("animated" defaults to YES).
    void scrollTo(const platform::Value& target, const platform::Value& options);
    void scrollToElement(const platform::Value& target, const platform::Value& options);
    // Elements under the info's component whose attribute matches "[name=value]" (the caller waits for
    // the component thread, at most the binding bound). A callback given is always answered: {} or []
    // when nothing matches or the ref names no component.
    void queryElement(const platform::Value& info, const platform::Value& selector, VLModuleCallback callback);
    void queryElementAll(const platform::Value& info, const platform::Value& selector, VLModuleCallback callback);
    // The nearest matching ancestor below the list, or none (not waiting).
    void closest(const platform::Value& info, const platform::Value& selector, VLModuleCallback callback);
    platform::Point absolutePositionForComponent(const std::shared_ptr<VLComponent>& component) override;
    static std::optional<std::string> _refForVirtualElementInfo(const platform::Value& info);
    static int64_t _positionForVirtualElementInfo(const platform::Value& info);
    static bool _parseCssSelector(const platform::Value& selector, const VLComponent& component);
    static void _matchComponentForCSSSelector(const platform::Value& selector, const VLComponent& component,
                                              std::vector<platform::Value>& infoArray);
    static platform::Value _closestComponentForCSSSelector(const platform::Value& selector,
                                                           const std::shared_ptr<VLComponent>& component);

    // Collection view data source and delegate.
    size_t numberOfSectionsInCollectionView(platform::CollectionView& collectionView) override;
    size_t collectionViewNumberOfItemsInSection(platform::CollectionView& collectionView, size_t section) override;
    std::shared_ptr<platform::CollectionViewCell>
    collectionViewCellForItemAtIndexPath(platform::CollectionView& collectionView,
                                         const platform::IndexPath& indexPath) override;
    void collectionViewWillDisplayCell(platform::CollectionView& collectionView, platform::CollectionViewCell& cell,
                                       const platform::IndexPath& indexPath) override;
    void collectionViewDidEndDisplayingCell(platform::CollectionView& collectionView,
                                            platform::CollectionViewCell& cell,
                                            const platform::IndexPath& indexPath) override;
    std::optional<platform::Size>
    collectionViewLayoutSizeForItemAtIndexPath(platform::CollectionView& collectionView,
                                               platform::CollectionViewLayout&,
                                               const platform::IndexPath& indexPath) override;
    // Layout and update delegates.
    bool collectionViewLayoutIsNeedStickyForIndexPath(platform::CollectionView& collectionView,
                                                      VLRecycleListLayout& layout,
                                                      const platform::IndexPath& indexPath) override;
    platform::Value currentDataForUpdateManager(VLRecycleListUpdateManager& manager) override;
    void updateManagerWillUpdateData(VLRecycleListUpdateManager& manager, const platform::Value& data) override;
    void updateManagerDidUpdateData(VLRecycleListUpdateManager& manager, const platform::Value& data,
                                    bool success) override;

    // The data a row is bound with: the row (or, for a row that is no map, the row under the alias) with
    // the list's ref and the row's index path, under the alias with "aliasKey" when there is one, the
    // item under the index key, immutable all the way down; nil for a row that is no map without an alias.
    platform::Value _bindingDataForRow(const platform::Value& row, const platform::IndexPath& indexPath) const;
    // Binds one row to a slot (main thread, waiting for the component thread at most the binding bound).
    void _updateBindingData(const platform::Value& row, const std::shared_ptr<VLCellSlotComponent>& cellSlot,
                            const platform::IndexPath& indexPath);
    // Rebinds the visible row, then answers "callbackId" when the data holds one.
    void _updateDataForCellSlotAtIndexPath(const platform::IndexPath& indexPath, const platform::Value& data);
    void _updateListData(const platform::Value& rows, std::function<void(bool)> completion, bool animation);

private:
    std::shared_ptr<VLRecycleListComponent> self();
    void storeRows(std::vector<platform::Value> rows);
    std::vector<platform::Value> rows() const;
    void dropCopy(const std::shared_ptr<VLComponent>& copy);
    void answerCallback(const platform::Value& callbackId, const platform::Value& result);
    void _queryElement(const platform::Value& info, const platform::Value& selector, VLModuleCallback callback,
                       bool isAll);

    std::optional<std::string> templateSwitchKey_;
    std::optional<std::string> aliasKey_;
    std::optional<std::string> indexKey_;
    std::weak_ptr<platform::CollectionView> collectionView_;
    std::map<platform::IndexPath, platform::Size> sizeCache_;
    std::map<platform::IndexPath, bool> stickyCache_;
    size_t previousLoadMoreCellNumber_ = 0;
    std::shared_ptr<VLRecycleListDataManager> dataManager_;
    std::shared_ptr<VLRecycleListTemplateManager> templateManager_;
    std::shared_ptr<VLRecycleListUpdateManager> updateManager_;
    std::shared_ptr<VLRecycleListLayout> layout_;
};
