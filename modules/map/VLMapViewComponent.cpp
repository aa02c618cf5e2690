/*
 * Builds a map view for a page component and keeps the page's children on it as kit objects.
 * Creation only records values; viewDidLoad applies them to a new map view and adds the shapes and
 * annotations that gathered in the two tables before it existed. Shapes and annotations are tied
 * to their components through VLMapLinks, and the delegate methods follow that link back when the
 * map asks how to draw something or reports a tap. A link must therefore be in place before its
 * object goes onto the map. Changed values reach the screen when the same object is added again
 * and the map asks for its view or renderer anew.
 */
#include "modules/map/VLMapViewComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/log/VLLog.h"
#include "modules/map/VLAnimationAnnotationView.h"
#include "modules/map/VLMapCircleComponent.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapInfoWindow.h"
#include "modules/map/VLMapInfoWindowComponent.h"
#include "modules/map/VLMapLinks.h"
#include "modules/map/VLMapPolygonComponent.h"
#include "modules/map/VLMapPolylineComponent.h"
#include "modules/map/VLMapRenderer.h"
#include "modules/map/VLMapViewMarkerComponent.h"
#include "platform/device/Circle.h"
#include "platform/device/CircleRenderer.h"
#include "platform/device/MapServices.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/Polygon.h"
#include "platform/device/PolygonRenderer.h"
#include "platform/device/Polyline.h"
#include "platform/device/PolylineRenderer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Button.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

using platform::Value;

Value present(const Value& dictionary, const char* key) {
    return VLMapConvert::vlmap_safeObjectForKey(dictionary, key);
}

// Matches the whole name exactly. Entries that are not texts are passed over, and events that are
// not a list at all count as not listening.
bool listensTo(const Value& events, const std::string& name) {
    if (auto list = events.asArray()) {
        for (const Value& event : list->allObjects()) {
            if (event.isString() && event.string() == name) {
                return true;
            }
        }
    }
    return false;
}

// Compares whole segments between slashes, not the text as such: "a/../b" splits into "a", ".."
// and "b" and is caught, while "a..b" is one segment of four characters and passes.
bool hasParentSegment(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (end - start == 2 && name.compare(start, 2, "..") == 0) {
            return true;
        }
        // When no slash was left, end is the size of the name, so start becomes one more than the
        // size and the loop ends. After a trailing slash start equals the size, and one last,
        // empty segment is looked at.
        start = end + 1;
    }
    return false;
}

// A file of the app's bundle named by a page, as "local:" URLs are judged: a relative name without ".."
// segments whose real path (links followed) stays inside the bundle's real folder.
std::optional<std::string> mainBundleFile(const std::string& name) {
    // The leading slash has to be refused before the join below: joining a path with an absolute
    // one drops the first, so root / "/x" would be just "/x".
    if (name.empty() || name.front() == '/' || hasParentSegment(name)) {
        return std::nullopt;
    }
    std::error_code error;
    // Both the root and the file are made canonical, so links are resolved on both sides and the
    // two texts can be compared. The overloads taking an error code report failure without
    // throwing; a file that does not exist fails here too.
    const std::filesystem::path root = std::filesystem::canonical(platform::Bundle::main()->bundlePath(), error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::path real = std::filesystem::canonical(root / name, error);
    // A folder, or anything else that is not a regular file, is refused even when it lies inside
    // the bundle.
    if (error || !std::filesystem::is_regular_file(real, error)) {
        return std::nullopt;
    }
    const std::string rootText = root.string();
    const std::string realText = real.string();
    // The closing slash makes the prefix end at a folder boundary. Without it a root "/apps/Main"
    // would also match "/apps/Main2/x", a file in a neighbouring folder.
    const std::string prefix = rootText.ends_with('/') ? rootText : rootText + "/";
    if (!realText.starts_with(prefix)) {
        return std::nullopt;
    }
    return realText;
}

// The bundle's picture of that name, as the platform picks one: the screen's scale variant "@<s>x" and
// the smaller ones, then the plain name; ".png" when the name has no extension.
std::shared_ptr<const platform::Image> bundleImage(const std::string& name) {
    std::string base = name;
    std::string extension = ".png";
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot counts as the start of an extension only after the last slash. "v1.2/line" has its dot
    // in the folder name, so the base stays whole and ".png" is added; "v1/line.jpg" splits into
    // "v1/line" and ".jpg".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::vector<std::string> candidates;
    if (!base.ends_with("@2x") && !base.ends_with("@3x")) {
        for (int scale = static_cast<int>(platform::Screen::main().scale()); scale >= 2; --scale) {
            candidates.push_back(base + "@" + std::to_string(scale) + "x" + extension);
        }
    }
    candidates.push_back(base + extension);
    for (const std::string& candidate : candidates) {
        // The first candidate that exists decides the result: whatever fromFile makes of it is
        // returned, and the later ones are not tried. Each candidate passes the bundle check on
        // its own, since a variant may be a link even where the plain file is not.
        if (std::optional<std::string> file = mainBundleFile(candidate)) {
            return platform::Image::fromFile(*file);
        }
    }
    return nullptr;
}

platform::LineDashType dashOf(const Value& strokeStyle) {
    return VLMapConvert::isLineDash(strokeStyle) ? platform::LineDashType::Square : platform::LineDashType::None;
}

} // namespace

