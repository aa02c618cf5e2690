/*
 * Shows page data as rows of a collection view whose cells reuse copies of cell templates. Page
 * calls and attribute updates change the rows held by the data manager and refresh the view, which
 * asks back for counts, sizes and cells. For a cell, a template type is chosen from the row, a
 * copy is reused or fetched, and the row, wrapped with its alias and index, is bound on the
 * component thread while the caller waits for a bounded time. Sizes and stickiness found by
 * binding are cached by index path for the layout. Element queries run against the component tree
 * on the component thread.
 */
#include "engine/components/recyclelist/VLRecycleListComponent.h"

#include "engine/components/recyclelist/VLRecycleListComponentView.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLComponentDataBinding.h"
#include "engine/components/recyclelist/VLRecycleListDataManager.h"
#include "engine/components/recyclelist/VLRecycleListLayout.h"
#include "engine/components/recyclelist/VLRecycleListTemplateManager.h"
#include "engine/components/recyclelist/VLRecycleListUpdateManager.h"
#include "engine/components/recyclelist/VLReusableCollectionViewCell.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/View.h"

#include <cmath>
#include <string_view>

using platform::IndexPath;
using platform::Value;

namespace {

// A whole, non-negative number of the page, or none.
std::optional<size_t> indexOf(const Value& value) {
    if (!value.isNumber() && !value.isString()) {
        return std::nullopt;
    }
    const double number = value.isString() ? std::atof(value.string().c_str()) : value.doubleValue();
    // Tested before the cast, because converting a negative, non-finite or too large double to
    // size_t is undefined. Up to this bound each whole number is also exact in a double.
    if (!std::isfinite(number) || number < 0 || number > 1e15) {
        return std::nullopt;
    }
    // The cast cuts off a fraction, so 2.9 names row 2.
    return static_cast<size_t>(number);
}

// Runs the work on the component thread and waits for it, at most the binding bound: the component
// thread may itself be waiting for the script thread.
void runOnComponentThreadWaiting(std::function<void()> work) {
    auto thread =
        VLComponentThreadInterface::shared() ? VLComponentThreadInterface::shared()->componentThread() : nullptr;
    // On the component thread itself the work must run in place: waiting there for a block queued
    // to the same thread would last until the timeout.
    if (!thread || thread->isCurrent()) {
        work();
        return;
    }
    // After a timeout the queued block can still run and signal, so the semaphore is shared with
    // it. For the same reason the work must own what it captures and not refer to the caller's
    // stack.
    auto done = std::make_shared<platform::Semaphore>();
    VLPerformBlockOnComponentThread([work = std::move(work), done] {
        work();
        done->signal();
    });
    if (!done->wait(VLComponentDataBinding::kCreateHookTimeout)) {
        VL_LOG_ERROR("Row binding not finished on the component thread within %f s; the row is shown unbound",
                     VLComponentDataBinding::kCreateHookTimeout);
    }
}

} // namespace

void VLRecycleListComponent::vl_exports(VLExportTable& table) {
    // The base scroller's methods are registered too. In the names below there is one colon for
    // each argument: "insertData:row:" belongs to a method with two.
    VLScrollerComponent::vl_exports(table);
    table.async("appendData:", &VLRecycleListComponent::appendData);
    table.async("appendRange:", &VLRecycleListComponent::appendRange);
    table.async("insertData:row:", &VLRecycleListComponent::insertData);
    table.async("updateData:row:", &VLRecycleListComponent::updateData);
    table.async("removeData:count:", &VLRecycleListComponent::removeData);
    table.async("moveData:toIndex:", &VLRecycleListComponent::moveData);
    table.async("insertRange:rows:", &VLRecycleListComponent::insertRange);
    table.async("setListData:", &VLRecycleListComponent::setListData);
    table.async("scrollTo:options:", &VLRecycleListComponent::scrollTo);
    table.async("scrollToElement:options:", &VLRecycleListComponent::scrollToElement);
    table.async("queryElement:cssSelector:callback:", &VLRecycleListComponent::queryElement);
    table.async("queryElementAll:cssSelector:callback:", &VLRecycleListComponent::queryElementAll);
    table.async("closest:cssSelector:callback:", &VLRecycleListComponent::closest);
}

// The three managers exist from construction on, so the other methods use them without a null
// check. Delegates are set later, in initWithRef, because self() does not work inside a
// constructor.
VLRecycleListComponent::VLRecycleListComponent()
    : dataManager_(std::make_shared<VLRecycleListDataManager>()),
      templateManager_(std::make_shared<VLRecycleListTemplateManager>()),
      updateManager_(std::make_shared<VLRecycleListUpdateManager>()) {}

VLRecycleListComponent::~VLRecycleListComponent() = default;

// Needs a component already owned by a shared_ptr; before that shared_from_this throws.
std::shared_ptr<VLRecycleListComponent> VLRecycleListComponent::self() {
    return std::static_pointer_cast<VLRecycleListComponent>(shared_from_this());
}

void VLRecycleListComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                         const Value& attributes, const Value& events,
                                         const std::shared_ptr<VLSDKInstance>& instance) {
    VLScrollerComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (const Value listData = attributes["listData"]) {
        // Initial rows replace the empty data manager as a whole, with no diff and no notice to a
        // view.
        dataManager_ = std::make_shared<VLRecycleListDataManager>(listData);
    }
    // The aliasing constructor gives a pointer to the delegate base of this object that shares
    // ownership with the component itself. The same form is used for the layout delegate, the data
    // source and the view delegate.
    updateManager_->setDelegate(std::shared_ptr<VLRecycleListUpdateDelegate>(self(), this));
    // "switch" names the row entry whose value picks the template in templateType. "alias" and
    // "index" name the entries under which _bindingDataForRow offers the row and its number to the
    // template's expressions.
    if (attributes["switch"]) {
        templateSwitchKey_ = VLConvert::NSString(attributes["switch"]);
    }
    if (attributes["alias"]) {
        aliasKey_ = VLConvert::NSString(attributes["alias"]);
    }
    if (attributes["index"]) {
        indexKey_ = VLConvert::NSString(attributes["index"]);
    }
}

// Builds a new layout on each call and reads the scroll direction just once, while building. A
// later change of direction therefore needs another layout, which updateAttributes makes.
std::shared_ptr<VLRecycleListLayout> VLRecycleListComponent::recycleListLayout() {
    auto layout = std::make_shared<VLRecycleListLayout>();
    layout->setDelegate(std::shared_ptr<VLRecycleListLayoutDelegate>(self(), this));
    layout->setMinimumLineSpacing(0.01);
    layout->setMinimumInteritemSpacing(0.01);
    if (scrollDirection() == 1) {
        layout->setScrollDirection(platform::CollectionViewScrollDirection::Horizontal);
    }
    return layout;
}

std::shared_ptr<platform::View> VLRecycleListComponent::loadView() {
    layout_ = recycleListLayout();
    // Made with a placeholder layout, then given the real one, so that the layout knows its view.
    auto view = std::make_shared<VLRecycleListComponentView>(std::make_shared<platform::CollectionViewLayout>());
    view->setCollectionViewLayout(layout_);
    view->panGestureRecognizer();
    view->setList(std::static_pointer_cast<VLScrollerComponent>(self()));
    return view;
}

void VLRecycleListComponent::viewDidLoad() {
    VLScrollerComponent::viewDidLoad();
    auto view = std::dynamic_pointer_cast<platform::CollectionView>(this->view());
    if (!view) {
        return;
    }
    // From here on collectionView() can reach the view. Rows changed earlier needed no notice,
    // since the view asks for its count and cells through the data source set below.
    collectionView_ = view;
    view->setAllowsSelection(false);
    view->setAllowsMultipleSelection(false);
    // Given as weak pointers, so the view does not keep the component alive. The temporary shared
    // pointer may end at once, because the weak one stays valid as long as the component has an
    // owner.
    view->setDataSource(std::weak_ptr<platform::CollectionViewDataSource>(
        std::shared_ptr<platform::CollectionViewDataSource>(self(), this)));
    view->setDelegate(std::weak_ptr<platform::CollectionViewDelegate>(
        std::shared_ptr<platform::CollectionViewDelegate>(self(), this)));
    templateManager_->setCollectionView(view);
    updateManager_->setCollectionView(view);
}

void VLRecycleListComponent::viewWillUnload() {
    VLScrollerComponent::viewWillUnload();
    if (auto view = collectionView()) {
        // Detached so that a view which outlives this step no longer asks the component for rows.
        view->setDataSource(std::weak_ptr<platform::CollectionViewDataSource>());
        view->setDelegate(std::weak_ptr<platform::CollectionViewDelegate>());
    }
}

void VLRecycleListComponent::updateAttributes(const Value& attributes) {
    VLScrollerComponent::updateAttributes(attributes);
    if (const Value listData = attributes["listData"]) {
        _updateListData(listData, nullptr, false);
    }
    if (attributes["switch"]) {
        templateSwitchKey_ = VLConvert::NSString(attributes["switch"]);
    }
    if (attributes["alias"]) {
        aliasKey_ = VLConvert::NSString(attributes["alias"]);
    }
    if (attributes["index"]) {
        indexKey_ = VLConvert::NSString(attributes["index"]);
    }
    if (attributes["scrollDirection"]) {
        // Without a view there is nothing to replace: loadView builds its layout from the
        // direction valid at that time.
        if (auto view = collectionView()) {
            layout_ = recycleListLayout();
            view->setCollectionViewLayout(layout_);
        }
    }
}

void VLRecycleListComponent::_updateListData(const Value& rows, std::function<void(bool)> completion, bool animation) {
    if (!rows.isArray()) {
        VL_LOG_ERROR("wrong format of list data:%@", rows);
        // A completion is answered on refusal too, so its owner is not left waiting.
        if (completion) {
            completion(false);
        }
        return;
    }
    // The stored rows are not changed here. The update manager gets both the new and the current
    // rows, and updateManagerWillUpdateData is the place where new ones are stored.
    updateManager_->updateWithNewData(rows, dataManager_->data(), std::move(completion), animation);
}

