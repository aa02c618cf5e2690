// The map component and its children on Vue pages through the real engine, with the platform's
// scripted map kit: what creation reads and the map view's set-up, updates and children as the rules
// say (one table over one page of maps), the location reports reaching a page's `onOnReceiveLocation`,
// zoom and drag reports only when listened to at creation, the locate button, icon markers from a
// loopback server growing in, updates applying every key they carry, the style file read only from the
// app's bundle, and nothing kept alive after removal.

#include "tests/modules/MapTestSupport.h"

#include "engine/component/base/VLComponent.h"
#include "modules/map/VLAnimationAnnotationView.h"
#include "modules/map/VLMapCircleComponent.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapInfoWindow.h"
#include "modules/map/VLMapInfoWindowComponent.h"
#include "modules/map/VLMapLinks.h"
#include "modules/map/VLMapPolylineComponent.h"
#include "modules/map/VLMapViewComponent.h"
#include "modules/map/VLMapViewMarkerComponent.h"
#include "platform/device/Circle.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/MapServices.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/Polygon.h"
#include "platform/device/PolygonRenderer.h"
#include "platform/device/Polyline.h"
#include "platform/device/PolylineRenderer.h"
#include "platform/foundation/Json.h"
#include "platform/testing/DeviceScript.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Button.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace maptest {
namespace {

using platform::Value;

// One named check in a table. The text labels any failure inside the check, and the function holds
// the assertions, usually as a lambda over the running test's fixture.
struct Case {
    const char* what;
    std::function<void()> check;
};

// Runs the checks in list order against whatever page the test has already opened. A failed ASSERT
// inside a check returns from that lambda alone, so the following checks still run. State is
// shared, though: an update made by one check is seen by those after it, and several lists below
// depend on that order.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The trace lives for one pass of the loop, so a failure carries the label of its own
        // check and not those of earlier ones.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// Builds a plain 200 by 80 block to serve as a child of a map or an info window. The two empty
// lists are its children and its listened events; size and colour go in the last argument, the
// styles.
platform::Value div(const std::string& name, const char* color) {
    return node(name, "div", Value::dictionary(), {}, {},
                Value::dictionary({{"width", 200}, {"height", 80}, {"backgroundColor", color}}));
}

// Turns a missing colour into -1, which lies outside the 0 to 1 range of a real alpha. A
// comparison with 0 therefore passes for a fully transparent colour and fails when there is no
// colour at all.
double alphaOf(const std::optional<platform::Color>& color) {
    return color ? color->alpha() : -1;
}

// Opens one page of maps and reads it through a list of checks. Some checks change their map with
// setProps, so those that look at creation state have to come before the updates: "plain" is read
// at zoom 0 before it is sent to 12, and "shown" is inspected before it is closed.
TEST_F(MapPageTest, CreationUpdatesAndChildrenFollowTheirRules) {
    // The switch is set off before the page opens, so finding it on in the first check shows that
    // creating the maps turned it on. It is static state, not part of one map.
    platform::MapServices::setEnableHTTPS(false);
    openPage(Value::array({
        mapNode("plain", Value::dictionary({{"compass", true}, {"scale", "true"}, {"geolocation", false}})),
        mapNode("lon0", Value::dictionary({{"center", position(0, 114.3)}})),
        mapNode("lat0", Value::dictionary({{"center", position(114.3, 0)}})),
        mapNode("centred", Value::dictionary({{"center", position(114.31, 30.58)}, {"zoom", 11.7}})),
        mapNode("badCenter", Value::dictionary({{"center", Value::array({114.31})}})),
        mapNode("info", Value::dictionary(),
                {node("closed", "vell-amap-info-window",
                      Value::dictionary({{"open", false}, {"position", position(114.3, 30.5)}}),
                      {div("inside", "#00ff00")}),
                 node("shown", "vell-amap-info-window",
                      Value::dictionary({{"open", true},
                                         {"position", position(114.4, 30.6)},
                                         {"offset", Value::array({"12px", 4})},
                                         {"hideCallout", true}}),
                      {div("shownInside", "#0000ff")}, {}, Value::dictionary({{"zIndex", 7}}))}),
        mapNode(
            "shapes", Value::dictionary(),
            {node("circleWithPath", "vell-amap-circle",
                  Value::dictionary(
                      {{"center", position(114.3, 30.5)},
                       {"radius", 300},
                       {"path", Value::array({position(114.3, 30.5), position(114.4, 30.5), position(114.4, 30.6)})}})),
             node("circle", "vell-amap-circle",
                  Value::dictionary({{"center", position(114.3, 30.5)},
                                     {"radius", 300},
                                     {"fillColor", "#ff0000"},
                                     {"strokeColor", "#0000ff"},
                                     {"strokeWidth", 3}})),
             node("unfilled", "vell-amap-polygon",
                  Value::dictionary({{"fillColor", "#ff0000"},
                                     {"path", Value::array({position(1, 1), position(2, 1), position(2, 2)})}})),
             node("filled", "vell-amap-polygon",
                  Value::dictionary({{"fillColor", "#ff0000"},
                                     {"fillOpacity", "0.6"},
                                     {"strokeStyle", "dashed"},
                                     {"path", Value::array({position(1, 1), position(2, 1), position(2, 2)})}})),
             node("line", "vell-amap-polyline",
                  Value::dictionary({{"strokeColor", "#00ff00"},
                                     {"strokeWidth", 6},
                                     {"strokeOpacity", 0.5},
                                     {"path", Value::array({position(1, 1), Value::array({2}), "x"})}})),
             node("shortPath", "vell-amap-polyline", Value::dictionary({{"path", Value::array({position(1, 1)})}}))}),
        mapNode("twins", Value::dictionary(),
                {node("first", "vell-amap-marker",
                      Value::dictionary({{"title", "同名"}, {"position", position(114.3, 30.5)}}), {}, {"click"}),
                 node("second", "vell-amap-marker",
                      Value::dictionary({{"title", "同名"}, {"position", position(114.4, 30.6)}}), {}, {"click"}),
                 node("numbered", "vell-amap-marker", Value::dictionary({{"title", 42}, {"position", position(1, 2)}})),
                 node("silent", "vell-amap-marker", Value::dictionary({{"position", position(3, 4)}})),
                 node("unplaced", "vell-amap-marker", Value::dictionary({{"title", "无位置"}}), {}, {"click"}),
                 div("text", "#ff00ff")}),
    }));

    // The lambdas capture the fixture by reference and look their map up by name each time, so
    // each check reads the live component and not a copy taken when the page opened.
    runCases({
        {"the view is plain and the map view takes its bounds, with the compass, scale bar and switches",
         [&] {
             auto m = map("plain");
             ASSERT_TRUE(m && m->mapView());
             EXPECT_EQ(m->mapView()->frame(), platform::Rect(0, 0, 375, 500));
             EXPECT_EQ(m->mapView()->superview(), m->view());
             // The cast yields the address of the delegate base inside the component. With several
             // bases that address can differ from the component's own, so the two pointers are
             // compared as the same type.
             EXPECT_EQ(m->mapView()->delegate().get(), static_cast<platform::MapViewDelegate*>(m.get()));
             EXPECT_TRUE(m->mapView()->showsCompass());
             EXPECT_EQ(m->mapView()->compassOrigin(), platform::Point(10, 10));
             // The page passes the scale switch as the text "true" and the compass as a real
             // boolean; both have to read as on.
             EXPECT_TRUE(m->mapView()->showsScale());
             EXPECT_FALSE(m->mapView()->showsUserLocation());
             EXPECT_TRUE(platform::MapServices::enableHTTPS());
             EXPECT_TRUE(m->mapView()->customMapStyleEnabled());
             // No style path was given, and custom styling is still enabled, just with no bytes.
             // An enabled flag alone therefore does not mean that a style file was loaded.
             EXPECT_TRUE(m->mapView()->customMapStyleOptions().styleData.empty());
             EXPECT_FALSE(m->locateButton());
         }},
        {"no zoom is zoom 0, and a later zoom of \"12\" zooms there",
         [&] {
             auto m = map("plain");
             // This must be read before the update below, which changes the same map for the rest
             // of the test.
             EXPECT_EQ(m->mapView()->zoomLevel(), 0);
             setProps("plain", Value::dictionary({{"zoom", "12"}}));
             EXPECT_EQ(m->mapView()->zoomLevel(), 12);
         }},
        {"a zoom is read in single precision",
         [&] { EXPECT_EQ(map("centred")->zoomLevel(), static_cast<double>(11.7f)); }},
        {"a longitude of 0 is kept but the map is not centred on it",
         [&] {
             auto m = map("lon0");
             // Pages write longitude first and the native coordinate holds latitude first. So
             // position(0, 114.3) becomes latitude 114.3, longitude 0. The number is kept as
             // given, although it is outside the range of a real latitude.
             EXPECT_EQ(m->centerCoordinate(), (platform::LocationCoordinate2D{114.3, 0}));
             // The component remembers the coordinate, but the map view stays at its default
             // centre. A zero in either half is enough to skip centring, as the next check shows
             // for the latitude.
             EXPECT_EQ(m->mapView()->centerCoordinate(), platform::LocationCoordinate2D());
         }},
        {"a latitude of 0 is kept but the map is not centred on it",
         [&] {
             auto m = map("lat0");
             EXPECT_EQ(m->centerCoordinate(), (platform::LocationCoordinate2D{0, 114.3}));
             EXPECT_EQ(m->mapView()->centerCoordinate(), platform::LocationCoordinate2D());
         }},
        {"a centre of one number is no centre, at creation and in an update",
         [&] {
             auto m = map("badCenter");
             EXPECT_EQ(m->centerCoordinate(), platform::LocationCoordinate2D());
             // The text looks like a pair but is not a list, so the update is ignored. Splitting
             // it at the comma would have moved the map.
             setProps("badCenter", Value::dictionary({{"center", "114,30"}}));
             EXPECT_EQ(m->mapView()->centerCoordinate(), platform::LocationCoordinate2D());
         }},
        {"a centred map answers its centre longitude first, and a new centre moves it",
         [&] {
             EXPECT_EQ(map("centred")->mapView()->centerCoordinate(), (platform::LocationCoordinate2D{30.58, 114.31}));
             // The module call is addressed by the map's ref and answers JSON text. Native centre
             // {30.58, 114.31} has to come back swapped as [114.31, 30.58]. The answer is parsed
             // before comparing, so the spelling of the JSON does not matter.
             std::optional<std::string> answer = call("amap", "getCenterLocation", {ref("centred")});
             ASSERT_TRUE(answer);
             EXPECT_EQ(platform::Json::parse(*answer),
                       Value::dictionary({{"result", "success"}, {"data", position(114.31, 30.58)}}));
             // The move comes after the module call, since that call expects the centre given at
             // creation.
             setProps("centred", Value::dictionary({{"center", position(120.5, 31.25)}}));
             EXPECT_EQ(map("centred")->mapView()->centerCoordinate(), (platform::LocationCoordinate2D{31.25, 120.5}));
         }},
        {"a closed info window has no annotation until it opens; an open one is shown with its children",
         [&] {
             auto m = map("info");
             EXPECT_FALSE(m->annotationForRef(refOf("closed")));
             auto shown = m->annotationForRef(refOf("shown"));
             ASSERT_TRUE(shown);
             EXPECT_EQ(shown->coordinate(), (platform::LocationCoordinate2D{30.6, 114.4}));
             // The map view returns a general annotation view. The cast succeeding shows that the
             // map answered this annotation with an info window and not with a pin or an icon
             // view.
             auto window = std::dynamic_pointer_cast<VLMapInfoWindow>(m->mapView()->viewForAnnotation(shown));
             ASSERT_TRUE(window);
             EXPECT_EQ(window->reuseIdentifier(), VLMapViewComponent::kInfoWindowReuseIdentifier);
             // The view on the map is the component's own view, the same object and not a copy or
             // wrapper. Changes to the component's view therefore show on the map directly.
             EXPECT_EQ(window, component("shown")->view());
             EXPECT_FALSE(window->canShowCallout());
             // The offset mixes a text with a unit and a bare number: "12px" reads as 12 and 4
             // stays 4, giving the point (12, 4).
             EXPECT_EQ(window->centerOffset(), platform::Point(12, 4));
             // The stacking order comes from the node's styles, unlike the offset and the callout
             // switch, which are attributes.
             EXPECT_EQ(window->zIndex(), 7);
             ASSERT_EQ(window->customInfoWindows().size(), 1u);
             EXPECT_EQ(window->customInfoWindows()[0], component("shownInside")->view());

             // Opening by update must lead to the same result as being open at creation: an
             // annotation, a window view for it, and the child that was created while the window
             // was closed.
             setProps("closed", Value::dictionary({{"open", true}}));
             auto opened = m->annotationForRef(refOf("closed"));
             ASSERT_TRUE(opened);
             auto openedView = std::dynamic_pointer_cast<VLMapInfoWindow>(m->mapView()->viewForAnnotation(opened));
             ASSERT_TRUE(openedView);
             // This window was given no "hideCallout", so the callout stays allowed, the opposite
             // of the window above.
             EXPECT_TRUE(openedView->canShowCallout());
             ASSERT_EQ(openedView->customInfoWindows().size(), 1u);
             EXPECT_EQ(openedView->customInfoWindows()[0], component("inside")->view());
         }},
        {"closing a window takes its annotation off; opening it again makes a new one whose view is asked anew",
         [&] {
             auto m = map("info");
             // Holding the old annotation keeps its memory in use. The new one cannot then land at
             // the same address, so the inequality below really proves a different object.
             auto before = m->annotationForRef(refOf("shown"));
             setProps("shown", Value::dictionary({{"open", false}}));
             EXPECT_FALSE(m->annotationForRef(refOf("shown")));
             // Once the window is closed the map view no longer answers a view for the old
             // annotation, even though the test still holds that annotation.
             EXPECT_EQ(m->mapView()->viewForAnnotation(before), nullptr);
             setProps("shown", Value::dictionary({{"open", true}}));
             auto after = m->annotationForRef(refOf("shown"));
             ASSERT_TRUE(after);
             EXPECT_NE(after, before);
             auto view = std::dynamic_pointer_cast<VLMapInfoWindow>(m->mapView()->viewForAnnotation(after));
             ASSERT_TRUE(view);
             // A size of exactly one matters here: if reopening added the children again without
             // clearing the earlier ones, the child would be listed twice.
             ASSERT_EQ(view->customInfoWindows().size(), 1u);
             EXPECT_EQ(view->customInfoWindows()[0], component("shownInside")->view());
             // An update without "open" changes nothing.
             setProps("shown", Value::dictionary({{"title", "新"}}));
             EXPECT_EQ(m->annotationForRef(refOf("shown")), after);
         }},
        {"a circle with a path is drawn as the polygon of its path",
         [&] {
             // The node carries a centre and a radius as well as a path. The path wins, so the
             // overlay is a three-point polygon and gets a polygon's renderer.
             auto shape = map("shapes")->overlayForRef(refOf("circleWithPath"));
             auto polygon = std::dynamic_pointer_cast<platform::Polygon>(shape);
             ASSERT_TRUE(polygon);
             EXPECT_EQ(polygon->pointCount(), 3u);
             EXPECT_TRUE(std::dynamic_pointer_cast<platform::PolygonRenderer>(
                 map("shapes")->mapView()->rendererForOverlay(shape)));
         }},
        {"a circle is a circle of its radius in metres, outlined and filled",
         [&] {
             auto m = map("shapes");
             auto circle = std::dynamic_pointer_cast<platform::Circle>(m->overlayForRef(refOf("circle")));
             ASSERT_TRUE(circle);
             EXPECT_EQ(circle->coordinate(), (platform::LocationCoordinate2D{30.5, 114.3}));
             EXPECT_EQ(circle->radius(), 300);
             auto renderer = m->mapView()->rendererForOverlay(circle);
             ASSERT_TRUE(renderer);
             EXPECT_EQ(renderer->lineWidth(), 3);
             // Colour components run from 0 to 1, so the page's "#0000ff" is expected as (0, 0, 1,
             // 1).
             EXPECT_EQ(renderer->strokeColor(), platform::Color::rgba(0, 0, 1, 1));
             // A fill colour without an opacity is fully transparent.
             EXPECT_EQ(alphaOf(renderer->fillColor()), 0);
             // The component and the map have to refer to the same overlay object. If they drifted
             // apart, an update through the component would miss the shape that is drawn.
             EXPECT_EQ(std::dynamic_pointer_cast<VLMapCircleComponent>(component("circle"))->shape(), circle);
         }},
        {"a polygon's opacity text is the fill's alpha; without one it is not visibly filled",
         [&] {
             auto m = map("shapes");
             auto unfilled = m->mapView()->rendererForOverlay(m->overlayForRef(refOf("unfilled")));
             auto filled = m->mapView()->rendererForOverlay(m->overlayForRef(refOf("filled")));
             ASSERT_TRUE(unfilled && filled);
             // The expected value is 0 and not -1: a fill colour is set on the renderer, only
             // fully transparent. alphaOf keeps these two cases apart.
             EXPECT_EQ(alphaOf(unfilled->fillColor()), 0);
             ASSERT_TRUE(filled->fillColor());
             // The text "0.6" is read in double precision, so it equals 0.6 closely. A number
             // opacity goes through single precision instead, which the conversion test at the end
             // pins down.
             EXPECT_DOUBLE_EQ(filled->fillColor()->alpha(), 0.6);
             EXPECT_EQ(filled->fillColor()->rgba()[0], 1);
             EXPECT_EQ(filled->lineDashType(), platform::LineDashType::Square);
             EXPECT_EQ(unfilled->lineDashType(), platform::LineDashType::None);
         }},
        {"a polyline is stroked as given, without its opacity; entries that are no positions read 0",
         [&] {
             auto m = map("shapes");
             auto line = std::dynamic_pointer_cast<platform::Polyline>(m->overlayForRef(refOf("line")));
             ASSERT_TRUE(line);
             ASSERT_EQ(line->pointCount(), 3u);
             // The path has three entries, two of them malformed. [2] has longitude 2 and no
             // latitude, giving {0, 2}; "x" is no list, giving {0, 0}. Bad entries are not
             // dropped, so the count stays three. The polyline stores projected map points, so the
             // expected coordinates are projected before comparing.
             EXPECT_EQ(line->points()[1], platform::mapPointForCoordinate({0, 2}));
             EXPECT_EQ(line->points()[2], platform::mapPointForCoordinate({0, 0}));
             auto renderer =
                 std::dynamic_pointer_cast<platform::PolylineRenderer>(m->mapView()->rendererForOverlay(line));
             ASSERT_TRUE(renderer);
             // The page asked for a stroke opacity of 0.5, yet the alpha expected here is 1: for a
             // polyline that key has no effect on the stroke colour.
             EXPECT_EQ(renderer->strokeColor(), platform::Color::rgba(0, 1, 0, 1));
             EXPECT_EQ(renderer->lineWidth(), 6);
             EXPECT_EQ(renderer->lineCapType(), platform::LineCapType::Butt);
             EXPECT_FALSE(renderer->strokeImage());
             EXPECT_FALSE(m->overlayForRef(refOf("shortPath"))) << "a path of one position makes no line";
         }},
        {"two markers of one title are two annotations, and a tap clicks only the one tapped",
         [&] {
             auto m = map("twins");
             auto first = m->annotationForRef(refOf("first"));
             auto second = m->annotationForRef(refOf("second"));
             ASSERT_TRUE(first && second);
             // The titles are equal, so the annotations have to be found by component ref. A
             // lookup by title would give the same annotation twice.
             EXPECT_NE(first, second);
             EXPECT_EQ(first->title(), "同名");
             EXPECT_EQ(second->title(), "同名");
             auto pin = std::dynamic_pointer_cast<platform::PinAnnotationView>(m->mapView()->viewForAnnotation(second));
             ASSERT_TRUE(pin);
             EXPECT_EQ(pin->reuseIdentifier(), VLMapViewComponent::kPinReuseIdentifier);
             EXPECT_TRUE(pin->canShowCallout());
             m->mapView()->simulateTap(second);
             // The tap's event has to be delivered to the page before its listener writes a note,
             // so the queue is flushed before the notes are read.
             flushPage();
             // One note with an empty payload is expected. A second entry would mean that one tap
             // was reported twice.
             EXPECT_EQ(notesNamed("second.click"), std::vector<std::string>{"{}"});
             EXPECT_TRUE(notesNamed("first.click").empty());
         }},
        {"a title that is no text shows its text form; a marker that listens to no click fires none",
         [&] {
             auto m = map("twins");
             EXPECT_EQ(m->annotationForRef(refOf("numbered"))->title(), "42");
             // The marker has a position, so it is linked to its annotation; what stops the click
             // is that the page does not listen for one.
             m->mapView()->simulateTap(m->annotationForRef(refOf("silent")));
             flushPage();
             EXPECT_TRUE(notesNamed("silent.click").empty());
         }},
        {"a marker without a position sits at the kit's default place, unlinked: no title, no click",
         [&] {
             auto m = map("twins");
             auto unplaced = m->annotationForRef(refOf("unplaced"));
             // The annotation is added even without a position. The page's title and click
             // listener take effect only once a position links the two, which the update test
             // follows with a marker of the same kind.
             ASSERT_TRUE(unplaced);
             EXPECT_EQ(unplaced->coordinate(), platform::LocationCoordinate2D());
             EXPECT_EQ(unplaced->title(), "");
             m->mapView()->simulateTap(unplaced);
             flushPage();
             EXPECT_TRUE(notesNamed("unplaced.click").empty());
         }},
        {"a child of another type is not shown",
         [&] {
             auto m = map("twins");
             // The five are first, second, numbered, silent and unplaced. The unplaced marker
             // counts as well, while the div does not.
             EXPECT_EQ(m->annotationCount(), 5u);
             EXPECT_EQ(m->overlayCount(), 0u);
             auto text = component("text");
             ASSERT_TRUE(text);
             // The child exists as a component, but its view was not created. Asking for view()
             // here could load it, so the check uses isViewLoaded.
             EXPECT_FALSE(text->isViewLoaded());
         }},
    });
}

// Follows one scripted position from the device to the page's listener, then through the module
// call, and finally sends a failure down the same listener.
TEST_F(MapPageTest, BothLocationReportsReachTheVuePagesListener) {
    platform::DeviceScript script;
    platform::Location here;
    here.coordinate = {30.582582, 114.306812};
    script.mapLocation.location = here;
    // The script is applied before the page opens, because the map starts asking for the location
    // while it is being created.
    script.apply();
    openPage(Value::array({mapNode("m", Value::dictionary({{"geolocation", true}}), {}, {"onReceiveLocation"})}));

    // The report arrives some time after the page is up, so the test pumps until a note appears.
    // As an assertion it also guards front() below, which is not allowed on an empty list.
    ASSERT_TRUE(pumpUntil([&] { return !notesNamed("m.onReceiveLocation").empty(); }, 5));
    // The device gives latitude 30.582582 and longitude 114.306812; the page receives them as
    // [114.306812, 30.582582].
    EXPECT_EQ(eventsNamed("m.onReceiveLocation").front(),
              Value::dictionary({{"result", "success"},
                                 {"data", Value::dictionary({{"position", position(114.306812, 30.582582)}})}}));
    // The module's answer carries the same position as the event but adds a title, which the event
    // does not have. The two payloads are therefore not interchangeable.
    EXPECT_EQ(platform::Json::parse(call("amap", "getUserLocation", {ref("m")}).value_or("")),
              Value::dictionary(
                  {{"result", "success"},
                   {"data", Value::dictionary({{"position", position(114.306812, 30.582582)}, {"title", ""}})}}));

    auto m = map("m");
    ASSERT_TRUE(m);
    // Drops the success reports, so that the comparison below sees nothing but the failure.
    clearNotes();
    m->mapView()->simulateUserLocationFailure(
        platform::Error::withDescription(platform::MapLocationManager::kErrorDomain, 2, "no fix"));
    flushPage();
    // On failure "result" is the text "false" while "data" is the boolean false. Comparing the
    // whole list also shows that one failure produces exactly one event.
    EXPECT_EQ(eventsNamed("m.onReceiveLocation"),
              std::vector<Value>{Value::dictionary({{"result", "false"}, {"data", false}})});
}

// Puts three maps through the same gestures. They differ in when the page listens: at creation,
// not at all, or only afterwards.
TEST_F(MapPageTest, ZoomAndDragAreReportedOnlyWhenListenedToAtCreation) {
    openPage(Value::array({
        mapNode("heard", Value::dictionary({{"center", position(114.3, 30.5)}, {"zoom", 10}}), {},
                {"zoomchange", "dragend"}),
        mapNode("deaf", Value::dictionary({{"center", position(114.3, 30.5)}})),
        mapNode("later", Value::dictionary({{"center", position(114.3, 30.5)}})),
    }));
    auto heard = map("heard");
    auto deaf = map("deaf");
    auto later = map("later");
    ASSERT_TRUE(heard && deaf && later);
    // Listeners the page adds after creation are not heard: the map decided when it was made.
    listen("later", "zoomchange");
    listen("later", "dragend");
    // The flag belongs to the component and was settled when it was created. Checking it before
    // the gestures shows that adding the listener did not switch it on.
    EXPECT_FALSE(later->zoomChanged());

    for (const auto& m : {heard, deaf, later}) {
        m->mapView()->simulateUserZoom(13);
        // A pan by (0, 0) still ends a drag, so it has to be reported, and it leaves the centre
        // where it was.
        m->mapView()->simulateUserPan(platform::Point(0, 0));
    }
    flushPage();
    // Comparing with a list of one event also shows that the pan did not cause a second zoom
    // report. The target is the map's centre, longitude first.
    EXPECT_EQ(eventsNamed("heard.zoomchange"),
              std::vector<Value>{Value::dictionary({{"zoom", 13}, {"targetCoordinate", position(114.3, 30.5)}})});
    EXPECT_EQ(eventsNamed("heard.dragend"), std::vector<Value>{Value::dictionary()});
    for (const char* name : {"deaf.zoomchange", "deaf.dragend", "later.zoomchange", "later.dragend"}) {
        EXPECT_TRUE(notesNamed(name).empty()) << name;
    }
}

// Starts the map away from the user, taps the button to go there, then checks which gestures end
// the button's selected state.
TEST_F(MapPageTest, TheLocateButtonCentresOnTheUserUntilTheUserMovesTheMap) {
    platform::DeviceScript script;
    platform::Location here;
    here.coordinate = {30.582582, 114.306812};
    script.mapLocation.location = here;
    script.apply();
    openPage(Value::array(
        {mapNode("m", Value::dictionary(
                          {{"myLocationEnabled", true}, {"geolocation", true}, {"center", position(120.5, 31.25)}}))}));
    auto m = map("m");
    ASSERT_TRUE(m);
    auto button = m->locateButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->superview(), m->view());
    // The button is 36 wide and starts at 375 - 46 = 329, so it ends at 365 and leaves a margin of
    // 10 on the right, the same as at the top.
    EXPECT_EQ(button->frame(), platform::Rect(375 - 46, 10, 36, 36));
    using State = platform::MapView::LocationButtonState;
    EXPECT_EQ(button->image(platform::Control::Normal), platform::MapView::locationButtonImage(State::Normal));
    EXPECT_EQ(button->image(platform::Control::Selected), platform::MapView::locationButtonImage(State::Selected));
    EXPECT_EQ(button->image(platform::Control::Highlighted),
              platform::MapView::locationButtonImage(State::Highlighted));
    EXPECT_FALSE(button->isSelected());
    // The starting centre differs from the scripted location. Without this check the match after
    // the tap could hold even if the tap did nothing.
    EXPECT_EQ(m->mapView()->centerCoordinate(), (platform::LocationCoordinate2D{31.25, 120.5}));

