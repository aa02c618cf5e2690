/*
 * Answers page scripts' questions about the device and the app, and opens URLs or the settings
 * page outside the app. vl_exports binds the selectors to the methods; a method with a callback
 * builds one Value from a platform object or the ZEVSingleClass singleton and hands it to answer.
 * The class keeps no fields, so the methods may be called in any order. Only openThirdApp is a
 * chain of checks, from argument to URL to scheme to installed app, and it reports the outcome as
 * a JSON code.
 */
#include "modules/device/VellDeviceInfoModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVRouter.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "platform/device/LocationManager.h"
#include "platform/device/Reachability.h"
#include "platform/device/TelephonyNetworkInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

using platform::Value;

void answer(const VLModuleCallback& callback, Value result) {
    callback(result, false);
}

std::string upperCased(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char may hold for a non-ASCII byte.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Turns the radio technology into the label that networkType returns for a cellular link. A
// technology without a case of its own falls to "CellularData", so a newer one still gives a
// usable label.
std::string cellularType(platform::RadioAccessTechnology technology) {
    using T = platform::RadioAccessTechnology;
    switch (technology) {
    case T::GPRS:
        return "GPRS";
    case T::Edge:
        return "2.75G EDGE";
    case T::WCDMA:
        return "3G";
    case T::HSDPA:
        return "3.5G HSDPA";
    case T::HSUPA:
        return "3.5G HSUPA";
    case T::CDMA1x:
        return "2G";
    // The three EV-DO revisions share one label, while CDMA1x above counts as "2G".
    case T::CDMAEVDORev0:
    case T::CDMAEVDORevA:
    case T::CDMAEVDORevB:
        return "3G";
    case T::eHRPD:
        return "HRPD";
    case T::LTE:
        return "4G";
    default:
        return "CellularData";
    }
}

// "%f" prints six decimals, so 1170 becomes "1170.000000"; snprintf bounds the text to the buffer.
std::string pixels(double points) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", points);
    return text;
}

// What a stage may open outside the app: the web's own schemes and those the host allowed on the router.
bool isOpenableScheme(const std::string& scheme) {
    // URL schemes are case-insensitive, so "HTTPS" must pass like "https". The router is asked
    // with the lowered form too, which means its allowed schemes have to match in lower case.
    const std::string lowered = lowerCased(scheme);
    return lowered == "http" || lowered == "https" || ZEVRouter::sharedRouter()->isExternalSchemeAllowed(lowered);
}

// Builds the JSON text that openThirdApp answers with, such as errCode "000" with its message;
// when the dictionary can't be turned into JSON the page gets nil.
Value openResult(const char* code, const std::string& message) {
    Value result = Value::dictionary({{"errCode", code}, {"errMsg", message}});
    std::optional<std::string> json = ZEVSingleClass::getInstance()->dictionaryToJson(result);
    return json ? Value(*json) : Value();
}

} // namespace

void VellDeviceInfoModule::vl_exports(VLExportTable& table) {
    using M = VellDeviceInfoModule;
    // A selector has one colon for each argument: openThirdApp::: takes three,
    // gotoLocServiceSetting none. Page scripts call by these names, so renaming one here breaks
    // its callers.
    table.async("getIMEI:", &M::getIMEI)
        .async("getMAC:", &M::getMAC)
        .async("getBrand:", &M::getBrand)
        .async("getModel:", &M::getModel)
        .async("getModel_2:", &M::getModel_2)
        .async("getDeviceType:", &M::getDeviceType)
        .async("getClientVersion:", &M::getClientVersion)
        .async("getDeviceVersion:", &M::getDeviceVersion)
        .async("getCommType:", &M::getCommType)
        .async("getScreenSize:", &M::getScreenSize)
        .async("getLocalInetAddress:", &M::getLocalInetAddress)
        .async("openThirdApp:::", &M::openThirdApp)
        .async("checkLocationService:", &M::checkLocationService)
        .async("gotoLocServiceSetting", &M::gotoLocServiceSetting);
}

void VellDeviceInfoModule::getIMEI(VLModuleCallback callback) {
    answer(callback, Value(""));
}

void VellDeviceInfoModule::getMAC(VLModuleCallback callback) {
    answer(callback, Value(""));
}

void VellDeviceInfoModule::getBrand(VLModuleCallback callback) {
    answer(callback, Value("apple"));
}

void VellDeviceInfoModule::getModel(VLModuleCallback callback) {
    answer(callback, Value(ZEVSingleClass::getInstance()->getDeviceModelName()));
}

void VellDeviceInfoModule::getModel_2(VLModuleCallback callback) {
    answer(callback, Value(ZEVSingleClass::getInstance()->getDeviceModel()));
}

void VellDeviceInfoModule::getDeviceType(VLModuleCallback callback) {
    answer(callback, Value("iOS"));
}

