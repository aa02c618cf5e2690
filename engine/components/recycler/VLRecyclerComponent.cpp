// The recycler's set-up, its attributes and padding, its sections and posts, and its answers to the
// collection view, the waterfall layout, the update controller and the drag controller.
#include "engine/components/recycler/VLRecyclerComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/convert/VLLength.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/recycler/VLCollectionView.h"
#include "engine/components/recycler/VLCollectionViewCell.h"
#include "engine/components/recycler/VLFooterComponent.h"
#include "engine/components/recycler/VLMultiColumnLayout.h"
#include "engine/components/recycler/VLMultiColumnLayoutHeaderAttributes.h"
#include "engine/components/recycler/VLRecyclerDragController.h"
#include "engine/components/recycler/VLRecyclerUpdateController.h"
#include "engine/components/recycler/VLSectionDataController.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLViewComponent.h"

#include <algorithm>

namespace {

// The page's first-screen render point ("screenRenderTime").
constexpr int kPerformanceFirstScreenRender = 6;
// Points per page unit of the "normal" column gap.
constexpr double kNormalColumnGap = 32;

// The children whose views insertSubview keeps from being added as plain subviews.
// _sectionArrayFromComponents sorts the same three kinds into sections.
bool isRecyclerChild(const std::shared_ptr<VLComponent>& component) {
    return std::dynamic_pointer_cast<VLCellComponent>(component) ||
           std::dynamic_pointer_cast<VLHeaderComponent>(component) ||
           std::dynamic_pointer_cast<VLFooterComponent>(component);
}

} // namespace

VLRecyclerComponent::VLRecyclerComponent() = default;

// recycler() must not be called from here: shared_from_this throws once the last owner is gone, so
// the members are used directly.
VLRecyclerComponent::~VLRecyclerComponent() {
    // The view holds its data source and delegate weakly; the layout's link goes with the view.
    if (auto view = collectionView_.lock()) {
        if (collectionViewlayout_) {
            collectionViewlayout_->setWeak_collectionView({});
        }
    }
}

// Works only while a shared_ptr owns the object. That is why the delegates are wired in
// initWithRef and viewDidLoad and not in the constructor.
std::shared_ptr<VLRecyclerComponent> VLRecyclerComponent::recycler() {
    return std::static_pointer_cast<VLRecyclerComponent>(shared_from_this());
}

// Gives the factor that turns page units into view units. A missing instance and a factor that is
// zero, negative or NaN all give 1, so a gap or scroll offset multiplied by it keeps its size and
// sign.
double VLRecyclerComponent::pixelScale() const {
    auto instance = vellInstance();
    const double factor = instance ? instance->pixelScaleFactor() : 1.0;
    return factor > 0 ? factor : 1.0;
}

// Returns a copy taken under the lock, because _fillPadding may replace the insets while the
// layout is asking for them on another thread.
platform::EdgeInsets VLRecyclerComponent::padding() const {
    std::lock_guard<std::mutex> lock(paddingMutex_);
    return padding_;
}

// ---- Creation and attributes ---------------------------------------------------------------------

void VLRecyclerComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                      const platform::Value& attributes, const platform::Value& events,
                                      const std::shared_ptr<VLSDKInstance>& instance) {
    VLScrollerComponent::initWithRef(ref, type, styles, attributes, events, instance);
    _fillPadding();

    // Every recycler gets the waterfall layout. One without "layout" "multi-column" (and not named
    // "waterfall", whose columns the core works out) sizes the columns it leaves auto itself.
    layoutType_ = kLayoutMultiColumn;
    resolvesOwnColumns_ =
        type != "waterfall" && VLConvert::NSString(attributes["layout"]).value_or(std::string()) != "multi-column";
    collectionViewlayout_ = std::make_shared<VLMultiColumnLayout>();
    const double scale = pixelScale();
    const platform::Value width = attributes["columnWidth"];
    collectionViewlayout_->setColumnWidth(width ? VLConvert::VLLength(width, true, scale)
                                                : VLLength::lengthWithFloat(0, VLLength::kAuto));
    const platform::Value count = attributes["columnCount"];
    // With neither attribute given, the layout starts with an auto width and one fixed column.
    // resolveOwnColumns puts a number on that auto width once there is a view.
    collectionViewlayout_->setColumnCount(count ? VLConvert::VLLength(count, false, 1)
                                                : VLLength::lengthWithInt(1, VLLength::kFixed));
    if (const platform::Value left = attributes["leftGap"]) {
        collectionViewlayout_->setLeftGap(static_cast<float>(VLConvert::VLPixelType(left, scale)));
    }
    if (const platform::Value right = attributes["rightGap"]) {
        collectionViewlayout_->setRightGap(static_cast<float>(VLConvert::VLPixelType(right, scale)));
    }
    const platform::Value gap = attributes["columnGap"];
    const std::optional<VLLength> gapLength = gap ? VLConvert::VLLength(gap, true, scale) : std::nullopt;
    // A gap that is absent or can't be read counts as "normal" here. In readColumnAttributes an
    // unreadable gap leaves the stored one in place instead.
    collectionViewlayout_->setColumnGap(
        static_cast<float>(columnGapFor(gapLength.value_or(VLLength::lengthWithFloat(0, VLLength::kNormal)))));
    // The recycler owns the layout, the update controller and the drag controller, so each of them
    // gets only a weak link back. A strong one would form a cycle and keep the recycler alive for
    // good.
    collectionViewlayout_->setDelegate(std::weak_ptr<VLMultiColumnLayoutDelegate>(recycler()));

    dataController_ = std::make_shared<VLRecyclerDataController>();
    updateController_ = std::make_shared<VLRecyclerUpdateController>();
    updateController_->setDelegate(std::weak_ptr<VLRecyclerUpdateControllerDelegate>(recycler()));

    // No view is handed over at this point. viewDidLoad does that through
    // handDragControllerTheView, so a controller made here waits until then.
    if (const platform::Value draggable = attributes["draggable"]; draggable && VLConvert::BOOL(draggable)) {
        ensureDragController();
        if (VLConvert::NSString(attributes["dragTriggerType"]).value_or(std::string()) == "pan") {
            dragController_->setDragTriggerType(VLRecyclerDragController::kDragTriggerPan);
        }
        dragController_->setIsDragable(true);
    }
}

