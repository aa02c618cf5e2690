/*
 * Makes a random working key per mapped host, wraps it under the host's public key, and uses it to
 * seal request bodies and open answers. initGenKey fills the proxy's tables at start through
 * genKey, while awaitWrappedKey makes a key on demand when none is stored for the host's present
 * algorithm and public key. encryptTrans and decryptTrans only read the tables, so a key has to be
 * stored before either can work. The tables are changed under the proxy's write lock and read
 * under its shared lock.
 */
#include "worker/transport/WorkingKeys.h"

#include <mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "worker/base/Codec.h"
#include "worker/central/Central.h"
#include "worker/log/Log.h"
#include "worker/proxy/Proxy.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/transport/TransportCipher.h"

namespace worker {

namespace {

// Bytes of the working key that SM4 encrypts with; whatever follows them serves the integrity
// value alone.
constexpr size_t kCipherKey = 16;

// The empty fields tell the outcome: both empty means no key was made, a key without wrapped text
// means the public key or the wrapping failed.
struct WorkingKey {
    Bytes key; // empty when the random source failed
    std::string wrapped;
};

// Length in bytes of the working key to make, 0 for an unknown or empty algorithm. The names are
// matched exactly, so alg must already be lower case.
size_t keyLength(const HostCipher& cipher) {
    if (cipher.alg == "aes128" || cipher.alg == "aes128-up") {
        return 16;
    }
    if (cipher.alg == "aes256" || cipher.alg == "aes256-up") {
        return 32;
    }
    if (cipher.alg == "sm4") {
        // The second half is the MAC key of the keyed integrity values.
        return cipher.gmhmacVersion == "3.0" || !cipher.isHmacClosed ? 32 : 16;
    }
    return 0;
}

void publicKeyFault(const std::string& prefix, const HostCipher& cipher, const Error& err) {
    SW_ERROR("PROXY: Error in parsing public key for host " + prefix + ". Error: " + err.Message());
    if (Runtime::Get().openLog()) {
        // A public key is no secret; it is shown so a wrong configuration can be found.
        SW_TRACE("Host Public Key: " + cipher.publicKey);
    }
}

// Makes one host's keys without touching the proxy; every failure is logged here.
WorkingKey makeWorkingKey(const std::string& prefix, const HostCipher& cipher) {
    WorkingKey made;
    size_t length = keyLength(cipher);
    if (length == 0) {
        SW_TRACE("PROXY: Unsupported algorithm for host " + prefix);
        return made;
    }
    Bytes key(length);
    // Any result but 1 means the buffer holds no usable random bytes, so made goes back with an
    // empty key and storeLocked stores nothing.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        SW_TRACE("PROXY: Error in generating a random key for host " + prefix);
        return made;
    }
    // Set before the wrapping, so that a failure below still hands back the key and
    // awaitWrappedKey can tell it from a failed random source.
    made.key = key;
    Result<Bytes> wrapped;
    if (cipher.alg == "sm4") {
        Result<PublicKey> pub = ParseSm2PublicKey(cipher.publicKey);
        if (!pub.ok()) {
            publicKeyFault(prefix, cipher, pub.err);
            return made;
        }
        wrapped = sm2Wrap(pub.value.get(), key);
    } else {
        Result<PublicKey> pub = parsePkixPublicKey(cipher.publicKey);
        if (!pub.ok()) {
            publicKeyFault(prefix, cipher, pub.err);
            return made;
        }
        // A SubjectPublicKeyInfo can also hold other key types, such as EC, which the RSA wrapping
        // below cannot use.
        if (EVP_PKEY_get_base_id(pub.value.get()) != EVP_PKEY_RSA) {
            SW_TRACE("PROXY: Unsupported public key type for host " + prefix);
            return made;
        }
        wrapped = rsaWrap(pub.value.get(), key);
    }
    if (!wrapped.ok()) {
        SW_ERROR("PROXY: Unable to encrypt working key for host " + prefix + ". Error: " + wrapped.err.Message());
        return made;
    }
    made.wrapped = Base64StdEncode(wrapped.value);
    return made;
}

// Identifies what a stored key was made for: a change of algorithm or public key gives a different
// text, and madeFor then asks for a new key.
std::string sourceOf(const HostCipher& cipher) {
    return cipher.alg + "\n" + cipher.publicKey;
}

// Whether the host's working key (made or tried) was made for this cipher; the caller holds a lock.
bool madeFor(const Proxy& proxy, const std::string& prefix, const HostCipher& cipher) {
    auto source = proxy.commKeysSource.find(prefix);
    return proxy.commKeys.count(prefix) > 0 && source != proxy.commKeysSource.end() &&
           source->second == sourceOf(cipher);
}

// The caller holds the proxy's write lock.
void storeLocked(Proxy& proxy, const std::string& prefix, const WorkingKey& made, const HostCipher& cipher) {
    if (made.key.empty()) {
        return;
    }
    proxy.commKeysSource[prefix] = sourceOf(cipher);
    proxy.commKeys[prefix] = made.key;
    // Wrapped text left from an earlier key must go: sent with a body sealed under the new key, it
    // would give the server the wrong key.
    if (made.wrapped.empty()) {
        proxy.commKeysEncrypted.erase(prefix);
    } else {
        proxy.commKeysEncrypted[prefix] = made.wrapped;
    }
}

// Both keys of a host under the read lock; false when either is missing.
bool lookup(Proxy& proxy, const std::string& prefix, Bytes& key, std::string& wrapped) {
    // Both values are copied under one lock, so they belong to the same key, and the caller can
    // encrypt without holding the lock.
    std::shared_lock lock(proxy.mutex());
    auto k = proxy.commKeys.find(prefix);
    auto w = proxy.commKeysEncrypted.find(prefix);
    if (k == proxy.commKeys.end() || w == proxy.commKeysEncrypted.end() || w->second.empty()) {
        return false;
    }
    key = k->second;
    wrapped = w->second;
    return true;
}

// Null when the worker is gone, has no central object yet, or has one of another type.
std::shared_ptr<Central> centralOf(Proxy& proxy) {
    std::shared_ptr<ServiceWorker> sw = proxy.sw.lock();
    return sw ? std::dynamic_pointer_cast<Central>(sw->central()) : nullptr;
}

// Missing table entries become empty text, which keyLength answers with 0 for the algorithm.
// Without a registry the defaults stay, so an sm4 host gets a 32-byte key.
HostCipher cipherFrom(const CentralTables& tables, const std::shared_ptr<Registry>& registry,
                      const std::string& prefix) {
    HostCipher cipher;
    auto alg = tables.hostsAlg.find(prefix);
    auto key = tables.hostsKey.find(prefix);
    cipher.alg = alg == tables.hostsAlg.end() ? std::string() : alg->second;
    cipher.publicKey = key == tables.hostsKey.end() ? std::string() : key->second;
    if (registry) {
        cipher.gmhmacVersion = registry->gmhmac_version;
        cipher.isHmacClosed = registry->isHmacClosed;
    }
    return cipher;
}

} // namespace