const std::shared_ptr<VLImgLoaderDefaultImpl>& VLMapViewComponent::imageLoader() {
    // Made once, under the initialisation guard of a local static, and never released: downloads of a
    // map that is gone may still finish through it.
    static platform::Immortal<std::shared_ptr<VLImgLoaderDefaultImpl>> loader(
        std::make_shared<VLImgLoaderDefaultImpl>());
    return loader.get();
}

// Needs the component to be owned by a shared_ptr already, so it cannot be used in the constructor
// or the destructor.
std::shared_ptr<VLMapViewComponent> VLMapViewComponent::self() {
    return std::static_pointer_cast<VLMapViewComponent>(shared_from_this());
}

VLMapViewComponent::~VLMapViewComponent() {
    // The children and the map kit's objects hold each other only through the links cut here.
    for (auto& [ref, annotation] : annotations_) {
        VLMapLinks::setComponent(*annotation, nullptr);
    }
    annotations_.clear();
    for (auto& [ref, shape] : overlays_) {
        VLMapLinks::setComponent(*shape, nullptr);
    }
    overlays_.clear();
    // Children can be held elsewhere and outlive the map. They own their shape or annotation
    // through a shared pointer, so it is cleared here to keep them from holding objects of a map
    // that is gone.
    for (const auto& child : subcomponents()) {
        if (auto overlay = std::dynamic_pointer_cast<VLMapRenderer>(child)) {
            overlay->setShape(nullptr);
        } else if (auto info = std::dynamic_pointer_cast<VLMapInfoWindowComponent>(child)) {
            info->setAnnotation(nullptr);
        }
    }
    // The map view is shared and may live on after the component; with the delegate cleared it has
    // no one here left to ask.
    if (mapView_) {
        mapView_->setDelegate({});
    }
}

// ---- Creation and view ----

void VLMapViewComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                     const Value& attributes, const Value& events,
                                     const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // This runs before there is a map view, so the values are only kept in fields for viewDidLoad.
    // An invalid centre is ignored, and the field keeps its default.
    if (Value center = present(attributes, "center"); VLMapConvert::isValidatedArray(center)) {
        centerCoordinate_ = VLMapConvert::CLLocationCoordinate2D(center);
    }
    // Without the key the field stays 0, and viewDidLoad passes that 0 on to the map.
    if (Value zoom = present(attributes, "zoom")) {
        zoomLevel_ = VLConvert::float_(zoom);
    }
    // A missing key reads as false, so each of these switches is off unless the page turns it on.
    auto flag = [&](const char* key) {
        Value value = present(attributes, key);
        return value ? VLConvert::BOOL(value) : false;
    };
    showScale_ = flag("scale");
    showGeolocation_ = flag("geolocation");
    compass_ = flag("compass");
    myLocationEnabled_ = flag("myLocationEnabled");
    if (Value style = present(attributes, "mapStylePath")) {
        mapStyle_ = VLConvert::NSString(style);
    }
    zoomChanged_ = listensTo(events, kZoomChangeEvent);
    isDragend_ = listensTo(events, kDragEndEvent);
}