// The normal gap is scaled here: with a scale of 0.5 it is 32 * 0.5 = 16. Any other length is
// returned as it is, since the callers already passed the scale to VLConvert, and scaling again
// would apply it twice.
double VLRecyclerComponent::columnGapFor(const VLLength& length) const {
    return length.isNormal() ? kNormalColumnGap * pixelScale() : length.floatValue();
}

// Creates the controller at most once, so calling it again keeps the trigger type and the
// draggable flag set earlier.
void VLRecyclerComponent::ensureDragController() {
    if (!dragController_) {
        dragController_ = std::make_shared<VLRecyclerDragController>();
        dragController_->setDelegate(std::weak_ptr<VLRecyclerDragControllerDelegate>(recycler()));
    }
}

// Needs both the view and the controller, which can arrive in either order. viewDidLoad calls it
// for a controller made at init, updateAttributes for one made later; whichever call finds one of
// them absent does nothing.
void VLRecyclerComponent::handDragControllerTheView() {
    auto view = collectionView();
    if (!view || !dragController_) {
        return;
    }
    dragController_->setDragingCell(
        VLCollectionViewCell::create(platform::Rect(0, 0, kDragingCellWidth, kDragingCellHeight)));
    dragController_->setCollectionView(view);
}

// Takes the drag settings first, then the column settings, and works out the auto width last,
// because that width depends on the count and gaps just read.
void VLRecyclerComponent::updateAttributes(const platform::Value& attributes) {
    VLScrollerComponent::updateAttributes(attributes);
    if (layoutType_ != kLayoutMultiColumn) {
        return;
    }
    if (const platform::Value draggable = attributes["draggable"]) {
        if (VLConvert::BOOL(draggable)) {
            // Only a newly made controller is given the view. Repeating the hand-over on each
            // update would replace its dragging cell with a new one.
            if (!dragController_) {
                ensureDragController();
                handDragControllerTheView();
            }
            // A pan trigger, once set, stays.
            if (VLConvert::NSString(attributes["dragTriggerType"]).value_or(std::string()) == "pan") {
                dragController_->setDragTriggerType(VLRecyclerDragController::kDragTriggerPan);
            }
            dragController_->setIsDragable(true);
        } else if (dragController_) {
            // Turning dragging off keeps the controller, with its view and trigger, so turning it
            // on again only has to set the flag.
            dragController_->setIsDragable(false);
        }
    }
    readColumnAttributes(attributes);
    resolveOwnColumns();
}

// Gives an auto column width a concrete number by sharing out the width left after the gaps. For
// example, a header width of 750 with side gaps of 10 and 10, two columns and a column gap of 32
// gives (750 - 20 - 32) / 2 = 349. It does nothing before the view exists or when the columns are
// not the recycler's to resolve.
void VLRecyclerComponent::resolveOwnColumns() {
    auto view = collectionView();
    if (!resolvesOwnColumns_ || !view) {
        return;
    }
    const std::optional<VLLength> count = collectionViewlayout_->columnCount();
    // An auto count carrying a number other than 1 is set back to auto with 1 before the count is
    // computed below.
    if (count && count->isAuto() && count->intValue() != 1) {
        collectionViewlayout_->setColumnCount(VLLength::lengthWithInt(1, VLLength::kAuto));
    }
    const std::optional<VLLength> width = collectionViewlayout_->columnWidth();
    // A width that is set and not auto was chosen by the page and is left alone.
    if (width && !width->isAuto()) {
        return;
    }
    const int32_t columns = collectionViewlayout_->computedColumnCount();
    // Guards the division below against a count of zero.
    if (columns < 1) {
        return;
    }
    const double available = collectionViewlayout_->computedHeaderWidth() - collectionViewlayout_->leftGap() -
                             collectionViewlayout_->rightGap() - collectionViewlayout_->columnGap() * (columns - 1);
    // Gaps can exceed the width: 100 wide with five columns and gaps of 32 leaves 100 - 128 = -28,
    // which becomes 0 and not a negative width. The cast comes before the comparison, so the value
    // compared is the very value stored.
    const float resolved = static_cast<float>(std::max(0.0, available / columns));
    // This stops needless work: layoutDidFinish calls in after each layout, and an unchanged width
    // must not invalidate the layout again.
    if (width && width->floatValue() == resolved) {
        return;
    }
    // Stored as auto although it now has a number, so the next call passes the auto check above
    // and can work it out afresh when the width or gaps change.
    collectionViewlayout_->setColumnWidth(VLLength::lengthWithFloat(resolved, VLLength::kAuto));
    collectionViewlayout_->invalidateLayout();
}