std::string genKey(Proxy& proxy, const std::string& prefix, const HostCipher& cipher) {
    // Made before the lock is taken, so the random and public key work does not hold up requests
    // reading the tables.
    WorkingKey made = makeWorkingKey(prefix, cipher);
    std::unique_lock lock(proxy.mutex());
    storeLocked(proxy, prefix, made, cipher);
    return made.wrapped;
}

void initGenKey(Proxy& proxy) {
    {
        // Released before the wait below; held across it, it would block each request that needs
        // the tables until the central object appears.
        std::unique_lock lock(proxy.mutex());
        proxy.commKeys.clear();
        proxy.commKeysEncrypted.clear();
        proxy.commKeysSource.clear();
    }
    // A proxy whose worker is gone has nobody left to serve.
    PollUntilDone([&proxy] {
        // The worker is locked afresh at each poll, so waiting does not keep it alive.
        std::shared_ptr<ServiceWorker> sw = proxy.sw.lock();
        return !sw || sw->central() != nullptr;
    });
    std::shared_ptr<ServiceWorker> sw = proxy.sw.lock();
    std::shared_ptr<Central> central = centralOf(proxy);
    if (!sw || !central) {
        return;
    }
    CentralTables tables = central->tables();
    for (const auto& [prefix, alg] : tables.hostsAlg) {
        if (Runtime::Get().openLog()) {
            SW_TRACE("HOSTMAP: Generating working key for host " + prefix);
        }
        // The result is not needed here: a failure is already logged, and the loop goes on to the
        // next host.
        genKey(proxy, prefix, cipherFrom(tables, sw->registry(), prefix));
    }
}

