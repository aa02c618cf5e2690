#pragma once
// The page-engine module "device-info": facts about the device and the app for page scripts (brand,
// model, system and app versions, screen size in pixels, network type, local address, location-service
// state), opening another app by URL and opening the app's page in the system settings. Every method is
// asynchronous on the main thread and answers its callback once.
//
// openThirdApp opens only what a stage may open outside the app: http and https URLs and the schemes the
// host allowed on the router; anything else answers "002" as an app that is not installed does.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <string>

class VellDeviceInfoModule : public VLModuleProtocol {
public:
    // The public web host whose reachability gives the network type.
    static constexpr const char* kReachabilityHost = "www.apple.com";

    static void vl_exports(VLExportTable& table);

    void getIMEI(VLModuleCallback callback);
    void getMAC(VLModuleCallback callback);
    void getBrand(VLModuleCallback callback);
    void getModel(VLModuleCallback callback);
    void getModel_2(VLModuleCallback callback);
    void getDeviceType(VLModuleCallback callback);
    void getClientVersion(VLModuleCallback callback);
    void getDeviceVersion(VLModuleCallback callback);
    void getCommType(VLModuleCallback callback);
    void getScreenSize(VLModuleCallback callback);
    void getLocalInetAddress(VLModuleCallback callback);
    // URL text, a value that is not used, callback: JSON {"errCode", "errMsg"}.
    void openThirdApp(platform::Value url, platform::Value unused, VLModuleCallback callback);
    void checkLocationService(VLModuleCallback callback);
    void gotoLocServiceSetting();

    // The network type before it is upper-cased for the page ("WiFi", "4G", "Offline", ...).
    static std::string networkType();
};
