// The map component on the real engine (JavaScriptCore and the framework script, the core, the component
// manager) with the platform's map kit, medians of alternated rounds (each side taking turns to run first):
// - the page's map: a Vue page renders one map with 1,000 markers (half of them with icons from a
//   loopback server, ten pictures in all) and 100 polygons of 20 points; the round ends when the map
//   view holds every annotation with its view (icon views with their picture) and every polygon with its
//   renderer; the page is destroyed after each round, untimed;
// - the same annotations, icon views, polygons and renderers added straight to a map view by a plain
//   delegate, the icons loaded through the same image loader;
// - containment: the page asks the "amap" module 10,000 times whether a position lies inside one of its
//   polygons, each answer coming back to the script; the time per answer, from the first call to the
//   last answer (each answer crosses from the bridge thread to the component thread, the main thread and
//   back); beside it the map kit's own test at the same positions.
// The headline line comes last: map_components_vs_direct_ratio (the page's time ÷ the direct time).

#include "bench/support/BenchTiming.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/startup/ZEVEngine.h"
#include "core/startup/ZEVRegistrationList.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "modules/VellModules.h"
#include "modules/map/VLAnimationAnnotationView.h"
#include "modules/map/VLMapViewComponent.h"
#include "platform/device/MapGeometry.h"
#include "platform/device/PinAnnotationView.h"
#include "platform/device/PointAnnotation.h"
#include "platform/device/Polygon.h"
#include "platform/device/PolygonRenderer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kRounds = 9;
constexpr int kMarkers = 1000;
constexpr int kPolygons = 100;
constexpr int kPolygonPoints = 20;
constexpr int kIcons = 10;
constexpr int kContainmentCalls = 10000;

std::atomic<int> gNotes{0};
std::atomic<int> gInside{0};

class BenchProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note:", &BenchProbeModule::note); }
    int note(int inside) {
        gInside = inside;
        gNotes.fetch_add(1);
        return 0;
    }
};

// The page builds its tree itself, in its render function; ICONS is the loopback server's address.
constexpr const char* kPage = R"(const { createApp, h } = Vue;
const probe = requireModule('probe');
const amap = requireModule('amap');
const base = 'ICONS';
let area = null;
function children() {
  const list = [];
  for (let i = 0; i < 1000; i++) {
    const props = { position: [114.0 + (i % 40) * 0.01, 30.0 + Math.floor(i / 40) * 0.01], title: 'm' + i };
    if (i % 2 === 0) props.icon = base + '/icon' + ((i / 2) % 10) + '.png';
    list.push(h('vell-amap-marker', props));
  }
  for (let p = 0; p < 100; p++) {
    const cx = 114.0 + (p % 10) * 0.05, cy = 30.0 + Math.floor(p / 10) * 0.05;
    const path = [];
    for (let k = 0; k < 20; k++) {
      const a = (2 * Math.PI * k) / 20;
      path.push([cx + 0.02 * Math.cos(a), cy + 0.02 * Math.sin(a)]);
    }
    const props = { path, strokeColor: '#0000ff', strokeWidth: 2, fillColor: '#ff0000', fillOpacity: 0.4 };
    if (p === 0) props.ref = (el) => { if (el) area = el; };
    list.push(h('vell-amap-polygon', props));
  }
  return list;
}
onPageEvent('contains', (e) => {
  let answered = 0, inside = 0;
  for (let i = 0; i < e.calls; i++) {
    const at = [114.0 + ((i % 50) - 25) * 0.001, 30.0 + ((i % 37) - 18) * 0.001];
    amap.polygonContainsMarker(at, area.ref, (r) => {
      if (r.data === true) inside++;
      if (++answered === e.calls) probe.note(inside);
    });
  }
});
createApp({
  render: () => h('div', { style: { width: 750 } }, [
    h('vell-amap', { style: { width: 750, height: 1000 }, center: [114.2, 30.2], zoom: 11 }, children()),
  ]),
}).mount();
)";

