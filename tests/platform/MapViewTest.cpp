// The map kit: coordinates and view points on Web Mercator, annotations and their views with the reuse
// queue, overlays and their renderers, the drivers' reports, drawing, and the geometry helpers.

#include "DeviceTestSupport.h"

#include "platform/device/Circle.h"
#include "platform/device/MapGeometry.h"
#include "platform/device/MapItem.h"
#include "platform/device/MapView.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/PointAnnotation.h"
#include "platform/device/Polygon.h"
#include "platform/device/PolygonRenderer.h"
#include "platform/device/Polyline.h"
#include "platform/device/PolylineRenderer.h"
#include "platform/testing/WindowSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;

const LocationCoordinate2D kWuhan{30.58, 114.31};

class RecordingMapDelegate : public MapViewDelegate {
public:
    std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map,
                                                      const std::shared_ptr<MapAnnotation>& annotation) override {
        ++viewRequests;
        if (annotation == map.userLocation()) {
            return nullptr;
        }
        std::shared_ptr<AnnotationView> view = map.dequeueReusableAnnotationView("pin");
        if (!view) {
            view = PinAnnotationView::make(annotation, "pin");
            ++viewsMade;
        }
        view->setAnnotation(annotation);
        view->setCanShowCallout(true);
        return view;
    }
    std::shared_ptr<OverlayRenderer> rendererForOverlay(MapView&, const std::shared_ptr<MapOverlay>& overlay) override {
        ++rendererRequests;
        if (auto polygon = std::dynamic_pointer_cast<Polygon>(overlay)) {
            auto renderer = PolygonRenderer::make(polygon);
            renderer->setFillColor(fill);
            return renderer;
        }
        if (auto line = std::dynamic_pointer_cast<Polyline>(overlay)) {
            auto renderer = PolylineRenderer::make(line);
            renderer->setStrokeColor(Color::deviceRGB(0, 0, 1, 1));
            renderer->setLineWidth(4);
            return renderer;
        }
        return nullptr;
    }
    void didUpdateUserLocation(MapView&, MapUserLocation& location, bool updating) override {
        log.push_back(std::string("location ") + (updating && location.isUpdating() ? "updating" : "still"));
    }
    void didFailToLocateUser(MapView&, const Error&) override { log.push_back("failed"); }
    void mapWillMoveByUser(MapView&, bool) override { log.push_back("willMove"); }
    void mapDidMoveByUser(MapView&, bool) override { log.push_back("didMove"); }
    void mapWillZoomByUser(MapView&, bool) override { log.push_back("willZoom"); }
    void mapDidZoomByUser(MapView&, bool) override { log.push_back("didZoom"); }
    void regionDidChange(MapView&, bool) override { log.push_back("region"); }
    void didSelectAnnotationView(MapView&, const std::shared_ptr<AnnotationView>& view) override {
        log.push_back("select " + view->annotation()->title());
    }
    void didDeselectAnnotationView(MapView&, const std::shared_ptr<AnnotationView>& view) override {
        log.push_back("deselect " + view->annotation()->title());
    }

    int viewRequests = 0;
    int viewsMade = 0;
    int rendererRequests = 0;
    std::optional<Color> fill = Color::deviceRGB(1, 0, 0, 0.6);
    std::vector<std::string> log;
};

class MapViewTest : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        map = MapView::make(Rect(0, 0, 375, 812));
        map->setDelegate(delegate);
        map->setZoomLevel(10, false);
        map->setCenterCoordinate(kWuhan, false);
        settle();
        delegate->log.clear();
    }
    std::shared_ptr<PointAnnotation> annotation(const std::string& title, LocationCoordinate2D at) {
        auto point = PointAnnotation::make();
        point->setTitle(title);
        point->setCoordinate(at);
        return point;
    }

    std::shared_ptr<RecordingMapDelegate> delegate = std::make_shared<RecordingMapDelegate>();
    std::shared_ptr<MapView> map;
};

