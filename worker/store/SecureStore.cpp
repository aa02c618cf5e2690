/*
 * Stores named text values in encrypted JSON files, one file per algorithm, so a value set under
 * one algorithm is not found under the other. getEncryptor maps the algorithm to its file and
 * cipher functions, and the read and write methods go through it. Readers share the lock, while
 * SetKeyString and ClearData take it exclusively.
 */
#include "worker/store/SecureStore.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "worker/crypto/Envelope.h"
#include "worker/env/EnvDirs.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/store/StoreCipher.h"
#include "worker/store/StoreFile.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

// Here dbpath is a folder prefix to which file names are appended directly, so it must end with a
// separator.
SecureStore::SecureStore(std::weak_ptr<ServiceWorker> sw, Bytes key, std::string dbpath)
    : sw_(std::move(sw)), key_(std::move(key)), dbpath_(std::move(dbpath)) {}

std::string StoreFolder(ServiceWorker& sw) {
    std::string dir = WritableEnvDir(*sw.environ(), "DataDir", "writing the stores");
    return dir.empty() ? "./" : dir;
}

// The key is taken once, at creation, so a store made earlier keeps its old key if the worker's
// current cipher changes.
std::shared_ptr<SecureStore> NewSecureStore(const std::shared_ptr<ServiceWorker>& sw) {
    return std::make_shared<SecureStore>(sw, CurrentStoreCipher(*sw).key, StoreFolder(*sw));
}

std::optional<SecureStore::Encryptor> SecureStore::getEncryptor(const std::string& alg) const {
    // The lambdas below capture a copy of the key, so an Encryptor does not depend on the store
    // staying alive.
    Bytes key = key_;
    if (alg == AES_CFB) {
        return Encryptor{dbpath_ + "ss.dat", [key](const Bytes& d) { return encrypterAESCFB(key, d); },
                         [key](const Bytes& d) { return decrypterAESCFB(key, d); }};
    }
    if (alg == SM4) {
        return Encryptor{dbpath_ + "sm.dat", [key](const Bytes& d) { return encryptSM4(key, d); },
                         [key](const Bytes& d) { return decryptSM4(key, d); }};
    }
    return std::nullopt;
}

std::string SecureStore::GetKeyString(const std::string& key, const std::string& alg) {
    std::shared_lock lock(mutex_);
    std::optional<Encryptor> enc = getEncryptor(alg);
    // An unknown algorithm asks for an empty path. Since enc is dereferenced further down without
    // a test, that path must never read as Ok.
    StoreRead file = ReadStoreFile(enc ? enc->path : std::string());
    if (file.state != StoreRead::State::Ok) {
        SW_TRACE("Secure Store: Getting key " + key + file.err.Message());
        return {};
    }
    Result<Bytes> plain = enc->decrypt(file.data);
    if (!plain.ok()) {
        SW_ERROR("Secure Store Error:", plain.err);
        return {};
    }
    JsonValue member = JsonDocument::parse(ByteToStr(plain.value)).root().get(key);
    if (!member.isString()) {
        SW_TRACE("Secure Store: Getting key " + key + (member.exists() ? " is not a text value" : " not found"));
        return {};
    }
    SW_INFO("Secure Store Get: " + key);
    return member.getString();
}

// The backslash in front of each quote is dropped before storing, so {\"a\":1} is kept as {"a":1};
// other backslashes stay.
Error SecureStore::SetKeyString(const std::string& key, const std::string& rawValue, const std::string& alg) {
    std::string value;
    value.reserve(rawValue.size());
    for (size_t i = 0; i < rawValue.size(); ++i) {
        if (rawValue[i] == '\\' && i + 1 < rawValue.size() && rawValue[i + 1] == '"') {
            continue;
        }
        value += rawValue[i];
    }
    // One exclusive lock spans reading, changing and writing. With separate locks, two writers
    // could start from the same content and the later write would drop the other's value.
    std::unique_lock lock(mutex_);
    std::optional<Encryptor> enc = getEncryptor(alg);
    if (!enc) {
        return Error::New("Secure Store: unsupported algorithm " + alg);
    }
    StoreRead file = ReadStoreFile(enc->path);
    bool keepAside = file.state == StoreRead::State::Failed;
    std::string plain = "{}";
    if (file.state != StoreRead::State::Ok) {
        SW_TRACE("Secure Store Re-initializing...");
    } else {
        // If decryption fails, the value still goes to the parse; text that is not a JSON object
        // is then replaced by an empty object, and the unreadable file is kept aside before the
        // write.
        plain = ByteToStr(enc->decrypt(file.data).value);
    }
    JsonDocument doc = JsonDocument::parse(plain);
    if (!doc.valid() || !doc.root().isObject()) {
        SW_ERROR("Secure Store Error: " + (doc.valid() ? std::string("not a JSON object") : doc.error()));
        doc = JsonDocument::parse("{}");
        keepAside = keepAside || file.state == StoreRead::State::Ok;
    }
    doc.setString({key}, value);
    SW_INFO("Secure Store Set: " + key);
    Result<Bytes> sealed = enc->encrypt(StrToByte(doc.text()));
    if (!sealed.ok()) {
        // An empty file would lose every value: the write is skipped.
        return sealed.err;
    }
    // The old file could not be read (wrong key, damage): it is kept aside, never silently lost.
    if (keepAside) {
        KeepStoreFileAside(enc->path);
    }
    if (Error err = WriteStoreFile(enc->path, sealed.value)) {
        SW_ERROR("Secure Store Error: " + err.Message());
        return err;
    }
    return Error();
}

// Copies kept aside hold stored values too, so they are removed along with the two main files. The
// device store's file is not touched.
void SecureStore::ClearData() {
    std::unique_lock lock(mutex_);
    std::vector<std::string> files;
    for (const char* name : {"ss.dat", "sm.dat"}) {
        files.push_back(dbpath_ + name);
        for (const std::string& copy : StoreFileAsideNames(dbpath_ + name)) {
            files.push_back(copy);
        }
    }
    for (const std::string& file : files) {
        std::error_code ec;
        // A file that does not exist is no error for this call, so clearing an empty folder logs
        // nothing. A real failure is logged and the remaining files are still tried.
        std::filesystem::remove(file, ec);
        if (ec) {
            SW_ERROR("clearing AES data failed:", ec.message());
        }
    }
}

} // namespace worker