std::shared_ptr<platform::View> VLMapViewComponent::loadView() {
    return platform::View::create();
}

void VLMapViewComponent::viewDidLoad() {
    platform::MapServices::setEnableHTTPS(true);
    // The map takes the view's laid-out size now and keeps it.
    mapView_ = platform::MapView::make(view()->bounds());
    mapView_->setShowsUserLocation(showGeolocation_);
    mapView_->setDelegate(self());
    mapView_->setCompassOrigin(platform::Point(kCompassOrigin, kCompassOrigin));
    mapView_->setShowsCompass(compass_);
    mapView_->setShowsScale(showScale_);
    mapView_->setZoomLevel(zoomLevel_, false);
    // Has to come after mapView_ is assigned, because setMapStyle hands the style on only when
    // there is a map view.
    setMapStyle(mapStyle_);
    // A zero latitude or longitude counts as no centre.
    if (centerCoordinate_.latitude != 0 && centerCoordinate_.longitude != 0) {
        mapView_->setCenterCoordinate(centerCoordinate_, false);
    }
    view()->addSubview(mapView_);
    if (myLocationEnabled_) {
        addLocateButton();
    }
    // Children that came before the view did.
    for (const auto& [ref, shape] : overlays_) {
        // The tables are sorted by ref, so children that waited for the view go onto the map in
        // the order of their refs, not in the order they arrived.
        mapView_->addOverlay(shape, platform::MapView::OverlayLevel::AboveRoads);
    }
    for (const auto& [ref, annotation] : annotations_) {
        mapView_->addAnnotation(annotation);
    }
}

// Reads the width of the map view, so that must exist first. On a map 375 wide the button starts
// at 375 - 46 = 329 and ends at 329 + 36 = 365, which leaves 10 on the right, the same as the gap
// at the top.
void VLMapViewComponent::addLocateButton() {
    using platform::MapView;
    const double width = mapView_->bounds().width();
    auto button = platform::Button::create(
        platform::Rect(width - kLocateButtonInset, kLocateButtonTop, kLocateButtonSide, kLocateButtonSide));
    button->setImage(MapView::locationButtonImage(MapView::LocationButtonState::Normal), platform::Control::Normal);
    button->setImage(MapView::locationButtonImage(MapView::LocationButtonState::Selected), platform::Control::Selected);
    button->setImage(MapView::locationButtonImage(MapView::LocationButtonState::Highlighted),
                     platform::Control::Highlighted);
    // The component owns its view, the view owns the button and the button owns this action, so a
    // strong pointer here would close a ring and keep the map alive for good.
    std::weak_ptr<VLMapViewComponent> weakSelf = self();
    button->addAction(
        [weakSelf](platform::Button& tapped) {
            auto self = weakSelf.lock();
            if (!self || !self->mapView_) {
                return;
            }
            // The button stays selected until mapWillMoveByUser clears it.
            tapped.setSelected(true);
            self->mapView_->setCenterCoordinate(self->mapView_->userLocation()->coordinate(), true);
        },
        platform::Control::TouchUpInside);
    // Added after the map view, which viewDidLoad has already put in, so the button lies on top of
    // it. The view keeps the button alive; btn_ only watches it.
    view()->addSubview(button);
    btn_ = button;
}

// Sorts children by their class. Info windows also pass through addMarker, which holds back the
// closed ones.
void VLMapViewComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t) {
    if (auto overlay = std::dynamic_pointer_cast<VLMapRenderer>(subcomponent)) {
        addOverlay(overlay);
    } else if (auto marker = std::dynamic_pointer_cast<VLMapViewMarkerComponent>(subcomponent)) {
        addMarker(marker);
    }
}

void VLMapViewComponent::willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent) {
    if (auto overlay = std::dynamic_pointer_cast<VLMapRenderer>(subcomponent)) {
        removeOverlay(overlay);
    }
}

void VLMapViewComponent::updateAttributes(const Value& attributes) {
    // The list is validated here because setCenter turns away only nil and would convert any other
    // value as it is.
    if (Value center = present(attributes, "center"); VLMapConvert::isValidatedArray(center)) {
        setCenter(center);
    }
    if (Value zoom = present(attributes, "zoom")) {
        setZoomLevel(VLConvert::double_(zoom));
    }
}