std::string awaitWrappedKey(Proxy& proxy, const std::string& prefix, const HostCipher& cipher) {
    // Without this check an unsupported algorithm would yield an empty key in each round and hold
    // the request for the whole of kWorkingKeyWait.
    if (keyLength(cipher) == 0) {
        return {};
    }
    Clock::TimePoint deadline = Now() + kWorkingKeyWait;
    for (;;) {
        {
            std::shared_lock lock(proxy.mutex());
            if (madeFor(proxy, prefix, cipher)) {
                // A key that was made and could not be wrapped is not made again for the same
                // public key: the request is not held for it.
                auto w = proxy.commKeysEncrypted.find(prefix);
                return w != proxy.commKeysEncrypted.end() ? w->second : std::string();
            }
        }
        {
            // The key is made while the write lock is held, so two first requests for one host
            // never send under two different keys.
            std::unique_lock lock(proxy.mutex());
            // Checked again because another request may have stored the key between the two locks;
            // if so, the next round reads it.
            if (!madeFor(proxy, prefix, cipher)) {
                WorkingKey made = makeWorkingKey(prefix, cipher);
                storeLocked(proxy, prefix, made, cipher);
                if (!made.wrapped.empty()) {
                    return made.wrapped;
                }
                if (!made.key.empty()) {
                    return {};
                }
            }
        }
        // Tested after the attempt, so even a late request gets one try. With 10 ms pauses, a
        // failing random source is tried at most about 300 times in the 3 seconds.
        if (Now() >= deadline) {
            return {};
        }
        SleepFor(std::chrono::milliseconds(10));
    }
}

Bytes encryptTrans(Proxy& proxy, const std::string& method, const std::string& prefix, const Bytes& plain,
                   const HostCipher& cipher) {
    if (method == "GET") {
        return {};
    }
    Bytes key;
    std::string wrapped;
    if (!lookup(proxy, prefix, key, wrapped)) {
        SW_TRACE("PROXY: No key generated for host " + prefix);
        return {};
    }
    std::string body;
    if (cipher.alg == "sm4") {
        Result<std::string> integrity = sm4Integrity(key, plain, cipher.gmhmacVersion, cipher.isHmacClosed);
        // The length is tested first because taking 16 bytes from a shorter key would read past
        // its end. The integrity value above is given the whole key and covers the plain text, not
        // the cipher text.
        Result<Bytes> sealed = key.size() < kCipherKey
                                   ? Result<Bytes>{{}, Error::New("SM4: working key too short")}
                                   : sm4Encrypt(Bytes(key.begin(), key.begin() + kCipherKey), plain);
        if (!integrity.ok() || !sealed.ok()) {
            SW_TRACE("PROXY: Failed to create cipher.");
            return {};
        }
        // Base64 contains no "|", so the parts split cleanly. For example, 20 plain bytes are
        // padded to 32 and give 44 characters, and the 32-byte integrity value gives another 44.
        body = wrapped + "|" + Base64StdEncode(sealed.value) + "|" + integrity.value;
    } else {
        // encryAES returns the integrity value first, while the body carries the cipher text
        // first.
        auto [md5, sealed] = encryAES(key, plain);
        body = wrapped + "|" + sealed + "|" + md5;
    }
    return StrToByte(body);
}

Result<Bytes> decryptTrans(Proxy& proxy, const std::string& prefix, const Bytes& body, const HostCipher& cipher) {
    // Even a single 16-byte cipher block takes 24 Base64 characters, so nothing this short can be
    // an encrypted answer.
    if (body.size() <= 15) {
        SW_TRACE("PROXY: Body size is too small.");
        return {body, Error::New("PROXY: Body size is too small")};
    }
    // These algorithms encrypt requests only, so the answer goes back as received, with an error
    // to say it was not decrypted.
    if (cipher.alg == "aes128-up" || cipher.alg == "aes256-up") {
        return {body, Error::New("upstream only, 1-way encryption")};
    }
    Bytes key;
    std::string wrapped;
    if (!lookup(proxy, prefix, key, wrapped)) {
        SW_TRACE("PROXY: No key generated for host " + prefix);
        return {{}, Error::New("PROXY: No key generated for host " + prefix)};
    }
    if (cipher.alg == "sm4") {
        // Must mirror the choice in sm4Integrity: version "3.0" takes precedence, and isHmacClosed
        // counts only for other versions.
        return cipher.gmhmacVersion == "3.0" ? sm4NewHMacDecrypt(key, body)
                                             : sm4Decrypt(key, body, cipher.isHmacClosed);
    }
    // decryAES hands back the body unchanged when it fails, so the caller sees no error on this
    // path.
    return {decryAES(key, body), {}};
}

} // namespace worker
