#pragma once
// One script for every scripted device of the platform substitute: what the camera sees and allows, the
// image picker's outcome, the photo library's authorisation, the location service, where the device is
// and what the geocoder answers, the biometric sensor, the share sheet and the social-sharing kit, the
// screen reader, the network and the carrier. apply() sets them all; reset() returns to the default script
// and clears every record. Free of any test framework, so that the host app sets its script with it too.
// Main thread only.

#include "platform/device/ActivityViewController.h"
#include "platform/device/AuthenticationContext.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/ImagePickerController.h"
#include "platform/device/LocationManager.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/device/Reachability.h"
#include "platform/device/SocialShareKit.h"
#include "platform/device/TelephonyNetworkInfo.h"
#include "platform/ui/Accessibility.h"

#include <optional>

namespace platform {

struct DeviceScript {
    // No camera.
    CaptureDevice::Script camera;
    PhotoLibrary::AuthorizationStatus photoLibraryStatus = PhotoLibrary::AuthorizationStatus::NotDetermined;
    // The picker is cancelled.
    ImagePickerController::Script picker;
    // Location services on, the app not asked yet, the user granting what is asked.
    LocationManager::Script location;
    // No fix ever comes.
    MapLocationManager::Script mapLocation;
    // No address is known.
    ReGeocodeSearch::Script geocoder;
    // No sensor.
    AuthenticationContext::Script biometrics;
    // The sheet is cancelled.
    ActivityViewController::Script activitySheet;
    // Shares succeed without a response; the menu is closed.
    SocialShareKit::Script socialShare;
    bool voiceOverRunning = false;
    std::optional<double> announcementEnd = Accessibility::kDefaultAnnouncementDuration;
    bool announcementsSpokenCompletely = true;
    Reachability::NetworkStatus reachability = Reachability::NetworkStatus::ReachableViaWiFi;
    RadioAccessTechnology radioAccessTechnology = RadioAccessTechnology::LTE;

    void apply() const;
    // The default script (above) applied, and the records of every service cleared: accesses, picker
    // presentations, location requests, geocodes, maps openings, prompts, sheets, shares, menus, URLs,
    // reachability hosts, sounds, playbacks, accessibility posts and saved photos.
    static void reset();
    // What the host app runs with: no camera; the device at a fixed place in Wuhan (30.582582,
    // 114.306812), located with its address, which the geocoder answers for every place; a fingerprint
    // sensor with nothing enrolled.
    static DeviceScript plain();
};

} // namespace platform
