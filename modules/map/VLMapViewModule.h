#pragma once
// The page module "amap": the location and geometry services of the map plug-in. Pages ask for the user's
// location and the centre of a map component on the page (by its ref), one device location with its
// address, a position picked on a full-screen map, the distance between two positions, the addresses
// of a list of positions, and whether a position lies inside a polygon component. Positions are lists
// [longitude, latitude]; answers are {"result", "data"} dictionaries ("getLocation" answers their JSON
// text).
//
// Threads: the asynchronous methods on the main thread; the synchronous containment test on the bridge
// thread, which only starts the lookup. Components are found on the component thread and asked on the
// main thread; location and search answers are handled on the main thread, one at a time.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VLComponent;

class VLMapViewModule : public VLModuleProtocol,
                        public platform::MapLocationManagerDelegate,
                        public platform::ReGeocodeSearchDelegate,
                        public std::enable_shared_from_this<VLMapViewModule> {
public:
    // The location manager of "getLocation".
    static constexpr double kDesiredAccuracy = 100;
    static constexpr double kLocationTimeout = 5;
    static constexpr double kReGeocodeTimeout = 5;

    static void vl_exports(VLExportTable& table);

    // Answers of the map component with that ref; none for another component or no component.
    void getUserLocation(platform::Value ref, VLModuleCallback callback);
    void getCenterLocation(platform::Value ref, VLModuleCallback callback);
    // One location with its address, answered as JSON text. A call made while another waits answers
    // that one with the failure.
    void getLocation(VLModuleCallback callback);
    // Presents the position picker from the page's view controller; it answers when the user confirms.
    void choosePosition(VLModuleCallback callback);
    // {"distance": metres} when the two positions are apart, else the failure.
    void getLineDistance(platform::Value first, platform::Value second, VLModuleCallback callback);
    // The address of each position (or {"error": …}), in position order, after the last has been found;
    // "success" or "fail" by how the last one ended; an empty list answers success at once. A new call
    // replaces the one still running.
    void reGeoPositions(platform::Value positions, VLModuleCallback callback);
    // Synchronous: starts the test and returns nothing; the answer comes through the callback on main.
    void polygonContainsMarker(platform::Value position, platform::Value ref, VLModuleCallback callback);

    // Delegate answers.
    void requestLocationAuthorization(platform::MapLocationManager& manager,
                                      const std::shared_ptr<platform::LocationManager>& locationManager) override;
    void onReGeocodeSearchDone(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                               const platform::ReGeocodeSearchResponse& response) override;
    void didFailWithError(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                          const platform::Error& error) override;

    // The module's state, for tests.
    const std::shared_ptr<platform::ReGeocodeSearch>& search() const { return search_; }
    const std::shared_ptr<platform::MapLocationManager>& locationManager() const { return locationManager_; }

private:
    // Finds the component on the component thread and runs the block with it on the main thread; a nil
    // or unknown ref runs nothing.
    void performBlockWithRef(const platform::Value& ref,
                             std::function<void(const std::shared_ptr<VLComponent>&)> block);
    static void doBlock(const std::function<void()>& block);
    // Main thread: puts the entry at its request's place and answers when none is pending.
    void finishReGeo(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request, platform::Value entry,
                     const char* outcome);

    std::shared_ptr<platform::ReGeocodeSearch> search_;
    std::shared_ptr<platform::MapLocationManager> locationManager_;
    std::vector<std::shared_ptr<platform::ReGeocodeSearchRequest>> reGeoRequestArray_;
    // One entry per request: none while it is pending, then its result.
    std::vector<std::optional<platform::Value>> reGeoResultArray_;
    VLModuleCallback reGeoCallBack_;
    // The "getLocation" call waiting for its answer, and which call it is.
    VLModuleCallback locationCallBack_;
    uint64_t locationCall_ = 0;
};
