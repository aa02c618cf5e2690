/*
 * Fills a fresh record with the build's defaults: store and registry share one cipher and key
 * text, while CentralURL, CloudKey and the central and repository ciphers stay empty.
 */
#include "worker/sw/OEM.h"

#include "worker/crypto/WorkerKey.h"
#include "worker/runtime/Runtime.h"

namespace worker {

OEM NewOEM() {
    OEM oem;
    oem.Build = Runtime::kBuildNumber;
    // The maker's cloud service; a build setting.
    oem.CloudUrl = "https://cloud.norbit.example/v1/";
    oem.SecureStoreAlg = "aes256cfb";
    oem.SecureStoreKey = std::string(WorkerDefaultKeyText());
    oem.RegistryPath = "registry.dat";
    oem.RegistryAlg = "aes256cfb";
    oem.RegistryKey = std::string(WorkerDefaultKeyText());
    return oem;
}

} // namespace worker
