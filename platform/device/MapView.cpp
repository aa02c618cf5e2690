/*
 * Stands in for a map view: the centre, zoom level and bounds size form a viewport, through which
 * annotation views are placed as subviews and overlays are painted in draw. A change of centre or
 * zoom therefore needs both placeViews and setNeedsDisplay. The delegate supplies annotation views
 * and overlay renderers; it hears of programmatic region changes on a later main-queue turn, but
 * of simulated gestures at once. User location answers come from MapLocationManager's script and
 * enter through the same simulate methods a script can call directly.
 */
#include "platform/device/MapView.h"

#include "platform/device/LocationManager.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/PointAnnotation.h"
#include "platform/device/ScriptedAnswer.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Space in points between the callout's bottom edge and the top of its annotation view.
constexpr double kCalloutGap = 4;

Color lineGrey() {
    return Color::deviceGrey(0.35, 1);
}
Color locationBlue() {
    return Color::deviceRGB(0.1, 0.45, 0.95, 1);
}

// Drawn once under the lock and then shared. The blue disc is inset by 3 points in the 18-point
// white one, which leaves a white ring. If no context can be made, the result is null and the next
// call tries again.
std::shared_ptr<const Image> userLocationDot() {
    static std::mutex mutex;
    static std::shared_ptr<const Image> dot;
    std::lock_guard lock(mutex);
    if (!dot) {
        if (auto context = BitmapContext::create(Size(18, 18))) {
            context->setFillColor(Color::deviceGrey(1, 1));
            context->fill(Path::oval(Rect(0, 0, 18, 18)));
            context->setFillColor(locationBlue());
            context->fill(Path::oval(Rect(3, 3, 12, 12)));
            dot = context->image();
        }
    }
    return dot;
}

// Highlighted changes the button's fill, Selected the colour of its mark. The half-point inset
// keeps the 1-point border whole: centred on 0.5, it covers 0 to 1 instead of being cut at the
// image edge. Null when no context can be made.
std::shared_ptr<const Image> drawLocationButton(MapView::LocationButtonState state) {
    auto context = BitmapContext::create(Size(36, 36));
    if (!context) {
        return nullptr;
    }
    context->setFillColor(state == MapView::LocationButtonState::Highlighted ? Color::deviceGrey(0.85, 1)
                                                                             : Color::deviceGrey(1, 1));
    context->fill(Path::roundedRect(Rect(0.5, 0.5, 35, 35), 6));
    context->setStrokeColor(Color::deviceGrey(0.75, 1));
    context->setLineWidth(1);
    context->stroke(Path::roundedRect(Rect(0.5, 0.5, 35, 35), 6));
    const Color mark = state == MapView::LocationButtonState::Selected ? locationBlue() : lineGrey();
    context->setStrokeColor(mark);
    context->setLineWidth(2);
    context->stroke(Path::oval(Rect(10, 10, 16, 16)));
    context->setFillColor(mark);
    context->fill(Path::oval(Rect(15, 15, 6, 6)));
    return context->image();
}

} // namespace

std::shared_ptr<MapView> MapView::make(const Rect& frame) {
    auto map = std::make_shared<MapView>();
    map->setFrame(frame);
    // Views of annotations outside the visible region are still placed, beyond the bounds;
    // clipping hides them.
    map->setClipsToBounds(true);
    return map;
}

// The user location object exists from the start, so other methods compare against it and read it
// without a null check.
MapView::MapView() : userLocation_(std::make_shared<MapUserLocation>()) {}

MapView::~MapView() = default;

void MapView::setZoomLevel(double level, bool animated) {
    // Clamping comes before the comparison, so asking for more than the maximum while already at
    // it counts as no change and reports nothing.
    level = std::clamp(level, kMinZoomLevel, kMaxZoomLevel);
    if (level == zoomLevel_) {
        return;
    }
    zoomLevel_ = level;
    placeViews();
    setNeedsDisplay();
    regionChanged(animated);
}

LocationCoordinate2D MapView::centerCoordinate() const {
    return center_;
}

void MapView::setCenterCoordinate(LocationCoordinate2D center, bool animated) {
    if (center == center_) {
        return;
    }
    moveCenter(center);
    regionChanged(animated);
}

