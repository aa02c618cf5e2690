/*
 * Lets the user pick a position by moving a map under a fixed pin: the map's centre is the choice.
 * viewDidLoad() builds the location manager, the address search, the map, the bar and the labels,
 * in an order that later steps rely on. Each region change starts an address search for the new
 * centre, and its answer fills the address label. The bar's done button passes the centre to the
 * callback and dismisses the screen; the address is for display only.
 */
#include "modules/map/LocateViewController.h"

#include "engine/runtime/log/VLLog.h"
#include "modules/map/VLMapConvert.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/PointAnnotation.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"

namespace {

using platform::Value;

// The named font at the size, else the system font of that size.
platform::Font fontNamed(const char* name, double size) {
    std::optional<platform::Font> font = platform::Font::named(name, size);
    return font ? *font : platform::Font::systemFont(size);
}

} // namespace

std::shared_ptr<LocateViewController> LocateViewController::self() {
    // shared_from_this() needs a controller already owned by a shared pointer, so this cannot be
    // used in a constructor.
    return std::static_pointer_cast<LocateViewController>(shared_from_this());
}

void LocateViewController::viewDidLoad() {
    const platform::Screen::Size screen = platform::Screen::main().bounds();
    const double width = screen.width;
    const double height = screen.height;
    view()->setBackgroundColor(platform::Color::white());
    // Comes before locateAction(), which uses the manager without testing for null.
    configLocationManager();
    locateAction();

    // Search and request exist before the map gets its delegate, because regionDidChange()
    // dereferences both and may be called as soon as the map moves.
    search_ = std::make_shared<platform::ReGeocodeSearch>();
    search_->setDelegate(self());
    regeo_ = std::make_shared<platform::ReGeocodeSearchRequest>();

    // The height follows the screen: 800 high gives a map of 636, starting at kMapTop.
    mapView_ = platform::MapView::make(platform::Rect(0, kMapTop, width, height - 164));
    mapView_->setDelegate(self());
    view()->addSubview(mapView_);
    mapView_->setShowsUserLocation(true);
    mapView_->setUserTrackingMode(platform::MapView::UserTrackingMode::Follow, false);
    // Gives the map a centre to show before the user's location is known.
    mapView_->setCenterCoordinate({kStartLatitude, kStartLongitude}, false);

    navigationBar_ = std::make_shared<platform::NavigationBar>();
    navigationBar_->setFrame(platform::Rect(0, kBarTop, width, platform::NavigationBar::kHeight));
    auto item = std::make_shared<platform::NavigationItem>();
    item->title = kTitle;
    // The controller holds the bar, which holds the item and its handler; a strong pointer in the
    // handler would close a cycle.
    std::weak_ptr<LocateViewController> weakSelf = self();
    item->setRightBarButtonItem(platform::BarButtonItem::withSystemItem(platform::BarButtonItem::SystemItem::Done,
                                                                        [weakSelf](platform::BarButtonItem&) {
                                                                            if (auto self = weakSelf.lock()) {
                                                                                self->sendPosition();
                                                                            }
                                                                        }));
    navigationBar_->setItems({item}, false);
    view()->addSubview(navigationBar_);
    addLocationRec();
}

void LocateViewController::configLocationManager() {
    locationManager_ = platform::MapLocationManager::make();
    locationManager_->setDelegate(self());
    locationManager_->setDesiredAccuracy(100);
    locationManager_->setLocationTimeout(6);
    locationManager_->setReGeocodeTimeout(3);
}

void LocateViewController::locateAction() {
    // Only logged: the map follows the user on its own.
    locationManager_->requestLocation(true, [](const std::optional<platform::Location>& location,
                                               const std::optional<platform::LocationReGeocode>& reGeocode,
                                               const platform::Error& error) {
        // An error does not always end the block: only kLocateFailed returns, and after other
        // errors whatever location or address did arrive is still logged.
        if (error) {
            VL_LOG_INFO("locError:{%ld - %@};", error.code(), Value(error.localizedDescription()));
            if (error.code() == platform::MapLocationManager::kLocateFailed) {
                return;
            }
        }
        VL_LOG_INFO("location:%@", Value(location ? location->description() : std::string("(null)")));
        if (reGeocode) {
            VL_LOG_INFO("reGeocode:%@", *reGeocode);
        }
    });
}

