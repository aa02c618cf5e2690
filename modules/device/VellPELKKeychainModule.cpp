/*
 * Lets page scripts read, renew and delete the device UUID by forwarding to PELKKeychain, and
 * passes a renewed UUID on to the worker's environment.
 */
#include "modules/device/VellPELKKeychainModule.h"

#include "core/extension/PELKKeychain.h"
#include "core/facade/ZEVSingleClass.h"

void VellPELKKeychainModule::vl_exports(VLExportTable& table) {
    table.async("getUUIDInKeychain:", &VellPELKKeychainModule::getUUIDInKeychain)
        .async("createUUIDAndSaveToKeychain", &VellPELKKeychainModule::createUUIDAndSaveToKeychain)
        .async("deleteUUIDInKeychain", &VellPELKKeychainModule::deleteUUIDInKeychain);
}

void VellPELKKeychainModule::getUUIDInKeychain(VLModuleCallback callback) {
    callback(platform::Value(PELKKeychain::getUUIDInKeychain()), false);
}

void VellPELKKeychainModule::createUUIDAndSaveToKeychain() {
    PELKKeychain::createUUIDAndSaveToKeychain();
    // The worker asked the host for "UniqueID" once and keeps that answer: a new UUID reaches it only here.
    if (std::shared_ptr<WorkerServiceWorker> worker = ZEVSingleClass::getInstance()->worker()) {
        // The UUID is read back after creation, so creation must come first. Without a worker only
        // the keychain changes.
        worker->EnvSet("UniqueID", PELKKeychain::getUUIDInKeychain());
    }
}

void VellPELKKeychainModule::deleteUUIDInKeychain() {
    // The worker's "UniqueID" isn't touched here.
    PELKKeychain::deleteUUIDInKeychain();
}