// ---- Overlays ----

void VLMapViewComponent::addOverlay(const std::shared_ptr<VLMapRenderer>& overlay) {
    // Makes the kit shape for the component and puts it in place of an earlier one with the same
    // ref, so it serves both the first insertion and a rebuild after a geometry change.
    if (!overlay) {
        return;
    }
    const std::string ref = overlay->ref();
    // The old shape goes first, whatever comes of the new one. If the component's values no longer
    // make a shape, it ends up with none rather than with an outdated one.
    dropShape(ref);
    std::shared_ptr<platform::MapOverlay> shape;
    auto circle = std::dynamic_pointer_cast<VLMapCircleComponent>(overlay);
    const Value path = overlay->path();
    // A path takes precedence: the centre and radius of a circle are used only while no path is
    // set.
    if (!path && circle && circle->center()) {
        shape = platform::Circle::make(VLMapConvert::CLLocationCoordinate2D(circle->center()), circle->radius());
    } else if (path.count() > 0) {
        std::vector<platform::LocationCoordinate2D> coordinates;
        // The base class promises a list or nil for the path, so a count above 0 means that
        // asArray gives a list.
        for (const Value& entry : path.asArray()->allObjects()) {
            coordinates.push_back(VLMapConvert::CLLocationCoordinate2D(entry));
        }
        if (std::dynamic_pointer_cast<VLMapPolylineComponent>(overlay)) {
            shape = platform::Polyline::make(coordinates);
        } else if (std::dynamic_pointer_cast<VLMapPolygonComponent>(overlay)) {
            shape = platform::Polygon::make(coordinates);
        }
    }
    if (!shape) {
        return;
    }
    // The link is set before the shape goes onto the map, because rendererForOverlay finds the
    // stroke values through it and gives no renderer for a shape without one.
    VLMapLinks::setComponent(*shape, overlay);
    overlay->setShape(shape);
    overlays_[ref] = shape;
    // Before the view is loaded the table entry is enough; viewDidLoad adds the shape later.
    if (mapView_) {
        mapView_->addOverlay(shape, platform::MapView::OverlayLevel::AboveRoads);
    }
}

void VLMapViewComponent::dropShape(const std::string& ref) {
    auto it = overlays_.find(ref);
    if (it == overlays_.end()) {
        return;
    }
    // Moved out before the entry is erased, so that this pointer keeps the shape alive through the
    // steps below.
    std::shared_ptr<platform::MapOverlay> shape = std::move(it->second);
    overlays_.erase(it);
    if (mapView_) {
        mapView_->removeOverlay(shape);
    }
    // The component is reached through the link, so the link has to be cut last. The comparison
    // keeps a component that already holds another shape from losing it.
    if (auto overlay = VLMapLinks::componentOf(*shape); overlay && overlay->shape() == shape) {
        overlay->setShape(nullptr);
    }
    VLMapLinks::setComponent(*shape, nullptr);
}

void VLMapViewComponent::removeOverlay(const std::shared_ptr<VLMapRenderer>& overlay) {
    if (overlay) {
        dropShape(overlay->ref());
    }
}

// The shape itself is not changed. New stroke values show because the map asks rendererForOverlay
// again, which reads them from the component. Without a map view or a shape there is nothing to
// redraw.
void VLMapViewComponent::updateOverlayAttributes(const std::shared_ptr<VLMapRenderer>& overlay) {
    if (!overlay || !mapView_) {
        return;
    }
    if (auto it = overlays_.find(overlay->ref()); it != overlays_.end()) {
        mapView_->addOverlay(it->second, platform::MapView::OverlayLevel::AboveRoads);
    }
}

std::shared_ptr<platform::MapOverlay> VLMapViewComponent::overlayForRef(const std::string& ref) const {
    auto it = overlays_.find(ref);
    return it == overlays_.end() ? nullptr : it->second;
}

// ---- Markers ----