std::string pngOf(int side, uint8_t shade) {
    auto context = BitmapContext::create(Size(side, side), 1);
    context->setFillColor(Color::rgba(shade / 255.0, 0.2, 0.6, 1));
    context->fillRect(Rect(0, 0, side, side));
    std::vector<uint8_t> bytes = context->image()->pngData();
    return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<VLMapViewComponent> findMap(const std::shared_ptr<View>& view) {
    if (!view) {
        return nullptr;
    }
    if (auto map = std::dynamic_pointer_cast<VLMapViewComponent>(vl_component(*view))) {
        return map;
    }
    for (const auto& child : view->subviews()) {
        if (auto found = findMap(child)) {
            return found;
        }
    }
    return nullptr;
}

// Every annotation shown with its view (icon views with their picture), every overlay with a renderer.
bool complete(const MapView& map) {
    const auto annotations = map.annotations();
    if (annotations.size() != static_cast<size_t>(kMarkers) ||
        map.overlays().size() != static_cast<size_t>(kPolygons)) {
        return false;
    }
    for (const auto& annotation : annotations) {
        auto view = map.viewForAnnotation(annotation);
        if (!view || (view->reuseIdentifier() == VLMapViewComponent::kIconReuseIdentifier && !view->image())) {
            return false;
        }
    }
    for (const auto& overlay : map.overlays()) {
        if (!map.rendererForOverlay(overlay)) {
            return false;
        }
    }
    return true;
}

// The plain delegate of the direct side: pins, icon views loaded through the same loader, polygon
// renderers of the page's colours.
class DirectDelegate : public MapViewDelegate {
public:
    std::map<const MapAnnotation*, std::string> icons;

    std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map,
                                                      const std::shared_ptr<MapAnnotation>& annotation) override {
        auto it = icons.find(annotation.get());
        if (it == icons.end()) {
            auto pin = std::dynamic_pointer_cast<PinAnnotationView>(
                map.dequeueReusableAnnotationView(VLMapViewComponent::kPinReuseIdentifier));
            return pin ? pin : PinAnnotationView::make(annotation, VLMapViewComponent::kPinReuseIdentifier);
        }
        auto view = VLAnimationAnnotationView::make(annotation, VLMapViewComponent::kIconReuseIdentifier);
        VLMapViewComponent::imageLoader()->downloadImageWithURL(
            it->second, Rect(0, 0, VLMapViewComponent::kIconSide, VLMapViewComponent::kIconSide), Value(),
            [view](std::shared_ptr<const Image> image, const Error&, bool) {
                DispatchQueue::main()->async([view, image] { view->setImage(image); });
            });
        return view;
    }
    std::shared_ptr<OverlayRenderer> rendererForOverlay(MapView&, const std::shared_ptr<MapOverlay>& overlay) override {
        auto polygon = std::dynamic_pointer_cast<Polygon>(overlay);
        if (!polygon) {
            return nullptr;
        }
        auto renderer = PolygonRenderer::make(polygon);
        renderer->setLineWidth(2);
        renderer->setStrokeColor(Color::rgba(0, 0, 1, 1));
        renderer->setFillColor(Color::rgba(1, 0, 0, 0.4));
        return renderer;
    }
};

// Virtual time for the engine's timers, real waiting for the loopback transfers.
bool waitFor(VirtualTime& time, const std::function<bool()>& condition) {
    for (int turn = 0; turn < 6000; ++turn) {
        if (time.runUntil(condition, 0.05) || time.pumpUntil(condition, 0.01)) {
            return true;
        }
    }
    return false;
}