void LocateViewController::addLocationRec() {
    const platform::Screen::Size screen = platform::Screen::main().bounds();
    // Both labels are placed from the bottom edge. On a screen 800 high the caption's frame spans
    // 707 to 747 and the address starts at 722. The frames overlap, but a label centres its text
    // vertically, so the caption sits around 727 and the address around 762.
    label_title_ = platform::Label::create(platform::Rect(15, screen.height - 93, screen.width - 40, 40));
    label_title_->setText(kCaption);
    label_title_->setFont(fontNamed("Arial-BoldMT", 18));
    view()->addSubview(label_title_);

    label_addr_ = platform::Label::create(platform::Rect(15, screen.height - 78, screen.width - 30, 80));
    label_addr_->setFont(fontNamed("Arial", 15));
    label_addr_->setNumberOfLines(2);
    view()->addSubview(label_addr_);
}

void LocateViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    // The point comes back in the controller's view, while the pin is placed in the map's own
    // space. The map starts kMapTop further down, so that is taken off y; x needs no change
    // because the map starts at 0. For a map 636 high the pin lands at y 318, its middle.
    platform::Point point = mapView_->convertCoordinateToPoint(mapView_->centerCoordinate(), view().get());
    point.y -= kMapTop;
    auto pin = platform::PointAnnotation::make();
    // Locked to the screen, the pin stays put while the map slides beneath it, and so keeps
    // marking the centre.
    pin->setLockedToScreen(true);
    pin->setLockedScreenPoint(point);
    mapView_->addAnnotation(pin);
}

std::shared_ptr<platform::AnnotationView>
LocateViewController::viewForAnnotation(platform::MapView& map,
                                        const std::shared_ptr<platform::MapAnnotation>& annotation) {
    auto point = std::dynamic_pointer_cast<platform::PointAnnotation>(annotation);
    // Other kinds of annotation get no view from here.
    if (!point) {
        return nullptr;
    }
    auto pin =
        std::dynamic_pointer_cast<platform::PinAnnotationView>(map.dequeueReusableAnnotationView(kPinReuseIdentifier));
    // Reached when no view is waiting for reuse, or when the waiting one is not a pin view.
    if (!pin) {
        pin = platform::PinAnnotationView::make(point, kPinReuseIdentifier);
    }
    pin->setPinColor(platform::PinAnnotationView::PinColor::Red);
    return pin;
}

void LocateViewController::regionDidChange(platform::MapView& map, bool) {
    const platform::LocationCoordinate2D center = map.centerCoordinate();
    VL_LOG_INFO("regionDidChangeAnimated %f,%f", center.latitude, center.longitude);
    // One request object serves all searches and is overwritten with the new centre each time.
    regeo_->location = platform::GeoPoint{center.latitude, center.longitude};
    regeo_->requireExtension = true;
    search_->reGeocodeSearch(regeo_);
}

void LocateViewController::onReGeocodeSearchDone(const std::shared_ptr<platform::ReGeocodeSearchRequest>&,
                                                 const platform::ReGeocodeSearchResponse& response) {
    // An answer without a result keeps the address already shown, whereas a result without a
    // formatted address empties the label.
    if (!response.regeocode) {
        return;
    }
    const std::string address = response.regeocode->formattedAddress.value_or(std::string());
    VL_LOG_INFO("-----result reGeocode:%@", Value(address));
    label_addr_->setText(address);
}

void LocateViewController::didFailWithError(const std::shared_ptr<platform::ReGeocodeSearchRequest>&,
                                            const platform::Error&) {}

void LocateViewController::sendPosition() {
    // The page hears once, even when done is tapped again while the screen goes.
    if (Callback callback = std::move(callback_)) {
        // A moved-from std::function may hold anything, so it is emptied explicitly.
        callback_ = nullptr;
        callback(Value::dictionary(
            {{"result", "success"}, {"data", VLMapConvert::positionOf(mapView_->centerCoordinate())}}));
    }
    // Runs with or without a callback, so done closes the screen in either case.
    dismiss(true);
}