// Moves without reporting, so that each caller picks its own report: setCenterCoordinate a
// deferred one, simulateUserPan an immediate one.
void MapView::moveCenter(LocationCoordinate2D center) {
    center_ = center;
    placeViews();
    setNeedsDisplay();
}

void MapView::regionChanged(bool animated) {
    // Programmatic changes report once, on the next turn, however many came in this one.
    if (regionReportPending_) {
        return;
    }
    // Later changes in the same turn return above, so the report carries the animated flag of the
    // first one.
    regionReportPending_ = true;
    // The map must be owned by a shared_ptr here, or shared_from_this throws. The weak pointer
    // lets the map go away before the report runs.
    std::weak_ptr<MapView> weakSelf = std::static_pointer_cast<MapView>(shared_from_this());
    DispatchQueue::main()->async([weakSelf, animated] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Cleared before the delegate is called, so a region change made inside regionDidChange
        // queues a report of its own.
        self->regionReportPending_ = false;
        if (auto delegate = self->delegate()) {
            delegate->regionDidChange(*self, animated);
        }
    });
}

void MapView::setShowsUserLocation(bool shows) {
    if (shows == showsUserLocation_) {
        return;
    }
    showsUserLocation_ = shows;
    // Each switch takes a new number, which outdates answers still on their way. If showing takes
    // 1, hiding 2 and showing again 3, the answer to request 1 finds 3 and is dropped.
    const uint64_t locating = ++locating_;
    if (!shows) {
        // Only the updating flag and the view go; the last location stays, so its coordinate can
        // still be read and setUserTrackingMode can still centre on it.
        userLocation_->updating_ = false;
        if (userLocationView_) {
            userLocationView_->removeFromSuperview();
            userLocationView_ = nullptr;
        }
        return;
    }
    // Ask the device where the user is.
    std::weak_ptr<MapView> weakSelf = std::static_pointer_cast<MapView>(shared_from_this());
    const LocationAuthorizationStatus status = LocationManager::authorizationStatus();
    const MapLocationManager::Script device = MapLocationManager::script();
    const bool refused = !LocationManager::locationServicesEnabled() || status == LocationAuthorizationStatus::Denied ||
                         status == LocationAuthorizationStatus::Restricted;
    // A refusal is answered without delay and hides whatever the script says. A scripted error
    // counts only when there is no location; with both, the location wins. With neither, nothing
    // is scheduled and the delegate hears nothing.
    if (refused || (!device.location && device.errorCode != 0)) {
        const int64_t code = refused ? int64_t{MapLocationManager::kLocateFailed} : device.errorCode;
        answerLater(DispatchQueue::main(), refused ? 0 : device.delay, [weakSelf, locating, code] {
            auto self = weakSelf.lock();
            if (self && self->locating_ == locating) {
                self->simulateUserLocationFailure(
                    Error::withDescription(MapLocationManager::kErrorDomain, code, "The user could not be located."));
            }
        });
    } else if (device.location) {
        answerLater(DispatchQueue::main(), device.delay, [weakSelf, locating, location = *device.location] {
            auto self = weakSelf.lock();
            if (self && self->locating_ == locating) {
                self->simulateUserLocationUpdate(location);
            }
        });
    }
}

// Centres at once when a location is already known; otherwise the first fix does it, in
// applyUserLocation.
void MapView::setUserTrackingMode(UserTrackingMode mode, bool animated) {
    trackingMode_ = mode;
    if (mode != UserTrackingMode::None && userLocation_->location_) {
        setCenterCoordinate(userLocation_->location_->coordinate, animated);
    }
}

void MapView::setShowsCompass(bool shows) {
    showsCompass_ = shows;
    setNeedsDisplay();
}

void MapView::setCompassOrigin(Point origin) {
    compassOrigin_ = origin;
    setNeedsDisplay();
}

void MapView::setShowsScale(bool shows) {
    showsScale_ = shows;
    setNeedsDisplay();
}

Point MapView::scaleOrigin() const {
    // The default is worked out on each call, so it follows the height: 280 down in a map 300
    // high. An origin that was set stays where it is.
    return scaleOrigin_ ? *scaleOrigin_ : Point(10, bounds().height() - 20);
}