    platform::TouchInjector touches(window_, time_);
    // (18, 18) is the middle of the 36 by 36 button. The point is converted out of the button's
    // own coordinates because the injector touches the window, not a view.
    touches.tap(button->convertPointTo(platform::Point(18, 18), nullptr));
    flushPage();
    // The clock is driven by the test, so time has to be moved on by hand before the tap's effects
    // are read.
    advanceBy(1);
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(m->mapView()->centerCoordinate(), here.coordinate);

    // A zoom by hand is no move; a pan is.
    m->mapView()->simulateUserZoom(14);
    EXPECT_TRUE(button->isSelected());
    m->mapView()->simulateUserPan(platform::Point(30, 0));
    EXPECT_FALSE(button->isSelected());
}

// Three icon markers cover an animated picture, a still one and one that cannot be fetched. The
// test first waits for the pictures, then changes titles to make the map show the views again.
TEST_F(MapPageTest, IconMarkersLoadTheirPictureAndGrowFromTheirCentreForOneSecond) {
    // Only this path is registered with the server. The second address below has no answer set up,
    // which makes its marker fall back to the default pin picture.
    server_.answer("GET", "/red.png", {200, pngOf(30, 20, 255, 0, 0), "image/png"});
    const std::string red = server_.url() + "/red.png";
    const std::string missing = server_.url() + "/missing.png";
    openPage(Value::array({mapNode(
        "m", Value::dictionary({{"center", position(114.3, 30.5)}, {"zoom", 12}}),
        {node(
             "grows", "vell-amap-marker",
             Value::dictionary({{"position", position(114.3, 30.5)}, {"icon", red}, {"animate", true}, {"title", "a"}}),
             {}, {}, Value::dictionary({{"zIndex", 3}})),
         node("still", "vell-amap-marker", Value::dictionary({{"position", position(114.31, 30.5)}, {"icon", red}})),
         node("lost", "vell-amap-marker",
              Value::dictionary({{"position", position(114.32, 30.5)}, {"icon", missing}, {"hideCallout", true}}))})}));
    auto m = map("m");
    ASSERT_TRUE(m);
    // Goes from the node's name to its ref, its annotation and then its current view. It asks the
    // map on each call, which matters after a title change, when a view fetched earlier may no
    // longer be the one shown.
    auto viewOf = [&](const char* name) {
        return std::dynamic_pointer_cast<VLAnimationAnnotationView>(
            m->mapView()->viewForAnnotation(m->annotationForRef(refOf(name))));
    };
    auto grows = viewOf("grows");
    auto still = viewOf("still");
    auto lost = viewOf("lost");
    ASSERT_TRUE(grows && still && lost);
    EXPECT_EQ(grows->reuseIdentifier(), VLMapViewComponent::kIconReuseIdentifier);
    EXPECT_TRUE(grows->growAnimationAnnotation());
    EXPECT_FALSE(still->growAnimationAnnotation());
    EXPECT_EQ(grows->zIndex(), 3);
    EXPECT_TRUE(grows->canShowCallout());
    EXPECT_FALSE(lost->canShowCallout());
    // The pictures come over a real socket: wait in real time with the clock held, not by running the clock on.
    ASSERT_TRUE(time_.pumpUntil([&] { return grows->image() && still->image() && lost->image(); }, 20));
    flushPage();
    EXPECT_EQ(grows->image()->size(), platform::Size(30, 20));
    EXPECT_EQ(lost->image(), platform::PinAnnotationView::defaultPinImage()) << "a picture that never came";
    // Two markers share one address and the third has its own, so at least two requests are
    // certain. A lower bound holds whether or not the shared picture is fetched twice.
    EXPECT_GE(server_.requestCount(), 2u);

    // The title changes: the map asks for the annotation's view again, and the view moves into the
    // window anew, growing from its centre.
    setProps("grows", Value::dictionary({{"title", "b"}}));
    auto again = viewOf("grows");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->image());
    // The frame already has the final size while the growth runs. It serves as the reference for
    // the animated values below.
    const platform::Rect full = again->frame();
    EXPECT_EQ(full.size, platform::Size(30, 20));
    // This is 0.4 seconds into a growth of one second. The further 0.6 below brings the total to
    // 1.0, where the picture has to be at full size.
    advanceBy(0.5 - 0.1);
    // The presentation layer carries the size on screen at this moment, while the layer itself
    // already holds the end value. Reading the latter would show 30 even in mid-growth.
    auto halfway = again->layer()->presentation();
    // The width is only bounded between 0 and 30, so the check does not depend on the timing
    // curve. The fixed midpoint below is what shows growth from the centre and not from a corner.
    EXPECT_GT(halfway->bounds().width(), 0);
    EXPECT_LT(halfway->bounds().width(), 30);
    EXPECT_NEAR(halfway->position().x, full.midX(), 1e-6);
    EXPECT_NEAR(halfway->position().y, full.midY(), 1e-6);
    advanceBy(0.6);
    EXPECT_EQ(again->layer()->presentation()->bounds().size, platform::Size(30, 20));

    // Without "animate" the view shows its full size at once.
    setProps("still", Value::dictionary({{"title", "c"}}));
    auto shown = viewOf("still");
    ASSERT_TRUE(shown);
    // The clock has not been moved since the title changed, so any growth would still be visible
    // here as a smaller size.
    EXPECT_EQ(shown->layer()->presentation()->bounds().size, platform::Size(30, 20));
}