// Reads only the attributes present in this update and leaves the others as they were. A real
// change of column width, count or gap makes the children measure again and the view reload; an
// update repeating the stored values stops before that.
void VLRecyclerComponent::readColumnAttributes(const platform::Value& attributes) {
    const double scale = pixelScale();
    bool changed = false;
    // A value that can't be converted is empty and counts as no change, so it never overwrites a
    // stored length. A first value, with nothing stored yet, does count as a change.
    auto differs = [](const std::optional<VLLength>& given, const std::optional<VLLength>& stored) {
        return given && (!stored || !given->isEqualToLength(*stored));
    };
    if (const platform::Value width = attributes["columnWidth"]) {
        const std::optional<VLLength> length = VLConvert::VLLength(width, true, scale);
        if (differs(length, collectionViewlayout_->columnWidth())) {
            collectionViewlayout_->setColumnWidth(length);
            changed = true;
        }
    }
    if (const platform::Value count = attributes["columnCount"]) {
        const std::optional<VLLength> length = VLConvert::VLLength(count, false, 1);
        if (differs(length, collectionViewlayout_->columnCount())) {
            collectionViewlayout_->setColumnCount(length);
            changed = true;
        }
    }
    if (const platform::Value gap = attributes["columnGap"]) {
        if (const std::optional<VLLength> length = VLConvert::VLLength(gap, true, scale)) {
            const float value = static_cast<float>(columnGapFor(*length));
            if (value != collectionViewlayout_->columnGap()) {
                collectionViewlayout_->setColumnGap(value);
                changed = true;
            }
        }
    }
    // The side gaps change no column: they take effect at the next preparation.
    if (const platform::Value left = attributes["leftGap"]) {
        collectionViewlayout_->setLeftGap(static_cast<float>(VLConvert::VLPixelType(left, scale)));
    }
    if (const platform::Value right = attributes["rightGap"]) {
        collectionViewlayout_->setRightGap(static_cast<float>(VLConvert::VLPixelType(right, scale)));
    }
    if (!changed) {
        return;
    }
    // The children's layout nodes belong to the component thread.
    std::weak_ptr<VLRecyclerComponent> weak = recycler();
    // Cells and headers take their widths from the layout through containerWidthForLayout and
    // headerWidthForLayout, so all children are marked once the columns change. The block holds
    // the recycler weakly, so waiting in the queue does not extend its life.
    VLPerformBlockOnComponentThread([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        for (const auto& child : *self->subcomponentList()) {
            child->setNeedsLayout();
        }
        if (auto manager = self->componentManager()) {
            manager->startComponentTasks();
        }
    });
    if (auto view = collectionView()) {
        view->reloadData();
        view->collectionViewLayout()->invalidateLayout();
    }
}

void VLRecyclerComponent::updateStyles(const platform::Value& styles) {
    VLScrollerComponent::updateStyles(styles);
    // With adaptive layout the full set of attributes is read again, so widths and gaps are
    // converted with the pixel scale of this moment. Lengths that come out the same cause no
    // reload.
    if (VLUtility::enableAdaptiveLayout()) {
        updateAttributes(attributes());
    }
}

void VLRecyclerComponent::_updateStylesOnComponentThread(const platform::Value& styles,
                                                         const std::vector<std::string>& resetStyles,
                                                         bool isUpdateStyles) {
    VLScrollerComponent::_updateStylesOnComponentThread(styles, resetStyles, isUpdateStyles);
    // Follows the base call because it reads padding and border from the layout node's style.
    _fillPadding();
}