void MapView::setScaleOrigin(Point origin) {
    scaleOrigin_ = origin;
    setNeedsDisplay();
}

// Asks the delegate first and falls back to the blue dot for the user location or a pin for
// others. The fallback views get an empty identifier, which enqueue refuses, so they do not enter
// the reuse queue.
std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<MapAnnotation>& annotation) {
    std::shared_ptr<AnnotationView> view;
    if (auto delegate = this->delegate()) {
        view = delegate->viewForAnnotation(*this, annotation);
    }
    if (!view) {
        if (annotation == userLocation_) {
            view = AnnotationView::make(annotation, "");
            view->setImage(userLocationDot());
        } else {
            view = PinAnnotationView::make(annotation, "");
        }
    }
    // A dequeued view may still hold its former annotation, and placeViews takes the position from
    // the view's annotation, not from the entry.
    if (view->annotation() != annotation) {
        view->setAnnotation(annotation);
    }
    return view;
}

void MapView::enqueue(const std::shared_ptr<AnnotationView>& view) {
    if (!view || view->reuseIdentifier().empty()) {
        return;
    }
    auto& queue = reuseQueue_[view->reuseIdentifier()];
    // A view queued twice could be handed out for two annotations at once.
    if (std::find(queue.begin(), queue.end(), view) == queue.end()) {
        queue.push_back(view);
    }
}

// Hands out the view queued last, reset by prepareForReuse and no longer in the queue. Null means
// the caller has to make one.
std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationView(const std::string& identifier) {
    auto it = reuseQueue_.find(identifier);
    if (it == reuseQueue_.end() || it->second.empty()) {
        return nullptr;
    }
    std::shared_ptr<AnnotationView> view = std::move(it->second.back());
    it->second.pop_back();
    view->prepareForReuse();
    return view;
}

void MapView::addAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
    // The user location has its own view, managed by applyUserLocation, and must not get a second
    // one as an ordinary entry.
    if (!annotation || annotation == userLocation_) {
        return;
    }
    auto it = std::find_if(annotations_.begin(), annotations_.end(),
                           [&](const AnnotationEntry& entry) { return entry.annotation == annotation; });
    if (it == annotations_.end()) {
        annotations_.push_back({annotation, nullptr, nextOrder_++});
        it = annotations_.end() - 1;
    } else if (it->view) {
        // Shown already: its view goes back to the queue and the delegate is asked again.
        if (selected_.lock() == annotation) {
            // The selection is dropped without calling didDeselectAnnotationView, and the new view
            // starts unselected.
            it->view->setSelected(false);
            hideCallout();
            selected_.reset();
        }
        it->view->removeFromSuperview();
        enqueue(it->view);
        it->view = nullptr;
    }
    // An index, not the iterator, is kept across makeView: the delegate may add annotations there,
    // and a growing vector would invalidate the iterator.
    const size_t index = static_cast<size_t>(it - annotations_.begin());
    std::shared_ptr<AnnotationView> view = makeView(annotation);
    // The delegate may have changed the annotations meanwhile.
    if (index >= annotations_.size() || annotations_[index].annotation != annotation) {
        return;
    }
    annotations_[index].view = view;
    addSubview(view);
    placeViews();
    orderViews();
}

void MapView::removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
    auto it = std::find_if(annotations_.begin(), annotations_.end(),
                           [&](const AnnotationEntry& entry) { return entry.annotation == annotation; });
    if (it == annotations_.end()) {
        return;
    }
    // The view is moved out first because erasing destroys the entry, and it is still needed
    // below.
    std::shared_ptr<AnnotationView> view = std::move(it->view);
    annotations_.erase(it);
    // Removing the selected annotation clears the selection and callout directly, so the delegate
    // gets no deselection call.
    if (selected_.lock() == annotation) {
        selected_.reset();
        hideCallout();
    }
    if (view) {
        view->setSelected(false);
        view->removeFromSuperview();
        enqueue(view);
    }
}

