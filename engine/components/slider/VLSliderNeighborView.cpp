// The neighbour slider view's model: set-up, the index arithmetic, which items are loaded, how each one
// is wrapped in a container and positioned, the depth order, the layout pass, reloading, the map edits and
// what follows every offset change. The motion and the touch rules are in VLSliderNeighborViewMotion.cpp.
#include "engine/components/slider/VLSliderNeighborView.h"

#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLSliderNeighborDataSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <cmath>

namespace {

// Offsets closer than this are the same place.
constexpr double kEpsilon = 1e-6;
// The animations of the item edits (seconds).
constexpr double kEditDuration = 0.4;
// Shared by the fade of a removed item and the wait before its view is queued, so the view is not
// offered for reuse while it still fades.
constexpr double kFadeOutDuration = 0.1;

} // namespace

// ---- Set-up -------------------------------------------------------------------------------------------

std::shared_ptr<VLSliderNeighborView> VLSliderNeighborView::create(const platform::Rect& frame) {
    // Set-up happens here and not in a constructor because the recognisers need a shared and a
    // weak pointer to the view, which exist only once make_shared has returned.
    auto view = std::make_shared<VLSliderNeighborView>();
    view->setFrame(frame);
    // Taken from the bounds after setFrame, so that the content view starts at the size of the
    // slider; layoutSubviews keeps the two equal later.
    view->contentView_ = platform::View::create(view->bounds());
    std::weak_ptr<platform::GestureRecognizerDelegate> delegate = view;
    view->pan_ = std::make_shared<platform::PanGestureRecognizer>();
    view->pan_->addTarget(view, &VLSliderNeighborView::didPan);
    view->pan_->setDelegate(delegate);
    view->contentView_->addGestureRecognizer(view->pan_);
    view->tap_ = std::make_shared<platform::TapGestureRecognizer>();
    view->tap_->addTarget(view, &VLSliderNeighborView::didTap);
    view->tap_->setDelegate(delegate);
    view->contentView_->addGestureRecognizer(view->tap_);
    // One element for an assistive reader, which moves it by its swipes.
    view->setIsAccessibilityElement(true);
    view->setAccessibilityTraits(VLAccessibilityTraitAllowsDirectInteraction);
    view->addSubview(view->contentView_);
    return view;
}

VLSliderNeighborView::~VLSliderNeighborView() {
    stopAnimation();
}

// Needs the view to be owned by a shared_ptr, so it must not be called from a constructor or the
// destructor, where shared_from_this throws.
std::shared_ptr<VLSliderNeighborView> VLSliderNeighborView::self() {
    return std::static_pointer_cast<VLSliderNeighborView>(shared_from_this());
}

// The source is held weakly, so its owner must keep it alive. Setting the same source again does
// nothing. Setting none only drops the old one: the loaded views stay, because reloadData runs for
// a new source only.
void VLSliderNeighborView::setDataSource(const std::shared_ptr<VLSliderNeighborDataSource>& dataSource) {
    if (dataSource.get() == dataSource_.lock().get()) {
        return;
    }
    dataSource_ = dataSource;
    if (dataSource) {
        reloadData();
    }
}

void VLSliderNeighborView::setDelegate(const std::shared_ptr<VLSliderNeighborDelegate>& delegate) {
    if (delegate.get() == delegate_.lock().get()) {
        return;
    }
    delegate_ = delegate;
    // A new delegate can change the options and the item width but not the items, so a layout pass
    // is enough and the views are not fetched again. Without a source there is nothing to lay out.
    if (delegate && dataSource()) {
        setNeedsLayout();
    }
}

void VLSliderNeighborView::setVertical(bool vertical) {
    if (vertical == vertical_) {
        return;
    }
    vertical_ = vertical;
    layOutItemViews();
}

void VLSliderNeighborView::setIndicator(const std::shared_ptr<VLIndicatorView>& indicator) {
    indicator_ = indicator;
    if (indicator_) {
        // The count first: the indicator refuses a current dot beyond its count.
        indicator_->setPointCount(numberOfItems_);
        // The value is -1 while the slider has no items.
        indicator_->setCurrentPoint(currentItemIndex());
    }
}

// The value is signed: a rate other than 0 starts the animation at once, while 0 is only stored
// here. While it is not 0, layOutItemViews neither re-centres nor clamps the offset.
void VLSliderNeighborView::setAutoscroll(double itemsPerSecond) {
    autoscroll_ = itemsPerSecond;
    if (autoscroll_ != 0) {
        startAnimation();
    }
}

void VLSliderNeighborView::layoutSubviews() {
    platform::View::layoutSubviews();
    // The content view takes the new size before the items are laid out in it.
    contentView_->setFrame(bounds());
    layOutItemViews();
}

// Opens a transaction in which implicit layer animations are on or off. Each call needs its
// popAnimationState on every path, including early returns; pairs may nest, as when
// loadViewAtIndex runs inside didScroll.
void VLSliderNeighborView::pushAnimationState(bool enabled) {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(!enabled);
}

