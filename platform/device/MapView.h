#pragma once
// The map kit's map view: a Web Mercator map (a 256-point world at zoom 0) drawn on a plain white
// background without tiles, with point annotations (their views asked of the delegate, a pin when it gives
// none, reused through a queue), overlays at two levels (their renderers asked of the delegate), the
// user's location, a compass and a scale bar, and a custom style kept as given.
//
// Adding an annotation or overlay the map already shows asks the delegate again for its view or renderer
// (the way to make the map redraw it). Programmatic moves and zooms take effect at once and report one
// region change on the next turn; the test drivers below stand for the user and the device and report
// at once, in this order: a pan "will move by user", "region did change", "did move by user" (and stops
// following the user); a zoom "will zoom by user", "region did change", "did zoom by user". While it
// shows the user's location the map asks the device (MapLocationManager's script) for a fix.
// Delegates are held weakly. Main thread only.

#include "platform/device/AnnotationView.h"
#include "platform/device/Location.h"
#include "platform/device/MapAnnotation.h"
#include "platform/device/MapGeometry.h"
#include "platform/device/MapOverlay.h"
#include "platform/device/MapUserLocation.h"
#include "platform/device/OverlayRenderer.h"
#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // The view of an annotation; none gives the map's own (a pin, or the user-location dot).
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map,
                                                              const std::shared_ptr<MapAnnotation>& annotation) {
        (void)map;
        (void)annotation;
        return nullptr;
    }
    // The renderer of an overlay; none draws nothing.
    virtual std::shared_ptr<OverlayRenderer> rendererForOverlay(MapView& map,
                                                                const std::shared_ptr<MapOverlay>& overlay) {
        (void)map;
        (void)overlay;
        return nullptr;
    }
    virtual void didUpdateUserLocation(MapView& map, MapUserLocation& userLocation, bool updatingLocation) {
        (void)map;
        (void)userLocation;
        (void)updatingLocation;
    }
    virtual void didFailToLocateUser(MapView& map, const Error& error) {
        (void)map;
        (void)error;
    }
    virtual void mapWillMoveByUser(MapView& map, bool wasUserAction) {
        (void)map;
        (void)wasUserAction;
    }
    virtual void mapDidMoveByUser(MapView& map, bool wasUserAction) {
        (void)map;
        (void)wasUserAction;
    }
    virtual void mapWillZoomByUser(MapView& map, bool wasUserAction) {
        (void)map;
        (void)wasUserAction;
    }
    virtual void mapDidZoomByUser(MapView& map, bool wasUserAction) {
        (void)map;
        (void)wasUserAction;
    }
    virtual void regionDidChange(MapView& map, bool animated) {
        (void)map;
        (void)animated;
    }
    virtual void didSelectAnnotationView(MapView& map, const std::shared_ptr<AnnotationView>& view) {
        (void)map;
        (void)view;
    }
    virtual void didDeselectAnnotationView(MapView& map, const std::shared_ptr<AnnotationView>& view) {
        (void)map;
        (void)view;
    }
};

// A custom style as the kit's style file holds it; the bytes are kept, not interpreted.
struct MapCustomStyleOptions {
    std::vector<uint8_t> styleData;
};

class MapView : public View {
public:
    enum class UserTrackingMode { None = 0, Follow = 1, FollowWithHeading = 2 };
    enum class OverlayLevel { AboveRoads = 0, AboveLabels = 1 };
    enum class LocationButtonState { Normal, Selected, Highlighted };
    static constexpr double kMinZoomLevel = 0;
    static constexpr double kMaxZoomLevel = 20;
    // The compass's side, in points.
    static constexpr double kCompassSide = 36;

