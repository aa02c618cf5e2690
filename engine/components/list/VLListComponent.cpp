// The list's set-up, its view, its attributes, the table's data source and delegate, the hosting of cell
// views in the table's rows and the first-screen measurement (main thread, but for initialisation).
#include "engine/components/list/VLListComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/list/VLSectionComponent.h"
#include "engine/components/list/VLTableView.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"

namespace {

// The page's screen-render performance point ("screenRenderTime").
constexpr int kScreenRenderPoint = 6;

// A model's text for a line of that flag, made only when the line is written.
std::string sectionsText(unsigned flag, const VLListComponent::Sections& sections) {
    return VLLog::passes(flag) ? VLSectionComponent::descriptionOfSections(sections) : std::string();
}

} // namespace

VLListComponent::VLListComponent() = default;

// The table holds its data source and delegate weakly, so it forgets the list by itself.
VLListComponent::~VLListComponent() = default;

std::shared_ptr<VLListComponent> VLListComponent::self() {
    return std::static_pointer_cast<VLListComponent>(shared_from_this());
}

// ---- Initialisation (component thread) ------------------------------------------------------------

void VLListComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                  const platform::Value& attributes, const platform::Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLScrollerComponent::initWithRef(ref, type, styles, attributes, events, instance);
    readListAttributes(attributes, false);
}

// At creation an absent key sets the default; in an update it leaves the value as it was, so a
// page that changes one attribute does not reset the other two.
void VLListComponent::readListAttributes(const platform::Value& attributes, bool isUpdate) {
    if (const platform::Value value = attributes["reloadInterval"]) {
        // Given in milliseconds and kept in seconds: 500 becomes 0.5. A result of 0 or less makes
        // cellDidMoveToIndex apply a move at once instead of queueing it.
        reloadInterval_ = VLConvert::CGFloat(value) / 1000;
    } else if (!isUpdate) {
        reloadInterval_ = 0;
    }
    if (const platform::Value value = attributes["updataType"]) {
        updataType_ = VLConvert::NSString(value).value_or(std::string());
    } else if (!isUpdate) {
        updataType_ = "insert";
    }
    if (const platform::Value value = attributes["contentAttachBottom"]) {
        contentAttachBottom_ = VLConvert::BOOL(value);
    } else if (!isUpdate) {
        contentAttachBottom_ = false;
    }
}

// ---- The view (main thread) ----------------------------------------------------------------------

std::shared_ptr<platform::View> VLListComponent::loadView() {
    return VLTableView::create();
}

void VLListComponent::viewDidLoad() {
    VLScrollerComponent::viewDidLoad();
    // The later table updates reach the view through this weak pointer, so the view has to be the
    // VLTableView that loadView makes. With a view of another type the pointer stays empty and the
    // set-up below is skipped.
    auto table = std::dynamic_pointer_cast<VLTableView>(view());
    tableView_ = table;
    if (!table) {
        return;
    }
    table->setAllowsSelection(false);
    table->setAllowsMultipleSelection(false);
    table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    auto me = self();
    table->setDelegate(std::weak_ptr<platform::TableViewDelegate>(me));
    table->setDataSource(std::weak_ptr<platform::TableViewDataSource>(me));
    table->setUserInteractionEnabled(true);
    // From this system version on, a table puts padding of its own above section headers. That
    // would add space the layout engine's frames know nothing of.
    if (platform::Device::current().isSystemVersionAtLeast("15.0")) {
        table->setSectionHeaderTopPadding(0);
    }
    // Every height is exact: they come from the layout engine's frames.
    table->setEstimatedRowHeight(0);
    table->setEstimatedSectionHeaderHeight(0);
    table->setEstimatedSectionFooterHeight(0);
}

void VLListComponent::viewWillUnload() {
    VLScrollerComponent::viewWillUnload();
    if (auto table = tableView()) {
        // Someone else may still hold the table after the unload; with both links cleared it no
        // longer asks this list for rows or reports to it.
        table->setDelegate({});
        table->setDataSource({});
    }
}

void VLListComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    // The scroller would add these views to the table directly, beside the host rows. Other
    // children, such as fixed ones, still take the scroller's way.
    if (std::dynamic_pointer_cast<VLCellComponent>(subcomponent) ||
        std::dynamic_pointer_cast<VLHeaderComponent>(subcomponent)) {
        return;
    }
    VLScrollerComponent::insertSubview(subcomponent, index);
}