void VLSliderNeighborView::popAnimationState() {
    platform::Transaction::commit();
}

// ---- Index arithmetic ---------------------------------------------------------------------------------

int64_t VLSliderNeighborView::integerIndex(double value) {
    // Far beyond any item count, and exactly representable.
    constexpr double kLimit = 4503599627370496.0; // 2^52
    // Checked first because std::clamp passes NaN through, and casting NaN to an integer is
    // undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // The clamp keeps the cast within the integer's range. The cast cuts towards zero (2.9 gives
    // 2, -0.5 gives 0), so callers wanting the nearest item round first.
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// Brings an index into 0 to count - 1, or answers -1 when there are no items, which callers must
// expect.
int64_t VLSliderNeighborView::clampedIndex(int64_t index) const {
    const int64_t n = numberOfItems_;
    if (n == 0) {
        return -1;
    }
    if (wrapEnabled_) {
        const auto i = static_cast<double>(index);
        const auto count = static_cast<double>(n);
        // A floor is used because % keeps the sign of a negative index. With 5 items, -1 gives -1
        // - (-1 * 5) = 4 and 5 gives 5 - (1 * 5) = 0.
        return static_cast<int64_t>(i - std::floor(i / count) * count);
    }
    return std::clamp<int64_t>(index, 0, std::max<int64_t>(n - 1, 0));
}

// The same rule for offsets, counted in items and not in points. With 5 items a wrapping strip
// turns 5.25 into 0.25 and -0.25 into 4.75, while a strip with ends limits them to 4 and 0.
double VLSliderNeighborView::clampedOffset(double offset) const {
    const int64_t n = numberOfItems_;
    if (n == 0) {
        // This negative offset outlasts the empty state: reloadData and insertItemAtIndex test for
        // an offset below 0 to know that they must scroll to the first item.
        return -1;
    }
    const auto count = static_cast<double>(n);
    if (wrapEnabled_) {
        return offset - std::floor(offset / count) * count;
    }
    return std::clamp(offset, 0.0, std::max(count - 1, 0.0));
}

int64_t VLSliderNeighborView::currentItemIndex() const {
    // Rounding comes before wrapping, so the last half item before the seam belongs to the first
    // item: with 5 wrapping items, offset 4.6 rounds to 5 and becomes index 0.
    return clampedIndex(integerIndex(std::round(scrollOffset_)));
}

int64_t VLSliderNeighborView::nextItemIndex() const {
    const int64_t n = numberOfItems_;
    // Goes round to 0 after the last item even when the strip itself does not wrap.
    return n == 0 ? 0 : (currentItemIndex() + 1) % n;
}

// This is the item before the current one, not the final one; going round the start does not
// depend on wrapping. Of 5 items, current 0 gives 4 and current 3 gives 2.
int64_t VLSliderNeighborView::lastItemIndex() const {
    const int64_t current = currentItemIndex();
    return current == 0 ? numberOfItems_ - 1 : current - 1;
}

// The signed distance, in items, of an item from the middle of the view; alpha and transform are
// both computed from it.
double VLSliderNeighborView::offsetForItemAtIndex(int64_t index) const {
    double offset = static_cast<double>(index) - scrollOffset_;
    if (wrapEnabled_) {
        const auto n = static_cast<double>(numberOfItems_);
        // On a ring the nearer side is taken. With 5 items at scroll offset 0, item 4 is at 4 >
        // 2.5 and becomes -1, just left of the middle. Exactly half way stays as it is: of 2
        // items, item 1 remains at +1.
        if (offset > n / 2) {
            offset -= n;
        } else if (offset < -n / 2) {
            offset += n;
        }
    }
    return offset;
}

// The shortest signed way between two indexes, both of which must already lie within the item
// range, since neither is clamped here.
int64_t VLSliderNeighborView::minScrollDistanceFromIndex(int64_t from, int64_t to) const {
    const int64_t direct = to - from;
    if (!wrapEnabled_) {
        return direct;
    }
    // The way across the seam. With 5 items, from 4 to 0 is -4 directly but 0 + 5 - 4 = 1 round,
    // so the result is +1; from 0 to 4 it is -1. On a tie the direct way wins.
    const int64_t round = std::min(from, to) + numberOfItems_ - std::max(from, to);
    if (std::llabs(round) < std::llabs(direct)) {
        return from < to ? -round : round;
    }
    return direct;
}

// The same choice for fractional offsets: with 5 wrapping items, from 4.5 to 0.5 is -4 directly
// and 0.5 + 5 - 4.5 = 1 across the seam, so +1 is returned.
double VLSliderNeighborView::minScrollDistanceFromOffset(double from, double to) const {
    const double direct = to - from;
    if (!wrapEnabled_) {
        return direct;
    }
    const double round = std::min(from, to) + static_cast<double>(numberOfItems_) - std::max(from, to);
    if (std::fabs(round) < std::fabs(direct)) {
        return from < to ? -round : round;
    }
    return direct;
}

// ---- Items --------------------------------------------------------------------------------------------

std::shared_ptr<platform::View> VLSliderNeighborView::itemViewAtIndex(int64_t index) const {
    auto found = itemViews_.find(index);
    // Nothing is returned for an item that exists but is not loaded at the moment; no view is
    // created here.
    return found == itemViews_.end() ? nullptr : found->second;
}

std::shared_ptr<platform::View> VLSliderNeighborView::currentItemView() const {
    return itemViewAtIndex(currentItemIndex());
}

int64_t VLSliderNeighborView::indexOfItemView(const std::shared_ptr<platform::View>& view) const {
    if (view) {
        for (const auto& [index, item] : itemViews_) {
            if (item == view) {
                return index;
            }
        }
    }
    return kNotFound;
}

// Climbs from the given view through its superviews until one of them is a loaded item, so a touch
// on something deep inside a page still finds the page. The climb ends at the content view or at a
// view without a superview.
int64_t VLSliderNeighborView::indexOfItemViewOrSubview(const std::shared_ptr<platform::View>& view) const {
    for (auto current = view; current && current != contentView_; current = current->superview()) {
        const int64_t index = indexOfItemView(current);
        if (index != kNotFound) {
            return index;
        }
    }
    return kNotFound;
}

int64_t VLSliderNeighborView::viewOrSuperviewIndex(const std::shared_ptr<platform::View>& view) const {
    return indexOfItemViewOrSubview(view);
}

// These are the loaded items, in ascending index order because the map is sorted. They may include
// placeholders, whose indexes are below 0 or from the item count upwards.
std::vector<int64_t> VLSliderNeighborView::indexesForVisibleItems() const {
    std::vector<int64_t> indexes;
    indexes.reserve(itemViews_.size());
    for (const auto& entry : itemViews_) {
        indexes.push_back(entry.first);
    }
    return indexes;
}

std::vector<std::shared_ptr<platform::View>> VLSliderNeighborView::visibleItemViews() const {
    std::vector<std::shared_ptr<platform::View>> views;
    views.reserve(itemViews_.size());
    for (const auto& entry : itemViews_) {
        views.push_back(entry.second);
    }
    return views;
}

std::shared_ptr<platform::View> VLSliderNeighborView::itemViewAtPoint(platform::Point point) const {
    const auto sorted = depthSortedItemViews();
    // The list runs from back to front, so it is walked in reverse and the frontmost of
    // overlapping items takes the point.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        auto container = (*it)->superview();
        if (container && container->layer()->hitTest(point)) {
            return *it;
        }
    }
    return nullptr;
}

