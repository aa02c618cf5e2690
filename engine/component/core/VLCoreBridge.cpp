// The core bridge's install, page layout, root size and page close; the element commands and the other
// class operations are in VLCoreBridgeCommands.cpp.
#include "engine/component/core/VLCoreBridge.h"

#include "engine/component/core/IOSSide.h"
#include "engine/component/core/LogBridgeIOS.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/core/VLCoreMeasureFunctionBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/base/LogImplement.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/CoreSideInPlatform.h"
#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// What install makes, kept for the process (component and script threads reach it until the end).
struct Installed {
    // These members own what install hands out as raw pointers, so resetting one would leave the
    // core or the atomics below dangling.
    std::unique_ptr<VellCore::LogBridgeIOS> sink;
    std::unique_ptr<VellCore::PlatformBridge> platformBridge;
    std::unique_ptr<VellCore::ScriptBridge> jsBridge;
    std::unique_ptr<VellCore::VLCoreMeasureFunctionBridge> measureAdapter;
};
platform::Immortal<Installed> gInstalled;
// Lock-free views of the bridges owned by gInstalled, null until install stores them.
std::atomic<VellCore::PlatformBridge*> gPlatformBridge{nullptr};
std::atomic<VellCore::ScriptBridge*> gJSBridge{nullptr};

// Fixed notation, so 390 becomes "390.000000" and never an exponent form.
std::string sixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Null before the platform bridge is published, so callers must test the result.
VellCore::CoreSideInPlatform* platformCoreSide() {
    VellCore::PlatformBridge* bridge = gPlatformBridge.load();
    return bridge != nullptr ? bridge->coreSide() : nullptr;
}

} // namespace

// Concurrent first callers block in call_once until the whole body has run, so none returns to a
// half-built core. Nothing called from the body may call install again, since re-entering the same
// once flag would deadlock.
void VLCoreBridge::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        VellCore::VLCoreEnvironment& environment = VellCore::VLCoreEnvironment::getInstance();
        environment.SetPlatform("iOS");
        environment.PutOption("scale", "1");
        const platform::Screen& screen = platform::Screen::main();
        environment.PutOption("pixel_scale", sixDecimals(screen.scale()));
        // The device is described upright whatever its orientation.
        const platform::Screen::Size bounds = screen.bounds();
        // A screen reporting 844 x 390 gives width "390.000000" and height "844.000000".
        const std::string width = sixDecimals(std::min(bounds.width, bounds.height));
        const std::string height = sixDecimals(std::max(bounds.width, bounds.height));
        environment.SetDeviceWidth(width);
        environment.SetDeviceHeight(height);
        // The options take the same texts as the device size; the screen scale is not multiplied
        // in.
        environment.PutOption("screen_width_pixels", width);
        environment.PutOption("screen_height_pixels", height);

        Installed& installed = gInstalled.get();
        installed.sink = std::make_unique<VellCore::LogBridgeIOS>();
        installed.sink->setThreshold(5);
        installed.sink->setPerformanceSwitch(false);
        vell::base::LogImplement::getLog().setSink(installed.sink.get());

        auto side = std::make_unique<VellCore::IOSSide>();
        // The bridge takes ownership of the side, which leaves `side` empty after the move. This
        // raw pointer is kept so that the side can be given its back reference once the bridge
        // exists.
        VellCore::IOSSide* sideHandle = side.get();
        installed.platformBridge = std::make_unique<VellCore::PlatformBridge>(
            std::make_unique<VellCore::CoreSideInPlatform>(), std::move(side));
        sideHandle->setBridge(installed.platformBridge.get());
        // Published only after setBridge, so a thread that loads the pointer finds the side
        // already linked to its bridge.
        gPlatformBridge.store(installed.platformBridge.get());
        VellCore::VellCoreManager::Instance().setPlatformBridge(installed.platformBridge.get());

        installed.jsBridge =
            std::make_unique<VellCore::ScriptBridge>(std::make_unique<VellCore::CoreSideInScript>(), nullptr);
        gJSBridge.store(installed.jsBridge.get());
        VellCore::VellCoreManager::Instance().setScriptBridge(installed.jsBridge.get());

        installed.measureAdapter = std::make_unique<VellCore::VLCoreMeasureFunctionBridge>();
        VellCore::VellCoreManager::Instance().setMeasureFunctionBridge(installed.measureAdapter.get());

        VLComponentManager::install();
        // The script-thread watchdog, started on the thread of the first install.
        VLSDKManager::bridgeMgr()->checkJSThread();
    });
}

// The pointer is borrowed: gInstalled keeps ownership and callers must not delete it.
VellCore::PlatformBridge* VLCoreBridge::platformBridge() {
    return gPlatformBridge.load();
}

VellCore::ScriptBridge* VLCoreBridge::jsBridge() {
    return gJSBridge.load();
}

// One unusable axis drops the whole call: width 375 with height 0 and no height wrap sets neither
// value, while the same sizes with height wrap go through.
void VLCoreBridge::setDefaultDimensionIntoRoot(const std::string& pageId, double width, double height,
                                               bool isWidthWrapContent, bool isHeightWrapContent) {
    if ((height == 0 && !isHeightWrapContent) || (width == 0 && !isWidthWrapContent)) {
        return;
    }
    if (auto* core = platformCoreSide()) {
        core->SetDefaultHeightAndWidthIntoRootDom(pageId, static_cast<float>(width), static_cast<float>(height),
                                                  isWidthWrapContent, isHeightWrapContent);
    }
}

// False means either that no core is installed or that the core saw no need for a layout.
bool VLCoreBridge::layoutPage(const std::string& pageId, bool forced) {
    auto* core = platformCoreSide();
    if (core == nullptr) {
        return false;
    }
    if (forced) {
        // Must precede NotifyLayout, whose answer still decides: forcing marks the page but does
        // not skip the question.
        core->SetPageDirty(pageId);
    }
    if (core->NotifyLayout(pageId)) {
        core->ForceLayout(pageId);
        return true;
    }
    return false;
}

void VLCoreBridge::closePage(const std::string& pageId) {
    if (auto* core = platformCoreSide()) {
        core->DestroyInstance(pageId);
        core->OnInstanceClose(pageId);
    }
    // Runs even without a core, and after both core calls, so the page's handles are not released
    // here while the core is still closing it.
    ReleaseConvertHandlesOfPage(pageId);
}