void VLMapViewComponent::linkMarker(platform::PointAnnotation& annotation,
                                    const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    if (marker->title()) {
        annotation.setTitle(marker->titleText());
    }
    // The icon kept with the annotation decides what kind of view it gets: viewForAnnotation makes
    // a picture view when there is one and a pin otherwise.
    if (marker->icon()) {
        VLMapLinks::setIconImage(annotation, marker->icon());
    }
    VLMapLinks::setComponent(annotation, marker);
}

void VLMapViewComponent::addMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    if (!marker) {
        return;
    }
    // Returns before anything is dropped or stored, so a closed window leaves the table as it was.
    if (auto info = std::dynamic_pointer_cast<VLMapInfoWindowComponent>(marker); info && !info->isOpen()) {
        return;
    }
    const std::string ref = marker->ref();
    // Adding a marker again under the same ref replaces its annotation, so there is never more
    // than one for a ref.
    dropAnnotation(ref);
    auto annotation = platform::PointAnnotation::make();
    // A marker without a position gets an annotation at the kit's default place, not linked to it.
    if (marker->location()) {
        annotation->setCoordinate(VLMapConvert::CLLocationCoordinate2D(marker->location()));
        linkMarker(*annotation, marker);
    }
    // Stored even when it is not linked, so that updateLocationMarker can find it by ref once a
    // position comes. Until then it has neither component nor icon, and viewForAnnotation shows it
    // as a plain pin.
    annotations_[ref] = annotation;
    if (mapView_) {
        mapView_->addAnnotation(annotation);
    }
}

void VLMapViewComponent::dropAnnotation(const std::string& ref) {
    auto it = annotations_.find(ref);
    if (it == annotations_.end()) {
        return;
    }
    // Held here after the entry is erased, since the map, the info window and the link still have
    // to let go of it one by one.
    std::shared_ptr<platform::PointAnnotation> annotation = std::move(it->second);
    annotations_.erase(it);
    if (mapView_) {
        mapView_->removeAnnotation(annotation);
    }
    // Only an info window keeps a pointer back to its annotation. It is cleared only if it is
    // still this one, and before the link through which the window is found is cut.
    if (auto info = std::dynamic_pointer_cast<VLMapInfoWindowComponent>(VLMapLinks::componentOf(*annotation));
        info && info->annotation() == annotation) {
        info->setAnnotation(nullptr);
    }
    VLMapLinks::setComponent(*annotation, nullptr);
}

void VLMapViewComponent::removeMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    if (marker) {
        dropAnnotation(marker->ref());
    }
}

// A marker without an annotation, such as an info window that has not been opened, is left alone:
// nothing is created here.
void VLMapViewComponent::updateTitleMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    auto annotation = marker ? annotationForRef(marker->ref()) : nullptr;
    if (!annotation) {
        return;
    }
    annotation->setTitle(marker->titleText());
    if (mapView_) {
        mapView_->addAnnotation(annotation);
    }
}

void VLMapViewComponent::updateIconMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    auto annotation = marker ? annotationForRef(marker->ref()) : nullptr;
    if (!annotation) {
        return;
    }
    VLMapLinks::setIconImage(*annotation, marker->icon());
    if (mapView_) {
        mapView_->addAnnotation(annotation);
    }
}

void VLMapViewComponent::updateLocationMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    auto annotation = marker ? annotationForRef(marker->ref()) : nullptr;
    // If the position is missing, the annotation stays where it is.
    if (!annotation || !marker->location()) {
        return;
    }
    annotation->setCoordinate(VLMapConvert::CLLocationCoordinate2D(marker->location()));
    // A marker created without a position gets its link with the first one, as if it had had it then.
    if (!VLMapLinks::componentOf(*annotation)) {
        linkMarker(*annotation, marker);
    }
    if (mapView_) {
        mapView_->addAnnotation(annotation);
    }
}

std::shared_ptr<platform::PointAnnotation> VLMapViewComponent::annotationForRef(const std::string& ref) const {
    auto it = annotations_.find(ref);
    return it == annotations_.end() ? nullptr : it->second;
}

// ---- Centre, zoom, style, queries ----

void VLMapViewComponent::setCenter(const Value& list) {
    if (!list || list.isNull()) {
        return;
    }
    // Stored even without a map view, so that a centre set early is used by viewDidLoad and
    // reported by getCenterLocation.
    centerCoordinate_ = VLMapConvert::CLLocationCoordinate2D(list);
    if (mapView_) {
        mapView_->setCenterCoordinate(centerCoordinate_, false);
    }
}