bool VLListComponent::_placesLazySubviewItself(const VLComponent& subcomponent) const {
    return dynamic_cast<const VLCellComponent*>(&subcomponent) != nullptr;
}

void VLListComponent::setContentSize(platform::Size) {}

void VLListComponent::_handleFirstScreenTime() {}

void VLListComponent::addStickyComponent(const std::shared_ptr<VLComponent>&) {}

void VLListComponent::removeStickyComponent(const std::shared_ptr<VLComponent>&) {}

void VLListComponent::updateAttributes(const platform::Value& attributes) {
    VLScrollerComponent::updateAttributes(attributes);
    // The flag keeps the present value of each list attribute that the update does not mention.
    readListAttributes(attributes, true);
}

const VLListComponent::Sections& VLListComponent::completedSections() const {
    platform::assertMainThread();
    return completedSections_;
}

// ---- Data source and delegate (main thread) ------------------------------------------------------

std::shared_ptr<VLCellComponent> VLListComponent::cellForIndexPath(const platform::IndexPath& indexPath) {
    // The row methods below go through this lookup, and a path that no longer fits gives them null
    // instead of an access past the end. The height then becomes 0 and the row an empty host.
    platform::assertMainThread();
    const size_t section = indexPath.section();
    if (section >= completedSections_.size()) {
        VL_LOG_ERROR("No section found for num:%ld, completed sections:%ld", static_cast<long>(section),
                     static_cast<long>(completedSections_.size()));
        return nullptr;
    }
    const auto& rows = completedSections_[section]->rows;
    const size_t row = indexPath.row();
    if (row >= rows.size()) {
        VL_LOG_ERROR("No cell found for num:%ld, completed rows:%ld", static_cast<long>(row),
                     static_cast<long>(rows.size()));
        return nullptr;
    }
    return rows[row];
}

size_t VLListComponent::numberOfSectionsInTableView(platform::TableView&) {
    platform::assertMainThread();
    return completedSections_.size();
}

size_t VLListComponent::tableViewNumberOfRowsInSection(platform::TableView&, size_t section) {
    platform::assertMainThread();
    return section < completedSections_.size() ? completedSections_[section]->rows.size() : 0;
}

double VLListComponent::tableViewHeightForRowAtIndexPath(platform::TableView&, const platform::IndexPath& indexPath) {
    auto cell = cellForIndexPath(indexPath);
    // The height comes from the component's computed frame, so the table can ask for it without
    // the cell's view.
    return cell ? cell->calculatedFrame().size.height : 0;
}

double VLListComponent::tableViewHeightForHeaderInSection(platform::TableView&, size_t section) {
    platform::assertMainThread();
    // A section has no header when a cell opened the list or when the first header was removed
    // while its rows stayed. Height 0 then leaves no gap above the rows.
    if (section >= completedSections_.size() || !completedSections_[section]->header) {
        return 0;
    }
    return completedSections_[section]->header->calculatedFrame().size.height;
}

std::shared_ptr<platform::View> VLListComponent::tableViewViewForHeaderInSection(platform::TableView&, size_t section) {
    platform::assertMainThread();
    std::shared_ptr<platform::View> headerView;
    if (section < completedSections_.size() && completedSections_[section]->header) {
        // The header's own view is handed to the table as it is; unlike a row's view it gets no
        // host around it.
        headerView = completedSections_[section]->header->view();
    }
    VL_LOG_DEBUG("header view for section %ld:%@", static_cast<long>(section),
                 static_cast<const void*>(headerView.get()));
    return headerView;
}