// ---- Depth order --------------------------------------------------------------------------------------

namespace {

// Falls back to the identity when there is no view or container, as when the current item is not
// loaded, so the comparison below still has a reference.
platform::Transform3D containerTransform(const std::shared_ptr<platform::View>& view) {
    auto container = view ? view->superview() : nullptr;
    return container ? container->layer()->transform() : platform::Transform3D::identity();
}

} // namespace

// Negative when `a` lies behind `b`. It reads the transforms already set on the containers, so
// sorting makes sense only after transformItemView has run.
int VLSliderNeighborView::sliderNeighorCompareViewDepth(const std::shared_ptr<platform::View>& a,
                                                        const std::shared_ptr<platform::View>& b,
                                                        VLSliderNeighborView& slider) {
    const platform::Transform3D ta = containerTransform(a);
    const platform::Transform3D tb = containerTransform(b);
    // The sum is the z that the transform gives the point (1, 1, 1). Items placed by
    // transformForOffset are only shifted along the strip and come out equal here, which leaves
    // the order to the distance below.
    const double za = ta.m13 + ta.m23 + ta.m33 + ta.m43;
    const double zb = tb.m13 + tb.m23 + tb.m33 + tb.m43;
    if (za != zb) {
        return za < zb ? -1 : 1;
    }
    // Equally deep: the one farther from the current item lies further back.
    const platform::Transform3D tc = containerTransform(slider.currentItemView());
    auto along = [&slider](const platform::Transform3D& t) {
        return slider.vertical_ ? t.m12 + t.m22 + t.m32 + t.m42 : t.m11 + t.m21 + t.m31 + t.m41;
    };
    const double da = std::fabs(along(ta) - along(tc));
    const double db = std::fabs(along(tb) - along(tc));
    // Equal distances give 1 whichever way round the two are passed. The sort tests only for < 0,
    // so it treats such a pair, like the neighbours at -1 and +1, as equivalent.
    return da > db ? -1 : 1;
}

std::vector<std::shared_ptr<platform::View>> VLSliderNeighborView::depthSortedItemViews() const {
    std::vector<std::shared_ptr<platform::View>> views = visibleItemViews();
    auto& slider = const_cast<VLSliderNeighborView&>(*this);
    // The stable sort leaves equivalent items in index order, so their stacking does not flicker
    // between calls.
    std::stable_sort(views.begin(), views.end(),
                     [&slider](const std::shared_ptr<platform::View>& a, const std::shared_ptr<platform::View>& b) {
                         return sliderNeighorCompareViewDepth(a, b, slider) < 0;
                     });
    return views;
}