void VLMapViewComponent::setZoomLevel(double level) {
    if (mapView_) {
        mapView_->setZoomLevel(level, true);
    }
}

void VLMapViewComponent::setMapStyle(const std::optional<std::string>& path) {
    platform::MapCustomStyleOptions options;
    if (path) {
        // A path that mainBundleFile refuses and a file that cannot be opened end alike: the
        // stream stays closed, the warning is written and the options remain empty.
        std::optional<std::string> file = mainBundleFile(*path);
        std::ifstream in;
        if (file) {
            in.open(*file, std::ios::binary);
        }
        if (in.is_open()) {
            options.styleData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            VL_LOG_WARN("map style %@ is no readable file inside the app's bundle; the map draws without it",
                        Value(*path));
        }
    }
    if (mapView_) {
        mapView_->setCustomMapStyleOptions(std::move(options));
        mapView_->setCustomMapStyleEnabled(true);
    }
}

Value VLMapViewComponent::getUserLocation() const {
    if (mapView_) {
        const auto& user = mapView_->userLocation();
        // All three are needed: the map must have a user object, be updating it and have a
        // location for it. Otherwise the answer below is given, in which "result" is the text
        // "false", not a boolean.
        if (user && user->isUpdating() && user->location()) {
            return Value::dictionary(
                {{"result", "success"},
                 {"data", Value::dictionary(
                              {{"position", VLMapConvert::positionOf(user->location()->coordinate)}, {"title", ""}})}});
        }
    }
    return Value::dictionary({{"result", "false"}, {"data", ""}});
}

Value VLMapViewComponent::getCenterLocation() const {
    // Before the view is loaded this answers with the stored centre, and still as a success. The
    // position is "data" itself here, while getUserLocation puts it under "position" inside
    // "data".
    const platform::LocationCoordinate2D center = mapView_ ? mapView_->centerCoordinate() : centerCoordinate_;
    return Value::dictionary({{"result", "success"}, {"data", VLMapConvert::positionOf(center)}});
}

// ---- Map view delegate ----

std::shared_ptr<platform::AnnotationView>
VLMapViewComponent::viewForAnnotation(platform::MapView& map,
                                      const std::shared_ptr<platform::MapAnnotation>& annotation) {
    // The user's own position is not a child of the page, so no view is made for it here.
    if (std::dynamic_pointer_cast<platform::MapUserLocation>(annotation)) {
        return nullptr;
    }
    auto point = std::dynamic_pointer_cast<platform::PointAnnotation>(annotation);
    if (!point) {
        return nullptr;
    }
    // Null for a marker that has had no position yet. Such an annotation falls through to the pin
    // at the end.
    std::shared_ptr<VLMapViewMarkerComponent> marker = VLMapLinks::componentOf(*point);

    // Tested before the icon, because linkMarker stores an icon for any marker that has one, and
    // an info window with an icon would otherwise be drawn as a picture.
    if (auto info = std::dynamic_pointer_cast<VLMapInfoWindowComponent>(marker)) {
        auto window =
            std::dynamic_pointer_cast<VLMapInfoWindow>(map.dequeueReusableAnnotationView(kInfoWindowReuseIdentifier));
        if (window) {
            // Another window's view takes this window's laid-out size.
            const platform::Rect laidOut = info->calculatedFrame();
            window->setBounds(platform::Rect(platform::Point(), laidOut.size));
        } else {
            // With no window to reuse, the component's own view becomes the window, and it is
            // given the annotation and identifier before that view is asked for. The annotation
            // kept here is the one dropAnnotation compares with later.
            info->setAnnotation(point);
            info->setIdentifier(kInfoWindowReuseIdentifier);
            window = std::dynamic_pointer_cast<VLMapInfoWindow>(info->view());
            if (window) {
                window->setCanShowCallout(!info->hideCallout());
            }
        }
        if (!window) {
            return nullptr;
        }
        for (const auto& child : info->subcomponents()) {
            if (auto childView = child->view()) {
                window->addCustomInfoWindow(childView);
            }
        }
        // Set on new and reused windows alike, since a reused one still carries the offset and
        // order of the window it showed before.
        window->setCenterOffset(info->offset());
        window->setZIndex(static_cast<long>(info->zIndex()));
        return window;
    }

    if (std::optional<std::string> icon = VLMapLinks::iconImageOf(*point)) {
        return iconView(map, point, marker, *icon);
    }

    auto pin =
        std::dynamic_pointer_cast<platform::PinAnnotationView>(map.dequeueReusableAnnotationView(kPinReuseIdentifier));
    if (!pin) {
        pin = platform::PinAnnotationView::make(point, kPinReuseIdentifier);
    }
    // Written on every request for the same reason as with info windows: a reused pin has another
    // marker's values. Without a marker the callout is allowed and the order is 0.
    pin->setCanShowCallout(!(marker && marker->hideCallout()));
    pin->setZIndex(marker ? static_cast<long>(marker->zIndex()) : 0);
    return pin;
}