std::vector<std::shared_ptr<MapAnnotation>> MapView::annotations() const {
    std::vector<std::shared_ptr<MapAnnotation>> out;
    for (const AnnotationEntry& entry : annotations_) {
        out.push_back(entry.annotation);
    }
    return out;
}

// Null when the annotation is not on the map, has no view yet, or is the user location before its
// view was made. Selection relies on this to ignore such annotations.
std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const std::shared_ptr<MapAnnotation>& annotation) const {
    if (annotation && annotation == userLocation_) {
        return userLocationView_;
    }
    for (const AnnotationEntry& entry : annotations_) {
        if (entry.annotation == annotation) {
            return entry.view;
        }
    }
    return nullptr;
}

// Puts each view's centre at its coordinate's viewport point, plus the bounds origin, plus the
// view's centre offset. Point (100, 50) with origin (0, 20) and offset (0, -18) gives (100, 52).
void MapView::placeViews() {
    const MapViewport port = viewport();
    const Point origin = bounds().origin;
    auto place = [&](const std::shared_ptr<AnnotationView>& view) {
        if (!view || !view->annotation()) {
            return;
        }
        Point at;
        const auto* point = dynamic_cast<const PointAnnotation*>(view->annotation().get());
        // A locked point keeps its given position whatever the centre and zoom: neither the
        // projection nor the bounds origin is applied, only the centre offset.
        if (point && point->isLockedToScreen()) {
            at = point->lockedScreenPoint();
        } else {
            at = port.pointForMapPoint(mapPointForCoordinate(view->annotation()->coordinate()));
            at = Point(at.x + origin.x, at.y + origin.y);
        }
        const Point offset = view->centerOffset();
        view->setCenter(Point(at.x + offset.x, at.y + offset.y));
    };
    for (const AnnotationEntry& entry : annotations_) {
        place(entry.view);
    }
    place(userLocationView_);
    // Must follow the placing above, since it reads the owner's new frame. For an owner with midX
    // 100 and minY 80, a callout of 60 by 30 goes to x 70, y 46.
    if (auto owner = calloutOwner_.lock(); owner && callout_) {
        const Rect frame = owner->frame();
        const Rect callout = callout_->frame();
        callout_->setFrame(Rect(frame.midX() - callout.width() / 2, frame.minY() - kCalloutGap - callout.height(),
                                callout.width(), callout.height()));
    }
}

void MapView::orderViews() {
    std::vector<const AnnotationEntry*> order;
    for (const AnnotationEntry& entry : annotations_) {
        if (entry.view) {
            order.push_back(&entry);
        }
    }
    // Views are brought to the front one after another, so the highest zIndex ends on top. The
    // stable sort keeps list order among equals: A, B, C with zIndex 0, 5, 0 stack as A, C, B.
    std::stable_sort(order.begin(), order.end(), [](const AnnotationEntry* a, const AnnotationEntry* b) {
        return a->view->zIndex() < b->view->zIndex();
    });
    for (const AnnotationEntry* entry : order) {
        bringSubviewToFront(entry->view);
    }
    // The user's view goes above all annotation views whatever their zIndex, and the callout above
    // that.
    if (userLocationView_) {
        bringSubviewToFront(userLocationView_);
    }
    if (callout_) {
        bringSubviewToFront(callout_);
    }
}

// Any earlier callout goes first, even if the new view shows none because it does not allow one or
// its title is empty.
void MapView::showCallout(const std::shared_ptr<AnnotationView>& view) {
    hideCallout();
    const std::string title = view->annotation() ? view->annotation()->title() : std::string();
    if (!view->canShowCallout() || title.empty()) {
        return;
    }
    auto label = Label::create();
    label->setFont(Font::systemFont(14));
    label->setText(title);
    label->sizeToFit();
    const Size text = label->bounds().size;
    label->setFrame(Rect(8, 6, text.width, text.height));
    // The size leaves 8 points left and right of the label and 6 above and below: a text of 50 by
    // 17 gives 66 by 29.
    callout_ = View::create(Rect(0, 0, text.width + 16, text.height + 12));
    callout_->setBackgroundColor(Color::deviceGrey(1, 1));
    callout_->layer()->setCornerRadius(6);
    callout_->layer()->setBorderWidth(0.5);
    callout_->layer()->setBorderColor(Color::deviceGrey(0.7, 1));
    callout_->addSubview(label);
    // Set before placeViews, which positions the callout only when it has a living owner; until
    // then it sits at (0, 0).
    calloutOwner_ = view;
    addSubview(callout_);
    placeViews();
}