double pageRound(VirtualTime& time, const std::shared_ptr<ViewController>& host, const std::shared_ptr<Window>& window,
                 const std::filesystem::path& page, std::shared_ptr<VLSDKInstance>* kept = nullptr) {
    const auto start = benchtiming::Clock::now();
    auto instance = VLSDKInstance::create();
    instance->setViewController(host);
    instance->setFrame(window->bounds());
    instance->setViewportWidth(750);
    std::weak_ptr<ViewController> weakHost = host;
    instance->setOnCreate([weakHost](const std::shared_ptr<View>& root) {
        if (auto shown = weakHost.lock(); shown && root) {
            shown->view()->addSubview(root);
        }
    });
    instance->renderWithURL(URL::fileURL(page.string()));
    std::shared_ptr<VLMapViewComponent> map;
    const bool done = waitFor(time, [&] {
        if (!map) {
            map = findMap(instance->rootView());
        }
        return map && map->mapView() && complete(*map->mapView());
    });
    const double micros = benchtiming::microsSince(start);
    if (!done) {
        size_t missing = 0;
        if (map && map->mapView()) {
            for (const auto& annotation : map->mapView()->annotations()) {
                auto view = map->mapView()->viewForAnnotation(annotation);
                missing +=
                    !view || (view->reuseIdentifier() == VLMapViewComponent::kIconReuseIdentifier && !view->image());
            }
        }
        std::fprintf(stderr,
                     "the page's map was not complete: %d map, %zu annotations (%zu without their view or "
                     "picture), %zu overlays\n",
                     map ? 1 : 0, map && map->mapView() ? map->mapView()->annotations().size() : 0, missing,
                     map && map->mapView() ? map->mapView()->overlays().size() : 0);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (kept) {
        *kept = instance;
    } else {
        instance->destroyInstance();
        time.settle();
    }
    return micros;
}

double directRound(VirtualTime& time, const std::shared_ptr<ViewController>& host, const std::string& icons) {
    const auto start = benchtiming::Clock::now();
    auto delegate = std::make_shared<DirectDelegate>();
    auto map = MapView::make(Rect(0, 0, 375, 500));
    map->setDelegate(delegate);
    map->setZoomLevel(11, false);
    map->setCenterCoordinate({30.2, 114.2}, false);
    host->view()->addSubview(map);
    for (int p = 0; p < kPolygons; ++p) {
        const double cx = 114.0 + (p % 10) * 0.05;
        const double cy = 30.0 + (p / 10) * 0.05;
        std::vector<LocationCoordinate2D> path;
        for (int k = 0; k < kPolygonPoints; ++k) {
            const double a = 2 * M_PI * k / kPolygonPoints;
            path.push_back({cy + 0.02 * std::sin(a), cx + 0.02 * std::cos(a)});
        }
        map->addOverlay(Polygon::make(path), MapView::OverlayLevel::AboveRoads);
    }
    for (int i = 0; i < kMarkers; ++i) {
        auto annotation = PointAnnotation::make();
        annotation->setCoordinate({30.0 + (i / 40) * 0.01, 114.0 + (i % 40) * 0.01});
        annotation->setTitle("m" + std::to_string(i));
        if (i % 2 == 0) {
            delegate->icons[annotation.get()] = icons + "/icon" + std::to_string((i / 2) % kIcons) + ".png";
        }
        map->addAnnotation(annotation);
    }
    const bool done = waitFor(time, [&] { return complete(*map); });
    const double micros = benchtiming::microsSince(start);
    if (!done) {
        std::fprintf(stderr, "the direct map was not complete\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    map->removeFromSuperview();
    time.settle();
    return micros;
}

double containmentRound(VirtualTime& time, const std::string& instanceId) {
    const int before = gNotes.load();
    const auto start = benchtiming::Clock::now();
    VLBridgeManagerInterface::shared()->fireEvent(instanceId, "_root", "contains",
                                                  Value::dictionary({{"calls", kContainmentCalls}}), Value());
    waitFor(time, [&] { return gNotes.load() > before; });
    return benchtiming::microsSince(start);
}

// The map kit's own test on the page's first polygon, at the same positions.
double directContainmentRound(size_t& inside) {
    std::vector<MapPoint> points;
    for (int k = 0; k < kPolygonPoints; ++k) {
        const double a = 2 * M_PI * k / kPolygonPoints;
        points.push_back(mapPointForCoordinate({30.0 + 0.02 * std::sin(a), 114.0 + 0.02 * std::cos(a)}));
    }
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kContainmentCalls; ++i) {
        const LocationCoordinate2D at{30.0 + ((i % 37) - 18) * 0.001, 114.0 + ((i % 50) - 25) * 0.001};
        inside += polygonContainsPoint(mapPointForCoordinate(at), points) ? 1 : 0;
    }
    return benchtiming::microsSince(start);
}

} // namespace

int main() {
    VirtualTime time;
    Screen::main().setBounds({375, 812});
    Screen::main().setScale(3);
    zevtest::LoopbackServer server;
    for (int i = 0; i < kIcons; ++i) {
        server.answer("GET", "/icon" + std::to_string(i) + ".png",
                      {200, pngOf(24, static_cast<uint8_t>(20 * i)), "image/png"});
    }
    server.start();
    // Loopback pictures are fetched as any others, through the worker's port service.
    ZEVSingleClass::getInstance()->setIsUsePortService(true);

    // As start-up does: the host's installer, the class step, the engine, the registration list.
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize({375, 812});
    ZEVEngine::installClasses();
    std::shared_ptr<VLBridgeManager> bridge = VLBridgeManager::sharedManager();
    VLBridgeManagerInterface::setShared(bridge);
    VLSDKEngine::initSDKEnvironment();
    ZEVRegistrationList::registerAll();
    VLClassObject::registerClass<BenchProbeModule>("BenchProbeModule");
    VLSDKEngine::registerModule("probe", VLClassObject::named("BenchProbeModule"));
    time.settle();

    auto host = std::make_shared<ViewController>();
    auto window = Window::create(Rect(0, 0, 375, 812));
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    time.settle();

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zev-bench-map-components";
    std::filesystem::create_directories(folder);
    std::string script = kPage;
    script.replace(script.find("ICONS"), 5, server.url());
    std::ofstream(folder / "page.js", std::ios::binary | std::ios::trunc) << script;
    VLResourceLoader::addAllowedFileRoot(folder.string());
    const std::filesystem::path page = folder / "page.js";

    // A warm-up of each (the icons reach the image kit's cache), then alternated rounds.
    pageRound(time, host, window, page);
    directRound(time, host, server.url());
    std::vector<double> pageTimes, directTimes;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            pageTimes.push_back(pageRound(time, host, window, page));
            directTimes.push_back(directRound(time, host, server.url()));
        } else {
            directTimes.push_back(directRound(time, host, server.url()));
            pageTimes.push_back(pageRound(time, host, window, page));
        }
    }

    std::shared_ptr<VLSDKInstance> kept;
    pageRound(time, host, window, page, &kept);
    containmentRound(time, kept->instanceId());
    std::vector<double> containment;
    for (int round = 0; round < kRounds; ++round) {
        containment.push_back(containmentRound(time, kept->instanceId()));
    }
    kept->destroyInstance();
    time.settle();
    size_t directInside = 0;
    std::vector<double> directContainment;
    for (int round = 0; round < kRounds; ++round) {
        directContainment.push_back(directContainmentRound(directInside));
    }

    const double pageMedian = benchtiming::median(pageTimes);
    const double directMedian = benchtiming::median(directTimes);
    std::printf("markers = %d (%d with icons), polygons = %d of %d points, rounds = %d\n", kMarkers, kMarkers / 2,
                kPolygons, kPolygonPoints, kRounds);
    std::printf("containment calls = %d per round, inside = %d (direct: %zu per round)\n", kContainmentCalls,
                gInside.load(), directInside / kRounds);
    std::printf("page_map_build_ms: %.1f\n", pageMedian / 1000);
    std::printf("direct_map_build_ms: %.1f\n", directMedian / 1000);
    std::printf("direct_contains_us: %.3f\n", benchtiming::median(directContainment) / kContainmentCalls);
    std::printf("contains_us: %.2f\n", benchtiming::median(containment) / kContainmentCalls);
    std::printf("map_components_vs_direct_ratio: %.2f\n", pageMedian / directMedian);
    // The engine's threads still run: end without the static destructors under them.
    std::fflush(stdout);
    std::_Exit(0);
}