bool VLRecycleListComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    const bool inserted = VLScrollerComponent::_insertSubcomponent(subcomponent, index);
    auto slot = std::dynamic_pointer_cast<VLCellSlotComponent>(subcomponent);
    // Only cell slots marked as templates are registered; other children are just inserted.
    if (inserted && slot && slot->isTemplate()) {
        auto instance = vellInstance();
        auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
        // Captured weakly, so a task still in the queue keeps neither the templates nor the slot
        // alive; if one of them is gone, the task does nothing.
        std::weak_ptr<VLRecycleListTemplateManager> templates = templateManager_;
        std::weak_ptr<VLCellSlotComponent> weakSlot = slot;
        auto file = [templates, weakSlot] {
            auto strong = templates.lock();
            auto cellSlot = weakSlot.lock();
            if (strong && cellSlot) {
                strong->addTemplate(cellSlot);
                // Rows the view showed before their template arrived get their cells now.
                if (auto view = strong->collectionView()) {
                    view->reloadData();
                }
            }
        };
        // Registration touches the view, so it is handed to the manager's UI tasks or, without a
        // manager, to the main thread.
        if (manager) {
            manager->_addUITask(file);
        } else {
            VLPerformBlockOnMainThread(file);
        }
    }
    return inserted;
}

// Ignores the size it is given; row sizes reach the view through the layout's size callback
// instead.
void VLRecycleListComponent::setContentSize(platform::Size) {}

// Left empty, since stickiness is answered row by row in
// collectionViewLayoutIsNeedStickyForIndexPath.
void VLRecycleListComponent::adjustSticky() {}

void VLRecycleListComponent::loadMore() {
    VLScrollerComponent::loadMore();
    auto view = collectionView();
    // Remembers the row count at which more was requested. After a request at 20 rows,
    // isNeedLoadMore stays false until the count is no longer 20, so scrolling at the end does not
    // repeat the request.
    previousLoadMoreCellNumber_ = view ? view->numberOfItemsInSection(0) : 0;
}

bool VLRecycleListComponent::isNeedLoadMore() {
    auto view = collectionView();
    const size_t items = view ? view->numberOfItemsInSection(0) : 0;
    return VLScrollerComponent::isNeedLoadMore() && items != previousLoadMoreCellNumber_;
}

void VLRecycleListComponent::resetLoadmore() {
    VLScrollerComponent::resetLoadmore();
    // Zero differs from the count of any list with rows, so such a list can ask again without
    // having grown.
    previousLoadMoreCellNumber_ = 0;
}

std::shared_ptr<VLRecycleListDataManagerInterface> VLRecycleListComponent::dataManager() {
    return dataManager_;
}

std::optional<IndexPath> VLRecycleListComponent::indexPathForItemAtPoint(platform::Point point) {
    auto view = collectionView();
    return view ? view->indexPathForItemAtPoint(point) : std::nullopt;
}

// Tries the row's entry under the switch key, then its "default" entry, then the type of the top
// template. A row that is not a map goes straight to the last. The result is empty when there is
// no top template or its type is empty, and callers must expect that.
std::string VLRecycleListComponent::templateType(const IndexPath& indexPath) {
    auto top = templateManager_->topTemplate();
    const std::string fallback = top ? top->templateCaseType() : std::string();
    const Value row = dataManager_->dataAtIndex(indexPath.item());
    if (!row.isDictionary()) {
        return fallback;
    }
    if (templateSwitchKey_) {
        // A value that is not text names no registered type.
        if (const Value type = row[*templateSwitchKey_]) {
            // The prefix byte keeps a number from passing as a name: the number 5 does not select
            // a template called "5", and the cell callback then falls back to "default".
            return type.isString() ? type.string() : std::string("\x01") + type.stringValue();
        }
    }
    if (const Value type = row["default"]) {
        return type.isString() ? type.string() : std::string("\x01") + type.stringValue();
    }
    return fallback;
}

// ---- Rows ------------------------------------------------------------------------------------------

std::vector<Value> VLRecycleListComponent::rows() const {
    // Returns a separate list, so edits to it leave the stored rows alone until storeRows is
    // called.
    const Value data = dataManager_->data();
    return data.isArray() ? data.asArray()->allObjects() : std::vector<Value>();
}

// The editing methods share one order: take rows(), change the list, store it here, then tell the
// view. Storing must come first, because the view asks for its item count during the update and it
// has to match the announced change.
void VLRecycleListComponent::storeRows(std::vector<Value> rows) {
    dataManager_->updateData(Value::array(std::move(rows)).copy());
}

void VLRecycleListComponent::appendData(const Value& row) {
    if (row.isNil()) {
        return;
    }
    // Uses the index just past the last row, which insertData accepts: with 3 rows the new one
    // goes to index 3.
    insertData(Value(static_cast<uint64_t>(rows().size())), row);
}

void VLRecycleListComponent::appendRange(const Value& rows) {
    if (!rows.isArray()) {
        VL_LOG_ERROR("wrong format of appending data:%@", rows);
        return;
    }
    updateManager_->updateWithAppendingData(rows, dataManager_->data(), nullptr, false);
}

void VLRecycleListComponent::insertData(const Value& index, const Value& row) {
    auto list = rows();
    const auto at = indexOf(index);
    // An index equal to the count is allowed and appends; a larger one is ignored.
    if (!at || *at > list.size() || row.isNil()) {
        return;
    }
    list.insert(list.begin() + static_cast<long>(*at), row);
    storeRows(std::move(list));
    if (auto view = collectionView()) {
        platform::View::performWithoutAnimation([&] { view->insertItems({IndexPath::forItem(*at, 0)}); });
    }
}