// Turns the node's padding and border into the insets the waterfall layout asks for, and starts a
// new layout when they differ from the last ones. Without a node the stored insets stay.
void VLRecyclerComponent::_fillPadding() {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (node == nullptr) {
        return;
    }
    using VellCore::VLCoreBorderWidthEdge;
    using VellCore::VLCorePaddingEdge;
    // Padding and border are added before rounding down, so two fractions that together make up a
    // pixel are not lost one by one.
    auto edge = [node](VLCorePaddingEdge padding, VLCoreBorderWidthEdge border) {
        return VLFloorPixelValue(node->style.padding.getPadding(padding) +
                                 node->style.borderWidth.getBorderWidth(border));
    };
    const platform::EdgeInsets next(edge(VLCorePaddingEdge::Top, VLCoreBorderWidthEdge::Top),
                                    edge(VLCorePaddingEdge::Left, VLCoreBorderWidthEdge::Left),
                                    edge(VLCorePaddingEdge::Bottom, VLCoreBorderWidthEdge::Bottom),
                                    edge(VLCorePaddingEdge::Right, VLCoreBorderWidthEdge::Right));
    {
        // The lock covers just the comparison and the store. std::mutex is not recursive, so if it
        // were still held during the calls below, any of them that came back to padding() on this
        // thread would deadlock.
        std::lock_guard<std::mutex> lock(paddingMutex_);
        if (next == padding_) {
            return;
        }
        padding_ = next;
    }
    setNeedsLayout();
    // The children are measured again too, as the insets are part of what the layout works out
    // their widths from.
    for (const auto& child : *subcomponentList()) {
        child->setNeedsLayout();
    }
    std::weak_ptr<VLRecyclerComponent> weak = recycler();
    // The insets are stored before this is posted, so the layout pass it triggers reads the new
    // ones through collectionViewInsetForLayout.
    VLPerformBlockOnMainThread([weak] {
        auto self = weak.lock();
        if (auto view = self ? self->collectionView() : nullptr) {
            view->collectionViewLayout()->invalidateLayout();
        }
    });
}

// ---- Children, sections and posts ----------------------------------------------------------------

bool VLRecyclerComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    auto cell = std::dynamic_pointer_cast<VLCellComponent>(subcomponent);
    auto header = std::dynamic_pointer_cast<VLHeaderComponent>(subcomponent);
    if (cell) {
        // The delegate is set before the insertion, so a layout reported while the child is being
        // inserted already reaches the recycler.
        cell->setDelegate(std::weak_ptr<VLCellRenderDelegate>(recycler()));
    } else if (header) {
        header->setDelegate(std::weak_ptr<VLHeaderRenderDelegate>(recycler()));
    }
    // The child has to be in the list before the update is posted, since the update builds its
    // sections from that list. A cell not yet laid out is passed over then and joins through
    // cellDidLayout.
    const bool inserted = VLScrollerComponent::_insertSubcomponent(subcomponent, index);
    if (cell || header) {
        postUpdateFromAnyThread();
    }
    return inserted;
}

// The children are read when the block runs and not when it is posted, so several posts in a row
// each compare the tables with the list as it stands at that moment.
void VLRecyclerComponent::postUpdateFromAnyThread() {
    std::weak_ptr<VLRecyclerComponent> weak = recycler();
    VLPerformBlockOnMainThread([weak] {
        if (auto self = weak.lock()) {
            self->performUpdatesWithCompletion(nullptr);
        }
    });
}

void VLRecyclerComponent::performUpdatesWithCompletion(std::function<void(bool finished)> completion) {
    if (!isViewLoaded() && completion) {
        completion(false);
    }
    // The old list comes from the data controller, which still holds what the collection view was
    // last told. It is not replaced here: the update controller calls back through
    // updateControllerWillPerformUpdateWithNewData, and the new list goes in there.
    const VLRecyclerDataController::Sections oldData = dataController_->sections();
    const VLRecyclerDataController::Sections newData = _sectionArrayFromComponents(*subcomponentList());
    updateController_->performUpdatesWithNewData(newData, oldData, collectionView());
}

// Splits the flat child list at its headers. Children H1, A, B, H2, C become the sections (H1: A,
// B) and (H2: C), cells before the first header form a section without one, and two headers in a
// row leave the first with an empty section. The components are shared with the list, while the
// section records are new on each call.
VLRecyclerDataController::Sections
VLRecyclerComponent::_sectionArrayFromComponents(const std::vector<std::shared_ptr<VLComponent>>& components) {
    VLRecyclerDataController::Sections sections;
    std::shared_ptr<VLSectionDataController> current;
    std::vector<std::shared_ptr<VLCellComponent>> pending;
    // Makes the section at first need, so a list without children adds no empty section.
    auto currentSection = [&current]() -> VLSectionDataController& {
        if (!current) {
            current = std::make_shared<VLSectionDataController>();
        }
        return *current;
    };
    for (size_t i = 0; i < components.size(); ++i) {
        const std::shared_ptr<VLComponent>& component = components[i];
        // Cells first: they are nearly all of the children, and each cast costs.
        if (auto cell = std::dynamic_pointer_cast<VLCellComponent>(component)) {
            // A cell joins once it has been laid out.
            if (cell->isLayoutComplete()) {
                pending.push_back(std::move(cell));
            }
        } else if (auto header = std::dynamic_pointer_cast<VLHeaderComponent>(component)) {
            // A header closes the section before it, once that one holds a header or cells.
            if (i > 0 && ((current && current->headerComponent()) || !pending.empty())) {
                currentSection().setCellComponents(std::move(pending));
                sections.push_back(std::move(current));
                // Both variables were moved from: the pointer is now null and the vector's content
                // is unspecified, so each is given a known state before the next section is
                // gathered.
                current = std::make_shared<VLSectionDataController>();
                pending.clear();
            }
            currentSection().setHeaderComponent(std::move(header));
        } else if (std::dynamic_pointer_cast<VLFooterComponent>(component)) {
            // The footer goes to the section open at this point, so one placed just before a
            // header belongs to the section that header closes.
            currentSection().setFooterComponent(component);
        }
    }
    // No header follows the last section to close it, so it is closed here under the same
    // condition. A footer alone does not make a section.
    if (!pending.empty() || (current && current->headerComponent())) {
        currentSection().setCellComponents(std::move(pending));
        sections.push_back(std::move(current));
    }
    return sections;
}