    static std::shared_ptr<MapView> make(const Rect& frame);

    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // 0 to 20 (clamped); 10 by default.
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double level, bool animated);
    // (0, 0) by default.
    LocationCoordinate2D centerCoordinate() const;
    void setCenterCoordinate(LocationCoordinate2D center, bool animated);

    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool shows);
    const std::shared_ptr<MapUserLocation>& userLocation() const { return userLocation_; }
    UserTrackingMode userTrackingMode() const { return trackingMode_; }
    // Following centres the map on each new location of the user (and on the latest one now).
    void setUserTrackingMode(UserTrackingMode mode, bool animated);

    bool showsCompass() const { return showsCompass_; }
    void setShowsCompass(bool shows);
    Point compassOrigin() const { return compassOrigin_; }
    void setCompassOrigin(Point origin);
    bool showsScale() const { return showsScale_; }
    void setShowsScale(bool shows);
    // (10, height − 20) until set.
    Point scaleOrigin() const;
    void setScaleOrigin(Point origin);

    const MapCustomStyleOptions& customMapStyleOptions() const { return styleOptions_; }
    void setCustomMapStyleOptions(MapCustomStyleOptions options) { styleOptions_ = std::move(options); }
    bool customMapStyleEnabled() const { return customStyleEnabled_; }
    void setCustomMapStyleEnabled(bool enabled) { customStyleEnabled_ = enabled; }

    // Annotations, in the order added (the user location is not among them).
    void addAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
    void removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
    std::vector<std::shared_ptr<MapAnnotation>> annotations() const;
    std::shared_ptr<AnnotationView> viewForAnnotation(const std::shared_ptr<MapAnnotation>& annotation) const;
    // A view made earlier under the identifier whose annotation has left the map, or none.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationView(const std::string& identifier);
    // Selecting shows the view's callout (when it may show one and the title is not empty) and tells the
    // delegate; another selected annotation is deselected first.
    void selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
    void deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
    std::shared_ptr<MapAnnotation> selectedAnnotation() const { return selected_.lock(); }

    // Overlays, drawn by level and then in the order added.
    void addOverlay(const std::shared_ptr<MapOverlay>& overlay, OverlayLevel level = OverlayLevel::AboveLabels);
    void removeOverlay(const std::shared_ptr<MapOverlay>& overlay);
    std::vector<std::shared_ptr<MapOverlay>> overlays() const;
    std::shared_ptr<OverlayRenderer> rendererForOverlay(const std::shared_ptr<MapOverlay>& overlay) const;

    // Conversions between coordinates and points of a view (none: the window's space).
    Point convertCoordinateToPoint(LocationCoordinate2D coordinate, const View* toView) const;
    LocationCoordinate2D convertPointToCoordinate(Point point, const View* fromView) const;
    MapViewport viewport() const;

    // The kit's pictures of the locate button (36 × 36 points).
    static std::shared_ptr<const Image> locationButtonImage(LocationButtonState state);

    // Drivers: what the user and the device do.
    void simulateUserPan(Point translation);
    void simulateUserZoom(double zoomLevel);
    // Ignored unless the map shows the user's location.
    void simulateUserLocationUpdate(const Location& location);
    void simulateUserLocationFailure(const Error& error);
    // A tap on the annotation's view.
    void simulateTap(const std::shared_ptr<MapAnnotation>& annotation);

    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override;
    void layoutSubviews() override;

    MapView();
    ~MapView() override;

private:
    struct AnnotationEntry {
        std::shared_ptr<MapAnnotation> annotation;
        std::shared_ptr<AnnotationView> view;
        uint64_t order;
    };
    struct OverlayEntry {
        std::shared_ptr<MapOverlay> overlay;
        OverlayLevel level;
        std::shared_ptr<OverlayRenderer> renderer;
    };

    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<MapAnnotation>& annotation);
    void enqueue(const std::shared_ptr<AnnotationView>& view);
    void placeViews();
    void orderViews();
    void showCallout(const std::shared_ptr<AnnotationView>& view);
    void hideCallout();
    void regionChanged(bool animated);
    void moveCenter(LocationCoordinate2D center);
    void applyUserLocation(const Location& location);
    void drawCompass(BitmapContext& context) const;
    void drawScale(BitmapContext& context) const;

    std::weak_ptr<MapViewDelegate> delegate_;
    double zoomLevel_ = 10;
    // Kept as given, so that the centre read back is the centre set.
    LocationCoordinate2D center_;
    bool showsUserLocation_ = false;
    std::shared_ptr<MapUserLocation> userLocation_;
    std::shared_ptr<AnnotationView> userLocationView_;
    UserTrackingMode trackingMode_ = UserTrackingMode::None;
    uint64_t locating_ = 0;
    bool showsCompass_ = false;
    Point compassOrigin_;
    bool showsScale_ = false;
    std::optional<Point> scaleOrigin_;
    MapCustomStyleOptions styleOptions_;
    bool customStyleEnabled_ = false;
    std::vector<AnnotationEntry> annotations_;
    uint64_t nextOrder_ = 0;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reuseQueue_;
    std::weak_ptr<MapAnnotation> selected_;
    std::shared_ptr<View> callout_;
    std::weak_ptr<AnnotationView> calloutOwner_;
    std::vector<OverlayEntry> overlays_;
    bool regionReportPending_ = false;
    Size laidOutSize_;
};

} // namespace platform