void VLSliderNeighborView::depthSortViews() {
    // Going from back to front, each container is raised above those before it, so the nearest one
    // ends on top.
    for (const auto& view : depthSortedItemViews()) {
        if (auto container = view->superview()) {
            contentView_->bringSubviewToFront(container);
        }
    }
}

// ---- Options, fading and the container transform -------------------------------------------------------

double VLSliderNeighborView::valueForOption(VLSliderNeighborOption option, double defaultValue) {
    // The temporary from lock() lives until the end of the full expression and so keeps the
    // delegate alive during the call.
    return optionValue(delegate_.lock().get(), option, defaultValue);
}

double VLSliderNeighborView::alphaForItemWithOffset(double offset) {
    return alphaForOffset(offset, delegate_.lock().get());
}

platform::Transform3D VLSliderNeighborView::transformForItemViewWithOffset(double offset) {
    return transformForOffset(offset, delegate_.lock().get());
}

// Takes a raw pointer so that loops over many items lock the weak delegate once. The caller must
// hold the shared pointer for as long as this runs; a null delegate gives the default.
double VLSliderNeighborView::optionValue(VLSliderNeighborDelegate* delegate, VLSliderNeighborOption option,
                                         double defaultValue) {
    if (delegate && delegate->answersValueForOption()) {
        return delegate->sliderNeighborValueForOption(*this, option, defaultValue);
    }
    return defaultValue;
}

// Opacity is 1 between the two fade limits and falls in a straight line to the minimum over the
// fade range beyond them. With the defaults the limits are infinite and nothing fades.
double VLSliderNeighborView::alphaForOffset(double offset, VLSliderNeighborDelegate* delegate) {
    const double fadeMin = optionValue(delegate, VLSliderNeighborOptionFadeMin, -INFINITY);
    const double fadeMax = optionValue(delegate, VLSliderNeighborOptionFadeMax, INFINITY);
    const double fadeRange = optionValue(delegate, VLSliderNeighborOptionFadeRange, 1);
    const double fadeMinAlpha = optionValue(delegate, VLSliderNeighborOptionFadeMinAlpha, 0);
    double distance = 0;
    if (offset > fadeMax) {
        distance = offset - fadeMax;
    } else if (offset < fadeMin) {
        distance = fadeMin - offset;
    }
    // With limits -1 and 1, range 1 and minimum 0, offset 1.5 is 0.5 too far and gives 0.5; from
    // offset 2 on it gives 0. The range is the divisor, so a delegate must answer a value other
    // than 0.
    return 1 - (1 - fadeMinAlpha) * std::min(distance, fadeRange) / fadeRange;
}

platform::Transform3D VLSliderNeighborView::transformForOffset(double offset, VLSliderNeighborDelegate* delegate) {
    platform::Transform3D transform;
    transform.m34 = perspective_;
    if (viewpointOffset_.width != 0 || viewpointOffset_.height != 0) {
        transform = transform.translated(-viewpointOffset_.width, -viewpointOffset_.height, 0);
    }
    // Turns items into points: at width 300 and spacing 1, the item at offset -1 is shifted by
    // -300 and the one at offset 0 stays in the middle.
    const double shift = offset * itemWidth_ * optionValue(delegate, VLSliderNeighborOptionSpacing, 1);
    return vertical_ ? transform.translated(0, shift, 0) : transform.translated(shift, 0, 0);
}

// ---- Item width and the window of loaded items ---------------------------------------------------------

void VLSliderNeighborView::updateItemWidth() {
    auto delegate = delegate_.lock();
    const double width = delegate ? delegate->sliderNeighborItemWidth(*this) : 0;
    // A width of 0 from the delegate, or no delegate, leaves the measured or earlier width in
    // place.
    if (width != 0) {
        itemWidth_ = width;
    }
    // This runs with a known width too, whenever nothing is loaded. Item 0 need not belong to the
    // current window; loadUnloadViews takes it out again if it does not.
    if (numberOfItems_ >= 1 && itemViews_.empty()) {
        // The width is measured from the first item that gets a container.
        loadViewAtIndex(0);
    }
}

void VLSliderNeighborView::updateNumberOfVisibleItems() {
    const platform::Size size = bounds().size;
    const double width = vertical_ ? size.height : size.width;
    const double spacing = valueForOption(VLSliderNeighborOptionSpacing, 1);
    // The 2 extra items cover those partly seen at both ends. For a view 375 wide and items 300
    // wide this is ceil(1.25) + 2 = 4.
    double visible = std::ceil(width / (spacing * itemWidth_)) + 2;
    // Also without a measured width (which would divide by 0).
    if (!(visible <= static_cast<double>(kMaxVisibleItems))) {
        // The negated comparison above also catches NaN, which 0 / 0 gives and which a plain >
        // would let through.
        visible = static_cast<double>(kMaxVisibleItems);
    }
    // The delegate is asked after the cap, so its answer is limited only by the number of items
    // and placeholders below.
    visible = valueForOption(VLSliderNeighborOptionVisibleItems, visible);
    int64_t count = std::min(integerIndex(visible), numberOfItems_ + numberOfPlaceholdersToShow_);
    // Kept from going negative because loadUnloadViews reserves space for this many indexes.
    numberOfVisibleItems_ = std::max<int64_t>(count, 0);
}