void VLRecycleListComponent::updateData(const Value& index, const Value& row) {
    auto list = rows();
    const auto at = indexOf(index);
    // Stricter than for inserting: the index must name an existing row, so the count itself is
    // refused.
    if (row.isNil() || !at || *at >= list.size()) {
        return;
    }
    list[*at] = row;
    storeRows(std::move(list));
    // The marker goes into a copy made after the row was stored, so the stored row does not carry
    // it. Text or a number cannot hold entries and is first put into a map under "data".
    Value update = row.isDictionary() ? row.mutableCopy() : Value::dictionary({{"data", row}});
    update.asDictionary()->setObject("update", "@phase");
    _updateDataForCellSlotAtIndexPath(IndexPath::forItem(*at, 0), update.copy());
}

void VLRecycleListComponent::removeData(const Value& index, const Value& count) {
    auto list = rows();
    // Takes numbers only, whereas the methods that use indexOf also read an index from text.
    if (!index.isNumber() || !count.isNumber()) {
        return;
    }
    const int64_t from = index.integerValue();
    const int64_t length = count.integerValue();
    // The range must lie wholly inside the list: of 5 rows, 2 can be removed from index 3, but a
    // request for 3 is ignored and not shortened.
    if (from < 0 || length < 0 || from + length > static_cast<int64_t>(list.size())) {
        return;
    }
    // The paths use the numbering before the removal, which is what the view and the records of
    // virtual components still hold.
    std::vector<IndexPath> removed;
    for (int64_t i = 0; i < length; ++i) {
        removed.push_back(IndexPath::forItem(static_cast<size_t>(from + i), 0));
    }
    list.erase(list.begin() + from, list.begin() + from + length);
    storeRows(std::move(list));
    dataManager_->deleteVirtualComponentAtIndexPaths(removed);
    if (auto view = collectionView()) {
        platform::View::performWithoutAnimation([&] {
            view->deleteItems(removed);
            // Rows behind the gap now have lower indexes, and the index is part of their bound
            // data. Without the reload, cells still on screen would keep data bound for their old
            // position.
            view->reloadSections(platform::IndexSet{0});
        });
    }
}

void VLRecycleListComponent::moveData(const Value& fromIndex, const Value& toIndex) {
    auto list = rows();
    const auto from = indexOf(fromIndex);
    const auto to = indexOf(toIndex);
    // Both positions must name rows: the view refuses a move outside its items.
    if (!from || !to || *from >= list.size() || *to >= list.size()) {
        VL_LOG_ERROR("moveData from %@ to %@ outside the %lu rows ignored", fromIndex, toIndex, list.size());
        return;
    }
    // The target index counts in the list after the removal, as it does for the view's move.
    // Moving row 0 of A B C D to 2 first leaves B C D and then gives B C A D, with A at row 2. A
    // target of the last row is then a valid insertion at the end.
    Value row = list[*from];
    list.erase(list.begin() + static_cast<long>(*from));
    list.insert(list.begin() + static_cast<long>(*to), row);
    storeRows(std::move(list));
    if (auto view = collectionView()) {
        platform::View::performWithoutAnimation(
            [&] { view->moveItem(IndexPath::forItem(*from, 0), IndexPath::forItem(*to, 0)); });
    }
}

void VLRecycleListComponent::insertRange(const Value& index, const Value& rowsToInsert) {
    if (!rowsToInsert.isArray() || rowsToInsert.count() == 0) {
        VL_LOG_DEBUG("ignore invalid insertRange");
        return;
    }
    auto list = rows();
    const auto at = indexOf(index);
    // As in insertData, the count itself is a valid position and appends the rows.
    if (!at || *at > list.size()) {
        VL_LOG_ERROR("insertRange at %@ outside the %lu rows ignored", index, list.size());
        return;
    }
    const auto inserted = rowsToInsert.asArray()->allObjects();
    list.insert(list.begin() + static_cast<long>(*at), inserted.begin(), inserted.end());
    storeRows(std::move(list));
    if (auto view = collectionView()) {
        view->reloadData();
    }
}

void VLRecycleListComponent::setListData(const Value& rowsToSet) {
    // An empty list is ignored like a wrong type, so this call cannot clear the rows.
    if (!rowsToSet.isArray() || rowsToSet.count() == 0) {
        return;
    }
    dataManager_->updateData(rowsToSet);
    // The view's later item operations must agree with the new count.
    if (auto view = collectionView()) {
        view->reloadData();
    }
}

// ---- Cells -----------------------------------------------------------------------------------------

size_t VLRecycleListComponent::numberOfSectionsInCollectionView(platform::CollectionView&) {
    // Rows live in a single section, which is why the index paths made here use section 0.
    return 1;
}

size_t VLRecycleListComponent::collectionViewNumberOfItemsInSection(platform::CollectionView&, size_t) {
    // Read from the store at the moment of the call, so a change has to be stored before the view
    // hears of it.
    return dataManager_->numberOfItems();
}

void VLRecycleListComponent::dropCopy(const std::shared_ptr<VLComponent>& copy) {
    if (!copy) {
        return;
    }
    // The component tree is changed on the component thread. The block holds the copy, which
    // therefore lives until it has been removed.
    VLPerformBlockOnComponentThread([copy] { copy->_removeFromSupercomponent(); });
}

