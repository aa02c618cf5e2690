// The device store "ds.dat": the device's RSA key pair and its registration id, one encrypted JSON
// object under the registry's secure-store cipher and key current at each call, with its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "worker/base/Error.h"

namespace worker {

class ServiceWorker;

class DeviceStore {
public:
    DeviceStore(std::weak_ptr<ServiceWorker> sw, std::string dbpath);

    // The text member, or empty text.
    std::string GetKeyString(const std::string& key);
    // Stores a text member; failures are logged, and a failed encryption writes nothing.
    void SetKeyString(const std::string& key, const std::string& value);
    // Generates an RSA key pair of bits bits and stores "privateKey" (PKCS#1 DER) then "publicKey"
    // (SubjectPublicKeyInfo DER), both standard Base64. Nothing is stored on an error.
    Error GenRsaKeys(int bits);

    const std::string& dbpath() const { return dbpath_; }

private:
    std::mutex mutex_;
    std::weak_ptr<ServiceWorker> sw_;
    std::string dbpath_;
};

std::shared_ptr<DeviceStore> NewDeviceStore(const std::shared_ptr<ServiceWorker>& sw);

} // namespace worker