// ---- Loading and unloading ------------------------------------------------------------------------------

void VLSliderNeighborView::queueItemView(const std::shared_ptr<platform::View>& view, int64_t index) {
    if (!view) {
        return;
    }
    // The pool follows from the index and the current item count, so a view must be queued before
    // the count is lowered.
    auto& pool = index < 0 || index >= numberOfItems_ ? placeholderViewPool_ : itemViewPool_;
    // A view enters a pool once at most; otherwise two items could be handed the same view.
    if (std::find(pool.begin(), pool.end(), view) == pool.end()) {
        pool.push_back(view);
    }
}

std::shared_ptr<platform::View> VLSliderNeighborView::dequeueItemView() {
    if (itemViewPool_.empty()) {
        return nullptr;
    }
    auto view = itemViewPool_.back();
    itemViewPool_.pop_back();
    return view;
}

std::shared_ptr<platform::View> VLSliderNeighborView::dequeuePlaceholderView() {
    if (placeholderViewPool_.empty()) {
        return nullptr;
    }
    auto view = placeholderViewPool_.back();
    placeholderViewPool_.pop_back();
    return view;
}

// Wraps a page in a container of the common item width along the strip and of the page's own size
// across it, with the page centred. The slider moves and fades the container and leaves the page's
// own transform alone.
std::shared_ptr<platform::View> VLSliderNeighborView::containView(const std::shared_ptr<platform::View>& view) {
    const platform::Rect frame = view->frame();
    // The first view measured sets the width for all items; later views of another size do not
    // change it.
    if (itemWidth_ == 0) {
        itemWidth_ = vertical_ ? frame.size.height : frame.size.width;
    }
    const platform::Rect containerFrame =
        vertical_ ? platform::Rect(frame.origin.x, frame.origin.y, frame.size.width, itemWidth_)
                  : platform::Rect(frame.origin.x, frame.origin.y, itemWidth_, frame.size.height);
    auto container = platform::View::create(containerFrame);
    view->setCenter(platform::Point(containerFrame.size.width / 2, containerFrame.size.height / 2));
    container->addSubview(view);
    return container;
}

// Fetches the view for an index and places it. Without `given` it gets a new container; with
// `given`, as from reloadItemAtIndex, it replaces the view in that container. Indexes outside the
// item range ask for placeholders.
std::shared_ptr<platform::View> VLSliderNeighborView::loadViewAtIndex(int64_t index,
                                                                      const std::shared_ptr<platform::View>& given) {
    pushAnimationState(false);
    auto dataSource = dataSource_.lock();
    std::shared_ptr<platform::View> view;
    const int64_t placeholders = numberOfPlaceholdersToShow_;
    if (dataSource) {
        if (index < 0) {
            // Placeholders left of the strip are numbered from the outer end. With 3 of them, (3 +
            // 1) / 2 = 2 stand here, so index -2 asks for number 0 and index -1 for number 1.
            view = dataSource->sliderNeighborPlaceholderViewAtIndex(*this, (placeholders + 1) / 2 + index,
                                                                    dequeuePlaceholderView());
        } else if (index >= numberOfItems_) {
            view = dataSource->sliderNeighborPlaceholderViewAtIndex(*this, placeholders / 2 + index - numberOfItems_,
                                                                    dequeuePlaceholderView());
        } else {
            view = dataSource->sliderNeighborViewForItemAtIndex(*this, index, dequeueItemView());
        }
    }
    // The map must not hold a null view, since loadUnloadViews and reloadData call superview() on
    // its entries unchecked. The default placeholder answer is null when its pool is empty.
    if (!view) {
        view = platform::View::create();
    }
    itemViews_[index] = view;

    std::shared_ptr<platform::View> container = given;
    if (!container) {
        container = containView(view);
        contentView_->addSubview(container);
    } else {
        // Reloading one item: the container stays and takes the new view in place of the old.
        const auto& subviews = container->subviews();
        std::shared_ptr<platform::View> old = subviews.empty() ? nullptr : subviews.back();
        // Queued only after the source was asked above, so the source is not offered the very view
        // that is being replaced.
        queueItemView(old, index);
        const platform::Rect frame = view->frame();
        const platform::Rect bounds(0, 0, std::min(itemWidth_, frame.size.width), frame.size.height);
        container->setBounds(bounds);
        view->setCenter(platform::Point(bounds.size.width / 2, bounds.size.height / 2));
        if (old && old != view) {
            old->removeFromSuperview();
        }
        container->addSubview(view);
    }
    // Transparent until positioned, which sets its real opacity.
    container->layer()->setOpacity(0);
    transformItemView(view, index, delegate_.lock().get());
    popAnimationState();
    return view;
}