// Picks the template type, dequeues a host cell, gives it a template copy if it has none, binds
// the row and finally shows the copy's view. A host that comes back from reuse keeps its copy, so
// scrolling mostly rebinds and does not build new components.
std::shared_ptr<platform::CollectionViewCell>
VLRecycleListComponent::collectionViewCellForItemAtIndexPath(platform::CollectionView& collectionView,
                                                             const IndexPath& indexPath) {
    const Value row = dataManager_->dataAtIndex(indexPath.item());
    std::string type = templateType(indexPath);
    templateManager_->setCollectionView(
        std::static_pointer_cast<platform::CollectionView>(collectionView.shared_from_this()));
    // No type means there is no usable template, yet the view must get a cell. A host of some
    // registered type is borrowed and emptied.
    if (type.empty()) {
        VL_LOG_ERROR("Template %@ not registered for collection view.", std::string("(null)"));
        const std::string any = templateManager_->anyRegisteredTemplate();
        auto host = collectionView.dequeueReusableCell(any.empty() ? "default" : any, indexPath);
        const auto shown = host->contentView()->subviews();
        for (const auto& subview : shown) {
            subview->removeFromSuperview();
        }
        // The copy this host showed leaves the list's children: no host cell holds it any more.
        dropCopy(std::dynamic_pointer_cast<VLComponent>(vl_component(*host)));
        // With the link cleared, the next use of this host fetches a new copy and not the one just
        // dropped.
        vl_setComponent(*host, nullptr);
        host->setAccessibilityIdentifier(std::string());
        return host;
    }
    if (!templateManager_->isTemplateRegistered(type)) {
        type = "default";
    }
    auto host = collectionView.dequeueReusableCell(type, indexPath);
    auto slot = std::dynamic_pointer_cast<VLCellSlotComponent>(vl_component(*host));
    if (!slot) {
        slot = templateManager_->dequeueCellSlotWithType(type, indexPath);
        if (!slot) {
            // Without a copy there is nothing to bind, so the host goes back as it is.
            return host;
        }
        vl_setComponent(*host, slot);
        std::weak_ptr<VLRecycleListComponent> weak = self();
        VLPerformBlockOnComponentThread([weak, slot] {
            if (auto list = weak.lock()) {
                // The explicit base call goes past this class's override, which would treat a
                // template slot as one to register and reload the view. The block holds the list
                // weakly but the copy strongly.
                list->VLScrollerComponent::_insertSubcomponent(slot, list->subcomponentCount());
            }
        });
    }
    // Binding comes before the view is taken, so that the copy has its data and its size is cached
    // by the time it is shown.
    _updateBindingData(row, slot, indexPath);
    auto slotView = slot->view();
    const std::shared_ptr<platform::View>& content = host->contentView();
    // A reused host already shows its copy and is left alone. Only a view new to this host
    // replaces the old content and triggers handleAppear.
    if (slotView && slotView->superview() != content) {
        const auto shown = content->subviews();
        for (const auto& subview : shown) {
            subview->removeFromSuperview();
        }
        content->addSubview(slotView);
        host->setAccessibilityIdentifier(slotView->accessibilityIdentifier());
        VL_LOG_DEBUG("Return cell view:%@, indexPath:%@", static_cast<const void*>(slotView.get()), indexPath);
        handleAppear();
    }
    return host;
}

void VLRecycleListComponent::collectionViewWillDisplayCell(platform::CollectionView&,
                                                           platform::CollectionViewCell& cell,
                                                           const IndexPath& indexPath) {
    VL_LOG_DEBUG("will display cell:%@, at index path:%@", static_cast<const void*>(&cell), indexPath);
}

void VLRecycleListComponent::collectionViewDidEndDisplayingCell(platform::CollectionView&,
                                                                platform::CollectionViewCell& cell,
                                                                const IndexPath& indexPath) {
    // The host keeps its copy for the next row it shows.
    VL_LOG_DEBUG("Did end displaying cell:%@, at index path:%@", static_cast<const void*>(&cell), indexPath);
}

std::optional<platform::Size> VLRecycleListComponent::collectionViewLayoutSizeForItemAtIndexPath(
    platform::CollectionView& collectionView, platform::CollectionViewLayout&, const IndexPath& indexPath) {
    // The entry is first the template's size and later the row's own, which _updateBindingData
    // writes once the row is bound. That method also invalidates the layout, so the layout asks
    // here again.
    auto cached = sizeCache_.find(indexPath);
    if (cached != sizeCache_.end()) {
        return cached->second;
    }
    auto found = templateManager_->templateWithType(templateType(indexPath));
    if (found && found->calculatedFrame().size.height <= 0) {
        // A template the page's layout has not reached is laid out on its own first: a row of height 0
        // would never be shown, so never bound, and so never get its size.
        runOnComponentThreadWaiting([found] { found->triggerLayout(); });
    }
    platform::Size size = found ? found->calculatedFrame().size : platform::Size();
    // A template sized by its bound content has no height of its own: the row gets one point until it is
    // bound, since a row of height 0 is never shown, so never bound, so never sized.
    if (found && size.height <= 0) {
        size.height = 1;
    }
    sizeCache_[indexPath] = size;
    return platform::Size(collectionView.bounds().size.width, size.height);
}

bool VLRecycleListComponent::collectionViewLayoutIsNeedStickyForIndexPath(platform::CollectionView&,
                                                                          VLRecycleListLayout&,
                                                                          const IndexPath& indexPath) {
    auto found = stickyCache_.find(indexPath);
    // A row that has not been bound yet has no entry and counts as not sticky.
    return found != stickyCache_.end() && found->second;
}

Value VLRecycleListComponent::currentDataForUpdateManager(VLRecycleListUpdateManager&) {
    return dataManager_->data();
}

