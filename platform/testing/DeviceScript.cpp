/*
 * Puts one set of values into the scripted device services and takes them back to their defaults.
 * apply() copies each field to the static setter of its service, so the state lives in those
 * services and the latest apply() wins. reset() applies a default-made script and then clears what
 * the services recorded. plain() only builds a script: the caller has to apply it for it to take
 * effect.
 */
#include "platform/testing/DeviceScript.h"

#include "platform/device/AudioPlayer.h"
#include "platform/device/MapItem.h"
#include "platform/device/SystemSound.h"
#include "platform/device/VideoPlayerItem.h"
#include "platform/ui/PhotoAlbum.h"

namespace platform {

void DeviceScript::apply() const {
    CaptureDevice::setScript(camera);
    PhotoLibrary::setAuthorizationStatus(photoLibraryStatus);
    ImagePickerController::setScript(picker);
    LocationManager::setScript(location);
    MapLocationManager::setScript(mapLocation);
    ReGeocodeSearch::setScript(geocoder);
    AuthenticationContext::setScript(biometrics);
    ActivityViewController::setScript(activitySheet);
    SocialShareKit::setScript(socialShare);
    Accessibility::setVoiceOverRunning(voiceOverRunning);
    Accessibility::setAnnouncementEnd(announcementEnd, announcementsSpokenCompletely);
    Reachability::setStatus(reachability);
    TelephonyNetworkInfo::setCurrentRadioAccessTechnology(radioAccessTechnology);
}

void DeviceScript::reset() {
    // Quietly: a reset is no change the app should hear about.
    Accessibility::resetForTesting();
    // The defaults go in before the records are cleared, so that whatever the services note while
    // being set is cleared too.
    DeviceScript().apply();
    CaptureDevice::clearRecords();
    ImagePickerController::clearRecords();
    LocationManager::clearRecords();
    MapLocationManager::clearRecords();
    ReGeocodeSearch::clearRecords();
    MapItem::clearRecords();
    AuthenticationContext::clearRecords();
    ActivityViewController::clearRecords();
    SocialShareKit::clearRecords();
    // The platform list is no field of the script, so apply() does not touch it and it has to be
    // emptied here.
    SocialShareKit::shared().setPreDefinePlatforms({});
    Reachability::clearRecords();
    SystemSound::clearRecords();
    AudioPlayer::clearRecords();
    VideoPlayerItem::clearRecords();
    PhotoAlbum::resetForTesting();
}

// Starts from the default script and changes only location, geocoder and biometrics; the other
// fields keep their defaults.
DeviceScript DeviceScript::plain() {
    DeviceScript script;
    script.location.status = LocationAuthorizationStatus::AuthorizedWhenInUse;

    Location here;
    here.coordinate = {30.582582, 114.306812};
    here.horizontalAccuracy = 65;
    LocationReGeocode address;
    address.formattedAddress = "湖北省武汉市江岸区沿江大道188号";
    address.country = "中国";
    address.province = "湖北省";
    address.city = "武汉市";
    address.district = "江岸区";
    address.citycode = "027";
    address.adcode = "420102";
    address.street = "沿江大道";
    address.number = "188号";
    // The same address goes to the map location and, below, to the geocoder, so that both services
    // agree about where the device is.
    script.mapLocation.location = here;
    script.mapLocation.reGeocode = address;

    AddressComponent component;
    component.country = address.country;
    component.countryCode = "CN";
    component.province = address.province;
    component.city = address.city;
    component.citycode = address.citycode;
    component.district = address.district;
    component.adcode = address.adcode;
    component.streetNumber = StreetNumber{address.street, address.number, GeoPoint{30.582582, 114.306812}, 0, ""};
    ReGeocodeSearch::Answer everywhere;
    everywhere.regeocode = ReGeocode{address.formattedAddress, component};
    // One fallback answer without any place-specific ones, so the query's coordinates make no
    // difference.
    script.geocoder.fallback = everywhere;

    script.biometrics.biometryType = AuthenticationContext::BiometryType::TouchID;
    // A sensor type together with an unavailable code: the app can tell which sensor exists while
    // authentication is reported as not enrolled.
    script.biometrics.unavailableCode = AuthenticationContext::kBiometryNotEnrolled;
    return script;
}

} // namespace platform