void VellDeviceInfoModule::getClientVersion(VLModuleCallback callback) {
    std::shared_ptr<platform::Bundle> bundle = platform::Bundle::main();
    // Without a main bundle the answer is nil, not an empty text.
    answer(callback, bundle ? bundle->objectForInfoDictionaryKey("CFBundleShortVersionString") : Value());
}

void VellDeviceInfoModule::getDeviceVersion(VLModuleCallback callback) {
    answer(callback, Value("iOS " + platform::Device::current().systemVersion()));
}

std::string VellDeviceInfoModule::networkType() {
    using Status = platform::Reachability::NetworkStatus;
    // Reachability is looked up anew at each call, so the result follows a switch between
    // networks. The radio technology is read only when the link is cellular.
    switch (platform::Reachability::reachabilityWithHostName(kReachabilityHost)->currentReachabilityStatus()) {
    case Status::NotReachable:
        return "Offline";
    case Status::ReachableViaWiFi:
        return "WiFi";
    case Status::ReachableViaWWAN:
        return cellularType(platform::TelephonyNetworkInfo().currentRadioAccessTechnology());
    }
    // Reached only by a status outside the three cases; it keeps every path returning a text.
    return "Unknown";
}

void VellDeviceInfoModule::getCommType(VLModuleCallback callback) {
    VL_LOG_INFO("start get netWorkType");
    const std::string type = networkType();
    VL_LOG_INFO("end get netWorkType: %@", type);
    // The page sees upper case only: "WiFi" arrives as "WIFI" and "CellularData" as
    // "CELLULARDATA".
    answer(callback, Value(upperCased(type)));
}

void VellDeviceInfoModule::getScreenSize(VLModuleCallback callback) {
    const platform::Screen& screen = platform::Screen::main();
    const platform::Screen::Size bounds = screen.bounds();
    // Bounds are in points, so each side is multiplied by the scale: 390 by 844 at scale 3 gives
    // "1170.000000X2532.000000".
    answer(callback, Value(pixels(bounds.width * screen.scale()) + "X" + pixels(bounds.height * screen.scale())));
}

void VellDeviceInfoModule::getLocalInetAddress(VLModuleCallback callback) {
    const std::string address = ZEVSingleClass::getInstance()->getIPAddress(true);
    VL_LOG_INFO("deviceIP: %@", address);
    answer(callback, Value(address));
}

void VellDeviceInfoModule::openThirdApp(Value url, Value, VLModuleCallback callback) {
    // A value that is not text, or is empty, ends here with "001" before any URL is made; the
    // message carries the value received.
    if (!url.isString() || url.string().empty()) {
        answer(callback, openResult("001", VLLogFormat::format("参数错误, 请检查方法参数是否正确:%@", url)));
        return;
    }
    std::optional<platform::URL> target = platform::URL::make(url.string());
    platform::Application& application = platform::Application::shared();
    // The scheme is tested before the system is asked about the URL. Text that makes no URL and a
    // refused scheme both answer "002"; only the refused scheme leaves a warning in the log.
    if (!target || !isOpenableScheme(target->scheme())) {
        if (target) {
            VL_LOG_WARN("openThirdApp: the scheme %@ is not one a page may open", target->scheme());
        }
        answer(callback, openResult("002", "当前设备未安装该应用"));
        return;
    }
    if (!application.canOpenURL(*target)) {
        answer(callback, openResult("002", "当前设备未安装该应用"));
        return;
    }
    // No completion handler is passed, so "000" means that the URL was handed to the system, not
    // that the other app has come up.
    application.openURL(*target, Value::dictionary());
    answer(callback, openResult("000", "成功"));
}

void VellDeviceInfoModule::checkLocationService(VLModuleCallback callback) {
    using Status = platform::LocationAuthorizationStatus;
    const Status status = platform::LocationManager::authorizationStatus();
    // NotDetermined counts as usable because the user has not refused yet. With services on, a
    // denied status gives "false"; with services off, even AuthorizedAlways does. The page
    // receives text, not a boolean.
    const bool usable = platform::LocationManager::locationServicesEnabled() &&
                        (status == Status::AuthorizedWhenInUse || status == Status::AuthorizedAlways ||
                         status == Status::NotDetermined);
    answer(callback, Value(usable ? "true" : "false"));
}

void VellDeviceInfoModule::gotoLocServiceSetting() {
    std::optional<platform::URL> settings = platform::URL::make(platform::Application::kOpenSettingsURLString);
    platform::Application& application = platform::Application::shared();
    // When the settings URL can't be made or opened nothing happens, and the page isn't told, as
    // this selector takes no callback.
    if (settings && application.canOpenURL(*settings)) {
        application.openURL(*settings, Value::dictionary(), [](bool) {});
    }
}