// The first layout of a cell changes which cells the sections hold, so it needs a full update. A
// later one changes only the cell's size or content, so reloading that single item is enough.
void VLRecyclerComponent::cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) {
    if (!cell) {
        return;
    }
    if (!cell->isLayoutComplete()) {
        // Set before the hop, so that the snapshot the post takes already holds the cell.
        cell->setIsLayoutComplete(true);
        postUpdateFromAnyThread();
        return;
    }
    std::weak_ptr<VLRecyclerComponent> weak = recycler();
    std::weak_ptr<VLCellComponent> weakCell = cell;
    // The index path is looked up inside the block, because updates that ran in the meantime may
    // have moved the cell.
    VLPerformBlockOnMainThread([weak, weakCell] {
        auto self = weak.lock();
        auto laidOut = weakCell.lock();
        if (self && laidOut) {
            self->updateController_->reloadItemsAtIndexPath(self->dataController_->indexPathForCell(laidOut));
        }
    });
}

// A cell that was never laid out never entered a section, so removing it changes nothing the view
// shows. The same holds for moving one, below.
void VLRecyclerComponent::cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) {
    if (cell && cell->isLayoutComplete()) {
        postUpdateFromAnyThread();
    }
}

void VLRecyclerComponent::cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t) {
    if (cell && cell->isLayoutComplete()) {
        postUpdateFromAnyThread();
    }
}

// A header's layout changes its height but not the sections, so the waterfall layout only has to
// ask for the sizes again.
void VLRecyclerComponent::headerDidLayout(const std::shared_ptr<VLHeaderComponent>&) {
    std::weak_ptr<VLRecyclerComponent> weak = recycler();
    VLPerformBlockOnMainThread([weak] {
        auto self = weak.lock();
        if (auto view = self ? self->collectionView() : nullptr) {
            view->collectionViewLayout()->invalidateLayout();
        }
    });
}

// Removing a header can merge sections, so this needs a full update: (H1: A) and (H2: B) become
// (H1: A, B) once H2 is gone.
void VLRecyclerComponent::headerDidRemove(const std::shared_ptr<VLHeaderComponent>&) {
    postUpdateFromAnyThread();
}

// Serves both the first-screen time and the page's progress callback. Once the time is recorded
// and no callback is set it returns early, which spares the index path and attribute lookups for
// later cells.
void VLRecyclerComponent::cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) {
    auto instance = vellInstance();
    if (!instance || !cell) {
        return;
    }
    const VLSDKInstance::ProgressBlock progress = instance->onRenderProgress();
    if (VLMonitor::performancePointIsRecordedWithInstance(kPerformanceFirstScreenRender, instance) && !progress) {
        return;
    }
    auto view = collectionView();
    const std::optional<platform::IndexPath> path = dataController_->indexPathForCell(cell);
    auto attributes = view && path ? view->layoutAttributesForItemAtIndexPath(*path) : nullptr;
    if (!attributes) {
        return;
    }
    const platform::Rect frame = attributes->frame();
    // The first screen counts as filled when a cell reaches the view's bottom edge. In a view 1000
    // high, a cell at y 900 with height 150 ends at 1050 and closes the measurement; one ending at
    // 980 does not.
    if (frame.maxY() >= view->frame().size.height) {
        VLMonitor::performancePointDidEndWithInstance(kPerformanceFirstScreenRender, instance);
    }
    if (progress) {
        auto rootView = instance->rootView();
        // The callback gets the frame in the root view's coordinates, or in the collection view's
        // own when there is no root view.
        progress(rootView ? view->convertRectTo(frame, rootView.get()) : frame);
    }
}

// Cells are measured at the width of one column, while headers, below, get the full header width.
// Both answers are 0 as long as there is no layout.
double VLRecyclerComponent::containerWidthForLayout(const std::shared_ptr<VLCellComponent>&) {
    return collectionViewlayout_ ? collectionViewlayout_->computedColumnWidth() : 0;
}

double VLRecyclerComponent::headerWidthForLayout(const std::shared_ptr<VLHeaderComponent>&) {
    return collectionViewlayout_ ? collectionViewlayout_->computedHeaderWidth() : 0;
}

// ---- The view ------------------------------------------------------------------------------------