// Updates one set of shapes and a marker step by step. Later checks rely on what earlier ones left
// behind, such as the blue stroke, the width of 5 and the three-point line, so their order cannot
// be changed freely.
TEST_F(MapPageTest, UpdatesApplyEveryKeyTheyCarry) {
    openPage(Value::array({mapNode(
        "u", Value::dictionary({{"center", position(114.3, 30.5)}}),
        {node("area", "vell-amap-polygon",
              Value::dictionary({{"strokeColor", "#ff0000"},
                                 {"strokeWidth", 2},
                                 {"path", Value::array({position(1, 1), position(2, 1), position(2, 2)})}})),
         node("ring", "vell-amap-circle",
              Value::dictionary({{"center", position(114.3, 30.5)}, {"radius", 300}, {"strokeWidth", 2}})),
         node("line", "vell-amap-polyline",
              Value::dictionary({{"strokeWidth", 2}, {"path", Value::array({position(1, 1), position(2, 2)})}})),
         node("late", "vell-amap-marker", Value::dictionary({{"title", "迟到"}}), {}, {"click"})})}));
    auto m = map("u");
    ASSERT_TRUE(m);
    // Looks up the overlay and its renderer afresh on each call. Some updates replace the overlay,
    // and a renderer kept from before would then describe a shape that has left the map.
    auto rendererOf = [&](const char* name) { return m->mapView()->rendererForOverlay(m->overlayForRef(refOf(name))); };

    runCases({
        {"colour and style in one update are both applied; the width stays",
         [&] {
             setProps("area", Value::dictionary({{"strokeColor", "#0000ff"}, {"strokeStyle", "dashed"}}));
             auto renderer = rendererOf("area");
             ASSERT_TRUE(renderer);
             EXPECT_EQ(renderer->strokeColor(), platform::Color::rgba(0, 0, 1, 1));
             EXPECT_EQ(renderer->lineDashType(), platform::LineDashType::Square);
             // The width of 2 was given at creation and is absent from this update. A missing key
             // means no change, not a return to a default.
             EXPECT_EQ(renderer->lineWidth(), 2);
         }},
        {"a fill update redraws the polygon with it",
         [&] {
             setProps("area", Value::dictionary({{"fillColor", "#00ff00"}, {"fillOpacity", 0.5}}));
             auto renderer = rendererOf("area");
             ASSERT_TRUE(renderer && renderer->fillColor());
             EXPECT_DOUBLE_EQ(renderer->fillColor()->alpha(), 0.5);
             EXPECT_EQ(renderer->fillColor()->rgba()[1], 1);
             // The blue stroke was set by the previous check. Finding it after the fill changed
             // shows that redrawing the polygon keeps its earlier settings.
             EXPECT_EQ(renderer->strokeColor(), platform::Color::rgba(0, 0, 1, 1));
         }},
        {"a radius of -1 is ignored, the width beside it applied",
         [&] {
             // The keys are judged one by one: the negative radius is skipped and 300 stays, while
             // the width in the same update still becomes 5.
             setProps("ring", Value::dictionary({{"radius", -1}, {"strokeWidth", 5}}));
             auto circle = std::dynamic_pointer_cast<platform::Circle>(m->overlayForRef(refOf("ring")));
             ASSERT_TRUE(circle);
             EXPECT_EQ(circle->radius(), 300);
             EXPECT_EQ(rendererOf("ring")->lineWidth(), 5);
         }},
        {"a new radius and centre build the circle anew",
         [&] {
             // Keeping the old circle alive rules out a new one at the same address, so the
             // inequality below is a real test of replacement.
             auto before = m->overlayForRef(refOf("ring"));
             setProps("ring", Value::dictionary({{"radius", 120}, {"center", position(114.4, 30.6)}}));
             auto circle = std::dynamic_pointer_cast<platform::Circle>(m->overlayForRef(refOf("ring")));
             ASSERT_TRUE(circle);
             EXPECT_NE(circle, before);
             EXPECT_EQ(circle->radius(), 120);
             EXPECT_EQ(circle->coordinate(), (platform::LocationCoordinate2D{30.6, 114.4}));
             // The width of 5 came from the previous update and not from this one, so the new
             // circle has to take over the stroke settings of the one it replaces.
             EXPECT_EQ(rendererOf("ring")->lineWidth(), 5);
             // The map holds the polygon, the circle and the line. Four overlays would mean that
             // the replaced circle was left drawn beneath the new one.
             EXPECT_EQ(m->mapView()->overlays().size(), 3u) << "the old circle left the map";
         }},
        {"a new polyline path is drawn, with the stroke keys of the same update",
         [&] {
             // Path and stroke come together, so the stroke values have to reach the renderer of
             // the new line and not just that of the old one.
             setProps("line",
                      Value::dictionary({{"path", Value::array({position(3, 3), position(4, 4), position(5, 5)})},
                                         {"strokeColor", "#ff0000"},
                                         {"strokeWidth", 9}}));
             auto line = std::dynamic_pointer_cast<platform::Polyline>(m->overlayForRef(refOf("line")));
             ASSERT_TRUE(line);
             ASSERT_EQ(line->pointCount(), 3u);
             EXPECT_EQ(line->points()[2], platform::mapPointForCoordinate({5, 5}));
             auto renderer = rendererOf("line");
             ASSERT_TRUE(renderer);
             EXPECT_EQ(renderer->strokeColor(), platform::Color::rgba(1, 0, 0, 1));
             EXPECT_EQ(renderer->lineWidth(), 9);
             const auto overlays = m->mapView()->overlays();
             // The line has to be on the map exactly once. The total of three below then rules out
             // a leftover of the old path, which this count, looking for the current object only,
             // would not notice.
             EXPECT_EQ(std::count(overlays.begin(), overlays.end(), m->overlayForRef(refOf("line"))), 1);
             EXPECT_EQ(overlays.size(), 3u);
         }},
        {"an update whose path is no list keeps the old path",
         [&] {
             setProps("line", Value::dictionary({{"path", "none"}}));
             auto line = std::dynamic_pointer_cast<platform::Polyline>(m->overlayForRef(refOf("line")));
             ASSERT_TRUE(line);
             // The count of three comes from the update in the previous check. A return to the
             // path given at creation would show two points.
             EXPECT_EQ(line->pointCount(), 3u);
         }},
        {"a marker's first position by update links it: it is placed, titled and clickable",
         [&] {
             auto annotation = m->annotationForRef(refOf("late"));
             ASSERT_TRUE(annotation);
             // The tap before any position must stay silent. It sets the starting point for the
             // same tap after the update, which has to be reported.
             m->mapView()->simulateTap(annotation);
             flushPage();
             EXPECT_TRUE(notesNamed("late.click").empty());
             setProps("late", Value::dictionary({{"position", position(114.35, 30.55)}}));
             // The annotation fetched before the update is read again here, so the position has to
             // be written into the existing object and not into a new one.
             EXPECT_EQ(annotation->coordinate(), (platform::LocationCoordinate2D{30.55, 114.35}));
             EXPECT_EQ(annotation->title(), "迟到");
             // The first tap may have left the annotation selected. Deselecting it makes the
             // second tap a fresh selection, which is what a click is reported for.
             m->mapView()->deselectAnnotation(annotation, false);
             m->mapView()->simulateTap(annotation);
             flushPage();
             EXPECT_EQ(notesNamed("late.click"), std::vector<std::string>{"{}"});
         }},
        {"a new title is shown on the same annotation",
         [&] {
             auto annotation = m->annotationForRef(refOf("late"));
             setProps("late", Value::dictionary({{"title", "到了"}}));
             // A title change keeps the annotation, unlike closing and reopening an info window,
             // which makes a new one. Code that holds the annotation therefore stays valid across
             // title updates.
             EXPECT_EQ(m->annotationForRef(refOf("late")), annotation);
             EXPECT_EQ(annotation->title(), "到了");
             EXPECT_TRUE(m->mapView()->viewForAnnotation(annotation));
         }},
    });
}

