#pragma once
// The page component "vell-amap": an interactive map of the map kit in a page, and the parent of the
// markers, info windows and overlays placed inside it. Its children have no views of their own: the map
// turns each into a point annotation or an overlay shape, keeps them in two tables by the child's ref,
// answers the map view's requests for annotation views and overlay renderers from the children's values,
// and reports the user's location, zooms, drags and marker taps as page events. The "amap" module reads
// the user's location and the centre from it.
//
// What the page sets at creation: "center" ([longitude, latitude], kept only when valid), "zoom",
// "scale", "geolocation", "compass", "myLocationEnabled" (a locate button) and "mapStylePath" (a style
// file inside the app's bundle); only "center" and "zoom" follow updates. "zoomchange" and "dragend"
// are reported when the page listened to them at creation.
//
// Threads: created on the component thread; the view, updates, children, the tables and every map view
// delegate answer on the main thread. An icon's picture may arrive on any thread; it is shown on main.

#include "engine/component/base/VLComponent.h"
#include "platform/device/Location.h"
#include "platform/device/MapView.h"
#include "platform/device/PointAnnotation.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLImgLoaderDefaultImpl;
class VLMapRenderer;
class VLMapViewMarkerComponent;
namespace platform {
class Button;
}

class VLMapViewComponent : public VLComponent, public platform::MapViewDelegate {
public:
    // The map kit's reuse identifiers of the three kinds of annotation view (written as the plug-in has
    // always named them).
    static constexpr const char* kInfoWindowReuseIdentifier = "vl_custom_marker";
    static constexpr const char* kIconReuseIdentifier = "customReuseIndetifier";
    static constexpr const char* kPinReuseIdentifier = "pointReuseIndetifier";
    // The page events.
    static constexpr const char* kZoomChangeEvent = "zoomchange";
    static constexpr const char* kDragEndEvent = "dragend";
    static constexpr const char* kReceiveLocationEvent = "onReceiveLocation";
    // The locate button: its side, and where it sits from the map's top right corner.
    static constexpr double kLocateButtonSide = 36;
    static constexpr double kLocateButtonInset = 46;
    static constexpr double kLocateButtonTop = 10;
    // Where the compass sits.
    static constexpr double kCompassOrigin = 10;
    // The frame an icon is asked for at.
    static constexpr double kIconSide = 25;

    // The process-wide image loader of every map's icons, made on first use and kept.
    static const std::shared_ptr<VLImgLoaderDefaultImpl>& imageLoader();

    ~VLMapViewComponent() override;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // A plain, empty view; the map view is made in viewDidLoad.
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    // Overlays and markers go onto the map; other children are not shown. The index is not used.
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    void willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent) override;
    void updateAttributes(const platform::Value& attributes) override;

    // What the children and the module ask of the map (main thread).
    void addOverlay(const std::shared_ptr<VLMapRenderer>& overlay);
    void removeOverlay(const std::shared_ptr<VLMapRenderer>& overlay);
    // Adds the overlay's shape again, so that it is drawn anew.
    void updateOverlayAttributes(const std::shared_ptr<VLMapRenderer>& overlay);
    // Info windows only while open.
    void addMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    void removeMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    // Each changes the marker's annotation and adds it again, so that its view is asked for anew.
    void updateTitleMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    void updateIconMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    // Moves the annotation to the marker's position; a marker that had no position until now is linked
    // to its annotation, with its title and icon, so that it shows its icon and hears taps.
    void updateLocationMarker(const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    // A position list: kept as the centre and shown there, not animated; nil is ignored.
    void setCenter(const platform::Value& list);
    // Animated.
    void setZoomLevel(double level);
    // The style file at the path inside the app's bundle; none, or a file that cannot be read, gives
    // empty style data. The custom style is switched on either way.
    void setMapStyle(const std::optional<std::string>& path);
    // {"result": "success", "data": {"position": [lon, lat], "title": ""}} while the map is locating the
    // user and has a location; else {"result": "false", "data": ""}.
    platform::Value getUserLocation() const;
    // {"result": "success", "data": [lon, lat]} of the map's centre.
    platform::Value getCenterLocation() const;
    const std::shared_ptr<platform::MapView>& mapView() const { return mapView_; }

    // The data model, for tests.
    platform::LocationCoordinate2D centerCoordinate() const { return centerCoordinate_; }
    double zoomLevel() const { return zoomLevel_; }
    const std::optional<std::string>& mapStyle() const { return mapStyle_; }
    bool showScale() const { return showScale_; }
    bool showGeolocation() const { return showGeolocation_; }
    bool zoomChanged() const { return zoomChanged_; }
    bool isDragend() const { return isDragend_; }
    bool compass() const { return compass_; }
    bool myLocationEnabled() const { return myLocationEnabled_; }
    std::shared_ptr<platform::Button> locateButton() const { return btn_.lock(); }
    std::shared_ptr<platform::PointAnnotation> annotationForRef(const std::string& ref) const;
    std::shared_ptr<platform::MapOverlay> overlayForRef(const std::string& ref) const;
    size_t annotationCount() const { return annotations_.size(); }
    size_t overlayCount() const { return overlays_.size(); }

    // Map view delegate answers.
    std::shared_ptr<platform::AnnotationView>
    viewForAnnotation(platform::MapView& map, const std::shared_ptr<platform::MapAnnotation>& annotation) override;
    std::shared_ptr<platform::OverlayRenderer>
    rendererForOverlay(platform::MapView& map, const std::shared_ptr<platform::MapOverlay>& overlay) override;
    void didUpdateUserLocation(platform::MapView& map, platform::MapUserLocation& userLocation,
                               bool updatingLocation) override;
    void didFailToLocateUser(platform::MapView& map, const platform::Error& error) override;
    void mapWillMoveByUser(platform::MapView& map, bool wasUserAction) override;
    void mapDidZoomByUser(platform::MapView& map, bool wasUserAction) override;
    void mapDidMoveByUser(platform::MapView& map, bool wasUserAction) override;
    void didSelectAnnotationView(platform::MapView& map,
                                 const std::shared_ptr<platform::AnnotationView>& view) override;

private:
    std::shared_ptr<VLMapViewComponent> self();
    void addLocateButton();
    std::shared_ptr<platform::AnnotationView> iconView(platform::MapView& map,
                                                       const std::shared_ptr<platform::PointAnnotation>& annotation,
                                                       const std::shared_ptr<VLMapViewMarkerComponent>& marker,
                                                       const std::string& icon);
    // Links the annotation to the marker with its title and icon.
    static void linkMarker(platform::PointAnnotation& annotation,
                           const std::shared_ptr<VLMapViewMarkerComponent>& marker);
    // Takes the annotation and its links away.
    void dropAnnotation(const std::string& ref);
    void dropShape(const std::string& ref);

    platform::LocationCoordinate2D centerCoordinate_;
    std::map<std::string, std::shared_ptr<platform::PointAnnotation>> annotations_;
    std::map<std::string, std::shared_ptr<platform::MapOverlay>> overlays_;
    double zoomLevel_ = 0;
    std::optional<std::string> mapStyle_;
    bool showScale_ = false;
    bool showGeolocation_ = false;
    bool zoomChanged_ = false;
    bool isDragend_ = false;
    bool compass_ = false;
    bool myLocationEnabled_ = false;
    std::shared_ptr<platform::MapView> mapView_;
    std::weak_ptr<platform::Button> btn_;
};