// Brings the loaded views in line with the offset: it works out the window of indexes round the
// current item, unloads what lies outside and loads what is missing. Items loaded before and after
// keep their views.
void VLSliderNeighborView::loadUnloadViews() {
    updateItemWidth();
    updateNumberOfVisibleItems();
    const int64_t visible = numberOfVisibleItems_;
    // Centres the window: with 5 wrapping items, 3 visible and item 0 current, it starts at -1 and
    // covers 4, 0 and 1.
    int64_t first = currentItemIndex() - visible / 2;
    if (!wrapEnabled_) {
        const int64_t placeholders = numberOfPlaceholdersToShow_;
        // Without wrapping the window is pushed back inside the strip. With 5 items, 3 visible and
        // no placeholders, current 4 gives min(3, 2) = 2 and so 2, 3, 4; current 0 gives max(-1,
        // 0) = 0 and so 0, 1, 2.
        first = std::min(first, numberOfItems_ + placeholders / 2 - visible);
        first = std::max(first, -((placeholders + 1) / 2));
    }
    std::vector<int64_t> wanted;
    wanted.reserve(static_cast<size_t>(visible));
    const auto delegate = delegate_.lock();
    for (int64_t k = 0; k < visible; ++k) {
        const int64_t index = wrapEnabled_ ? clampedIndex(first + k) : first + k;
        // An item that would be fully transparent is not loaded, and is unloaded below if it was.
        if (alphaForOffset(offsetForItemAtIndex(index), delegate.get()) != 0) {
            wanted.push_back(index);
        }
    }
    // Unloading comes before loading so that the views set free here can be offered for reuse in
    // the loop below.
    for (auto it = itemViews_.begin(); it != itemViews_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
            ++it;
            continue;
        }
        queueItemView(it->second, it->first);
        if (auto container = it->second->superview()) {
            container->removeFromSuperview();
        }
        it = itemViews_.erase(it);
    }
    for (const int64_t index : wanted) {
        if (itemViews_.find(index) == itemViews_.end()) {
            loadViewAtIndex(index);
        }
    }
}

// Places one item for the current offset by setting the opacity, centre and transform of its
// container. It can be repeated at will, and does nothing for a view without a container.
void VLSliderNeighborView::transformItemView(const std::shared_ptr<platform::View>& view, int64_t index,
                                             VLSliderNeighborDelegate* delegate) {
    auto container = view ? view->superview() : nullptr;
    if (!container) {
        return;
    }
    const double offset = offsetForItemAtIndex(index);
    const std::shared_ptr<platform::Layer>& layer = container->layer();
    layer->setOpacity(static_cast<float>(alphaForOffset(offset, delegate)));
    // Every container sits in the middle of the view; only its transform moves it.
    const platform::Size size = bounds().size;
    container->setCenter(
        platform::Point(contentOffset_.width + size.width / 2, contentOffset_.height + size.height / 2));
    // When tapping an item is meant to centre it, only the current item takes touches in its own
    // content.
    container->setUserInteractionEnabled(!centerItemWhenSelected_ || index == currentItemIndex());
    layer->setRasterizationScale(platform::Screen::main().scale());
    view->layoutIfNeeded();
    const platform::Transform3D transform = transformForOffset(offset, delegate);
    layer->setTransform(transform);
    const bool showBackfaces =
        optionValue(delegate, VLSliderNeighborOptionShowBackfaces, view->layer()->isDoubleSided() ? 1 : 0) != 0;
    // m33 is positive while the front faces the viewer, and the plain shifts made here do not turn
    // an item over. The negated test hides the container for NaN as well.
    container->setHidden(!showBackfaces && !(transform.m33 > 0));
}

void VLSliderNeighborView::transformItemViews() {
    // The delegate is asked for every item; it is looked up once.
    const auto delegate = delegate_.lock();
    // The loop walks the map itself, so a delegate must not load, insert or remove items while it
    // answers an option.
    for (const auto& [index, view] : itemViews_) {
        transformItemView(view, index, delegate.get());
    }
}

// ---- The layout pass, reloading and the map edits ------------------------------------------------------

void VLSliderNeighborView::layOutItemViews() {
    if (!dataSource() || !contentView_) {
        return;
    }
    wrapEnabled_ = true;
    wrapEnabled_ = valueForOption(VLSliderNeighborOptionWrap, 1) != 0;
    // A ring has no ends to fill, so placeholders count only without wrapping.
    numberOfPlaceholdersToShow_ = wrapEnabled_ ? 0 : numberOfPlaceholders_;
    updateItemWidth();
    updateNumberOfVisibleItems();
    // Makes this offset the starting point, so that didScroll reports a scroll only if the pass
    // really moves the strip.
    previousScrollOffset_ = scrollOffset_;
    offsetMultiplier_ = valueForOption(VLSliderNeighborOptionOffsetMultiplier, 1);
    // A strip in motion is left alone, since re-centring or clamping it would break off the
    // movement.
    if (!scrolling_ && !decelerating_ && autoscroll_ == 0) {
        if (scrollToItemBoundary_ && currentItemIndex() != -1) {
            // An idle strip is centred on its current item again, which reports it.
            scroll2ItemViewAtIndexAnimated(currentItemIndex(), true);
        } else {
            // With no items this stores -1, which later makes reloadData scroll to the first item
            // once there are some.
            scrollOffset_ = clampedOffset(scrollOffset_);
        }
    }
    // The first pass leaves the loading to the ticks of the scroll it started.
    if (inited_) {
        didScroll();
    }
    inited_ = true;
}