std::shared_ptr<platform::View> VLRecyclerComponent::loadView() {
    return VLCollectionView::create(platform::Rect(), collectionViewlayout_);
}

void VLRecyclerComponent::viewDidLoad() {
    VLScrollerComponent::viewDidLoad();
    auto view = std::dynamic_pointer_cast<VLCollectionView>(this->view());
    if (!view) {
        return;
    }
    // Held weakly, so the view can go away before the recycler does; users have to lock it or
    // check for null.
    collectionView_ = view;
    view->setAllowsSelection(false);
    view->setAllowsMultipleSelection(false);
    auto self = recycler();
    view->setDataSource(std::weak_ptr<platform::CollectionViewDataSource>(self));
    view->setDelegate(std::weak_ptr<platform::CollectionViewDelegate>(self));
    // The layout needs its view before resolveOwnColumns asks it for the computed column count and
    // width.
    collectionViewlayout_->setWeak_collectionView(view);
    // Both identifiers are registered before the first update, because the data source dequeues by
    // them as soon as the view asks for cells and headers.
    view->registerCell(kCellReuseIdentifier, [] { return VLCollectionViewCell::create(); });
    view->registerSupplementaryView(kCollectionSupplementaryViewKindHeader, kHeaderReuseIdentifier);
    resolveOwnColumns();
    handDragControllerTheView();
    // Children may have arrived before the view was loaded, so this first update brings them in.
    performUpdatesWithCompletion(nullptr);
}

void VLRecyclerComponent::viewWillUnload() {
    VLScrollerComponent::viewWillUnload();
    // The view may outlive this call, so it is cut off from the data source and delegate. The
    // layout object stays with the recycler, and loadView passes the same one to the next view, so
    // only its link to the old view is cleared.
    if (auto view = collectionView()) {
        view->setDataSource(std::weak_ptr<platform::CollectionViewDataSource>());
        view->setDelegate(std::weak_ptr<platform::CollectionViewDelegate>());
    }
    collectionViewlayout_->setWeak_collectionView({});
}

void VLRecyclerComponent::layoutDidFinish() {
    VLScrollerComponent::layoutDidFinish();
    // A finished layout may have given the recycler another width, so the auto column width is
    // worked out again.
    resolveOwnColumns();
}

void VLRecyclerComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    // Views of cells and headers are put into reusable views by the data source methods below.
    // Adding them here as well would place them outside the waterfall layout.
    if (isRecyclerChild(subcomponent)) {
        return;
    }
    VLScrollerComponent::insertSubview(subcomponent, index);
}

// Empty on purpose of the override: the waterfall layout determines the content size, so a size
// set from outside is ignored.
void VLRecyclerComponent::setContentSize(platform::Size) {}

// Sticky headers are placed by the waterfall layout through its header attributes, so nothing is
// moved here.
void VLRecyclerComponent::adjustSticky() {}

// cellDidRendered records the first-screen time from the cells' frames instead.
void VLRecyclerComponent::_handleFirstScreenTime() {}

// ---- Collection view data source and delegate ----------------------------------------------------

size_t VLRecyclerComponent::numberOfSectionsInCollectionView(platform::CollectionView&) {
    // Section and item counts come from the data controller and not from the child list, which may
    // already hold changes that no update has handed to the view.
    const size_t count = dataController_->numberOfSections();
    VL_LOG_DEBUG("section number:%li", count);
    return count;
}

size_t VLRecyclerComponent::collectionViewNumberOfItemsInSection(platform::CollectionView&, size_t section) {
    const size_t count = dataController_->numberOfItemsInSection(section);
    VL_LOG_DEBUG("Number of items is %ld in section:%ld", count, section);
    return count;
}

std::shared_ptr<platform::CollectionViewCell>
VLRecyclerComponent::collectionViewCellForItemAtIndexPath(platform::CollectionView& collectionView,
                                                          const platform::IndexPath& indexPath) {
    VL_LOG_DEBUG("Getting cell at indexPath:%@", indexPath);
    // The dequeued cell is only a shell. The real content is the component's own view, which is
    // placed in the shell's content view and moves to another shell when needed.
    std::shared_ptr<platform::CollectionViewCell> reusable =
        collectionView.dequeueReusableCell(kCellReuseIdentifier, indexPath);
    std::shared_ptr<platform::View> cellView = dataController_->cellForItemAtIndexPath(indexPath);
    if (!reusable || !cellView) {
        return reusable;
    }
    std::shared_ptr<VLComponentInterface> component = vl_component(*cellView);
    vl_setComponent(*reusable, component);
    if (dragController_) {
        dragController_->goThroughAnchor(std::dynamic_pointer_cast<VLComponent>(component), indexPath);
    }
    const std::shared_ptr<platform::View>& content = reusable->contentView();
    // A view already in place stays as it is.
    if (cellView->superview() != content) {
        // A reused shell can still hold the view of an earlier cell, so it is emptied first. The
        // list is copied because removing a subview changes the list being walked.
        const std::vector<std::shared_ptr<platform::View>> shown = content->subviews();
        for (const auto& subview : shown) {
            subview->removeFromSuperview();
        }
        content->addSubview(cellView);
        reusable->setAccessibilityIdentifier(cellView->accessibilityIdentifier());
    }
    return reusable;
}

