/*
 * Keeps named text values in one encrypted JSON file and generates the RSA key pair stored there.
 * Nothing is cached: a read decrypts the whole file, and a write decrypts it, changes one member,
 * encrypts it and writes it back. Each of these runs under the store's mutex with the cipher
 * obtained from the worker at that moment. GenRsaKeys finishes both encodings before it stores
 * either half through SetKeyString.
 */
#include "worker/store/DeviceStore.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/store/SecureStore.h"
#include "worker/store/StoreCipher.h"
#include "worker/store/StoreFile.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

namespace {

// The store holds the worker weakly, so it may be gone by now; callers then get a
// default-constructed cipher. While it exists, the locked pointer keeps it alive during the
// lookup.
StoreCipher CipherOf(const std::weak_ptr<ServiceWorker>& weak) {
    auto sw = weak.lock();
    return sw ? CurrentStoreCipher(*sw) : StoreCipher{};
}

// The DER form produced by an i2d function, as standard Base64.
template <class Fn> Result<std::string> DerBase64(Fn i2d, EVP_PKEY* key) {
    Result<std::string> r;
    // Starting from a null pointer makes OpenSSL allocate the buffer, which is then ours to free.
    // It is wiped on release because it can hold the private key.
    unsigned char* der = nullptr;
    int len = i2d(key, &der);
    if (len <= 0 || der == nullptr) {
        r.err = Error::New("GenRsaKeys: encoding the key failed");
        return r;
    }
    r.value = Base64StdEncode(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(len)));
    OPENSSL_clear_free(der, static_cast<size_t>(len));
    return r;
}

} // namespace

DeviceStore::DeviceStore(std::weak_ptr<ServiceWorker> sw, std::string dbpath)
    : sw_(std::move(sw)), dbpath_(std::move(dbpath)) {}

std::shared_ptr<DeviceStore> NewDeviceStore(const std::shared_ptr<ServiceWorker>& sw) {
    return std::make_shared<DeviceStore>(sw, StoreFolder(*sw) + "ds.dat");
}

// Empty text can mean a missing file, a failed decryption, a missing member or a stored empty
// value; only the log tells some of these apart.
std::string DeviceStore::GetKeyString(const std::string& key) {
    std::lock_guard lock(mutex_);
    StoreRead file = ReadStoreFile(dbpath_);
    if (file.state != StoreRead::State::Ok) {
        SW_TRACE("DeviceStore: " + file.err.Message());
        return {};
    }
    StoreCipher cipher = CipherOf(sw_);
    Result<Bytes> plain = Decrypt(cipher.alg, cipher.key, file.data);
    if (!plain.ok()) {
        SW_ERROR("DeviceStore: Failed to decrypt data:", plain.err);
        return {};
    }
    return JsonDocument::parse(ByteToStr(plain.value)).getString({key});
}

void DeviceStore::SetKeyString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    StoreCipher cipher = CipherOf(sw_);
    StoreRead file = ReadStoreFile(dbpath_);
    // A file that exists but could not be read must not simply be overwritten, so it is marked to
    // be kept aside.
    bool keepAside = file.state == StoreRead::State::Failed;
    std::string plain = "{}";
    if (file.state != StoreRead::State::Ok) {
        SW_TRACE("Secure Store Re-initializing...");
    } else {
        Result<Bytes> opened = Decrypt(cipher.alg, cipher.key, file.data);
        if (!opened.ok()) {
            SW_ERROR("Failed to decrypt data:", opened.err);
        }
        // A failed decryption does not end the call: its value goes to the parse below, where
        // anything but a JSON object is replaced by "{}" and the old file is marked for keeping.
        plain = ByteToStr(opened.value);
    }
    JsonDocument doc = JsonDocument::parse(plain);
    if (!doc.valid() || !doc.root().isObject()) {
        SW_ERROR("Secure Store Error: " + (doc.valid() ? std::string("not a JSON object") : doc.error()));
        doc = JsonDocument::parse("{}");
        keepAside = keepAside || file.state == StoreRead::State::Ok;
    }
    doc.setString({key}, value);
    Bytes text = StrToByte(doc.text());
    Bytes sealed = Encrypter(cipher.alg, cipher.key, text);
    if (sealed.empty() && !text.empty()) {
        // Encrypter reports a cipher failure as empty bytes: writing them would lose the key pair.
        SW_ERROR("DeviceStore: encryption failed, " + dbpath_ + " left unchanged");
        return;
    }
    // Moving the old file comes after the encryption has succeeded, so a failed encryption leaves
    // it in place, and before the write that would replace it.
    if (keepAside) {
        KeepStoreFileAside(dbpath_);
    }
    if (Error err = WriteStoreFile(dbpath_, sealed)) {
        SW_ERROR("Secure Store Error: " + err.Message());
    }
}

// Must not hold mutex_ itself: SetKeyString locks it on each call and the mutex is not recursive.
// The returned Error covers size, generation and encoding, while storing failures are only logged.
Error DeviceStore::GenRsaKeys(int bits) {
    if (bits <= 0) {
        return Errorf("GenRsaKeys: invalid key size %d", bits);
    }
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (key == nullptr) {
        return Errorf("GenRsaKeys: generating a %d-bit key failed", bits);
    }
    Result<std::string> priv = DerBase64([](EVP_PKEY* k, unsigned char** out) { return i2d_PrivateKey(k, out); }, key);
    Result<std::string> pub = DerBase64([](EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); }, key);
    EVP_PKEY_free(key);
    if (!priv.ok()) {
        return priv.err;
    }
    if (!pub.ok()) {
        return pub.err;
    }
    SetKeyString("privateKey", priv.value);
    SetKeyString("publicKey", pub.value);
    return Error();
}

} // namespace worker