// Drops the loaded views, asks for the counts again and leaves the loading to the next layout
// pass.
void VLSliderNeighborView::reloadData() {
    for (const auto& entry : itemViews_) {
        if (auto container = entry.second->superview()) {
            container->removeFromSuperview();
        }
    }
    auto dataSource = dataSource_.lock();
    if (!dataSource || !contentView_) {
        return;
    }
    numberOfVisibleItems_ = 0;
    numberOfItems_ = dataSource->numberOfItemsInSliderNeighbor(*this);
    if (dataSource->answersNumberOfPlaceholders()) {
        numberOfPlaceholders_ = dataSource->numberOfPlaceholdersInsliderNeighbor(*this);
    }
    itemViews_.clear();
    // The pools are emptied as well, so that views made for the old data are not offered for the
    // new.
    itemViewPool_.clear();
    placeholderViewPool_.clear();
    setNeedsLayout();
    // The offset is kept, so the same item stays current when the items did not change.
    if (numberOfItems_ >= 1 && scrollOffset_ < 0) {
        scroll2ItemViewAtIndexAnimated(0, numberOfPlaceholders_ > 0);
    }
}

// Makes room in the map: indexes from `index` on move up by one, so inserting at 1 turns 0, 1, 2
// into 0, 2, 3. A null view leaves the place free for loadViewAtIndex to fill. A second map is
// built because keys cannot be changed in place.
void VLSliderNeighborView::insertView(const std::shared_ptr<platform::View>& view, int64_t index) {
    std::map<int64_t, std::shared_ptr<platform::View>> moved;
    for (auto& [key, item] : itemViews_) {
        moved.emplace(key < index ? key : key + 1, std::move(item));
    }
    if (view) {
        moved[index] = view;
    }
    itemViews_ = std::move(moved);
    if (indicator_) {
        indicator_->setPointCount(static_cast<int64_t>(itemViews_.size()));
    }
}

// Closes the gap in the map: removing 1 turns 0, 1, 2, 3 into 0, 1, 2. Only the bookkeeping
// changes; taking the container off the screen and lowering the item count are left to the caller.
void VLSliderNeighborView::removeViewAtIndex(int64_t index) {
    std::map<int64_t, std::shared_ptr<platform::View>> moved;
    for (auto& [key, item] : itemViews_) {
        if (key < index) {
            moved.emplace(key, std::move(item));
        } else if (key > index) {
            moved.emplace(key - 1, std::move(item));
        }
    }
    itemViews_ = std::move(moved);
    if (indicator_) {
        indicator_->setPointCount(static_cast<int64_t>(itemViews_.size()));
    }
}

// Follows a change of the offset: it limits the offset, loads and places the items, and only then
// tells the delegate and the indicator, so they see a strip that is already up to date.
void VLSliderNeighborView::didScroll() {
    if (wrapEnabled_) {
        scrollOffset_ = clampedOffset(scrollOffset_);
    } else if (bounces_) {
        const double low = -bounceDistance_;
        // The bounce distance is counted in items: with 5 items and a distance of 1 the offset may
        // run from -1 to 5. Beyond that it is held and the velocity set to 0, so that the strip
        // does not go on pushing against the limit.
        const double high = std::max(static_cast<double>(numberOfItems_) - 1, 0.0) + bounceDistance_;
        if (scrollOffset_ < low) {
            scrollOffset_ = low;
            startVelocity_ = 0;
        } else if (scrollOffset_ > high) {
            scrollOffset_ = high;
            startVelocity_ = 0;
        }
    } else {
        scrollOffset_ = clampedOffset(scrollOffset_);
    }

    // The items must follow the offset at once; implicit animations would make them lag behind a
    // finger.
    pushAnimationState(false);
    loadUnloadViews();
    transformItemViews();
    popAnimationState();

    auto delegate = delegate_.lock();
    if (delegate && std::fabs(scrollOffset_ - previousScrollOffset_) > kEpsilon) {
        // Animations are switched on again for the delegate, so that changes it makes in its
        // callback can animate.
        pushAnimationState(true);
        delegate->sliderNeighborDidScroll(*this);
        popAnimationState();
    }
    // Read after the scroll callback, which may itself have moved the strip.
    const int64_t current = currentItemIndex();
    if (delegate && previousItemIndex_ != current && delegate->answersCurrentItemIndexDidChange()) {
        pushAnimationState(true);
        delegate->sliderNeighborCurrentItemIndexDidChange(*this, previousItemIndex_, current);
        popAnimationState();
    }
    // Stored after the reports, which compare against the old values.
    previousScrollOffset_ = scrollOffset_;
    previousItemIndex_ = current;
    if (indicator_) {
        indicator_->setCurrentPoint(current);
    }
}