void VLRecycleListComponent::updateManagerWillUpdateData(VLRecycleListUpdateManager&, const Value& data) {
    dataManager_->updateData(data);
}

void VLRecycleListComponent::updateManagerDidUpdateData(VLRecycleListUpdateManager&, const Value&, bool) {}

Value VLRecycleListComponent::_bindingDataForRow(const Value& row, const IndexPath& indexPath) const {
    static constexpr std::string_view kListRefKey = "recycleListComponentRef";
    static constexpr std::string_view kIndexPathKey = "indexPath";
    static constexpr std::string_view kAliasKeyKey = "aliasKey";
    // The usual row, a map under an alias, is made in one pass: its entries copied once, the list's ref and
    // the index path in the places a set would give them (their own places, else appended in that order),
    // and the two levels made immutable as they are built. Keys that would collide take the general way.
    if (row.isDictionary() && aliasKey_ && *aliasKey_ != kAliasKeyKey && row["phase"].isNil() &&
        (!indexKey_ || (*indexKey_ != *aliasKey_ && *indexKey_ != kAliasKeyKey))) {
        // This list is a copy of the row's entries, so replacing values in it does not touch the
        // stored row.
        std::vector<std::pair<std::string, Value>> entries = row.asDictionary()->allEntries();
        // If one of the two is missing, both are written. If both are there, they stay as they
        // are, and the row keeps the place it was given before.
        if (row[kIndexPathKey].isNil() || row[kListRefKey].isNil()) {
            bool refPlaced = false;
            bool pathPlaced = false;
            for (auto& [key, value] : entries) {
                if (key == kListRefKey) {
                    value = Value(ref());
                    refPlaced = true;
                } else if (key == kIndexPathKey) {
                    value = VLRecycleListIndexPathValue(indexPath).deepImmutableCopy();
                    pathPlaced = true;
                } else {
                    value = value.deepImmutableCopy();
                }
            }
            if (!refPlaced) {
                entries.emplace_back(kListRefKey, Value(ref()));
            }
            if (!pathPlaced) {
                entries.emplace_back(kIndexPathKey, VLRecycleListIndexPathValue(indexPath).deepImmutableCopy());
            }
        } else {
            for (auto& entry : entries) {
                entry.second = entry.second.deepImmutableCopy();
            }
        }
        // For a row {t: 1} at item 4 with alias "item" and index key "i", the result holds "item"
        // with t, the list's ref and the index path, then "aliasKey" with "item", then "i" with 4.
        std::vector<std::pair<std::string, Value>> outer;
        outer.reserve(3);
        outer.emplace_back(*aliasKey_, Value(platform::makeDictionary(std::move(entries), false)));
        outer.emplace_back(kAliasKeyKey, Value(*aliasKey_));
        if (indexKey_) {
            outer.emplace_back(*indexKey_, Value(static_cast<uint64_t>(indexPath.item())));
        }
        return Value(platform::makeDictionary(std::move(outer), false));
    }

    Value data;
    if (row.isDictionary()) {
        data = row;
    } else if (!aliasKey_) {
        // A plain value without an alias has no name by which an expression could read it, so
        // _updateBindingData binds nothing.
        return Value();
    } else {
        // A plain value is not wrapped a second time below: 5 under alias "item" gives a map with
        // "item", the ref and the index path side by side.
        data = Value::dictionary({{*aliasKey_, row}});
    }
    if (!data[kIndexPathKey] || !data[kListRefKey]) {
        // Copied before the change, because `data` may be the stored row itself.
        data = data.mutableCopy();
        data.asDictionary()->setObject(ref(), kListRefKey);
        data.asDictionary()->setObject(VLRecycleListIndexPathValue(indexPath), kIndexPathKey);
    }
    // A map that already has a "phase" entry is passed on without the alias around it.
    if (row.isDictionary() && aliasKey_ && !data["phase"]) {
        data = Value::dictionary({{*aliasKey_, data.copy()}, {std::string(kAliasKeyKey), *aliasKey_}});
    }
    if (indexKey_) {
        data = data.mutableCopy();
        data.asDictionary()->setObject(static_cast<uint64_t>(indexPath.item()), *indexKey_);
    }
    // The result goes to the component thread, so nothing in it may change afterwards.
    return data.deepImmutableCopy();
}

// Binds the row to the copy, then records what this produced. The size can be read only after the
// wait, since it depends on the bound content.
void VLRecycleListComponent::_updateBindingData(const Value& row, const std::shared_ptr<VLCellSlotComponent>& cellSlot,
                                                const IndexPath& indexPath) {
    const Value bound = _bindingDataForRow(row, indexPath);
    if (bound.isNil()) {
        return;
    }
    runOnComponentThreadWaiting([cellSlot, bound] { cellSlot->updateCellData(bound); });
    const platform::Size size = cellSlot->calculatedFrame().size;
    auto cached = sizeCache_.find(indexPath);
    // The layout is invalidated only for a new or changed size. Doing it each time would make
    // layout, cell request and binding start one another again and again.
    if (cached == sizeCache_.end() || cached->second != size) {
        sizeCache_[indexPath] = size;
        if (auto view = collectionView()) {
            view->collectionViewLayout()->invalidateLayout();
        }
    }
    stickyCache_[indexPath] = cellSlot->positionType() == kPositionSticky;
}