void MapView::hideCallout() {
    if (callout_) {
        callout_->removeFromSuperview();
        callout_ = nullptr;
    }
    calloutOwner_.reset();
}

void MapView::selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
    (void)animated;
    std::shared_ptr<AnnotationView> view = viewForAnnotation(annotation);
    if (!view) {
        return;
    }
    auto current = selected_.lock();
    if (current == annotation) {
        return;
    }
    // The old selection ends first, so the delegate hears of the deselection before the new
    // selection.
    if (current) {
        deselectAnnotation(current, animated);
    }
    view->setSelected(true);
    // Selection and callout are in place before the delegate is called, so it sees the finished
    // state.
    selected_ = annotation;
    showCallout(view);
    if (auto delegate = this->delegate()) {
        delegate->didSelectAnnotationView(*this, view);
    }
}

void MapView::deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
    (void)animated;
    if (!annotation || selected_.lock() != annotation) {
        return;
    }
    // Cleared before the delegate is told, so a selectAnnotation call from its handler does not
    // find this annotation still selected.
    selected_.reset();
    hideCallout();
    std::shared_ptr<AnnotationView> view = viewForAnnotation(annotation);
    if (!view) {
        return;
    }
    view->setSelected(false);
    if (auto delegate = this->delegate()) {
        delegate->didDeselectAnnotationView(*this, view);
    }
}

void MapView::addOverlay(const std::shared_ptr<MapOverlay>& overlay, OverlayLevel level) {
    if (!overlay) {
        return;
    }
    // Adding an overlay again moves it to the end of the list, possibly to another level, and asks
    // for a new renderer: A, B becomes B, A, so A is now painted over B within the same level.
    std::erase_if(overlays_, [&](const OverlayEntry& entry) { return entry.overlay == overlay; });
    std::shared_ptr<OverlayRenderer> renderer;
    if (auto delegate = this->delegate()) {
        renderer = delegate->rendererForOverlay(*this, overlay);
    }
    // An overlay without a renderer is still listed, but draw skips it.
    overlays_.push_back({overlay, level, std::move(renderer)});
    setNeedsDisplay();
}

void MapView::removeOverlay(const std::shared_ptr<MapOverlay>& overlay) {
    if (std::erase_if(overlays_, [&](const OverlayEntry& entry) { return entry.overlay == overlay; }) > 0) {
        setNeedsDisplay();
    }
}

std::vector<std::shared_ptr<MapOverlay>> MapView::overlays() const {
    std::vector<std::shared_ptr<MapOverlay>> out;
    for (const OverlayEntry& entry : overlays_) {
        out.push_back(entry.overlay);
    }
    return out;
}

std::shared_ptr<OverlayRenderer> MapView::rendererForOverlay(const std::shared_ptr<MapOverlay>& overlay) const {
    for (const OverlayEntry& entry : overlays_) {
        if (entry.overlay == overlay) {
            return entry.renderer;
        }
    }
    return nullptr;
}

// Built afresh on each call from centre, zoom and size, so there is no cached copy to keep in
// step.
MapViewport MapView::viewport() const {
    return MapViewport{mapPointForCoordinate(center_), zoomLevel_, bounds().size};
}

Point MapView::convertCoordinateToPoint(LocationCoordinate2D coordinate, const View* toView) const {
    // Viewport points count from the view's top left corner, while the view's own coordinates
    // start at the bounds origin. With origin (0, 20), viewport y 50 is y 70 here;
    // convertPointToCoordinate takes the same shift off again.
    const Point local = viewport().pointForMapPoint(mapPointForCoordinate(coordinate));
    const Point origin = bounds().origin;
    return convertPointTo(Point(local.x + origin.x, local.y + origin.y), toView);
}