// ---- Item edits -----------------------------------------------------------------------------------------

void VLSliderNeighborView::insertItemAtIndex(int64_t index, bool animated) {
    // Raised first so that the place after the last item is valid: with 3 items, inserting at 3 is
    // clamped against 4 and stays 3, where a wrapping strip of 3 would turn it into 0.
    numberOfItems_ += 1;
    wrapEnabled_ = valueForOption(VLSliderNeighborOptionWrap, wrapEnabled_ ? 1 : 0) != 0;
    updateNumberOfVisibleItems();
    index = clampedIndex(index);
    // The later items move up first; otherwise loading the new one would overwrite the entry
    // already at this index.
    insertView(nullptr, index);
    loadViewAtIndex(index);
    if (std::fabs(itemWidth_) < kEpsilon) {
        updateItemWidth();
    }
    if (animated) {
        // Held weakly so that a running animation does not keep the slider alive.
        std::weak_ptr<VLSliderNeighborView> weak = self();
        platform::View::animate(
            kEditDuration,
            [weak] {
                if (auto view = weak.lock()) {
                    view->transformItemViews();
                }
            },
            [weak](bool) {
                if (auto view = weak.lock()) {
                    view->didScroll();
                }
            });
    } else {
        pushAnimationState(false);
        didScroll();
        popAnimationState();
    }
    // The offset can still be negative here if the strip was empty, for instance when animated, as
    // didScroll then runs only at the end.
    if (scrollOffset_ < 0) {
        scroll2ItemViewAtIndexAnimated(0, animated);
    }
}

// Needs at least one item, because the count is lowered without a check. The item itself need not
// be loaded: then there is no container to remove, and only the map, the count and the offset
// change.
void VLSliderNeighborView::removeItemAtIndex(int64_t index, bool animated) {
    index = clampedIndex(index);
    auto view = itemViewAtIndex(index);
    auto container = view ? view->superview() : nullptr;
    std::weak_ptr<VLSliderNeighborView> weak = self();
    // What the removal leaves: the map without the item, one item less, the offset on a whole item.
    auto shrink = [weak, index] {
        auto slider = weak.lock();
        if (!slider) {
            return;
        }
        slider->removeViewAtIndex(index);
        slider->numberOfItems_ -= 1;
        slider->wrapEnabled_ = slider->valueForOption(VLSliderNeighborOptionWrap, slider->wrapEnabled_ ? 1 : 0) != 0;
        slider->updateNumberOfVisibleItems();
        // Taken after the count is lowered: removing the last of 5 items while it is current
        // leaves offset 4 with 4 items, which becomes 0 when wrapping and 3 otherwise.
        slider->scrollOffset_ = static_cast<double>(slider->currentItemIndex());
        slider->didScroll();
    };
    if (animated) {
        // The container is captured strongly and by itself, so the fade can finish after the map
        // has forgotten the item.
        platform::View::animate(
            kFadeOutDuration,
            [container] {
                if (container) {
                    container->setAlpha(0);
                }
            },
            [container](bool) {
                if (container) {
                    container->removeFromSuperview();
                }
            });
        platform::RunLoop::main()->performAfter(kFadeOutDuration, [weak, view, index] {
            if (auto slider = weak.lock()) {
                slider->queueItemView(view, index);
            }
        });
        platform::View::animate(kEditDuration, kFadeOutDuration, 0, shrink, [weak](bool) {
            if (auto slider = weak.lock()) {
                slider->depthSortViews();
            }
        });
        return;
    }
    pushAnimationState(false);
    // Queued while the count still includes the item: after lowering 5 to 4, index 4 would pass
    // for a placeholder and its view would land in the wrong pool.
    queueItemView(view, index);
    if (container) {
        container->removeFromSuperview();
    }
    removeViewAtIndex(index);
    numberOfItems_ -= 1;
    wrapEnabled_ = valueForOption(VLSliderNeighborOptionWrap, wrapEnabled_ ? 1 : 0) != 0;
    scrollOffset_ = static_cast<double>(currentItemIndex());
    didScroll();
    // Sorted last, once didScroll has given the remaining containers the transforms that the sort
    // compares.
    depthSortViews();
    popAnimationState();
}

void VLSliderNeighborView::reloadItemAtIndex(int64_t index, bool animated) {
    auto view = itemViewAtIndex(index);
    auto container = view ? view->superview() : nullptr;
    // An item that is not loaded needs no reload, since its view is fetched when it next enters
    // the window.
    if (!container) {
        return;
    }
    if (animated) {
        // A fade in of the container over the change.
        auto fade = platform::BasicAnimation::create("opacity");
        fade->setFromValue(platform::AnimationValue(0.0));
        fade->setDuration(kEditDuration);
        fade->setTimingFunction(platform::MediaTimingFunction::easeInEaseOut());
        // The fade goes on the container, which stays in place while the page inside it is
        // exchanged.
        container->layer()->addAnimation(fade, "transition");
    }
    loadViewAtIndex(index, container);
}
