#pragma once
// The page-engine module "context": a page script's door to its own stage. Nearly every method hands its
// selector and arguments unchanged to the page's stage context (ZEVContext), found anew at every call
// through the page instance, its hosting controller and that controller's context; the answer is the
// worker's, in the kind and width the method declares. A page without a container page, or whose page or
// context is gone, gets nothing done and the empty answer of the kind (nil text, 0, false).
//
// The module's own methods: the status-bar and tab-bar heights in page units, the dynamic-island test,
// the status-bar text colour, reloading the page, the gray-release wrapper and the router's stage stack
// in the log.
//
// Four forwards are narrowed, because the worker's stage context would take them from any page: a secure
// key the worker steers its next start by is not written, only a listed environment is switched to, only
// a file the page engine may read is mapped onto the loopback proxy. No secure value, token, claim or
// return value is written to the log.
//
// Synchronous methods run on the bridge thread, asynchronous ones on the main thread; the module keeps no
// state but its page (held weakly by the module base).

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ZEVContext;

class VellContextModule : public VLModuleProtocol {
public:
    // How long getDeviceInfo waits for the main queue to read the status bar (platform clock).
    static constexpr double kMainQueueWait = 1.0;
    // The status-bar height when the window reports none, or the main queue gave no answer in time.
    static constexpr float kDefaultStatusBarHeight = 20;

    static void vl_exports(VLExportTable& table);

    // Navigation and other asynchronous forwards (main thread).
    void next();
    void finish();
    void finishTo(platform::Value stageId);
    void launchStage(platform::Value target);
    void replaceStage(platform::Value target);
    void shutdown();
    // Only a name that getEnvKeys lists is handed on.
    void switchEnv(platform::Value name);

    // Synchronous forwards answering text (nil without a stage context).
    platform::Value getParam(platform::Value key);
    platform::Value navigationGetCurrent();
    platform::Value secureGetString(platform::Value key);
    // A key that the worker keeps for itself is refused with a warning naming the key.
    platform::Value secureSetString(platform::Value key, platform::Value value);
    platform::Value clearData();
    platform::Value getUserGroup();
    platform::Value secureGetSm4(platform::Value key);
    platform::Value secureSetSm4(platform::Value key, platform::Value value);
    platform::Value sessionGetString(platform::Value key);
    platform::Value sessionSetString(platform::Value key, platform::Value value);
    platform::Value clearToken();
    platform::Value getTokenClaimString(platform::Value name);
    platform::Value getTimestamp();
    platform::Value setTimestamp(platform::Value timestamp);
    platform::Value envGet(platform::Value key);
    // Only a file the page engine may read is mapped; any other path answers "" with a warning.
    platform::Value getMappedFileUrl(platform::Value path);
    platform::Value getMappedUrl(platform::Value path);
    platform::Value hashSHA256(platform::Value text);
    platform::Value deviceSignature();
    platform::Value getTokenClaimKeys();
    platform::Value getEnvKeys();
    platform::Value getRegistryString(platform::Value key);
    platform::Value proxyGetAddress();
    platform::Value proxyGetHost();
    platform::Value finishWithReturnValue(platform::Value value);
    platform::Value getReturnValue();
    // Sends `extra`.
    platform::Value getExtra();

    // Synchronous forwards answering numbers and booleans (0 or false without a stage context).
    int32_t setToken(platform::Value token);
    int32_t checkToken();
    int32_t handleQRCode(platform::Value text);
    int64_t refreshRepo(platform::Value repoId);
    int64_t isStageAvailable(platform::Value stageId);
    int64_t proxyGetPort();
    int64_t refreshCentral();
    bool clearCache();

    // Own methods.
    // {"status_bar_height": 4 × h × pixelScaleFactor}, h read on the main queue (at most kMainQueueWait).
    platform::Value getDeviceInfo();
    // {"tab_bar_height": base × 2 × pixelScaleFactor}, base 166 on the notched screen sizes, else 98.
    platform::Value getTabbarHeight();
    bool isDynamicIsland();
    // One send of handleGray:, its answer logged and returned.
    int64_t handleGray(platform::Value userId);
    // Only on a page-engine or web container page of exactly that class (main thread).
    void statusBarDarkFont(std::string flag);
    // refreshVell on a controller that can render its page again (main thread).
    void reload();
    void crashReporterBindCustomer(platform::Value customer);
    // The router logs its stage stack; the page gets nothing.
    void getCurrentStageStack();

    // The page's stage context now: the instance's controller when it is a container page, and its
    // context; null when any of them is gone.
    std::shared_ptr<ZEVContext> stageContext() const;

    // The heights' tables over a screen size in points (either way round).
    static bool isNotchedScreenSize(double width, double height);
    static bool isDynamicIslandSize(double width, double height);

private:
    // The stage context's answer to the selector; nil without a context.
    platform::Value send(std::string_view selector, std::vector<platform::Value> arguments = {}) const;
    // send, keeping only a text answer.
    platform::Value sendForText(std::string_view selector, std::vector<platform::Value> arguments = {}) const;
    double pixelScaleFactor() const;
};
