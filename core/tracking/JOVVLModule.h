#pragma once
// The page-engine module "vell-module-jov": the tracking bridge's three operations for page-engine
// pages, answered through the script's callback as pretty-printed JSON text.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <string>

class JOVVLModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // Asynchronous methods. The send's answer comes on the kit's thread.
    void sendTrackingData(std::string request, VLModuleCallback callback);
    void getTrackingData(VLModuleCallback callback);
    void getFingerPrint(VLModuleCallback callback);

    // Calls the callback once with the result's pretty JSON text, not keeping it alive.
    void callbackToVell(const platform::Value& result, const VLModuleCallback& callback);
};