// Sets up real files inside and outside the bundle, then asks for them by plain names, parent
// steps, links and a full path. Style files and line textures are each checked against the same
// boundary.
TEST_F(MapPageTest, StyleFilesAndTexturesAreReadOnlyFromInsideTheAppsBundle) {
    bundle_.write("styles/night.data", "night-style");
    bundle_.write("arrow.png", pngOf(8, 4, 0, 0, 255));
    zevtest::TempDir outside("map-outside");
    const std::filesystem::path secret = outside.write("secret.data", "secret");
    outside.write("secret.png", pngOf(8, 4, 255, 0, 0));
    // The links lie inside the bundle but point outside it. Looking at the path text alone would
    // accept them, so the refusal depends on where the file really is.
    std::filesystem::create_symlink(secret, bundle_.path() / "link.data");
    std::filesystem::create_symlink(outside.path() / "secret.png", bundle_.path() / "link.png");
    // This folder makes "styles/inner/../night.data" lead to an existing file. Its refusal is then
    // due to the parent step in the path, not to a file that could not be found.
    std::filesystem::create_directories(bundle_.path() / "styles" / "inner");

    // A path given to a map and the bytes expected in its style options. Empty bytes stand for a
    // file that must not be loaded, and the loop below also expects a log entry in that case.
    struct StyleCase {
        const char* path;
        std::string bytes;
    };
    const std::vector<StyleCase> styles = {
        {"styles/night.data", "night-style"},
        {"styles/inner/../night.data", ""},
        {"../map-outside/secret.data", ""},
        {"link.data", ""},
        {"missing.data", ""},
        {"styles", ""},
    };
    std::vector<Value> maps;
    for (size_t i = 0; i < styles.size(); ++i) {
        maps.push_back(mapNode("style" + std::to_string(i), Value::dictionary({{"mapStylePath", styles[i].path}})));
    }
    // The full path names a file that exists and has content, so an empty style here cannot be
    // explained by a missing file.
    maps.push_back(mapNode("absolute", Value::dictionary({{"mapStylePath", secret.string()}})));
    std::vector<Value> lines;
    // "arrow" has no extension and is expected to find arrow.png. The last two point at the
    // picture outside the bundle, once through the link and once through a parent step.
    for (const char* texture : {"arrow.png", "arrow", "link.png", "../map-outside/secret.png"}) {
        lines.push_back(
            node(std::string("line-") + texture, "vell-amap-polyline",
                 Value::dictionary({{"texture", texture}, {"path", Value::array({position(1, 1), position(2, 2)})}})));
    }
    maps.push_back(mapNode("textured", Value::dictionary(), lines));
    openPage(Value::array(std::move(maps)));

    for (size_t i = 0; i < styles.size(); ++i) {
        SCOPED_TRACE(styles[i].path);
        auto m = map("style" + std::to_string(i));
        ASSERT_TRUE(m);
        const auto& data = m->mapView()->customMapStyleOptions().styleData;
        EXPECT_EQ(std::string(data.begin(), data.end()), styles[i].bytes);
        // Styling stays enabled even when the file is refused, so the bytes, not this flag, tell
        // whether a style was read.
        EXPECT_TRUE(m->mapView()->customMapStyleEnabled());
        // The log entry and the bytes have to be opposites: each refused or unreadable path is
        // logged, and the one that loads is not.
        EXPECT_EQ(logged(std::string("map style ") + styles[i].path), styles[i].bytes.empty());
    }
    auto absolute = map("absolute");
    ASSERT_TRUE(absolute);
    EXPECT_TRUE(absolute->mapView()->customMapStyleOptions().styleData.empty());

    auto textured = map("textured");
    ASSERT_TRUE(textured);
    const std::vector<std::pair<const char*, bool>> textures = {
        {"arrow.png", true}, {"arrow", true}, {"link.png", false}, {"../map-outside/secret.png", false}};
    for (const auto& [texture, shown] : textures) {
        SCOPED_TRACE(texture);
        auto renderer = std::dynamic_pointer_cast<platform::PolylineRenderer>(
            textured->mapView()->rendererForOverlay(textured->overlayForRef(refOf(std::string("line-") + texture))));
        // A line whose texture is refused is still drawn and has a renderer; it merely lacks the
        // picture. A missing renderer would be a different failure.
        ASSERT_TRUE(renderer);
        EXPECT_EQ(static_cast<bool>(renderer->strokeImage()), shown);
        if (shown) {
            EXPECT_EQ(renderer->strokeImage()->size(), platform::Size(8, 4));
        }
    }
}