std::shared_ptr<platform::AnnotationView>
VLMapViewComponent::iconView(platform::MapView& map, const std::shared_ptr<platform::PointAnnotation>& annotation,
                             const std::shared_ptr<VLMapViewMarkerComponent>& marker, const std::string& icon) {
    auto view =
        std::dynamic_pointer_cast<VLAnimationAnnotationView>(map.dequeueReusableAnnotationView(kIconReuseIdentifier));
    if (!view) {
        view = VLAnimationAnnotationView::make(annotation, kIconReuseIdentifier);
    } else {
        // The download below shows its picture only if the view still belongs to this annotation,
        // so a reused view has to be given the new one first.
        view->setAnnotation(annotation);
    }
    view->setCanShowCallout(!(marker && marker->hideCallout()));
    view->setZIndex(marker ? static_cast<long>(marker->zIndex()) : 0);

    std::string url = icon;
    // Without a rewriter the icon is loaded as the page wrote it. If there is a rewriter and it
    // returns nothing, the address becomes empty; the original is not used in its place.
    if (auto rewriter = VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>()) {
        url = rewriter->rewriteURL(icon, 2, vellInstance()).value_or(std::string());
    }
    // Held weakly, so that a slow download does not keep the annotation of a removed marker alive.
    // The callback does not capture the component either, so it can finish after the map is gone.
    std::weak_ptr<platform::PointAnnotation> weakAnnotation = annotation;
    imageLoader()->downloadImageWithURL(
        url, platform::Rect(0, 0, kIconSide, kIconSide), Value(),
        [view, weakAnnotation](std::shared_ptr<const platform::Image> image, const platform::Error&, bool) {
            // The picture is always set in a later turn of the main queue, even if the loader
            // answers at once, so the view is fully set up and returned before its picture
            // changes.
            platform::DispatchQueue::main()->async([view, weakAnnotation, image] {
                // A view the map has given to another annotation meanwhile keeps that one's picture.
                auto annotation = weakAnnotation.lock();
                if (!annotation || view->annotation() != annotation) {
                    return;
                }
                // A failed download shows the kit's default pin picture, so the marker stays
                // visible.
                view->setImage(image ? image : platform::PinAnnotationView::defaultPinImage());
            });
        });
    // Set to false as well as true, so that a reused view does not animate for a marker that did
    // not ask for it.
    view->setGrowAnimationAnnotation(marker && marker->animatesDrop());
    return view;
}

