// The secure store: small text values that survive restarts, one encrypted JSON object per
// algorithm in the data folder: "ss.dat" (AES-CFB envelope) and "sm.dat" (SM4-CBC envelope), both
// under the key the store was created with. One read-write lock covers each whole read-modify-write.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/store/SecureValues.h"

namespace worker {

class ServiceWorker;

class SecureStore : public SecureValues {
public:
    SecureStore(std::weak_ptr<ServiceWorker> sw, Bytes key, std::string dbpath);

    // The value, or empty text when the file is missing, cannot be decrypted or lacks the key.
    std::string GetKeyString(const std::string& key, const std::string& alg) override;
    // Stores value (every \" becomes "); an unknown alg or a failed encryption writes nothing.
    Error SetKeyString(const std::string& key, const std::string& value, const std::string& alg) override;
    // Deletes both files (and copies kept aside).
    void ClearData() override;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void RLock() { mutex_.lock_shared(); }
    void RUnlock() { mutex_.unlock_shared(); }

    struct Encryptor {
        std::string path;
        std::function<Result<Bytes>(const Bytes&)> encrypt;
        std::function<Result<Bytes>(const Bytes&)> decrypt;
    };
    // The file and ciphers of alg; none for a name other than "aes256cfb" and "sm4".
    std::optional<Encryptor> getEncryptor(const std::string& alg) const;

    const std::string& dbpath() const { return dbpath_; }

private:
    std::shared_mutex mutex_;
    std::weak_ptr<ServiceWorker> sw_;
    Bytes key_;
    std::string dbpath_;
};

// Opens the store of sw in its data folder with the registry's secure-store key.
std::shared_ptr<SecureStore> NewSecureStore(const std::shared_ptr<ServiceWorker>& sw);

// The data folder of the stores: "DataDir", or "./" when it is unset (empty, or the root).
std::string StoreFolder(ServiceWorker& sw);

} // namespace worker