// At zoom 10 (a world of 262,144 points) around (30.58, 114.31) on a 375 × 812 map: the centre is the
// view's middle, a tenth of a degree east is 72.82 points right, north is up, and points convert back.
TEST_F(MapViewTest, CoordinateToPointTable) {
    struct Case {
        LocationCoordinate2D coordinate;
        Point point;
    };
    const std::vector<Case> cases = {
        {{30.58, 114.31}, {187.5, 406}},      {{30.58, 114.41}, {260.3178, 406}},
        {{30.68, 114.31}, {187.5, 321.3749}}, {{30.48, 114.21}, {114.6822, 490.5378}},
        {{31.0, 115.0}, {689.9427, 49.9833}}, {{30.0, 113.5}, {-402.3240, 895.1189}},
    };
    for (const Case& c : cases) {
        const Point point = map->convertCoordinateToPoint(c.coordinate, map.get());
        EXPECT_NEAR(point.x, c.point.x, 1e-3);
        EXPECT_NEAR(point.y, c.point.y, 1e-3);
        const LocationCoordinate2D back = map->convertPointToCoordinate(c.point, map.get());
        EXPECT_NEAR(back.latitude, c.coordinate.latitude, 1e-6);
        EXPECT_NEAR(back.longitude, c.coordinate.longitude, 1e-6);
    }
    // Into another view's space, through the views' frames.
    auto holder = View::create(Rect(0, 0, 375, 812));
    map->setFrame(Rect(0, 64, 375, 812));
    holder->addSubview(map);
    EXPECT_NEAR(map->convertCoordinateToPoint(kWuhan, holder.get()).y, 406 + 64, 1e-9);
    EXPECT_EQ(map->centerCoordinate(), kWuhan);
}

// Adding asks the delegate for a view; adding again asks again, and the old view, back in the reuse
// queue, is what the delegate dequeues; a removed annotation's view serves the next one.
TEST_F(MapViewTest, AnnotationViewsAndReuse) {
    auto first = annotation("first", kWuhan);
    map->addAnnotation(first);
    ASSERT_EQ(delegate->viewRequests, 1);
    auto view = map->viewForAnnotation(first);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview().get(), map.get());
    EXPECT_NEAR(view->center().x, 187.5, 1e-9);
    EXPECT_NEAR(view->center().y, 406, 1e-9);

    map->addAnnotation(first);
    EXPECT_EQ(delegate->viewRequests, 2);
    EXPECT_EQ(delegate->viewsMade, 1);
    EXPECT_EQ(map->viewForAnnotation(first), view);
    EXPECT_EQ(map->annotations().size(), 1u);

    map->removeAnnotation(first);
    EXPECT_FALSE(view->superview());
    EXPECT_TRUE(map->annotations().empty());
    auto second = annotation("second", {30.68, 114.31});
    map->addAnnotation(second);
    EXPECT_EQ(delegate->viewsMade, 1);
    EXPECT_EQ(map->viewForAnnotation(second), view);
    EXPECT_EQ(view->annotation(), second);
    EXPECT_NEAR(view->center().y, 321.3749, 1e-3);
    EXPECT_FALSE(map->dequeueReusableAnnotationView("pin"));

    // Without a delegate view the map shows its own pin.
    map->setDelegate({});
    auto plain = annotation("plain", kWuhan);
    map->addAnnotation(plain);
    EXPECT_TRUE(std::dynamic_pointer_cast<PinAnnotationView>(map->viewForAnnotation(plain)));
}

// Adding an overlay asks for its renderer; adding it again asks again; removing takes it off.
TEST_F(MapViewTest, OverlayRenderers) {
    auto line = Polyline::make({kWuhan, {30.6, 114.4}});
    map->addOverlay(line, MapView::OverlayLevel::AboveRoads);
    EXPECT_EQ(delegate->rendererRequests, 1);
    auto renderer = map->rendererForOverlay(line);
    ASSERT_TRUE(renderer);
    map->addOverlay(line, MapView::OverlayLevel::AboveRoads);
    EXPECT_EQ(delegate->rendererRequests, 2);
    EXPECT_NE(map->rendererForOverlay(line), renderer);
    EXPECT_EQ(map->overlays().size(), 1u);
    map->removeOverlay(line);
    EXPECT_TRUE(map->overlays().empty());
    EXPECT_FALSE(map->rendererForOverlay(line));
}