// Watches components, annotations, shapes and the map view through weak pointers while the page
// removes first two children and then the map itself.
TEST_F(MapPageTest, NothingIsKeptAliveAfterRemoval) {
    openPage(Value::array({mapNode(
        "m", Value::dictionary({{"center", position(114.3, 30.5)}}),
        {node("pin", "vell-amap-marker", Value::dictionary({{"position", position(114.3, 30.5)}}), {}, {"click"}),
         node("win", "vell-amap-info-window", Value::dictionary({{"open", true}, {"position", position(114.31, 30.5)}}),
              {div("inside", "#00ff00")}),
         node("area", "vell-amap-polygon",
              Value::dictionary({{"path", Value::array({position(1, 1), position(2, 1), position(2, 2)})}})),
         node("line", "vell-amap-polyline",
              Value::dictionary({{"path", Value::array({position(1, 1), position(2, 2)})}}))})}));
    auto strongMap = map("m");
    ASSERT_TRUE(strongMap);
    std::weak_ptr<VLComponent> pin = component("pin");
    std::weak_ptr<VLComponent> win = component("win");
    std::weak_ptr<VLComponent> area = component("area");
    std::weak_ptr<VLComponent> line = component("line");
    std::weak_ptr<platform::MapAnnotation> pinAnnotation = strongMap->annotationForRef(refOf("pin"));
    std::weak_ptr<platform::MapAnnotation> winAnnotation = strongMap->annotationForRef(refOf("win"));
    std::weak_ptr<platform::MapOverlay> areaShape = strongMap->overlayForRef(refOf("area"));
    std::weak_ptr<platform::MapOverlay> lineShape = strongMap->overlayForRef(refOf("line"));
    std::weak_ptr<platform::MapView> mapView = strongMap->mapView();
    std::weak_ptr<VLComponent> mapComponent = strongMap;
    // The test's own strong pointer has to go first. Otherwise it would keep the component alive
    // and the last checks would fail for a reason that lies in the test.
    strongMap.reset();
    for (const auto& probe : {pin, win, area, line}) {
        // Shows that the objects are alive before anything is removed. A weak pointer that was
        // empty from the start would also count as expired and make the checks below meaningless.
        ASSERT_FALSE(probe.expired());
    }
    ASSERT_FALSE(pinAnnotation.expired() || winAnnotation.expired() || areaShape.expired() || lineShape.expired());

    hide("pin");
    hide("area");
    EXPECT_TRUE(pin.expired());
    EXPECT_TRUE(area.expired());
    EXPECT_TRUE(areaShape.expired());
    // The pin's view waits in the map's reuse queue with the annotation it showed last, as the kit's
    // views do; the annotation is off the map and no longer linked to the marker.
    if (auto annotation = std::dynamic_pointer_cast<platform::PointAnnotation>(pinAnnotation.lock())) {
        EXPECT_FALSE(VLMapLinks::componentOf(*annotation));
        const auto shown = map("m")->mapView()->annotations();
        EXPECT_EQ(std::find(shown.begin(), shown.end(), annotation), shown.end());
    }
    // The info window's annotation and the polyline are what remain. Removing two children must
    // leave their siblings in place.
    EXPECT_EQ(map("m")->annotationCount(), 1u);
    EXPECT_EQ(map("m")->overlayCount(), 1u);
    EXPECT_FALSE(win.expired());
    EXPECT_FALSE(lineShape.expired());

    hide("m");
    for (const auto& probe : {win, line, mapComponent}) {
        EXPECT_TRUE(probe.expired());
    }
    // An annotation that was still waiting in the reuse queue has to go as well now, because the
    // map view that owned the queue is released.
    EXPECT_TRUE(pinAnnotation.expired());
    EXPECT_TRUE(winAnnotation.expired());
    EXPECT_TRUE(lineShape.expired());
    EXPECT_TRUE(mapView.expired());
}