std::shared_ptr<platform::CollectionReusableView> VLRecyclerComponent::collectionViewViewForSupplementaryElementOfKind(
    platform::CollectionView& collectionView, const std::string& kind, const platform::IndexPath& indexPath) {
    // Headers are the one supplementary kind served here; other kinds get null.
    if (kind != kCollectionSupplementaryViewKindHeader) {
        return nullptr;
    }
    std::shared_ptr<platform::CollectionReusableView> reusable =
        collectionView.dequeueReusableSupplementaryView(kind, kHeaderReuseIdentifier, indexPath);
    std::shared_ptr<platform::View> headerView = dataController_->viewForHeaderAtIndexPath(indexPath);
    // Works as for cells, except that the header view sits directly in the reusable view, which
    // has no content view between.
    if (reusable && headerView && headerView->superview() != reusable) {
        const std::vector<std::shared_ptr<platform::View>> shown = reusable->subviews();
        for (const auto& subview : shown) {
            subview->removeFromSuperview();
        }
        reusable->addSubview(headerView);
    }
    return reusable;
}

void VLRecyclerComponent::collectionViewWillDisplayCell(platform::CollectionView&, platform::CollectionViewCell& cell,
                                                        const platform::IndexPath& indexPath) {
    VL_LOG_DEBUG("will display cell:%@, at index path:%@", static_cast<const void*>(&cell), indexPath);
}

void VLRecyclerComponent::collectionViewDidEndDisplayingCell(platform::CollectionView&,
                                                             platform::CollectionViewCell& cell,
                                                             const platform::IndexPath& indexPath) {
    VL_LOG_DEBUG("Did end displaying cell:%@, at index path:%@", static_cast<const void*>(&cell), indexPath);
}

// ---- Waterfall layout delegate -------------------------------------------------------------------

platform::EdgeInsets VLRecyclerComponent::collectionViewInsetForLayout(platform::CollectionView&,
                                                                       VLMultiColumnLayout&) {
    return padding();
}

double VLRecyclerComponent::collectionViewContentWidthForLayout(platform::CollectionView&, VLMultiColumnLayout&) {
    return safeContainerStyleWidth();
}

double VLRecyclerComponent::collectionViewLayoutHeightForItemAtIndexPath(platform::CollectionView&,
                                                                         VLMultiColumnLayout&,
                                                                         const platform::IndexPath& indexPath) {
    return dataController_->sizeForItemAtIndexPath(indexPath).height;
}

double VLRecyclerComponent::collectionViewLayoutHeightForHeaderInSection(platform::CollectionView&,
                                                                         VLMultiColumnLayout&, size_t section) {
    // forItem takes the item first and the section second, the reverse of the braces order in
    // VLMultiColumnLayoutHeaderAttributes. Swapping the two would ask for item n of section 0.
    return dataController_->sizeForHeaderAtIndexPath(platform::IndexPath::forItem(0, section)).height;
}

bool VLRecyclerComponent::collectionViewLayoutHasHeaderInSection(platform::CollectionView&, VLMultiColumnLayout&,
                                                                 size_t section) {
    return dataController_->hasHeaderInSection(section);
}

double VLRecyclerComponent::collectionViewLayoutIsNeedStickyForHeaderInSection(platform::CollectionView&,
                                                                               VLMultiColumnLayout&, size_t section) {
    return dataController_->isStickyForHeaderAtIndexPath(platform::IndexPath::forItem(0, section)) ? 1.0 : 0.0;
}

// ---- Update and drag controllers -----------------------------------------------------------------

void VLRecyclerComponent::updateControllerWillPerformUpdateWithNewData(
    VLRecyclerUpdateController&, const std::optional<VLRecyclerDataController::Sections>& newData) {
    // Every posted list goes in, an empty one too: the batch deletes the sections it no longer has.
    if (newData) {
        // The tables change here, just before the batch, so the counts the view reads back agree
        // with its insertions and deletions. Without a new list they stay as they are.
        dataController_->updateData(*newData);
    }
}

void VLRecyclerComponent::updateControllerDidPerformUpdateWithFinished(VLRecyclerUpdateController&, bool) {}

void VLRecyclerComponent::dragFireEvent(const std::string& eventName, const platform::Value& params) {
    fireEvent(eventName, params);
}