// The drivers report on the main thread in order; programmatic changes report one region change on the
// next turn; a pan stops following the user; location reports need the user's location shown.
TEST_F(MapViewTest, DriversReportInOrder) {
    map->simulateUserPan(Point(50, 0));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"willMove", "region", "didMove"}));
    EXPECT_LT(map->centerCoordinate().longitude, kWuhan.longitude);
    delegate->log.clear();

    map->simulateUserZoom(12);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"willZoom", "region", "didZoom"}));
    EXPECT_EQ(map->zoomLevel(), 12);
    delegate->log.clear();

    map->setCenterCoordinate(kWuhan, true);
    map->setZoomLevel(11, true);
    EXPECT_TRUE(delegate->log.empty());
    settle();
    EXPECT_EQ(delegate->log, std::vector<std::string>{"region"});
    delegate->log.clear();

    Location there;
    there.coordinate = {30.7, 114.5};
    map->simulateUserLocationUpdate(there);
    EXPECT_TRUE(delegate->log.empty());
    map->setShowsUserLocation(true);
    map->setUserTrackingMode(MapView::UserTrackingMode::Follow, false);
    map->simulateUserLocationUpdate(there);
    map->simulateUserLocationFailure(Error("test", 1));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"location updating", "failed"}));
    EXPECT_TRUE(map->userLocation()->isUpdating());
    ASSERT_TRUE(map->viewForAnnotation(map->userLocation()));
    EXPECT_EQ(map->centerCoordinate(), there.coordinate);
    map->simulateUserPan(Point(0, 10));
    EXPECT_EQ(map->userTrackingMode(), MapView::UserTrackingMode::None);
    delegate->log.clear();

    auto a = annotation("a", kWuhan);
    auto b = annotation("b", kWuhan);
    map->addAnnotation(a);
    map->addAnnotation(b);
    map->simulateTap(a);
    map->simulateTap(b);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"select a", "deselect a", "select b"}));
    EXPECT_TRUE(map->viewForAnnotation(b)->isSelected());
    EXPECT_EQ(map->selectedAnnotation(), b);
}

// While it shows the user's location the map asks the device: the script's fix arrives at its time.
TEST_F(MapViewTest, UserLocationComesFromTheDevice) {
    MapLocationManager::Script device;
    Location here;
    here.coordinate = kWuhan;
    device.location = here;
    device.delay = 0.5;
    MapLocationManager::setScript(device);
    map->setShowsUserLocation(true);
    advanceBy(0.4);
    EXPECT_FALSE(map->userLocation()->isUpdating());
    advanceBy(0.2);
    EXPECT_EQ(delegate->log, std::vector<std::string>{"location updating"});
    ASSERT_TRUE(map->userLocation()->location());
    EXPECT_EQ(map->userLocation()->coordinate(), kWuhan);
    map->setShowsUserLocation(false);
    EXPECT_FALSE(map->userLocation()->isUpdating());
}

// A locked annotation stays at its view point however the map moves; the others move with the map.
TEST_F(MapViewTest, LockedAnnotationStaysPut) {
    auto locked = annotation("pin", kWuhan);
    locked->setLockedToScreen(true);
    locked->setLockedScreenPoint(Point(100, 200));
    auto free = annotation("free", kWuhan);
    map->addAnnotation(locked);
    map->addAnnotation(free);
    const Point freeBefore = map->viewForAnnotation(free)->center();
    map->simulateUserPan(Point(30, 40));
    map->simulateUserZoom(14);
    map->setCenterCoordinate({30.9, 114.9}, false);
    EXPECT_EQ(map->viewForAnnotation(locked)->center(), Point(100, 200));
    EXPECT_NE(map->viewForAnnotation(free)->center(), freeBefore);
}

