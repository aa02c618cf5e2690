#pragma once
// The page module "dark-scheme": tells the page's script whether its page shows the light or the dark
// scheme and reports the page's scheme changes to one script listener (kept alive across changes).
//
// Threads: the asynchronous methods run on the main thread, getCurrentScheme on the bridge thread, and
// a change is reported on the thread that changes the page's scheme; the listener is guarded by a mutex.

#include "engine/runtime/module/VLDarkSchemeModuleInterface.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"

#include <mutex>
#include <optional>
#include <string>

class VLDarkSchemeModule : public VLModuleProtocol, public VLDarkSchemeModuleInterface {
public:
    static void vl_exports(VLExportTable& table);

    // "dark" when the page shows the dark scheme, else "light".
    std::string getCurrentScheme();
    // Replaces any earlier listener.
    void registerSchemeChangeListener(VLModuleCallback callback);
    void unregisterSchemeChangeListener();

    void onInstanceSchemeChanged() override;

private:
    std::mutex mutex_;
    std::optional<VLModuleCallback> schemeChangedCallback_;
};