std::shared_ptr<platform::OverlayRenderer>
VLMapViewComponent::rendererForOverlay(platform::MapView&, const std::shared_ptr<platform::MapOverlay>& overlay) {
    // A shape without a link, for example one already dropped, gets no renderer. The values are
    // read from the component at each request, which is what makes adding a shape again enough to
    // restyle it.
    std::shared_ptr<VLMapRenderer> component = overlay ? VLMapLinks::componentOf(*overlay) : nullptr;
    if (!component) {
        return nullptr;
    }
    // Lines are finished in this branch because only they take a line cap and a texture; polygons
    // and circles share the code below.
    if (auto polyline = std::dynamic_pointer_cast<platform::Polyline>(overlay)) {
        auto renderer = platform::PolylineRenderer::make(polyline);
        renderer->setStrokeColor(VLConvert::UIColor(component->strokeColor()));
        // Points as the page wrote them.
        renderer->setLineWidth(component->strokeWidth());
        renderer->setLineCapType(platform::LineCapType::Butt);
        renderer->setLineDashType(dashOf(component->strokeStyle()));
        if (auto line = std::dynamic_pointer_cast<VLMapPolylineComponent>(component); line && line->texture()) {
            renderer->setStrokeImage(bundleImage(*line->texture()));
        }
        return renderer;
    }
    std::shared_ptr<platform::OverlayRenderer> renderer;
    if (auto polygon = std::dynamic_pointer_cast<platform::Polygon>(overlay)) {
        renderer = platform::PolygonRenderer::make(polygon);
    } else if (auto circle = std::dynamic_pointer_cast<platform::Circle>(overlay)) {
        renderer = platform::CircleRenderer::make(circle);
    } else {
        return nullptr;
    }
    renderer->setLineWidth(component->strokeWidth());
    renderer->setStrokeColor(VLConvert::UIColor(component->strokeColor()));
    // The fill depends on the class of the component, not on the kind of shape. A component that
    // is not a polygon component has no fill set here.
    if (auto area = std::dynamic_pointer_cast<VLMapPolygonComponent>(component)) {
        renderer->setFillColor(VLMapConvert::UIColor(area->fillColor(), area->fillOpacity()));
    }
    renderer->setLineDashType(dashOf(component->strokeStyle()));
    return renderer;
}

void VLMapViewComponent::didUpdateUserLocation(platform::MapView&, platform::MapUserLocation& userLocation,
                                               bool updatingLocation) {
    // Calls that do not report a new location end here, so the page gets an event only for changes
    // of position.
    if (!updatingLocation) {
        return;
    }
    fireEvent(kReceiveLocationEvent,
              Value::dictionary(
                  {{"result", "success"},
                   {"data", Value::dictionary({{"position", VLMapConvert::positionOf(userLocation.coordinate())}})}}));
}

void VLMapViewComponent::didFailToLocateUser(platform::MapView&, const platform::Error&) {
    // Uses the same event as a success, so the page has to look at "result" to tell them apart.
    // "data" is the boolean false here, not the empty text that getUserLocation gives.
    fireEvent(kReceiveLocationEvent, Value::dictionary({{"result", "false"}, {"data", false}}));
}

void VLMapViewComponent::mapWillMoveByUser(platform::MapView&, bool) {
    // Undoes the selection made when the button was tapped, as the map is leaving the user's
    // position. The pointer is empty when the page did not ask for a button.
    if (auto button = btn_.lock()) {
        button->setSelected(false);
    }
}

void VLMapViewComponent::mapDidZoomByUser(platform::MapView& map, bool) {
    if (!zoomChanged_) {
        return;
    }
    fireEvent(kZoomChangeEvent,
              Value::dictionary(
                  {{"zoom", map.zoomLevel()}, {"targetCoordinate", VLMapConvert::positionOf(map.centerCoordinate())}}));
}

void VLMapViewComponent::mapDidMoveByUser(platform::MapView&, bool) {
    if (isDragend_) {
        fireEvent(kDragEndEvent, Value::dictionary());
    }
}

void VLMapViewComponent::didSelectAnnotationView(platform::MapView&,
                                                 const std::shared_ptr<platform::AnnotationView>& view) {
    // An annotation that is not linked yet leads to no component, so tapping it reports nothing.
    auto point = view ? std::dynamic_pointer_cast<platform::PointAnnotation>(view->annotation()) : nullptr;
    std::shared_ptr<VLMapViewMarkerComponent> selected = point ? VLMapLinks::componentOf(*point) : nullptr;
    if (!selected) {
        return;
    }
    const std::string ref = selected->ref();
    // The event is sent through the map's current children with the same ref, not straight to the
    // linked marker, so a marker that is no longer a child stays silent. Markers without a click
    // event are passed over.
    for (const auto& child : subcomponents()) {
        auto marker = std::dynamic_pointer_cast<VLMapViewMarkerComponent>(child);
        if (marker && marker->ref() == ref && marker->clickEvent()) {
            marker->fireEvent(*marker->clickEvent(), Value::dictionary());
        }
    }
}