std::shared_ptr<platform::TableViewCell>
VLListComponent::tableViewCellForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& indexPath) {
    platform::assertMainThread();
    VL_LOG_DEBUG("Getting cell at indexPath:%@", indexPath);
    // All rows share one identifier, so a dequeued host may still contain the view of the cell it
    // showed before. The superview check further down deals with that.
    std::shared_ptr<platform::TableViewCell> host = tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier);
    if (!host) {
        host = platform::TableViewCell::create(kReuseIdentifier);
        // A clear host paints nothing itself, so what shows in the row is the cell's own view.
        host->setBackgroundColor(platform::Color::clear());
    }
    auto cell = cellForIndexPath(indexPath);
    if (!cell) {
        return host;
    }
    if (const auto& zIndex = cell->zIndex()) {
        host->layer()->setZPosition(VLConvert::CGFloat(platform::Value(*zIndex)));
    }
    auto cellView = cell->view();
    const std::shared_ptr<platform::View>& content = host->contentView();
    // A reloaded row can get back the host that already contains its view, and then nothing has to
    // move. In other cases the host is emptied first and the view put in, which also takes it out
    // of any host it was in before.
    if (cellView && cellView->superview() != content) {
        // A copy: removing changes the list walked.
        const std::vector<std::shared_ptr<platform::View>> old = content->subviews();
        // The host must end up with this cell's view as its one subview:
        // tableViewDidEndDisplayingCell takes the first subview as the row's cell, and a leftover
        // in front would make it unload the wrong one.
        for (const auto& subview : old) {
            subview->removeFromSuperview();
        }
        content->addSubview(cellView);
        host->setAccessibilityIdentifier(cellView->accessibilityIdentifier());
        VL_LOG_DEBUG("Created cell:%@ view:%@ cellView:%@ at indexPath:%@", cell->ref(),
                     static_cast<const void*>(cellView.get()), static_cast<const void*>(host.get()), indexPath);
    }
    return host;
}

void VLListComponent::tableViewWillDisplayCell(platform::TableView&, platform::TableViewCell&,
                                               const platform::IndexPath&) {}

void VLListComponent::tableViewDidEndDisplayingCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                                    const platform::IndexPath& indexPath) {
    platform::assertMainThread();
    VL_LOG_DEBUG("Did end displaying cell:%@, at index path:%@", static_cast<const void*>(&cell), indexPath);
    // A row that is still shown (a reloaded one, or another row now at that path) keeps its view.
    if (tableView.isRowVisibleAtIndexPath(indexPath)) {
        return;
    }
    const auto& subviews = cell.contentView()->subviews();
    if (subviews.empty()) {
        return;
    }
    // The host does not know its component, so the way back goes through the hosted view. A view
    // that belongs to no cell component gives null and is left alone.
    auto component = std::dynamic_pointer_cast<VLCellComponent>(vl_component(*subviews.front()));
    // A cell that is not recyclable keeps its view, which goes into a host again when its row
    // comes back.
    if (component && component->isRecycle()) {
        component->_unloadViewWithReusing(true);
    }
}

// ---- First screen (main thread) ------------------------------------------------------------------

void VLListComponent::cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) {
    platform::assertMainThread();
    auto instance = vellInstance();
    if (!instance || !cell) {
        return;
    }
    const VLSDKInstance::ProgressBlock progress = instance->onRenderProgress();
    // Once the point is recorded and nobody listens for progress, the search through the model
    // below would serve no purpose, and this report comes for one rendered cell after another.
    // With a progress block the work goes on even after recording.
    if (VLMonitor::performancePointIsRecordedWithInstance(kScreenRenderPoint, instance) && !progress) {
        return;
    }
    // The search gives the cell's place in the model, but the rectangle comes from the table. The
    // path is therefore checked against the table's own counts as well before the table is asked.
    const std::optional<VLListIndexPath> path = indexPathForCell(cell.get(), completedSections_);
    auto table = tableView();
    if (!path || !table || path->section < 0 || static_cast<size_t>(path->section) >= table->numberOfSections() ||
        path->row < 0 || static_cast<size_t>(path->row) >= table->numberOfRowsInSection(path->section)) {
        VL_LOG_WARN("Rendered cell:%@ out of range, sections:%@", *cell,
                    sectionsText(VLLogFlagWarning, completedSections_));
        return;
    }
    const platform::Rect rect = table->rectForRowAtIndexPath(path->tableIndexPath());
    // The rectangle is in content coordinates, so a bottom edge at or past the table's height
    // means the rows fill the first screen. With a table 600 high, a row from 500 to 580 does not
    // end the point; one from 580 to 660 does.
    if (table->frame().size.height <= rect.maxY()) {
        VLMonitor::performancePointDidEndWithInstance(kScreenRenderPoint, instance);
    }
    if (progress) {
        auto root = instance->rootView();
        // The listener gets the rectangle in the root view's coordinates, or in the table's own
        // when there is no root view.
        progress(root ? table->convertRectTo(rect, root.get()) : rect);
    }
}
