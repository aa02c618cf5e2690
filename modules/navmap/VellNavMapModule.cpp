/*
 * Turns a page's JSON route request into a sheet of map apps, then into a launch of the one the
 * user taps. openMap parses the text and keeps the route in dic_, orgin_ and destination_; the
 * tapped button's title comes back to actionSheetClickedButton, which picks the opener. The
 * openers take no arguments and read those fields at the moment of the tap, so the fields must be
 * set before the sheet is shown. The system maps app gets map items and options, while the other
 * two get a deep link built as text.
 */
#include "modules/navmap/VellNavMapModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/device/MapItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

#include <cstdio>

namespace {

using platform::Value;

// A value of a deep link: percent-encoded on its own, so that no "&", "=" or "|" in a name can add a
// parameter or a field to the link.
std::string encoded(const std::string& text) {
    return platform::percentEncode(text, platform::PercentEncodingSet::kUnreserved);
}

// "%f": six decimals.
std::string degrees(double value) {
    // snprintf stops at the buffer's end instead of writing past it. A coordinate needs far less
    // room: 39.9087 becomes "39.908700" and -180 becomes "-180.000000", eleven characters.
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// A link that does not parse counts as one that no app can open, so its button stays off the
// sheet.
bool canOpen(const char* link) {
    std::optional<platform::URL> url = platform::URL::make(link);
    return url && platform::Application::shared().canOpenURL(*url);
}

void open(const std::string& link) {
    if (std::optional<platform::URL> url = platform::URL::make(link)) {
        platform::Application::shared().openURL(*url);
    } else {
        VL_LOG_ERROR("nav-map: the link %@ is no URL", Value(link));
    }
}

std::string displayName() {
    // Without the key, or with a value that is no text, the links carry an empty src or
    // sourceApplication.
    Value name = platform::Bundle::main()->objectForInfoDictionaryKey("CFBundleDisplayName");
    return name.isString() ? name.string() : std::string();
}

platform::LocationCoordinate2D coordinateOf(const Value& end) {
    return platform::LocationCoordinate2D{end["lat"].doubleValue(), end["lon"].doubleValue()};
}

} // namespace

void VellNavMapModule::vl_exports(VLExportTable& table) {
    table.async("openMap:", &VellNavMapModule::openMap);
}

void VellNavMapModule::openMap(std::string request) {
    Value parsed = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(Value(request));
    if (!parsed.isDictionary()) {
        // Without a route there is nothing to hand over: no sheet, rather than one that would open the
        // apps with the coordinates of an earlier request.
        dic_ = Value();
        VL_LOG_WARN("nav-map: openMap needs a JSON object with origin and destination; no sheet is shown");
        return;
    }
    dic_ = parsed;
    orgin_ = coordinateOf(dic_["origin"]);
    destination_ = coordinateOf(dic_["destination"]);

    auto sheet = platform::AlertController::create(kSheetTitle, "", platform::AlertController::Style::ActionSheet);
    // The sheet's actions hold this closure, so it keeps only a weak reference: an open sheet does
    // not keep the module alive, and a tap after the module is gone does nothing. weak_from_this
    // needs a module owned by a shared_ptr; otherwise the reference is empty and no tap has an
    // effect.
    std::weak_ptr<VellNavMapModule> weakSelf = weak_from_this();
    auto choose = [weakSelf](platform::AlertAction& action) {
        if (auto self = weakSelf.lock()) {
            self->actionSheetClickedButton(action.title());
        }
    };
    sheet->addAction(platform::AlertAction::create(kCancelTitle, platform::AlertAction::Style::Cancel, choose));
    sheet->addAction(platform::AlertAction::create(kAppleMapsTitle, platform::AlertAction::Style::Default, choose));
    // Asked again for each request, so the buttons follow the apps the device can open at that
    // time.
    if (canOpen(kBaiduMapProbe)) {
        sheet->addAction(platform::AlertAction::create(kBaiduMapTitle, platform::AlertAction::Style::Default, choose));
    }
    if (canOpen(kGaodeMapProbe)) {
        sheet->addAction(platform::AlertAction::create(kGaodeMapTitle, platform::AlertAction::Style::Default, choose));
    }
    auto instance = vellInstance();
    std::shared_ptr<platform::ViewController> presenter = instance ? instance->viewController() : nullptr;
    if (!presenter) {
        VL_LOG_WARN("nav-map: the page has no view controller to show the sheet over");
        return;
    }
    presenter->present(sheet, true);
}

void VellNavMapModule::actionSheetClickedButton(const std::string& title) {
    // Buttons are told apart by title alone, so the titles must stay distinct and come from the
    // same constants openMap uses. The cancel title matches no branch.
    if (title == kAppleMapsTitle) {
        openAppleMap();
    } else if (title == kBaiduMapTitle) {
        openBaiDuMap();
    } else if (title == kGaodeMapTitle) {
        openGaoDeMap();
    }
}

std::string VellNavMapModule::nameOf(const char* end) const {
    // A name given as a number is used as its text; a missing or null name becomes "".
    Value name = dic_[end]["name"];
    return name.isString() ? name.string() : (name && !name.isNull() ? name.stringValue() : std::string());
}

std::string VellNavMapModule::modeText() const {
    Value mode = dic_["mode"];
    if (mode.isString()) {
        return mode.string();
    }
    return mode && !mode.isNull() ? mode.stringValue() : std::string();
}

void VellNavMapModule::openAppleMap() {
    auto from = platform::MapItem::make(orgin_);
    from->setName(nameOf("origin"));
    auto to = platform::MapItem::make(destination_);
    to->setName(nameOf("destination"));
    platform::MapLaunchOptions options;
    // The request's "mode" is not consulted here; only the two deep links use it.
    options.directionsMode = platform::MapLaunchOptions::DirectionsMode::Driving;
    options.mapType = 0;
    options.showsTraffic = true;
    platform::MapItem::openMaps({from, to}, options);
}

std::string VellNavMapModule::baiduMapLink() const {
    // The travel mode words; a mode that is no text, or none of the three, walks.
    const Value mode = dic_["mode"];
    const std::string text = mode.isString() ? mode.string() : std::string();
    const char* word = text == "0" ? "driving" : text == "1" ? "riding" : text == "2" ? "transit" : "walking";
    // "|" between a point's fields is written escaped, as the app reads it.
    return "baidumap://map/direction?origin=name:" + encoded(nameOf("origin")) +
           "%7Clatlng:" + degrees(orgin_.latitude) + "," + degrees(orgin_.longitude) +
           "&destination=name:" + encoded(nameOf("destination")) + "%7Clatlng:" + degrees(destination_.latitude) + "," +
           degrees(destination_.longitude) + "&mode=" + word + "&src=" + encoded(displayName()) + "&coord_type=gcj02";
}

std::string VellNavMapModule::gaodeMapLink() const {
    // The mode is passed on without mapping, unlike in baiduMapLink: "2" ends the link with
    // "&t=2", and a request without a mode ends it with an empty "&t=".
    return "iosamap://path?sourceApplication=" + encoded(displayName()) + "&slat=" + degrees(orgin_.latitude) +
           "&slon=" + degrees(orgin_.longitude) + "&sname=" + encoded(nameOf("origin")) +
           "&dlat=" + degrees(destination_.latitude) + "&dlon=" + degrees(destination_.longitude) +
           "&dname=" + encoded(nameOf("destination")) + "&t=" + encoded(modeText());
}

void VellNavMapModule::openBaiDuMap() {
    open(baiduMapLink());
}

void VellNavMapModule::openGaoDeMap() {
    open(gaodeMapLink());
}