LocationCoordinate2D MapView::convertPointToCoordinate(Point point, const View* fromView) const {
    const Point local = convertPointFrom(point, fromView);
    const Point origin = bounds().origin;
    return coordinateForMapPoint(viewport().mapPointForPoint(Point(local.x - origin.x, local.y - origin.y)));
}

std::shared_ptr<const Image> MapView::locationButtonImage(LocationButtonState state) {
    static std::mutex mutex;
    static std::array<std::shared_ptr<const Image>, 3> images;
    std::lock_guard lock(mutex);
    // The state's value is the index, so the enumerators must stay within 0 to 2. A failed drawing
    // leaves null and is tried again next time.
    auto& image = images[static_cast<size_t>(state)];
    if (!image) {
        image = drawLocationButton(state);
    }
    return image;
}

// Plays a finished drag, with delegate calls in the order will move, region changed, did move. The
// delegate is fetched anew before each call, as a handler may have replaced or released it.
void MapView::simulateUserPan(Point translation) {
    auto delegate = this->delegate();
    if (delegate) {
        delegate->mapWillMoveByUser(*this, true);
    }
    // A map the user moves by hand stops following the user.
    trackingMode_ = UserTrackingMode::None;
    // Dragging the map right shows what lies to its left, so the centre moves against the
    // translation: at 0.5 points per map point, a drag of 10 points takes 20 map points off x.
    const MapViewport port = viewport();
    const double scale = port.pointsPerMapPoint();
    moveCenter(
        coordinateForMapPoint(MapPoint{port.center.x - translation.x / scale, port.center.y - translation.y / scale}));
    if ((delegate = this->delegate())) {
        delegate->regionDidChange(*this, false);
    }
    if ((delegate = this->delegate())) {
        delegate->mapDidMoveByUser(*this, true);
    }
}

// Unlike setZoomLevel, this reports at once and even when the level stays the same. The tracking
// mode is kept, so the map goes on following the user.
void MapView::simulateUserZoom(double level) {
    auto delegate = this->delegate();
    if (delegate) {
        delegate->mapWillZoomByUser(*this, true);
    }
    zoomLevel_ = std::clamp(level, kMinZoomLevel, kMaxZoomLevel);
    placeViews();
    setNeedsDisplay();
    if ((delegate = this->delegate())) {
        delegate->regionDidChange(*this, false);
    }
    if ((delegate = this->delegate())) {
        delegate->mapDidZoomByUser(*this, true);
    }
}

void MapView::simulateUserLocationUpdate(const Location& location) {
    if (!showsUserLocation_) {
        return;
    }
    applyUserLocation(location);
}

void MapView::applyUserLocation(const Location& location) {
    // Stored before the view is made, because the delegate may read the location in
    // viewForAnnotation and placeViews needs it.
    userLocation_->location_ = location;
    userLocation_->updating_ = true;
    // The view is made at the first fix after showing was switched on, then reused for later ones.
    if (!userLocationView_) {
        userLocationView_ = makeView(userLocation_);
        addSubview(userLocationView_);
        orderViews();
    }
    placeViews();
    if (auto delegate = this->delegate()) {
        delegate->didUpdateUserLocation(*this, *userLocation_, true);
    }
    // Read after the delegate call, so a tracking mode changed in that handler already counts. The
    // new centre is reported on a later turn.
    if (trackingMode_ != UserTrackingMode::None) {
        setCenterCoordinate(location.coordinate, true);
    }
}

// Only passes the error on; the last location, its view and the updating flag stay as they were.
void MapView::simulateUserLocationFailure(const Error& error) {
    if (!showsUserLocation_) {
        return;
    }
    if (auto delegate = this->delegate()) {
        delegate->didFailToLocateUser(*this, error);
    }
}

void MapView::simulateTap(const std::shared_ptr<MapAnnotation>& annotation) {
    selectAnnotation(annotation, true);
}

void MapView::layoutSubviews() {
    View::layoutSubviews();
    // Overlays and the default scale position depend on the size, so a new size needs a repaint.
    // The views are placed again on every layout.
    if (bounds().size.width != laidOutSize_.width || bounds().size.height != laidOutSize_.height) {
        laidOutSize_ = bounds().size;
        setNeedsDisplay();
    }
    placeViews();
}