// Carries the result of a drag into the tables. With cells A, B, C, D, a start at 0 and an end at
// 2, A is taken out, leaving B, C, D, and put in at 2, which gives B, C, A, D.
void VLRecyclerComponent::updateDataSource() {
    if (!dragController_) {
        return;
    }
    const std::optional<platform::IndexPath> start = dragController_->startIndexPath();
    // Where the drag left the item: what "dragend" reported and the collection view shows.
    const std::optional<platform::IndexPath> end = dragController_->dragingIndexPath();
    if (!start || !end) {
        return;
    }
    std::shared_ptr<VLSectionDataController> section = dataController_->dataControllerForSection(start->section());
    if (!section) {
        return;
    }
    std::vector<std::shared_ptr<VLCellComponent>> cells = section->cellComponents();
    // A single cell has nowhere to go, and a start beyond the cells, as after a removal during the
    // drag, would make the access below invalid.
    if (cells.size() <= 1 || start->item() >= cells.size()) {
        return;
    }
    std::shared_ptr<VLCellComponent> moved = cells[start->item()];
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(start->item()));
    // The end index is meant for the list without the moved cell, so the limit is taken after the
    // erase. With four cells an end of 3 or more appends to the remaining three.
    const size_t to = std::min(end->item(), cells.size());
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    section->setCellComponents(std::move(cells));
    // The tables follow the new order.
    dataController_->updateData(dataController_->sections());
}

// ---- Scrolling to a component and load more ------------------------------------------------------

void VLRecyclerComponent::scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset,
                                            bool animated) {
    auto view = collectionView();
    if (!view || !component) {
        return;
    }
    const VLComponent* me = this;
    double sum = 0;
    std::optional<double> anchor;
    // Climbs from the component towards the recycler, adding up offsets inside the cell or header
    // until it meets the one that is a direct child. That one's position comes from the waterfall
    // layout, so its own calculated frame is not added.
    for (auto current = component; current && current.get() != me; current = current->supercomponent()) {
        // A cell or header of a list nested deeper has another parent; it counts as an ordinary
        // step and does not end the climb.
        const bool mine = current->supercomponent().get() == me;
        if (auto cell = std::dynamic_pointer_cast<VLCellComponent>(current); cell && mine) {
            const std::optional<platform::IndexPath> path = dataController_->indexPathForCell(cell);
            auto attributes = path ? view->layoutAttributesForItemAtIndexPath(*path) : nullptr;
            if (attributes) {
                anchor = attributes->frame().origin.y;
            }
            break;
        }
        if (auto header = std::dynamic_pointer_cast<VLHeaderComponent>(current); header && mine) {
            const size_t section = dataController_->indexForHeader(header);
            auto record = dataController_->dataControllerForSection(section);
            // The index is checked against the record, so a header the tables don't hold sets no
            // anchor.
            if (record && record->headerComponent() == header) {
                if (auto attributes = view->layoutAttributesForSupplementaryElementOfKind(
                        kCollectionSupplementaryViewKindHeader, platform::IndexPath::forItem(0, section))) {
                    anchor = attributes->frame().origin.y;
                }
            }
            break;
        }
        sum += current->calculatedFrame().origin.y;
    }
    // No anchor means there is no position to scroll to: the component is outside the recycler, is
    // the recycler itself, or lies in a cell not yet in the tables.
    if (!anchor) {
        VL_LOG_WARN("scrollToComponent: %@ is in no shown cell or header of the recycler %@", component->ref(), ref());
        return;
    }
    // Only the offset is in page units and needs the scale. A component at 40 inside a cell at
    // 900, with offset 10 and scale 0.5, gives 40 + 900 + 5 = 945.
    double y = sum + *anchor + offset * pixelScale();
    const double contentHeight = view->contentSize().height;
    const double height = view->frame().size.height;
    // Only the end is clamped, and only when the content fills the view.
    if (contentHeight >= height && y > contentHeight - height) {
        y = contentHeight - height;
    }
    view->setContentOffset(platform::Point(view->contentOffset().x, y), animated);
}

// Counts what the collection view reports and not the child list, so cells still waiting for
// layout or for an update are left out. Without a view the total is 0.
int64_t VLRecyclerComponent::totalCellCount() {
    auto view = collectionView();
    if (!view) {
        return 0;
    }
    int64_t total = 0;
    const size_t sections = view->numberOfSections();
    for (size_t s = 0; s < sections; ++s) {
        total += static_cast<int64_t>(view->numberOfItemsInSection(s));
    }
    return total;
}

void VLRecyclerComponent::loadMore() {
    VLScrollerComponent::loadMore();
    // Remembers the count at the time of this request; isNeedLoadMore compares against it.
    previousLoadMoreCellNumber_ = totalCellCount();
}

bool VLRecyclerComponent::isNeedLoadMore() {
    // A second load more waits for new cells.
    return VLScrollerComponent::isNeedLoadMore() && totalCellCount() != previousLoadMoreCellNumber_;
}

void VLRecyclerComponent::resetLoadmore() {
    VLScrollerComponent::resetLoadmore();
    // Zero differs from any total with cells in it, so the next check is no longer held back by
    // the count.
    previousLoadMoreCellNumber_ = 0;
}

void VLRecyclerComponent::setLoadmoreretry(uint64_t value) {
    // Compared before the base class stores the new value, since afterwards the two would be
    // equal. A changed value permits another request at the same cell count; repeating the old
    // value does not.
    if (value != loadmoreretry()) {
        previousLoadMoreCellNumber_ = 0;
    }
    VLScrollerComponent::setLoadmoreretry(value);
}
