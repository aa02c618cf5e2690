#pragma once
// The page-engine module "pelk-keychain": the device UUID the framework keeps in the keychain, which
// outlives the app. Making a new one also brings it into the worker environment ("UniqueID"), which
// otherwise keeps the UUID it read first. Every method is asynchronous on the main thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"

class VellPELKKeychainModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // The stored UUID, made and stored first when none is.
    void getUUIDInKeychain(VLModuleCallback callback);
    void createUUIDAndSaveToKeychain();
    void deleteUUIDInKeychain();
};