// Checks the conversion functions directly, with no page or map. The map tests above depend on
// these rules for positions, opacities and missing values.
TEST(MapConvertTest, PositionsColoursAndLookupsFollowThePluginsRules) {
    // A value as a page may send it and the native coordinate it has to become. The expected pair
    // is latitude first, the reverse of the list.
    struct CoordinateCase {
        const char* what;
        Value list;
        platform::LocationCoordinate2D expected;
    };
    const std::vector<CoordinateCase> coordinates = {
        {"longitude first", position(114.3, 30.5), {30.5, 114.3}},
        {"texts are read as numbers", Value::array({"114.3", "30.5"}), {30.5, 114.3}},
        {"a missing latitude is 0", Value::array({114.3}), {0, 114.3}},
        {"null entries are 0", Value::array({Value::null(), Value::null()}), {0, 0}},
        {"no list is 0, 0", Value("114.3,30.5"), {0, 0}},
        {"nil is 0, 0", Value(), {0, 0}},
        {"extra entries are ignored", Value::array({1, 2, 3}), {2, 1}},
    };
    for (const CoordinateCase& c : coordinates) {
        // For example [1, 2, 3] gives longitude 1 and latitude 2, written {2, 1}, and the 3 is
        // dropped. Missing or null entries become 0, so this function alone cannot tell a bad list
        // from a real 0, 0; isValidatedArray makes part of that distinction.
        EXPECT_EQ(VLMapConvert::CLLocationCoordinate2D(c.list), c.expected) << c.what;
    }

    EXPECT_TRUE(VLMapConvert::isValidatedArray(Value::array({1, 2})));
    EXPECT_TRUE(VLMapConvert::isValidatedArray(Value::array({1, 2, 3})));
    // Two entries are the minimum, and the value has to be a list. The dictionary with the keys
    // "0" and "1" resembles a pair but is refused, as are nil and the explicit null.
    for (const Value& invalid : {Value::array({1}), Value::array(), Value("1,2"), Value(), Value::null(),
                                 Value::dictionary({{"0", 1}, {"1", 2}})}) {
        EXPECT_FALSE(VLMapConvert::isValidatedArray(invalid)) << invalid.description();
    }

    EXPECT_TRUE(VLMapConvert::isLineDash(Value("dashed")));
    // The comparison is exact, so "Dashed" with a capital counts as solid, as do nil, null and a
    // number.
    for (const Value& solid : {Value("solid"), Value("Dashed"), Value(), Value::null(), Value(1)}) {
        EXPECT_FALSE(VLMapConvert::isLineDash(solid)) << solid.description();
    }

    struct ColourCase {
        const char* what;
        Value color;
        Value opacity;
        double alpha; // -1: no colour
    };
    // The opacity argument decides the alpha alone. A colour of rgba(255,0,0,0.8) with opacity 0.5
    // gives 0.5, not the product 0.4, and a missing opacity gives 0 and not 1.
    const std::vector<ColourCase> colours = {
        {"a number opacity", Value("#ff0000"), Value(0.25), 0.25},
        {"a text opacity", Value("#ff0000"), Value("0.6"), 0.6},
        {"a text opacity with a unit", Value("#ff0000"), Value("0.6px"), 0.6},
        {"no opacity is transparent", Value("#ff0000"), Value(), 0},
        {"a null opacity is transparent", Value("#ff0000"), Value::null(), 0},
        {"the colour's own alpha gives way", Value("rgba(255,0,0,0.8)"), Value(0.5), 0.5},
        {"no colour", Value(), Value(0.5), -1},
        {"a null colour", Value::null(), Value(0.5), -1},
    };
    for (const ColourCase& c : colours) {
        std::optional<platform::Color> colour = VLMapConvert::UIColor(c.color, c.opacity);
        if (c.alpha < 0) {
            EXPECT_FALSE(colour) << c.what;
            // There is no colour to look into, and reading an empty optional would be undefined,
            // so the remaining checks are skipped for this row.
            continue;
        }
        ASSERT_TRUE(colour) << c.what;
        // The tolerance leaves room for single precision rounding, since the table mixes numbers
        // and texts. The stricter check after the loop settles which precision a number uses.
        EXPECT_NEAR(colour->alpha(), c.alpha, 1e-6) << c.what;
        EXPECT_EQ(colour->rgba()[0], 1) << c.what;
    }
    // In single precision 0.1 is about 0.1000000015, which is 1.5e-9 away from the double 0.1. The
    // tolerance of 1e-12 is far smaller, so reading the number in double precision would fail
    // here.
    EXPECT_NEAR(VLMapConvert::UIColor(Value("#ff0000"), Value(0.1))->alpha(), static_cast<double>(0.1f), 1e-12)
        << "a number opacity is read in single precision";

    const Value record = Value::dictionary({{"a", 1}, {"gone", Value::null()}});
    EXPECT_EQ(VLMapConvert::vlmap_safeObjectForKey(record, "a"), Value(1));
    // An explicit null is answered just like a missing key, so callers need one test for both.
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(record, "gone"));
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(record, "missing"));
    // Asking a list by name, or nil by name, gives nothing and does not fail. The same holds below
    // for asking a dictionary by index.
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(Value::array({1}), "a"));
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(Value(), "a"));
    EXPECT_EQ(VLMapConvert::vlmap_safeObjectForKey(Value::array({1, 2}), 1), Value(2));
    // The list has two entries, so index 2 is the first one past the end and has to give nothing.
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(Value::array({1, 2}), 2));
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(Value::array({Value::null()}), 0));
    EXPECT_FALSE(VLMapConvert::vlmap_safeObjectForKey(record, 0));
    EXPECT_EQ(VLMapConvert::NSArray(position(1, 2)), position(1, 2));
    // The inverse of CLLocationCoordinate2D: latitude 30.5 and longitude 114.3 go back to the page
    // as [114.3, 30.5].
    EXPECT_EQ(VLMapConvert::positionOf({30.5, 114.3}), position(114.3, 30.5));
}

} // namespace
} // namespace maptest
