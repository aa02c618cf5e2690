#pragma once
// The page module "locale": the user's preferred languages ("zh-Hans-CN", "en"), in the system's order.
// The asynchronous method runs on the main thread, the synchronous ones on the bridge thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <string>

class VLLocaleModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // Answers once with the first preferred language.
    void getLanguage(VLModuleCallback callback);
    // The first preferred language ("" when the system names none).
    std::string getLanguageSync();
    // Every preferred language.
    platform::Value getLanguages();
};