void MapView::draw(BitmapContext& context, const Rect& rect) {
    (void)rect;
    // A plain background: the substitute draws no tiles.
    context.setFillColor(Color::deviceGrey(1, 1));
    context.fillRect(bounds());
    const MapViewport port = viewport();
    // Renderers draw in viewport points, so the bounds origin is added by translation. The state
    // is restored before the scale and compass, whose origins are already in the view's
    // coordinates.
    context.saveState();
    context.translate(bounds().origin.x, bounds().origin.y);
    // One pass per level puts every AboveLabels overlay over the AboveRoads ones, whatever the
    // order they were added in; within a level, later ones cover earlier ones.
    for (OverlayLevel level : {OverlayLevel::AboveRoads, OverlayLevel::AboveLabels}) {
        for (const OverlayEntry& entry : overlays_) {
            if (entry.level == level && entry.renderer) {
                entry.renderer->draw(context, port);
            }
        }
    }
    context.restoreState();
    if (showsScale_) {
        drawScale(context);
    }
    if (showsCompass_) {
        drawCompass(context);
    }
}

void MapView::drawCompass(BitmapContext& context) const {
    const double x = compassOrigin_.x;
    const double y = compassOrigin_.y;
    const double half = kCompassSide / 2;
    context.saveState();
    context.setFillColor(Color::deviceGrey(1, 0.9));
    context.fill(Path::oval(Rect(x, y, kCompassSide, kCompassSide)));
    context.setStrokeColor(Color::deviceGrey(0.7, 1));
    context.setLineWidth(1);
    // Inset by half the line width, so the ring stays within the compass square.
    context.stroke(Path::oval(Rect(x + 0.5, y + 0.5, kCompassSide - 1, kCompassSide - 1)));
    // The needle: north red, south grey.
    Path north;
    // The two triangles share a 10-point base across the middle, and their tips stop 6 points
    // short of the edge. North always points up.
    north.moveTo(Point(x + half, y + 6));
    north.lineTo(Point(x + half + 5, y + half));
    north.lineTo(Point(x + half - 5, y + half));
    north.close();
    context.setFillColor(Color::deviceRGB(0.86, 0.16, 0.14, 1));
    context.fill(north);
    Path south;
    south.moveTo(Point(x + half, y + kCompassSide - 6));
    south.lineTo(Point(x + half + 5, y + half));
    south.lineTo(Point(x + half - 5, y + half));
    south.close();
    context.setFillColor(Color::deviceGrey(0.6, 1));
    context.fill(south);
    context.restoreState();
}

void MapView::drawScale(BitmapContext& context) const {
    // The longest round distance (1, 2 or 5 times a power of ten metres) that fits in 80 points.
    const MapViewport port = viewport();
    const double metresPerPoint = metersPerMapPointAtLatitude(centerCoordinate().latitude) / port.pointsPerMapPoint();
    // Written as a negation so that NaN is turned away too, before the logarithm below.
    if (!(metresPerPoint > 0)) {
        return;
    }
    // At 3 metres per point, 80 points span 240 metres and the power is 100. 500 is too long, 200
    // fits, so the bar is 200 metres, about 66.7 points. With 150 metres neither step fits and the
    // power itself, 100, is used.
    const double most = 80 * metresPerPoint;
    const double power = std::pow(10, std::floor(std::log10(most)));
    double distance = power;
    for (double step : {5.0, 2.0}) {
        if (step * power <= most) {
            distance = step * power;
            break;
        }
    }
    const double length = distance / metresPerPoint;
    const Point origin = scaleOrigin();
    Path bar;
    // Down, across and up again: a bar with a 6-point tick at each end, its top left corner at the
    // scale origin.
    bar.moveTo(Point(origin.x, origin.y));
    bar.lineTo(Point(origin.x, origin.y + 6));
    bar.lineTo(Point(origin.x + length, origin.y + 6));
    bar.lineTo(Point(origin.x + length, origin.y));
    context.saveState();
    context.setStrokeColor(lineGrey());
    context.setLineWidth(2);
    context.stroke(bar);
    context.restoreState();
}

} // namespace platform