// A polygon filled at alpha 0.6 over the plain white map composites to the blended colour; outside it
// the map stays white.
TEST_F(MapViewTest, PolygonFillComposites) {
    auto root = controller("root");
    auto window = showWindow(root);
    root->view()->addSubview(map);
    auto polygon = Polygon::make({{30.50, 114.20}, {30.50, 114.40}, {30.65, 114.40}, {30.65, 114.20}});
    map->addOverlay(polygon, MapView::OverlayLevel::AboveLabels);
    auto image = WindowSnapshot::image(window);
    ASSERT_TRUE(image);
    const double scale = image->scale();
    const Pixel inside = image->bitmap().pixel(static_cast<int>(187.5 * scale), static_cast<int>(406 * scale));
    EXPECT_EQ(inside.red, 255);
    EXPECT_NEAR(inside.green, 102, 1);
    EXPECT_NEAR(inside.blue, 102, 1);
    const Pixel outside = image->bitmap().pixel(static_cast<int>(20 * scale), static_cast<int>(20 * scale));
    EXPECT_EQ(outside, (Pixel{255, 255, 255, 255}));
}

// Distances along the WGS-84 geodesic, and the even-odd point-in-polygon test.
TEST(MapGeometry, DistanceAndPolygonContainment) {
    EXPECT_NEAR(mapPointsDistance(mapPointForCoordinate({0, 0}), mapPointForCoordinate({0, 1})), 111319.491, 0.01);
    EXPECT_EQ(mapPointsDistance(mapPointForCoordinate(kWuhan), mapPointForCoordinate(kWuhan)), 0);

    // A U: the notch between its arms lies outside.
    std::vector<MapPoint> u;
    for (LocationCoordinate2D c :
         std::vector<LocationCoordinate2D>{{0, 0}, {0, 3}, {3, 3}, {3, 2}, {1, 2}, {1, 1}, {3, 1}, {3, 0}}) {
        u.push_back(mapPointForCoordinate(c));
    }
    struct Case {
        LocationCoordinate2D at;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{{{0.5, 1.5}, true}, // the base of the U
                                           {{2, 0.5}, true},   // an arm
                                           {{2, 1.5}, false},  // the notch
                                           {{4, 1.5}, false},  // beyond
                                           {{-1, -1}, false}}) {
        EXPECT_EQ(polygonContainsPoint(mapPointForCoordinate(c.at), u), c.inside)
            << c.at.latitude << ", " << c.at.longitude;
    }
    EXPECT_FALSE(polygonContainsPoint(u[0], std::span<const MapPoint>(u.data(), 2)));
    const LocationCoordinate2D back = coordinateForMapPoint(mapPointForCoordinate(kWuhan));
    EXPECT_NEAR(back.latitude, kWuhan.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, kWuhan.longitude, 1e-9);
}

// Opening the maps app is recorded with the places and the options.
TEST_F(MapViewTest, OpenMapsIsRecorded) {
    auto from = MapItem::make({30.5, 114.3});
    from->setName("起点");
    auto to = MapItem::make({30.6, 114.4});
    to->setName("终点");
    MapLaunchOptions options;
    options.directionsMode = MapLaunchOptions::DirectionsMode::Driving;
    options.mapType = 0;
    options.showsTraffic = true;
    EXPECT_TRUE(MapItem::openMaps({from, to}, options));
    auto openings = MapItem::openings();
    ASSERT_EQ(openings.size(), 1u);
    ASSERT_EQ(openings[0].items.size(), 2u);
    EXPECT_EQ(openings[0].items[0].name, "起点");
    EXPECT_EQ(openings[0].items[1].coordinate, (LocationCoordinate2D{30.6, 114.4}));
    EXPECT_EQ(openings[0].options.directionsMode, MapLaunchOptions::DirectionsMode::Driving);
    EXPECT_EQ(openings[0].options.showsTraffic, true);
}

} // namespace
} // namespace platform
