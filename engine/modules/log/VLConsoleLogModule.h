#pragma once
// The page module "sdk-console-log": switches the engine's logging to the system console at a level, or
// back. The switch is process-wide: it changes the logging of every page and of the engine's core.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <string>

class VLConsoleLogModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // "off", "error", "warning", "info" or "debug" (compared exactly; any other text changes nothing);
    // answers {} when a callback is given.
    void switchLogLevel(platform::Value level, VLModuleCallback callback);

    // Forgets the handler remembered at the first switch (tests: a fresh process).
    static void resetForTesting();
};
