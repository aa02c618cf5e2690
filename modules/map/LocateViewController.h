#pragma once
// The position picker: a full-screen native screen on which the user moves a map under a pin fixed at
// its centre. A navigation bar titled "选择位置" holds the done button; below the map a caption
// "目的地位置" and the address of the map's centre (reverse-geocoded after each move, at most two
// lines). Done answers the page's callback with {"result": "success", "data": [longitude, latitude]} of
// the centre and dismisses the screen; nothing else answers. The screen also asks for one location with
// its address at start, only to log it.
//
// Main thread only: the map view, the search and the location manager report there.

#include "platform/device/MapLocationManager.h"
#include "platform/device/MapView.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace platform {
class Label;
class NavigationBar;
} // namespace platform

class LocateViewController : public platform::ViewController,
                             public platform::MapViewDelegate,
                             public platform::ReGeocodeSearchDelegate,
                             public platform::MapLocationManagerDelegate {
public:
    using Callback = std::function<void(const platform::Value& result)>;

    static constexpr const char* kTitle = "选择位置";
    static constexpr const char* kCaption = "目的地位置";
    static constexpr const char* kPinReuseIdentifier = "pointReuseIndentifier";
    // Where the map starts, until it follows the user.
    static constexpr double kStartLatitude = 30.582582;
    static constexpr double kStartLongitude = 114.306812;
    // The status bar's height and the navigation bar's bottom, which the layout assumes.
    static constexpr double kBarTop = 20;
    static constexpr double kMapTop = 64;

    const Callback& callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    void viewDidLoad() override;
    // Adds the centre pin, locked to the screen (each appearance adds one).
    void viewDidAppear(bool animated) override;

    // The done button's action.
    void sendPosition();

    // The screen's parts, for the page's host and tests.
    const std::shared_ptr<platform::MapView>& mapView() const { return mapView_; }
    const std::shared_ptr<platform::MapLocationManager>& locationManager() const { return locationManager_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return label_title_; }
    const std::shared_ptr<platform::Label>& addressLabel() const { return label_addr_; }
    const std::shared_ptr<platform::NavigationBar>& navigationBar() const { return navigationBar_; }

    // Map view, search and location delegate answers.
    std::shared_ptr<platform::AnnotationView>
    viewForAnnotation(platform::MapView& map, const std::shared_ptr<platform::MapAnnotation>& annotation) override;
    void regionDidChange(platform::MapView& map, bool animated) override;
    void onReGeocodeSearchDone(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                               const platform::ReGeocodeSearchResponse& response) override;
    void didFailWithError(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                          const platform::Error& error) override;

private:
    std::shared_ptr<LocateViewController> self();
    void configLocationManager();
    void locateAction();
    // The caption and the address label.
    void addLocationRec();

    Callback callback_;
    std::shared_ptr<platform::MapView> mapView_;
    std::shared_ptr<platform::MapLocationManager> locationManager_;
    std::shared_ptr<platform::Label> label_title_;
    std::shared_ptr<platform::Label> label_addr_;
    std::shared_ptr<platform::ReGeocodeSearch> search_;
    std::shared_ptr<platform::ReGeocodeSearchRequest> regeo_;
    std::shared_ptr<platform::NavigationBar> navigationBar_;
};