void VLRecycleListComponent::answerCallback(const Value& callbackId, const Value& result) {
    auto instance = vellInstance();
    auto bridge = VLBridgeManagerInterface::shared();
    // Without a callback id nobody waits for an answer. Callers may therefore pass the id on
    // unchecked, as the row update does.
    if (callbackId.isNil() || !instance || !bridge) {
        return;
    }
    bridge->callBack(instance->instanceId(), callbackId.stringValue(), result, false);
}

void VLRecycleListComponent::_updateDataForCellSlotAtIndexPath(const IndexPath& indexPath, const Value& data) {
    if (data.isNil()) {
        return;
    }
    std::weak_ptr<VLRecycleListComponent> weak = self();
    // The view is used on the main thread. The list is held weakly, so an update that arrives
    // after its end is dropped.
    VLPerformBlockOnMainThread([weak, indexPath, data] {
        auto list = weak.lock();
        if (!list) {
            return;
        }
        if (auto view = list->collectionView()) {
            // A row without a cell at present needs no binding here: it gets the stored data when
            // its cell is requested. The answer is "success" in that case as well.
            if (auto host = view->cellForItemAtIndexPath(indexPath)) {
                if (auto slot = std::dynamic_pointer_cast<VLCellSlotComponent>(vl_component(*host))) {
                    list->_updateBindingData(data, slot, indexPath);
                }
            }
        }
        list->answerCallback(data["callbackId"], Value::dictionary({{"result", "success"}}));
    });
}

void VLRecycleListComponent::updateComponentData(const std::string& componentId, const Value& componentData,
                                                 const Value& callbackId) {
    const Value recorded = dataManager_->virtualComponentDataWithId(componentId);
    // The index path was recorded with the component's data and tells which row the component
    // belongs to.
    const auto indexPath = VLRecycleListIndexPathFromValue(recorded["indexPath"]);
    if (!indexPath) {
        // A page waiting for this answer would wait for ever.
        std::weak_ptr<VLRecycleListComponent> weak = self();
        VLPerformBlockOnMainThread([weak, callbackId] {
            if (auto list = weak.lock()) {
                list->answerCallback(callbackId, Value::dictionary({{"result", "fail"}}));
            }
        });
        return;
    }
    // New entries replace recorded ones and the others stay: {a: 1, b: 2} updated with {b: 3}
    // gives {a: 1, b: 3}.
    Value merged = recorded.mutableCopy();
    if (auto entries = componentData.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            merged.asDictionary()->setObject(value, key);
        }
    }
    // Stored before the marker and the callback id are added, so neither remains in the record to
    // be sent again with a later update.
    dataManager_->updateVirtualComponentData(componentId, merged.copy());
    merged.asDictionary()->setObject("update", "@phase");
    if (!callbackId.isNil()) {
        merged.asDictionary()->setObject(callbackId, "callbackId");
    }
    _updateDataForCellSlotAtIndexPath(*indexPath, merged.copy());
}

// ---- Queries and row scrolling -----------------------------------------------------------------------

namespace {

// Keeps empty parts, so n separators give n + 1 parts: "a@" gives "a" and "", and an empty text
// gives one empty part. Two parts thus mean exactly one separator.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string::npos ? std::string::npos : found - start));
        if (found == std::string::npos) {
            return parts;
        }
        start = found + 1;
    }
}

Value matchOf(const VLComponent& component) {
    return Value::dictionary({{"attrs", component.attributes()}, {"type", component.type()}, {"ref", component.ref()}});
}

} // namespace

// An element is named as ref and row joined by "@": "12@3" gives the ref "12". Text with no "@" or
// with several gives none.
std::optional<std::string> VLRecycleListComponent::_refForVirtualElementInfo(const Value& info) {
    if (!info.isString()) {
        return std::nullopt;
    }
    const auto parts = splitAt(info.string(), '@');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    return parts[0];
}

int64_t VLRecycleListComponent::_positionForVirtualElementInfo(const Value& info) {
    const auto parts = splitAt(info.stringValue(), '@');
    // The other half of the same form: "12@3" gives 3. Text of another shape gives 0, which
    // scrollTo takes as the first row.
    return parts.size() == 2 ? Value(parts[1]).integerValue() : 0;
}

void VLRecycleListComponent::scrollTo(const Value& target, const Value& options) {
    int64_t row;
    if (target.isNumber()) {
        row = target.integerValue();
    } else if (target.isString() && !target.string().empty()) {
        row = _positionForVirtualElementInfo(target);
    } else {
        return;
    }
    auto view = collectionView();
    if (!view) {
        return;
    }
    // The view accepts only rows it has.
    if (row < 0 || static_cast<size_t>(row) >= view->numberOfItemsInSection(0)) {
        VL_LOG_ERROR("scrollTo row %ld outside the %lu rows ignored", static_cast<long>(row),
                     view->numberOfItemsInSection(0));
        return;
    }
    const Value animatedOption = options["animated"];
    // Scrolling is animated unless the options say otherwise.
    const bool animated = animatedOption ? VLConvert::BOOL(animatedOption) : true;
    view->scrollToItemAtIndexPath(IndexPath::forItem(static_cast<size_t>(row), 0),
                                  platform::CollectionViewScrollPosition::kTop, animated);
}

void VLRecycleListComponent::scrollToElement(const Value& target, const Value& options) {
    scrollTo(target, options);
}

bool VLRecycleListComponent::_parseCssSelector(const Value& selector, const VLComponent& component) {
    if (!selector.isString()) {
        return false;
    }
    const std::string& text = selector.string();
    // Only the attribute form is understood; a tag, class or combined selector matches nothing.
    if (text.empty() || text.front() != '[' || text.back() != ']') {
        return false;
    }
    // Dropping quotes and brackets turns [kind="a"] into kind=a, which splits into name and value.
    // A value that itself contains "=" gives three parts and matches nothing.
    std::string bare;
    for (char c : text) {
        if (c != '"' && c != '[' && c != ']') {
            bare.push_back(c);
        }
    }
    const auto parts = splitAt(bare, '=');
    if (parts.size() != 2) {
        return false;
    }
    // The attribute written as "%@" would print it: "(null)" for none.
    return component.attributes()[parts[0]].stringValue() == parts[1];
}

// Goes depth first and puts a component before its children, so the first entry is the first match
// in tree order. The starting component itself is not tested.
void VLRecycleListComponent::_matchComponentForCSSSelector(const Value& selector, const VLComponent& component,
                                                           std::vector<Value>& infoArray) {
    const VLComponent::SubcomponentList children = component.subcomponentList();
    for (const auto& child : *children) {
        if (_parseCssSelector(selector, *child)) {
            infoArray.push_back(matchOf(*child));
        }
        _matchComponentForCSSSelector(selector, *child, infoArray);
    }
}

Value VLRecycleListComponent::_closestComponentForCSSSelector(const Value& selector,
                                                              const std::shared_ptr<VLComponent>& component) {
    // Starts at the parent, so the component itself cannot be the answer. The search ends at the
    // nearest list, which keeps it inside the row; a null component gives the absent value.
    for (auto ancestor = component ? component->supercomponent() : nullptr; ancestor;
         ancestor = ancestor->supercomponent()) {
        if (std::dynamic_pointer_cast<VLRecycleListComponent>(ancestor)) {
            return Value();
        }
        if (_parseCssSelector(selector, *ancestor)) {
            return matchOf(*ancestor);
        }
    }
    return Value();
}

void VLRecycleListComponent::_queryElement(const Value& info, const Value& selector, VLModuleCallback callback,
                                           bool isAll) {
    if (!callback) {
        return;
    }
    auto instance = vellInstance();
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    const auto ref = _refForVirtualElementInfo(info);
    // The empty answer is made first, so that a missing manager, a malformed element text or no
    // match still gives the callback a list or a map of the expected kind.
    auto answer = std::make_shared<Value>(isAll ? Value::array() : Value::dictionary());
    if (manager && ref) {
        runOnComponentThreadWaiting([manager, ref, selector, isAll, answer] {
            auto found = manager->vlComponentForRef(*ref);
            if (!found) {
                return;
            }
            std::vector<Value> matches;
            _matchComponentForCSSSelector(selector, *found, matches);
            if (isAll) {
                *answer = Value::array(std::move(matches));
            } else if (!matches.empty()) {
                *answer = matches.front();
            }
        });
    }
    callback(answer->copy(), false);
}

void VLRecycleListComponent::queryElement(const Value& info, const Value& selector, VLModuleCallback callback) {
    _queryElement(info, selector, std::move(callback), false);
}

void VLRecycleListComponent::queryElementAll(const Value& info, const Value& selector, VLModuleCallback callback) {
    _queryElement(info, selector, std::move(callback), true);
}

// Unlike the two queries this does not wait: the callback runs on the component thread once the
// ancestors have been searched. A malformed element text or a missing manager is answered at once
// with the absent value.
void VLRecycleListComponent::closest(const Value& info, const Value& selector, VLModuleCallback callback) {
    if (!callback) {
        return;
    }
    auto instance = vellInstance();
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    const auto ref = _refForVirtualElementInfo(info);
    if (!manager || !ref) {
        callback(Value(), false);
        return;
    }
    VLPerformBlockOnComponentThread([manager, ref, selector, callback] {
        callback(_closestComponentForCSSSelector(selector, manager->vlComponentForRef(*ref)), false);
    });
}

// Adds up the frame origins from the component's view upward until it meets a cell, then adds the
// cell's place from the layout. A view at (10, 5) in a slot view at (0, 2), in a cell placed at
// (0, 300), gives (10, 307) if the content view is at the origin. With no cell above, the sum runs
// up to the root view.
platform::Point VLRecycleListComponent::absolutePositionForComponent(const std::shared_ptr<VLComponent>& component) {
    if (!component || !component->isViewLoaded()) {
        return platform::Point();
    }
    platform::Point position;
    for (auto view = component->view(); view; view = view->superview()) {
        if (auto cell = std::dynamic_pointer_cast<platform::CollectionViewCell>(view)) {
            auto collection = collectionView();
            const auto indexPath = collection ? collection->indexPathForCell(*cell) : std::nullopt;
            if (!indexPath) {
                // NaN marks a position that cannot be told, since the cell has no index path in
                // this view. Zero would look like a real place at the top.
                return platform::Point(std::nan(""), std::nan(""));
            }
            auto attributes = collection->layoutAttributesForItemAtIndexPath(*indexPath);
            const platform::Point origin = attributes ? attributes->frame().origin : platform::Point();
            return platform::Point(position.x + origin.x, position.y + origin.y);
        }
        position.x += view->frame().origin.x;
        position.y += view->frame().origin.y;
    }
    return position;
}
